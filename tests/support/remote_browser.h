// A headless browser listening on a loopback debugging port, as a browser
// of a farm would, for the tests of remote browsers. It gets the same flags
// as the program's own browsers (only the debugging pipe becomes a port), so
// pictures taken through it and through the pipe can be compared pixel for
// pixel; a bare one gets only the port and its profile, as a browser started
// by someone else would (it draws scroll bars unless told otherwise). It
// runs in a process group of its own and is ended with the object; its
// address is read from DevToolsActivePort in its profile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/devtools_proxy.h"
#include "support/temp_dir.h"

class TestRemoteBrowser {
public:
    enum Flags { kProgramFlags, kBare };
    // Starts the browser and waits until it has written its address.
    explicit TestRemoteBrowser(Flags flags = kProgramFlags);
    // Kills the group and reaps it; the profile goes with the folder.
    ~TestRemoteBrowser();
    TestRemoteBrowser(const TestRemoteBrowser&) = delete;
    TestRemoteBrowser& operator=(const TestRemoteBrowser&) = delete;

    bool Running() const { return m_port != 0; }
    uint16_t Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    // "/devtools/browser/<id>"
    const std::string& Path() const { return m_path; }
    std::string WsUrl() const;    // ws://127.0.0.1:<port>/devtools/browser/<id>
    std::string HttpUrl() const;  // http://127.0.0.1:<port>
    // The options of a proxy in front of this browser, to be added to.
    TestDevToolsProxy::Options ProxyOptions() const {
        TestDevToolsProxy::Options options;
        options.upstreamPort = m_port;
        options.upstreamPath = m_path;
        return options;
    }

    // Ends the browser at once, as a machine of a farm that goes down.
    void Kill();

private:
    TempDir m_profile;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    std::string m_path;
};

// Makes a self-signed certificate for "localhost" (and no address) with its
// key in `dir` (cert.pem, key.pem) with the openssl program. False when that
// fails.
bool MakeTestCertificate(const std::string& dir, std::string* certFile, std::string* keyFile);
