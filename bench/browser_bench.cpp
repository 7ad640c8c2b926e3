// Loads and captures a corpus of local pages through the browser layer with
// a given number of pages in flight and prints pages per minute: the
// baseline that the conversion engine's own overhead is measured against.
//
//   bench_browser [--pages N] [--corpus DIR | --list FILE] [--inflight 1,4,8]
//                 [--settle-ms MS]
//
// --list names a file with one address (a URL or a path) per line, the same
// list pageloom-batch is given, so both load exactly the same pages.
// --settle-ms pauses that long between the load and the measurement, as the
// conversion engine does, to tell its fixed pause from its own cost.
//
// Without --corpus a varied synthetic corpus of N pages is written to a
// temporary folder (text, tables, gradients, frames, tall pages). Each run
// does what a conversion does: open a page of 1024 x 768, load the file,
// wait for the top-level document, measure the scroll sizes and capture the
// whole page into a bitmap, then close the page.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/text.h"
#include "engine/browser/browser_pool.h"
#include "engine/browser/browser_result.h"

namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;
constexpr int32_t kMaxSide = 30000;

std::string SyntheticPage(int index) {
    std::string html = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Page " +
                       std::to_string(index) +
                       "</title><style>body{font-family:sans-serif}"
                       "td{border:1px solid #888;padding:4px}</style></head><body>";
    int kind = index % 5;
    int blocks = 5 + (index * 7) % 40;
    for (int b = 0; b < blocks; ++b) {
        html += "<h2>Section " + std::to_string(b) + "</h2>";
        switch (kind) {
            case 0:
                for (int p = 0; p < 4; ++p) {
                    html +=
                        "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                        "eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim "
                        "ad minim veniam, quis nostrud exercitation ullamco laboris.</p>";
                }
                break;
            case 1: {
                html += "<table>";
                for (int r = 0; r < 8; ++r) {
                    html += "<tr>";
                    for (int c = 0; c < 6; ++c) {
                        html += "<td>" + std::to_string(r * c + b) + "</td>";
                    }
                    html += "</tr>";
                }
                html += "</table>";
                break;
            }
            case 2:
                html += "<div style='height:300px;background:linear-gradient(" +
                        std::to_string(b * 37 % 360) + "deg,#" + std::to_string(100000 + b * 7919) +
                        ",#fff)'></div>";
                break;
            case 3:
                html += "<iframe style='width:90%;height:200px' srcdoc='<p>frame " +
                        std::to_string(b) + "</p>'></iframe>";
                break;
            default:
                html += "<div style='height:100vh;background:#" +
                        std::to_string(200000 + b * 1234) + "'>viewport-high block</div>";
                break;
        }
    }
    return html + "</body></html>";
}

std::vector<std::string> ListCorpus(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".html" || ext == ".htm" || ext == ".txt") {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

using Clock = std::chrono::steady_clock;

// Time spent in each step, summed over the runs of a batch.
struct StepTimes {
    std::atomic<int64_t> iOpen{0};
    std::atomic<int64_t> iLoad{0};
    std::atomic<int64_t> iCapture{0};
    std::atomic<int64_t> iClose{0};
    std::atomic<int64_t> iPixels{0};
};

void AddSince(std::atomic<int64_t>& sum, Clock::time_point* since) {
    Clock::time_point now = Clock::now();
    sum += std::chrono::duration_cast<std::chrono::microseconds>(now - *since).count();
    *since = now;
}

// One conversion's browser work; true when the page was captured.
int g_settleMs = 0;

bool ConvertOne(CXH_BrowserPool& pool, const std::string& file, StepTimes* times) {
    Clock::time_point mark = Clock::now();
    XHSTRU_PAGE_OPTIONS options;
    options.uiBrowserWidth = kWidth;
    options.uiBrowserHeight = kHeight;
    int result = XH_BROWSER_OK;
    std::unique_ptr<CXH_BrowserPage> page = pool.OpenPage(options, &result);
    AddSince(times->iOpen, &mark);
    if (!page || page->Navigate(XH_Utf8ToUtf16(file)) != XH_BROWSER_OK) {
        return false;
    }
    XHSTRU_PAGE_EVENT event;
    bool completed = false;
    while (!completed && page->WaitEvent(&event, std::chrono::seconds(30))) {
        switch (event.uiType) {
            case XH_PAGEEVENT_FRAME_COMPLETED:
                completed = event.bMainFrame;
                break;
            case XH_PAGEEVENT_DIALOG_OPENING:
                if (!event.bAnswered) {
                    page->HandleDialog(false);
                }
                break;
            case XH_PAGEEVENT_NAVIGATION_FAILED:
            case XH_PAGEEVENT_PAGE_CRASHED:
            case XH_PAGEEVENT_BROWSER_DIED:
                return false;
            default:
                break;
        }
    }
    AddSince(times->iLoad, &mark);
    if (g_settleMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_settleMs));
        mark = Clock::now();
    }
    XHSTRU_SCROLL_SIZES sizes;
    if (!completed || page->GetScrollSizes(&sizes) != XH_BROWSER_OK) {
        return false;
    }
    int32_t width = std::min(std::max(sizes.lBodyWidth, sizes.lRootWidth), kMaxSide);
    int32_t height = std::max(sizes.lBodyHeight, sizes.lRootHeight);
    height = std::min(std::max(height, static_cast<int32_t>(kHeight)), kMaxSide);
    XH_HBITMAP bitmap = nullptr;
    result = page->CaptureRect(width, height, &bitmap);
    XH_DeleteBitmap(bitmap);
    AddSince(times->iCapture, &mark);
    times->iPixels += int64_t{width} * height;
    page.reset();
    AddSince(times->iClose, &mark);
    return result == XH_BROWSER_OK;
}

