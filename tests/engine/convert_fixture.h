// The fixture of the tests that run whole tasks with the real browser: a
// pool, a runner, a test server on 127.0.0.1 and the settings of the runs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/text.h"
#include "engine/browser/browser_pool.h"
#include "engine/convert_thread.h"
#include "engine/scheduler.h"
#include "support/http_server.h"
#include "support/process_probe.h"
#include "support/temp_dir.h"

using Clock = std::chrono::steady_clock;
// Tasks are shared with the fixture, which outlives every run (see ~ConvertTest).
using Task = std::shared_ptr<XHSTRU_CONVERT_ITEM>;

inline std::string Page(const std::string& body, const std::string& style = "") {
    return "<!DOCTYPE html><html><head><style>" + style + "</style></head><body>" + body +
           "</body></html>";
}

class ConvertTest : public ::testing::Test {
protected:
    ConvertTest() : m_tmp("TMPDIR", m_profiles.path()), m_server(m_dir.path()) {
        // The browsers' profile folders go to a folder of the test's own.
        std::memset(&m_settings, 0, sizeof m_settings);
        m_settings.zBrowser = {1, 1024, 768, 60, 1, 1, 1, 1};
        m_settings.zImage.uiFormat = 4;
        m_pool = std::make_unique<CXH_BrowserPool>();
        m_runner = std::make_unique<CXH_ConvertRunner>(m_pool.get());
    }
    // The browsers end first, as in the programs, so a run that a failed
    // check left without a time-out or stop still ends instead of holding
    // the test open; its task, kept in m_tasks, lives until the run has ended.
    ~ConvertTest() override {
        m_pool->Shutdown();
        m_runner->Shutdown();
    }

    // A task with the run fields of the settings; its capture stays in the
    // task unless `save` names an output file.
    Task NewTask() { return m_tasks.emplace_back(std::make_shared<XHSTRU_CONVERT_ITEM>()); }
    Task MakeTask(const std::string& url, const std::string& save = "") {
        Task task = NewTask();
        task->tcpURL = XH_Utf8ToUtf16(url);
        XH_FillRunFields(m_settings, task.get());
        if (save.empty()) {
            task->uiTaskFlags = 0;
        } else {
            task->tcpSaveFile = XH_Utf8ToUtf16(save);
        }
        task->uiStatus = XHSTATUS_PROCESSING;
        return task;
    }
    void Start(XHSTRU_CONVERT_ITEM* task) { ASSERT_TRUE(m_runner->StartRun(task)); }
    // Waits for the final status; returns the seconds the run took.
    double Wait(XHSTRU_CONVERT_ITEM* task, std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto start = Clock::now();
        while (task->uiStatus == XHSTATUS_PROCESSING && Clock::now() - start < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(task->uiStatus, XHSTATUS_PROCESSING) << "the run did not end";
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    Task Run(const std::string& url, const std::string& save = "") {
        Task task = MakeTask(url, save);
        Start(task.get());
        Wait(task.get());
        return task;
    }

    // Tasks run by the scheduler into a folder of their own, as the
    // programs run them.
    struct Batch {
        Batch(ConvertTest* test, const std::string& folder)
            : m_test(test), m_folder(test->m_dir.file(folder)) {
            std::filesystem::create_directories(m_folder);
            XH_StrCopy(test->m_settings.zOutput.tcaFolder, XH_MAX_PATH,
                       XH_Utf8ToUtf16(m_folder + "/"));
        }
        void Add(const std::string& url) {
            Task task = m_test->NewTask();
            task->tcpURL = XH_Utf8ToUtf16(url);
            task->uiStatus = XHSTATUS_WAITING;
            rows.push_back(task.get());
        }
        bool TickUntil(const std::function<bool()>& done) {
            return Eventually(
                [&] {
                    m_scheduler.Tick(rows);
                    return done();
                },
                std::chrono::seconds(60));
        }
        // Every task has its final status.
        bool TickUntilFinal() {
            return TickUntil([&] {
                for (XHSTRU_CONVERT_ITEM* task : rows) {
                    const uint32_t status = task->uiStatus;
                    if (status == XHSTATUS_WAITING || status == XHSTATUS_PROCESSING) {
                        return false;
                    }
                }
                return true;
            });
        }
        size_t Files() const {
            size_t count = 0;
            for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
                count += entry.is_regular_file();
            }
            return count;
        }

        std::vector<XHSTRU_CONVERT_ITEM*> rows;

    private:
        ConvertTest* m_test;
        std::string m_folder;
        CXH_Scheduler m_scheduler{&m_test->m_settings, m_test->m_runner.get(), {}};
    };

    TempDir m_dir;
    TempDir m_profiles;
    ScopedEnv m_tmp;
    TestHttpServer m_server;
    XHSTRU_SETTINGS m_settings;
    std::unique_ptr<CXH_BrowserPool> m_pool;
    std::unique_ptr<CXH_ConvertRunner> m_runner;
    std::vector<Task> m_tasks;
};
