// The desktop program and the processes it starts: a browser killed under
// its runs takes no page down (they run again on a new browser), every
// process of the killed browser is reaped by the program, none is left as a
// zombie after the runs, and none outlives the program when it closes.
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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop_program.h"
#include "support/http_server.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A saved list of waiting tasks, restored and run when the program starts.
std::string Config(const std::string& folder, const std::vector<std::string>& urls) {
    std::string text =
        "[zConvert]\r\nuiMaxThreads=2\r\n[zOutput]\r\ntcaFolder=" + folder +
        "\r\n[zBrowser]\r\nuiTimeout=60\r\n[TaskItem]\r\ncount=" + std::to_string(urls.size()) +
        "\r\n";
    for (size_t i = 0; i < urls.size(); ++i) {
        const std::string item = "item_" + std::to_string(i) + "_";
        text += item + "uiSatus=2\r\n" + item + "tmTimeStart=0\r\n" + item + "tmTimeEnd=0\r\n" +
                item + "tcpURL_Len=" + std::to_string(urls[i].size()) + "\r\n" + item +
                "tcpURL=" + urls[i] + "\r\n" + item + "tcpSaveFile_Len=0\r\n" + item +
                "tcpSaveFile=\r\n";
    }
    return text;
}

std::vector<ProcessInfo> Where(const std::function<bool(const ProcessInfo&)>& match) {
    std::vector<ProcessInfo> found;
    for (const ProcessInfo& p : ListProcesses()) {
        if (match(p)) {
            found.push_back(p);
        }
    }
    return found;
}

size_t Images(const std::string& folder) {
    size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        count += entry.path().extension() == ".png";
    }
    return count;
}

}  // namespace

TEST(DesktopProcesses, KilledBrowserIsReapedAndItsRunsGoAgain) {
    // Whatever the program leaves to the system comes to this test instead.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TempDir dir;
    TestHttpServer server;
    std::atomic<bool> hang{true};
    server.Handle("/page", [&hang](const TestHttpServer::Request& request) {
        return hang ? TestHttpServer::NeverFinishes("<html><body>loading")
                    : TestHttpServer::Html("<body style='background:#0a0'>" + request.query +
                                           "</body>");
    });
    std::filesystem::create_directories(dir.file("config/Brenholt/Rastermill"));
    std::filesystem::create_directories(dir.file("out"));
    std::filesystem::create_directories(dir.file("run"));
    std::filesystem::create_directories(dir.file("tmp"));
    ::chmod(dir.file("run").c_str(), 0700);
    dir.write("config/Brenholt/Rastermill/config.ini",
              Config(dir.file("out/"), {server.Url("/page?1"), server.Url("/page?2")}));

    DesktopProgram desktop(dir);
    const pid_t program = desktop.Pid();
    ASSERT_GT(program, 0);

    // Both runs load on the one browser the program starts for them.
    ASSERT_TRUE(Eventually([&] { return server.Hits("/page") == 2; }, 60s)) << "no runs";
    const std::vector<ProcessInfo> browsers =
        Where([&](const ProcessInfo& p) { return p.ppid == program && p.pgrp == p.pid; });
    ASSERT_EQ(browsers.size(), 1u);
    const pid_t browser = browsers[0].pid;
    ASSERT_GT(Where([&](const ProcessInfo& p) { return p.pgrp == browser; }).size(), 1u)
        << "the browser has helpers whose parent it is";

    // Only the browser itself is killed: its helpers lose their parent and
    // are handed to the program, which ends and reaps them.
    hang = false;
    ::kill(browser, SIGKILL);
    EXPECT_TRUE(Eventually(
        [&] { return Where([&](const ProcessInfo& p) { return p.pgrp == browser; }).empty(); },
        10s))
        << "a process of the killed browser is left, or its zombie";

    EXPECT_TRUE(Eventually([&] { return Images(dir.file("out")) == 2; }, 60s))
        << "the runs did not go again";
    EXPECT_EQ(server.Hits("/page"), 4) << "each page loaded once more";
    EXPECT_TRUE(Eventually(
        [&] {
            return Where([&](const ProcessInfo& p) { return p.ppid == program && p.state == 'Z'; })
                .empty();
        },
        5s))
        << "a zombie of the program's is left";

    const int status = desktop.End(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(Eventually([] { return ChildProcesses().empty(); }))
        << "a process outlived the program";
    for (const ProcessInfo& p : ChildProcesses()) {
        ::kill(p.pid, SIGKILL);
        ::waitpid(p.pid, nullptr, 0);
    }
    // The list was saved with both tasks completed.
    const std::string saved = dir.read("config/Brenholt/Rastermill/config.ini");
    EXPECT_NE(saved.find("item_0_uiSatus=4"), std::string::npos) << saved;
    EXPECT_NE(saved.find("item_1_uiSatus=4"), std::string::npos) << saved;
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp"))) << "a profile folder is left";
}