struct Outcome {
    int iDone = 0;
    int iFailed = 0;
    double dSeconds = 0;
    StepTimes zTimes;
};

void RunBatch(const std::vector<std::string>& files, int inFlight, Outcome* outcome) {
    // A fresh pool for each batch, so every batch pays for starting its
    // browsers as a real batch does.
    CXH_BrowserPool pool;
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < inFlight; ++w) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < files.size(); i = next++) {
                if (!ConvertOne(pool, files[i], &outcome->zTimes)) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    outcome->dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pool.Shutdown();
    outcome->iFailed = failed.load();
    outcome->iDone = static_cast<int>(files.size()) - outcome->iFailed;
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 60;
    std::string corpus;
    std::string list;
    std::vector<int> inFlight = {1, 4, 8};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--pages") {
            pages = std::max(1, std::atoi(argv[i + 1]));
        } else if (flag == "--corpus") {
            corpus = argv[i + 1];
        } else if (flag == "--list") {
            list = argv[i + 1];
        } else if (flag == "--settle-ms") {
            g_settleMs = std::max(0, std::atoi(argv[i + 1]));
        } else if (flag == "--inflight") {
            inFlight.clear();
            for (const char* p = argv[i + 1]; *p;) {
                inFlight.push_back(std::max(1, std::atoi(p)));
                while (*p && *p != ',') {
                    ++p;
                }
                if (*p == ',') {
                    ++p;
                }
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }

    std::filesystem::path generated;
    std::vector<std::string> files;
    if (!list.empty()) {
        std::ifstream in(list);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] != '#') {
                files.push_back(line);
            }
        }
        corpus = list;
    } else if (corpus.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pageloom-bench-corpus-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        generated = pattern;
        for (int i = 0; i < pages; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "page-%03d.html", i);
            std::ofstream(generated / name) << SyntheticPage(i);
        }
        corpus = generated.string();
    }
    if (list.empty()) {
        files = ListCorpus(corpus);
    }
    if (list.empty() && static_cast<int>(files.size()) > pages) {
        files.resize(static_cast<size_t>(pages));
    }
    std::printf("%zu pages of %s, browser %u x %u\n", files.size(), corpus.c_str(), kWidth,
                kHeight);
    std::printf("%9s %6s %7s %9s %10s   %s\n", "in flight", "pages", "failed", "seconds",
                "pages/min", "mean ms per page: open / load / measure+capture / close, Mpixels");
    for (int n : inFlight) {
        Outcome outcome;
        RunBatch(files, n, &outcome);
        double count = static_cast<double>(files.size());
        const StepTimes& t = outcome.zTimes;
        std::printf("%9d %6d %7d %9.2f %10.1f   %.0f / %.0f / %.0f / %.0f, %.1f\n", n,
                    outcome.iDone, outcome.iFailed, outcome.dSeconds,
                    outcome.iDone / outcome.dSeconds * 60.0, t.iOpen / count / 1000,
                    t.iLoad / count / 1000, t.iCapture / count / 1000, t.iClose / count / 1000,
                    t.iPixels / count / 1e6);
        std::fflush(stdout);
    }
    if (!generated.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(generated, ec);
    }
    return 0;
}
