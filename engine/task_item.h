// One conversion task: what the user entered, its status, the output file of
// the current run, the run's copy of the settings, and what the run produced.
//
// The record is the only thing that passes between the user-interface thread
// (scheduler, commands, list) and the task's worker thread. There is no lock:
//  - while the task is Processing (3) and its worker runs, the worker owns
//    every per-run field; the user-interface thread only reads uiStatus,
//    tcpSaveFile and uiShownStatus, writes uiShownStatus, and may set
//    bStopRequest;
//  - the time-out monitor only reads hIEWnd, tmTimeStart and tmTimeout and
//    sets bTimedOut;
//  - the worker's last writes are the final uiStatus and the release of
//    hThread; after that the user-interface thread owns the record again;
//  - commands never change uiStatus of a task in status 3.
// The fields that change while another thread may read them are atomics of
// the same width, so each hand-over is a plain store seen by a plain load.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "imaging/bitmap_handle.h"
#include "settings/settings.h"

enum : uint32_t {
    XHSTATUS_READY = 1,
    XHSTATUS_WAITING = 2,
    XHSTATUS_PROCESSING = 3,
    XHSTATUS_COMPLETED = 4,
    XHSTATUS_TIMEOUT = 5,
    XHSTATUS_FAILED = 6,
};

// uiTaskFlags: the capture is written to tcpSaveFile.
inline constexpr uint32_t XH_TASK_SAVE_IMAGE = 2;

class CXH_Thread;  // a worker or time-out monitor thread (engine)
class CMain;       // the host object of a running conversion (engine)

using XH_HTHREAD = CXH_Thread*;
using XH_HWND = CMain*;

// Where the time of a task's last run went, in seconds. Written by the worker
// during the run and read once the final status is there (reports and
// benchmarks use it to show where a batch spends its time).
struct XHSTRU_RUN_TIMES {
    double dOpen = 0;        // the run's browser page made (a browser started when needed)
    double dLoad = 0;        // from the navigation to the top-level document's completion
    double dSettle = 0;      // the pauses and the delay before measuring
    double dLazy = 0;        // content that loads when it comes into view loaded
    double dReady = 0;       // waiting for the fonts and images the page had started
    double dScreenshot = 0;  // the browser drawing the page and sending it
    double dDecode = 0;      // the browser's image decoded into the capture's rows
    double dSave = 0;        // finishing, conversion, encoding and writing the file
    double dClose = 0;       // the run's page and everything in it disposed
};

struct XHSTRU_CONVERT_ITEM {
    XHSTRU_CONVERT_ITEM() = default;
    // The record owns its capture.
    ~XHSTRU_CONVERT_ITEM() { XH_DeleteBitmap(hBitmap.load()); }
    XHSTRU_CONVERT_ITEM(const XHSTRU_CONVERT_ITEM&) = delete;
    XHSTRU_CONVERT_ITEM& operator=(const XHSTRU_CONVERT_ITEM&) = delete;

