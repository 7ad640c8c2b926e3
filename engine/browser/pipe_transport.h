// The DevTools protocol over the pipe of a browser this program started: two
// socket ends, commands written to one and NUL-terminated messages read from
// the other, and optionally a descriptor that becomes readable when the
// browser process exits.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/browser/devtools_message.h"
#include "engine/browser/devtools_transport.h"

class CXH_PipeTransport final : public CXH_DevToolsTransport {
public:
    // Takes over fdWrite and fdRead; fdWatch (a pidfd, or -1) stays the
    // caller's and must stay open while the transport runs.
    CXH_PipeTransport(int fdWrite, int fdRead, int fdWatch);
    ~CXH_PipeTransport() override;
    CXH_PipeTransport(const CXH_PipeTransport&) = delete;
    CXH_PipeTransport& operator=(const CXH_PipeTransport&) = delete;

    void Start(CXH_DevToolsTransportSink* sink) override;
    bool Write(std::string text) override;
    void Break() override;
    void Join() override;
    bool OnIoThread() const override;

private:
    void ReaderMain();
    bool ReadAvailable();  // false at the end of the stream
    bool WriteAll(const std::string& text, std::chrono::steady_clock::time_point deadline);

    int m_fdWrite;
    int m_fdRead;
    int m_fdWatch;
    CXH_DevToolsTransportSink* m_pSink = nullptr;
    CXH_MessageFramer m_framer{XH_DEVTOOLS_MAX_MESSAGE};
    std::atomic<bool> m_bEnded{false};
    std::mutex m_writeMutex;  // one message is written at a time
    std::thread m_reader;
    std::atomic<std::thread::id> m_readerId{};
};
