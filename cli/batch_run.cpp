#include "cli/batch_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>
#include <unordered_map>

#include "app/shell_paths.h"
#include "app/text.h"
#include "cli/batch_options.h"
#include "cli/batch_report.h"
#include "engine/browser/browser_pool.h"
#include "engine/convert_thread.h"
#include "engine/scheduler.h"
#include "settings/folders.h"
#include "settings/ini_file.h"
#include "settings/setting_values.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// The batch program ticks faster than the desktop window's 500 ms: a page
// that finished is noticed, and its slot given to the next one, sooner.
constexpr std::chrono::milliseconds kTick{25};

std::atomic<int> g_interrupts{0};

void OnInterrupt(int) {
    g_interrupts.fetch_add(1);
}

void InstallInterruptHandlers() {
    struct sigaction sa = {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Remembers when each run started, for the report's seconds.
class CXH_TimedRunner : public CXH_TaskRunner {
public:
    explicit CXH_TimedRunner(CXH_TaskRunner* runner) : m_pRunner(runner) {}
    bool StartRun(XHSTRU_CONVERT_ITEM* task) override {
        m_started[task] = Clock::now();
        return m_pRunner->StartRun(task);
    }
    double Seconds(XHSTRU_CONVERT_ITEM* task) const {
        auto it = m_started.find(task);
        if (it == m_started.end()) {
            return 0;
        }
        return std::chrono::duration<double>(Clock::now() - it->second).count();
    }

private:
    CXH_TaskRunner* m_pRunner;
    std::unordered_map<XHSTRU_CONVERT_ITEM*, Clock::time_point> m_started;
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "pageloom-batch: %s\nTry 'pageloom-batch --help' for more information.\n",
                 message.c_str());
    return 2;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

}  // namespace

int XH_RunBatch(const std::vector<std::string>& args) {
    XHSTRU_BATCH_OPTIONS options;
    std::string error;
    if (!XH_ParseBatchArguments(args, options, error)) {
        return UsageError(error);
    }
    if (options.help) {
        std::fputs(XH_BatchUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("pageloom-batch %s\n", PAGELOOM_VERSION);
        return 0;
    }
    if (options.inputs.empty()) {
        return UsageError("no input given");
    }
    std::vector<std::u16string> texts;
    if (!XH_CollectBatchInputs(options, std::cin, texts, error)) {
        return UsageError(error);
    }
    if (texts.empty()) {
        return UsageError("the inputs name no page");
    }

    if (options.configFile) {
        XH_SetConfigFilePath(XH_Utf8ToUtf16(Absolute(*options.configFile)));
    }
    // A copy: the overrides hold for this run and are never written back.
    XHSTRU_SETTINGS settings = *GetSettings();
    XH_ApplyBatchOptions(options, settings);
    settings.zConvert.uiMaxThreads =
        std::clamp(settings.zConvert.uiMaxThreads, XH_MIN_THREADS, XH_MAX_THREADS);
    const uint32_t numberBefore = settings.zOutput.uiNumberPos;
    if (!XH_CreateFolderTree(settings.zOutput.tcaFolder)) {
        return UsageError("cannot create the output folder '" + XH_U8(settings.zOutput.tcaFolder) +
                          "'");
    }
    CXH_BatchReport report;
    if (options.reportFile && !report.Open(*options.reportFile)) {
        return UsageError("cannot write the report file '" + *options.reportFile + "'");
    }

    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> tasks;
    std::vector<XHSTRU_CONVERT_ITEM*> rows;
    for (const std::u16string& text : texts) {
        auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
        task->tcpURL = text;
        task->uiStatus = XHSTATUS_WAITING;
        rows.push_back(task.get());
        tasks.push_back(std::move(task));
    }

    InstallInterruptHandlers();
    CXH_BatchProgress progress(rows.size(), options.quiet, ::isatty(STDERR_FILENO) == 1);
    CXH_ConvertRunner convertRunner(&XH_GetBrowserPool());
    CXH_TimedRunner runner(&convertRunner);
    std::vector<char> reported(rows.size(), 0);  // by row, which never moves here
    size_t reportedCount = 0;
    bool anyFailed = false;

    XHSTRU_SCHEDULER_VIEW view;
    view.RefreshTaskRow = [&](XHSTRU_CONVERT_ITEM* task, size_t row) {
        uint32_t status = task->uiStatus;
        bool final = status == XHSTATUS_COMPLETED || status == XHSTATUS_TIMEOUT ||
                     status == XHSTATUS_FAILED || status == XHSTATUS_READY;
        if (!final || reported[row]) {
            return;
        }
        reported[row] = 1;
        ++reportedCount;
        XHSTRU_TASK_OUTCOME outcome;
        outcome.input = XH_U8(task->tcpURL);
        outcome.status = XH_OutcomeStatus(status);
        outcome.file = XH_U8(task->tcpSaveFile);
        outcome.width = task->lFullWidth;
        outcome.height = task->lFullHeight;
        outcome.seconds = runner.Seconds(task);
        const XHSTRU_RUN_TIMES& t = task->zRunTimes;
        outcome.phases = {{"open", t.dOpen},     {"load", t.dLoad},
                          {"settle", t.dSettle}, {"screenshot", t.dScreenshot},
                          {"decode", t.dDecode}, {"save", t.dSave},
                          {"close", t.dClose}};
        anyFailed = anyFailed || status != XHSTATUS_COMPLETED;
        report.Add(outcome);
        progress.Finished(outcome);
    };
    CXH_Scheduler scheduler(&settings, &runner, view);

    const auto start = Clock::now();
    bool stopping = false;
    for (;;) {
        int interrupts = g_interrupts.load();
        if (interrupts >= 2) {
            // The second interrupt ends at once: the browsers go first, so
            // every run still open fails fast, and nothing is left behind.
            XH_ShutdownBrowserPool();
            convertRunner.Shutdown();
            progress.Done(std::chrono::duration<double>(Clock::now() - start).count());
            std::_Exit(130);
        }
        if (interrupts == 1 && !stopping) {
            stopping = true;
            scheduler.Stop(rows, std::vector<bool>(rows.size(), true));
        }
        scheduler.Tick(rows);
        // Every task has a final status once each has been reported.
        if (reportedCount == rows.size()) {
            break;
        }
        progress.Update(convertRunner.Running(),
                        std::chrono::duration<double>(Clock::now() - start).count());
        std::this_thread::sleep_for(kTick);
    }
    convertRunner.Shutdown();
    XH_ShutdownBrowserPool();
    progress.Done(std::chrono::duration<double>(Clock::now() - start).count());

    // The numbering of the "number" rule goes on across runs: that one
    // setting is written back, nothing else.
    if (settings.zOutput.uiNumberPos != numberBefore) {
        CXH_IniFile& ini = XH_GetIniFile();
        ini.SetFile(GetConfigFilePath());
        ini.WriteInt(u"zOutput", u"uiNumberPos",
                     static_cast<int32_t>(settings.zOutput.uiNumberPos));
    }
    if (stopping) {
        return 130;
    }
    return anyFailed ? 1 : 0;
}
