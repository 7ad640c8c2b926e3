#include "cli/batch_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <unordered_map>

#include "app/shell_paths.h"
#include "app/text.h"
#include "cli/batch_options.h"
#include "cli/batch_progress.h"
#include "cli/batch_report.h"
#include "cli/batch_resume.h"
#include "engine/browser/browser_pool.h"
#include "engine/browser/browser_process.h"
#include "engine/browser/url_text.h"
#include "engine/convert_thread.h"
#include "engine/page_setup.h"
#include "engine/scheduler.h"
#include "settings/folders.h"
#include "settings/ini_file.h"
#include "settings/setting_values.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// The batch program ticks faster than the desktop window's 500 ms, and at
// once when a run ends, so a finished page's slot goes to the next one
// without waiting for a tick.
constexpr std::chrono::milliseconds kTick{25};

// Whether the last tick promoted a task whose run starts on the next tick.
bool AnyPromoted(const std::vector<XHSTRU_CONVERT_ITEM*>& rows) {
    for (const XHSTRU_CONVERT_ITEM* task : rows) {
        if (task->uiStatus.load() == XHSTATUS_PROCESSING &&
            task->uiShownStatus.load() == XHSTATUS_WAITING) {
            return true;
        }
    }
    return false;
}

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
    // A lost terminal (the SSH session went away) stops the batch as Ctrl+C
    // does, so it can be resumed; under nohup the hang-up stays ignored.
    struct sigaction hangUp = {};
    if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) {
        sigaction(SIGHUP, &sa, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The counter of the "number" naming rule goes on across runs: that one
// setting is written back, nothing else. It is written as it advances,
// before the run of a new number starts, so a batch that is killed or loses
// its power never gives a number twice.
class CXH_NumberCounter {
public:
    explicit CXH_NumberCounter(const XHSTRU_SETTINGS& settings)
        : m_settings(settings), m_uiSaved(settings.zOutput.uiNumberPos) {}
    void Save() {
        if (m_settings.zOutput.uiNumberPos == m_uiSaved) {
            return;
        }
        CXH_IniFile& ini = XH_GetIniFile();
        ini.SetFile(GetConfigFilePath());
        ini.WriteInt(u"zOutput", u"uiNumberPos",
                     static_cast<int32_t>(m_settings.zOutput.uiNumberPos));
        m_uiSaved = m_settings.zOutput.uiNumberPos;
    }

private:
    const XHSTRU_SETTINGS& m_settings;
    uint32_t m_uiSaved;
};

// Remembers when each run started, for the report's seconds, and saves the
// number counter before the run can write under its name.
class CXH_TimedRunner : public CXH_TaskRunner {
public:
    CXH_TimedRunner(CXH_TaskRunner* runner, CXH_NumberCounter* counter)
        : m_pRunner(runner), m_pCounter(counter) {}
    bool StartRun(XHSTRU_CONVERT_ITEM* task) override {
        m_pCounter->Save();
        m_started[task] = Clock::now();
        return m_pRunner->StartRun(task);
    }
    double Seconds(XHSTRU_CONVERT_ITEM* task) const {
        auto it = m_started.find(task);
        return it == m_started.end() ? 0 : SecondsSince(it->second);
    }

private:
    CXH_TaskRunner* m_pRunner;
    CXH_NumberCounter* m_pCounter;
    std::unordered_map<XHSTRU_CONVERT_ITEM*, Clock::time_point> m_started;
};

// The tasks of the run, one per input text, all waiting; rows never move.
struct XHSTRU_BATCH_TASKS {
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> zOwned;
    std::vector<XHSTRU_CONVERT_ITEM*> zRows;
};

XHSTRU_BATCH_TASKS MakeTasks(const std::vector<std::u16string>& texts) {
    XHSTRU_BATCH_TASKS tasks;
    for (const std::u16string& text : texts) {
        auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
        task->tcpURL = text;
        task->uiStatus = XHSTATUS_WAITING;
        tasks.zRows.push_back(task.get());
        tasks.zOwned.push_back(std::move(task));
    }
    return tasks;
}

// Tells the report and the terminal about each task once, when its status
// is final.
class CXH_BatchReporter {
public:
    CXH_BatchReporter(size_t count, const CXH_TimedRunner& runner, CXH_BatchReport& report,
                      CXH_BatchProgress& progress, Clock::time_point start)
        : m_reported(count, 0),
          m_runner(runner),
          m_report(report),
          m_progress(progress),
          m_tStart(start) {}

    void Refresh(XHSTRU_CONVERT_ITEM* task, size_t row) {
        const uint32_t status = task->uiStatus;
        const bool final = status == XHSTATUS_COMPLETED || status == XHSTATUS_TIMEOUT ||
                           status == XHSTATUS_FAILED || status == XHSTATUS_READY;
        if (!final || m_reported[row]) {
            return;
        }
        m_reported[row] = 1;
        ++m_uiReported;
        m_bAnyFailed = m_bAnyFailed || status != XHSTATUS_COMPLETED;
        const XHSTRU_TASK_OUTCOME outcome = Outcome(task, status);
        m_report.Add(outcome);
        m_progress.Finished(outcome, SecondsSince(m_tStart));
    }

    // Every task has a final status once each has been reported.
    bool AllReported() const { return m_uiReported == m_reported.size(); }
    bool AnyFailed() const { return m_bAnyFailed; }

private:
    XHSTRU_TASK_OUTCOME Outcome(XHSTRU_CONVERT_ITEM* task, uint32_t status) const {
        XHSTRU_TASK_OUTCOME outcome;
        // The report and the terminal are no place for a password typed
        // into an address; the file name never holds one either.
        outcome.tcpInput = XH_MaskURLPassword(task->tcpURL);
        outcome.tcpStatus = XH_OutcomeStatus(status);
        if (status != XHSTATUS_COMPLETED) {
            outcome.tcpError =
                task->tcpError.empty() ? std::string(outcome.tcpStatus) : XH_U8(task->tcpError);
        }
        outcome.tcpFile = XH_U8(task->tcpSaveFile);
        outcome.lWidth = task->lFullWidth;
        outcome.lHeight = task->lFullHeight;
        outcome.bTruncated = task->bTruncated != 0;
        outcome.iHttpStatus = task->iHttpStatus;
        outcome.tcpFinalURL = XH_MaskURLPassword(task->tcpFinalURL);
        outcome.tcpTitle = XH_U8(task->tcpTitle);
        outcome.dSeconds = m_runner.Seconds(task);
        const XHSTRU_RUN_TIMES& t = task->zRunTimes;
        outcome.zPhases = {
            {"open", t.dOpen},     {"load", t.dLoad},   {"settle", t.dSettle},
            {"lazy", t.dLazy},     {"ready", t.dReady}, {"screenshot", t.dScreenshot},
            {"decode", t.dDecode}, {"save", t.dSave},   {"close", t.dClose}};
        return outcome;
    }

    std::vector<char> m_reported;  // by row
    size_t m_uiReported = 0;
    bool m_bAnyFailed = false;
    const CXH_TimedRunner& m_runner;
    CXH_BatchReport& m_report;
    CXH_BatchProgress& m_progress;
    Clock::time_point m_tStart;
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "pageloom-batch: %s\nTry 'pageloom-batch --help' for more information.\n",
                 message.c_str());
    return 2;
}

// The settings of this run: the saved ones (or those of --config) with the
// options on top, and the output folder made. A copy: the overrides hold
// for this run and are never written back.
bool LoadRunSettings(const XHSTRU_BATCH_OPTIONS& options, XHSTRU_SETTINGS& settings,
                     std::string& error) {
    if (options.tcpConfigFile) {
        XH_SetConfigFilePath(XH_AbsolutePath(XH_Utf8ToUtf16(*options.tcpConfigFile)));
    }
    settings = *GetSettings();
    XH_ApplyBatchOptions(options, settings);
    settings.zConvert.uiMaxThreads =
        std::clamp(settings.zConvert.uiMaxThreads, XH_MIN_THREADS, XH_MAX_THREADS);
    // What the runs add to their pages is read once now, so a missing file
    // or an unset variable is said before any page is loaded. Each run
    // reads it again as it starts.
    XHSTRU_PAGE_CONTROLS controls;
    if (!XH_LoadPageControls(settings.zPage, &controls, &error)) {
        return false;
    }
    // The browsers of this run: local ones, remote ones, or both.
    if (!XH_ConfigureBrowserPool(settings, &XH_GetBrowserPool(), &error)) {
        return false;
    }
    if (!XH_CreateFolderTree(settings.zOutput.tcaFolder)) {
        error = "cannot create the output folder '" + XH_U8(settings.zOutput.tcaFolder) + "'";
        return false;
    }
    // A folder that cannot be searched or written takes no image; better
    // said now than after every page was loaded for nothing.
    if (::access(XH_NativePath(settings.zOutput.tcaFolder).c_str(), W_OK | X_OK) != 0) {
        error = "cannot write into the output folder '" + XH_U8(settings.zOutput.tcaFolder) +
                "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// Says how far a stopped batch came and how to go on from there.
void TellWhereItStopped(const CXH_BatchProgress& progress, size_t total,
                        const std::string& resumeCommand) {
    const size_t notConverted = total - progress.Completed() - progress.Failed();
    std::fprintf(stderr,
                 "pageloom-batch: stopped with %zu of %zu pages completed, %zu failed and %zu not "
                 "converted.\n",
                 progress.Completed(), total, progress.Failed(), notConverted);
    if (resumeCommand.empty()) {
        std::fputs(
            "It cannot be resumed: it wrote no report (--report FILE) and its naming rule gives\n"
            "every run a new name.\n",
            stderr);
    } else {
        std::fprintf(stderr, "To go on where it stopped, run in this folder:\n  %s\n",
                     resumeCommand.c_str());
    }
    std::fflush(stderr);
}

// Ticks the scheduler until every task is reported, then ends the browsers
// and saves the number counter. The first interrupt stops the runs, which
// then end as stopped; the second ends the program at once: the browsers are
// killed first, so every run still open fails fast and nothing is left
// behind, and the names given so far still count for the next run. Either
// way the program says where the batch stopped and how to go on. Returns
// true when the run was stopped.
bool RunUntilReported(CXH_Scheduler& scheduler, const std::vector<XHSTRU_CONVERT_ITEM*>& rows,
                      const CXH_BatchReporter& reporter, CXH_ConvertRunner& runner,
                      CXH_BatchProgress& progress, CXH_NumberCounter& counter,
                      Clock::time_point start, const std::string& resumeCommand) {
    bool stopping = false;
    for (;;) {
        const int interrupts = g_interrupts.load();
        if (interrupts >= 2) {
            XH_ShutdownBrowserPool(false);
            runner.Shutdown();
            progress.Done(SecondsSince(start));
            counter.Save();
            TellWhereItStopped(progress, rows.size(), resumeCommand);
            std::_Exit(130);
        }
        if (interrupts == 1 && !stopping) {
            stopping = true;
            scheduler.Stop(rows, std::vector<bool>(rows.size(), true));
        }
        scheduler.Tick(rows);
        if (AnyPromoted(rows)) {
            // The promoted tasks' runs start now rather than a tick later.
            scheduler.Tick(rows);
        }
        for (const std::string& notice : XH_GetBrowserPool().TakeNotices()) {
            progress.Notice("pageloom-batch: " + notice);
        }
        XH_ReapOrphans();
        if (reporter.AllReported()) {
            break;
        }
        progress.Update(runner.Running(), SecondsSince(start));
        runner.WaitForRunEnd(kTick);
    }
    runner.Shutdown();
    XH_ShutdownBrowserPool();
    progress.Done(SecondsSince(start));
    counter.Save();
    if (stopping) {
        TellWhereItStopped(progress, rows.size(), resumeCommand);
    }
    return stopping;
}

}  // namespace

int XH_RunBatch(const std::string& program, const std::vector<std::string>& args) {
    XHSTRU_BATCH_OPTIONS options;
    std::string error;
    if (!XH_ParseBatchArguments(args, options, error)) {
        return UsageError(error);
    }
    if (options.bHelp) {
        std::fputs(XH_BatchUsage().c_str(), stdout);
        return 0;
    }
    if (options.bVersion) {
        std::printf("pageloom-batch %s\n", PAGELOOM_VERSION);
        return 0;
    }
    if (options.zInputs.empty()) {
        return UsageError("no input given");
    }
    std::vector<std::u16string> texts;
    if (!XH_CollectBatchInputs(options, std::cin, texts, error)) {
        return UsageError(error);
    }
    if (texts.empty()) {
        return UsageError("the inputs name no page");
    }
    XHSTRU_SETTINGS settings;
    if (!LoadRunSettings(options, settings, error)) {
        return UsageError(error);
    }
    const uint32_t rule = settings.zOutput.uiNameRule;
    if (options.bSkipExisting && rule >= 1 && rule <= 3) {
        // Only the url rule tells an input's image by its name; the others
        // give every run a new one.
        return UsageError("option '--skip-existing' needs the url naming rule (-n url)");
    }
    XHSTRU_REPORT_HISTORY history;
    if (options.bResume && !XH_ReadReportHistory(*options.tcpReportFile, &history, &error)) {
        return UsageError(error);
    }
    CXH_BatchReport report;
    if (options.tcpReportFile &&
        !(options.bResume ? report.OpenToAppend(*options.tcpReportFile, history.uiWholeBytes)
                          : report.Open(*options.tcpReportFile))) {
        return UsageError("cannot write the report file '" + *options.tcpReportFile + "'");
    }
    size_t done = 0;
    size_t skipped = 0;
    const std::vector<std::u16string> left =
        XH_InputsToConvert(texts, history, options.bSkipExisting, settings, &done, &skipped);
    if (!options.bQuiet && done + skipped > 0) {
        std::fprintf(stderr,
                     "%zu of %zu inputs done before (%zu with a completed report line, %zu "
                     "with an image); %zu to convert\n",
                     done + skipped, texts.size(), done, skipped, left.size());
    }
    if (left.empty()) {
        return 0;
    }

    XHSTRU_BATCH_TASKS tasks = MakeTasks(left);
    InstallInterruptHandlers();
    // What the browsers leave when they end (their zygotes and renderers are
    // their own children) is handed to this program and reaped with them, so
    // no browser process outlives the program, not even as a zombie.
    XH_CollectOrphans();
    const Clock::time_point start = Clock::now();
    CXH_BatchProgress progress(tasks.zRows.size(), options.bQuiet, XH_CanShowStatusLine());
    CXH_NumberCounter counter(settings);
    CXH_ConvertRunner convertRunner(&XH_GetBrowserPool());
    CXH_TimedRunner runner(&convertRunner, &counter);
    CXH_BatchReporter reporter(tasks.zRows.size(), runner, report, progress, start);
    XHSTRU_SCHEDULER_VIEW view;
    view.RefreshTaskRow = [&](XHSTRU_CONVERT_ITEM* task, size_t row) {
        reporter.Refresh(task, row);
    };
    CXH_Scheduler scheduler(&settings, &runner, view);
    // The images an earlier run completed stay as they are, whatever names
    // this run makes.
    scheduler.ReserveNames(std::move(history.zFiles));
    const bool stopped =
        RunUntilReported(scheduler, tasks.zRows, reporter, convertRunner, progress, counter, start,
                         XH_ResumeCommand(program, args, options, rule));
    if (stopped) {
        return 130;
    }
    return reporter.AnyFailed() ? 1 : 0;
}