    uint32_t uiTaskFlags = 0;
    std::atomic<uint32_t> uiStatus{0};
    std::atomic<uint32_t> uiShownStatus{0};
    std::atomic<int64_t> tmTimeStart{0};  // seconds since 1970
    std::atomic<int64_t> tmTimeEnd{0};
    int64_t tmTimeout = 0;     // seconds; 0 = none
    uint32_t uiDelayTime = 0;  // milliseconds
    uint32_t uiSettle = 0;     // XH_SETTLE_FIXED or XH_SETTLE_QUIET
    std::atomic<int32_t> bStopRequest{0};
    std::u16string tcpURL;        // as entered; never changes after creation
    std::u16string tcpSaveFile;   // output of the current or last run; empty = none
    uint32_t uiResizeWidth = 0;   // 0 = not fixed
    uint32_t uiResizeHeight = 0;  // 0 = not fixed
    int32_t lFullWidth = 0;       // measured page width, at most 30000
    int32_t lFullHeight = 0;      // measured page height, at most 30000
    uint32_t uiImageWidth = 0;
    uint32_t uiImageHeight = 0;
    XHSTRU_RECT rcClip{};  // part of the page to keep; empty = all
    int32_t bIsRatioWidth = 0;
    uint32_t uiBrowserWidth = 0;
    uint32_t uiBrowserHeight = 0;
    int32_t bEnableJS = 0;
    int32_t bEnableJava = 0;
    int32_t bEnableActiveX = 0;
    std::atomic<XH_HBITMAP> hBitmap{nullptr};  // the capture, owned by the record
    uint32_t uiBitCount = 0;
    uint32_t uiJpegQuality = 0;
    std::atomic<XH_HTHREAD> hThread{nullptr};
    std::atomic<XH_HTHREAD> hTimeoutMonitor{nullptr};
    std::atomic<XH_HWND> hIEWnd{nullptr};
    std::atomic<int32_t> bTimedOut{0};
    int32_t lTimestamp = 0;  // 0 none, 1..3 timestamp layouts
    // What the run adds to the page (user agent, headers, cookies, style,
    // script, scale, colour scheme, media): the settings as they were when
    // the run started, shared with the other runs started with the same.
    std::shared_ptr<const XHSTRU_PAGE_SETTINGS> zPageSettings;
    int32_t bLoadLazy = 0;  // load lazy content before the capture
    XHSTRU_RUN_TIMES zRunTimes;
    // Why the last run did not complete, in a few words ("timed out after
    // 8 s", the browser's navigation error, "No space left on device");
    // empty for a completed run. Written by the naming or the worker before
    // the final status, read once the status is final.
    std::u16string tcpError;
    // What the last run learnt of the page, written by the worker before the
    // final status: a side was cut to the limit; the HTTP status of the main
    // document (0 without one, as for a local file); the address it ended
    // at, after redirects (as the browser had it: mask its password before
    // showing it); its title.
    int32_t bTruncated = 0;
    int32_t iHttpStatus = 0;
    std::u16string tcpFinalURL;
    std::u16string tcpTitle;
    // The run lost its browser once (a local one died or was killed, the
    // connection to a remote one dropped) and went back to Waiting, keeping
    // its output path; a second loss fails it. Cleared when the task is
    // queued anew.
    int32_t bRetried = 0;
};

// The row text of a status: "Ready", "Waiting", one of the three processing
// texts chosen by the dot counter, "Completed", "Error" for 5 and 6, and the
// empty text for any other value. Copied into the buffer (cut to fit);
// returns the buffer.
char16_t* GetStatusText(char16_t* buffer, size_t capacity, uint32_t status, uint32_t dotCounter);
std::u16string GetStatusText(uint32_t status, uint32_t dotCounter);

// Releases the record's texts and bitmap; the caller then frees the record.
// nullptr is ignored.
void XH_FreeConvertItem(XHSTRU_CONVERT_ITEM* item);

// Gives the run its reason for not completing, unless it has one: the first
// cause is the one the user needs (a failed navigation, not the missing
// capture that follows from it).
void XH_SetTaskError(XHSTRU_CONVERT_ITEM* item, std::string_view reason);

// Replaces the task's bitmap, releasing the old one.
void XH_SetTaskBitmap(XHSTRU_CONVERT_ITEM* item, XH_HBITMAP bitmap);

// True while a worker may still use the record: from the start of its run
// until the worker has written the final status, its last write. A task
// promoted to Processing whose worker has not been started yet is in no
// worker. The record may be freed only when this is false.
bool XH_IsTaskInWorker(const XHSTRU_CONVERT_ITEM* task);

// The moment the current run's time-out ends: once more than tmTimeout whole
// seconds have passed since tmTimeStart. max() when the run has none.
std::chrono::steady_clock::time_point XH_RunDeadline(const XHSTRU_CONVERT_ITEM& item);
