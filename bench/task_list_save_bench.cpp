// What keeping the task list saved costs, at 2,000, 10,000 and 100,000
// tasks: the window's part on its own thread (the state it compares on every
// scheduler pass, the copy it hands over on a write) beside the write of the
// configuration file that the saver's thread does, which is what the window
// would stand still for if it wrote the list itself.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/text.h"
#include "settings/ini_store.h"
#include "settings/settings.h"
#include "ui/task_list_files.h"
#include "ui/task_list_saver.h"

namespace {

std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> Tasks(int64_t count) {
    std::vector<std::unique_ptr<XHSTRU_CONVERT_ITEM>> tasks;
    for (int64_t i = 0; i < count; ++i) {
        auto task = std::make_unique<XHSTRU_CONVERT_ITEM>();
        const std::u16string n = XH_Utf8ToUtf16(std::to_string(i));
        task->tcpURL = u"https://www.example.com/articles/2024/" + n + u"/index.html";
        task->uiStatus = i % 3 == 0 ? XHSTATUS_COMPLETED : XHSTATUS_READY;
        if (task->uiStatus == XHSTATUS_COMPLETED) {
            task->tcpSaveFile = u"/home/user/Pictures/www.example.com-articles-2024-" + n + u".png";
        }
        tasks.push_back(std::move(task));
    }
    return tasks;
}

void BM_ListState(benchmark::State& state) {
    const auto tasks = Tasks(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(XH_TaskListState(tasks, 7));
    }
}

// A copy of the whole list, as the first write makes it.
void BM_ListCopyFirst(benchmark::State& state) {
    const auto tasks = Tasks(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(XH_SavedTasks(tasks));
    }
}

// A copy after ten tasks changed, as each write during a batch makes it.
void BM_ListCopyNext(benchmark::State& state) {
    const auto tasks = Tasks(state.range(0));
    XH_SavedList last = XH_SavedTasks(tasks);
    for (auto _ : state) {
        for (size_t i = 0; i < 10; ++i) {
            tasks[i * tasks.size() / 10]->uiStatus ^= 1;
        }
        last = XH_SavedTasks(tasks, &last);
        benchmark::DoNotOptimize(last);
    }
}

// The write of a list into a configuration file that holds it already: as
// the saver's thread does it, with the file kept in memory, and as the
// program did when it closed, reading the file and setting key by key.
void BM_ListWrite(benchmark::State& state) {
    const auto saved = XH_SavedTasks(Tasks(state.range(0)));
    const std::string folder =
        (std::filesystem::temp_directory_path() / "pageloom-save-bench").string();
    std::filesystem::create_directories(folder);
    const std::u16string path = XH_Utf8ToUtf16(folder + "/config.ini");
    CXH_IniDocument doc;
    for (auto _ : state) {
        if (!XH_WriteSavedTasks(doc, path, saved, 7)) {
            state.SkipWithError("cannot write the file");
            break;
        }
    }
    std::filesystem::remove_all(folder);
}

void BM_ListWriteKeyByKey(benchmark::State& state) {
    const auto tasks = Tasks(state.range(0));
    const std::string folder =
        (std::filesystem::temp_directory_path() / "pageloom-save-bench-keys").string();
    std::filesystem::create_directories(folder);
    XH_SetConfigFilePath(XH_Utf8ToUtf16(folder + "/config.ini"));
    for (auto _ : state) {
        if (!SaveTaskItems(tasks)) {
            state.SkipWithError("cannot write the file");
            break;
        }
    }
    XH_SetConfigFilePath(u"");
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_ListState)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCopyFirst)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCopyNext)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWrite)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWriteKeyByKey)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
