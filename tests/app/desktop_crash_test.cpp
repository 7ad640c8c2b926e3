// The desktop program killed in the middle of a batch loses nothing: the
// restart brings every task back, the completed ones stay completed and are
// not converted again, the numbers go on from where they were, and the
// profile folder the killed program's browser left behind is removed.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop_program.h"
#include "support/http_server.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Waiting tasks, numbered file names (rule 1) with overwriting on: a task
// converted again under an old number would replace an image.
std::string Config(const std::string& folder, const std::vector<std::string>& urls) {
    std::string text = "[zConvert]\r\nuiMaxThreads=2\r\n[zOutput]\r\ntcaFolder=" + folder +
                       "\r\nuiNameRule=1\r\nbOverwrite=1\r\n[zBrowser]\r\nuiTimeout=60\r\n"
                       "[TaskItem]\r\ncount=" +
                       std::to_string(urls.size()) + "\r\n";
    for (size_t i = 0; i < urls.size(); ++i) {
        const std::string item = "item_" + std::to_string(i) + "_";
        text += item + "uiSatus=2\r\n" + item + "tcpURL_Len=" + std::to_string(urls[i].size()) +
                "\r\n" + item + "tcpURL=" + urls[i] + "\r\n";
    }
    return text;
}

// The images in the folder by name, with their inode numbers.
std::map<std::string, ino_t> Images(const std::string& folder) {
    std::map<std::string, ino_t> images;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        struct stat st;
        if (entry.path().extension() == ".png" && ::stat(entry.path().c_str(), &st) == 0) {
            images[entry.path().filename().string()] = st.st_ino;
        }
    }
    return images;
}

std::vector<std::string> Folders(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Ends what the killed program left to this test: its browsers with their
// groups, and the helpers handed over as their browsers go.
void EndChildren() {
    Eventually(
        [] {
            for (const ProcessInfo& p : ChildProcesses()) {
                ::kill(-p.pid, SIGKILL);
                ::kill(p.pid, SIGKILL);
                ::waitpid(p.pid, nullptr, 0);
            }
            return ChildProcesses().empty();
        },
        10s);
}

}  // namespace

TEST(DesktopCrash, KilledInABatchComesBackWithNothingLostOrDoneTwice) {
    // The browsers of the killed program come to this test, which ends them.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TempDir dir;
    TestHttpServer server;
    std::atomic<bool> hang{true};
    const std::vector<std::string> fast = {"/fast1", "/fast2", "/fast3"};
    const std::vector<std::string> slow = {"/slow1", "/slow2"};
    for (const std::string& path : fast) {
        server.Handle(path, [](const TestHttpServer::Request&) {
            return TestHttpServer::Html("<body style='background:#0a0'>done</body>");
        });
    }
    for (const std::string& path : slow) {
        server.Handle(path, [&hang](const TestHttpServer::Request&) {
            return hang ? TestHttpServer::NeverFinishes("<html><body>loading")
                        : TestHttpServer::Html("<body style='background:#00a'>late</body>");
        });
    }
    for (const char* folder : {"config/Brenholt/Rastermill", "out", "run", "tmp"}) {
        std::filesystem::create_directories(dir.file(folder));
    }
    ::chmod(dir.file("run").c_str(), 0700);
    std::vector<std::string> urls;
    for (const std::string& path : fast) {
        urls.push_back(server.Url(path));
    }
    for (const std::string& path : slow) {
        urls.push_back(server.Url(path));
    }
    const std::string configFile = dir.file("config/Brenholt/Rastermill/config.ini");
    dir.write("config/Brenholt/Rastermill/config.ini", Config(dir.file("out/"), urls));

    // The fast pages complete; the slow ones hold both runs when the
    // program is killed.
    std::map<std::string, ino_t> before;
    {
        DesktopProgram program(dir);
        ASSERT_GT(program.Pid(), 0);
        ASSERT_TRUE(Eventually(
            [&] { return Images(dir.file("out")).size() == 3 && server.Hits("/slow2") == 1; }, 90s))
            << "the fast pages did not complete";
        // About a second for the list to reach the file.
        std::this_thread::sleep_for(2s);
        before = Images(dir.file("out"));
        const int status = program.End(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
    }
    EndChildren();
    const std::string saved = dir.read("config/Brenholt/Rastermill/config.ini");
    EXPECT_EQ(Count(saved, "_uiSatus=4"), 3u) << saved;
    EXPECT_EQ(Count(saved, "_uiSatus=3"), 2u) << saved;
    const std::vector<std::string> left = Folders(dir.file("tmp"));
    ASSERT_EQ(left.size(), 1u) << "the killed program's browser left its profile folder";

    hang = false;
    {
        DesktopProgram program(dir);
        ASSERT_GT(program.Pid(), 0);
        EXPECT_TRUE(Eventually([&] { return Images(dir.file("out")).size() == 5; }, 90s))
            << "the interrupted runs did not go again";
        EXPECT_FALSE(std::filesystem::exists(dir.file("tmp/" + left[0])))
            << "the left-over profile folder is still there";
        const int status = program.End(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EndChildren();

    for (const std::string& path : fast) {
        EXPECT_EQ(server.Hits(path), 1) << path << " was converted again";
    }
    for (const std::string& path : slow) {
        EXPECT_EQ(server.Hits(path), 2) << path;
    }
    // The first images are untouched, and the new ones have new numbers.
    const std::map<std::string, ino_t> after = Images(dir.file("out"));
    for (const auto& [name, inode] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(after.at(name), inode) << name << " was written again";
    }
    const std::string closed = dir.read("config/Brenholt/Rastermill/config.ini");
    EXPECT_EQ(Count(closed, "_uiSatus=4"), 5u) << closed;
    EXPECT_TRUE(Folders(dir.file("tmp")).empty()) << "a profile folder is left";
}
