#include "engine/scheduler.h"

#include "engine/output_naming.h"
#include "engine/page_setup.h"
#include "settings/setting_values.h"

void XH_GetBrowserSize(const XHSTRU_SETTINGS& settings, uint32_t* width, uint32_t* height) {
    const XHSTRU_BROWSER_SETTINGS& browser = settings.zBrowser;
    if (browser.uiSize == XH_BROWSER_SIZE_USER) {
        *width = browser.uiWidth;
        *height = browser.uiHeight;
        return;
    }
    const XHSTRU_BROWSER_PRESET& preset =
        XH_BROWSER_PRESETS[browser.uiSize < XH_BROWSER_PRESET_COUNT
                               ? browser.uiSize
                               : XH_BROWSER_SIZE_FALLBACK_PRESET];
    *width = preset.uiWidth;
    *height = preset.uiHeight;
}

void XH_FillRunFields(const XHSTRU_SETTINGS& s, XHSTRU_CONVERT_ITEM* task) {
    task->uiTaskFlags = XH_TASK_SAVE_IMAGE;
    task->uiBitCount = 32;
    task->uiResizeHeight = 0;
    task->uiResizeWidth = 0;
    switch (s.zImage.uiSize) {
        case 0:
            break;  // full size: the ratio flag is not copied
        case 1:
            task->uiResizeWidth = s.zImage.uiWidth;
            task->uiResizeHeight = s.zImage.uiHeight;
            task->bIsRatioWidth = s.zImage.bIsRatioWidth;
            break;
        case 2:
            task->uiResizeWidth = s.zImage.uiWidth;
            task->bIsRatioWidth = s.zImage.bIsRatioWidth;
            break;
        case 3:
            task->uiResizeHeight = s.zImage.uiHeight;
            task->bIsRatioWidth = s.zImage.bIsRatioWidth;
            break;
        default:
            task->bIsRatioWidth = s.zImage.bIsRatioWidth;
            break;
    }
    task->lTimestamp = s.zImage.lTimestamp;
    XH_GetBrowserSize(s, &task->uiBrowserWidth, &task->uiBrowserHeight);
    task->bEnableJS = s.zBrowser.bEnableJS;
    task->bEnableJava = s.zBrowser.bEnableJava;
    task->bEnableActiveX = s.zBrowser.bEnableActiveX;
    task->bLoadLazy = s.zBrowser.bLoadLazy;
    task->tmTimeout = static_cast<int64_t>(s.zBrowser.uiTimeout);
    task->uiDelayTime = s.zConvert.uiDelayTime;
    task->uiSettle = s.zConvert.uiSettle;
    task->zPageSettings = XH_PageSettingsSnapshot(s.zPage);
}

void CXH_Scheduler::Counts::Add(uint32_t status, int delta) {
    if (status == XHSTATUS_PROCESSING) {
        running += delta;
    } else if (status == XHSTATUS_WAITING) {
        waiting += delta;
    }
}

CXH_Scheduler::CXH_Scheduler(XHSTRU_SETTINGS* settings, CXH_TaskRunner* runner,
                             XHSTRU_SCHEDULER_VIEW view)
    : m_settings(settings), m_runner(runner), m_view(std::move(view)) {}

void CXH_Scheduler::Refresh(XHSTRU_CONVERT_ITEM* task, size_t row) {
    if (m_view.RefreshTaskRow) {
        m_view.RefreshTaskRow(task, row);
    }
}

void CXH_Scheduler::StartRun(XHSTRU_CONVERT_ITEM* task, size_t row, XH_TakenNames& taken) {
    if (task->bStopRequest) {
        // Stop arrived between the promotion and the start of the worker.
        // Clearing the request and starting anyway would lose the command, so
        // the run ends here, as a stopped run does.
        task->bStopRequest = 0;
        task->tcpError = u"stopped";
        task->uiStatus = XHSTATUS_READY;
        task->uiShownStatus = XHSTATUS_READY;
        Refresh(task, row);
        return;
    }
    // A run that goes again after losing its browser connection keeps the
    // name it was given: it wrote nothing under it.
    const bool keepName = task->bRetried && !task->tcpSaveFile.empty();
    if (!keepName && !MakeSaveFileName(m_settings, task, &taken)) {
        if (!task->tcpError.empty()) {
            // No name can be made in this folder (it cannot be searched, or
            // every counter value is used): trying again on every tick would
            // hold the slot for good, so the run fails with the reason.
            task->uiStatus = XHSTATUS_FAILED;
        }
        // Otherwise tried again on the next tick; the task keeps its slot.
        Refresh(task, row);
        return;
    }
    taken.insert(task->tcpSaveFile);
    XH_FillRunFields(*m_settings, task);
    task->uiShownStatus = XHSTATUS_PROCESSING;
    task->bStopRequest = 0;
    if (!m_runner || !m_runner->StartRun(task)) {
        // Without a worker nothing would ever end the run: it would hold a
        // slot for good and a stop could not be answered. End it as failed;
        // the next pass notices it like any finished run.
        task->tcpError = u"no worker could be started";
        task->uiStatus = XHSTATUS_FAILED;
    }
    Refresh(task, row);
}

void CXH_Scheduler::Tick(const std::vector<XHSTRU_CONVERT_ITEM*>& rows) {
    // Statuses as first seen in this pass; a worker may change them while
    // the pass runs, and the counts follow every change the pass sees.
    std::vector<uint32_t> seen(rows.size());
    Counts counts;
    for (size_t i = 0; i < rows.size(); ++i) {
        seen[i] = rows[i]->uiStatus.load();
        counts.Add(seen[i], +1);
    }

    // The output paths of the runs under way, gathered when the first run of
    // the pass is started: a path given to one of them is taken for every
    // other task, although its file does not exist yet.
    XH_TakenNames taken;
    bool takenGathered = false;

    bool openFolder = false;
    for (size_t row = 0; row < rows.size(); ++row) {
        XHSTRU_CONVERT_ITEM* task = rows[row];
        const uint32_t status = task->uiStatus.load();
        if (status != seen[row]) {
            counts.Add(seen[row], -1);
            counts.Add(status, +1);
            seen[row] = status;
        }
        const uint32_t shown = task->uiShownStatus.load();
        if (status == shown && status != XHSTATUS_WAITING && status != XHSTATUS_PROCESSING) {
            continue;
        }
        switch (status) {
            case XHSTATUS_READY:
                if (shown != XHSTATUS_READY) {
                    task->uiShownStatus = XHSTATUS_READY;
                    Refresh(task, row);
                }
                break;
            case XHSTATUS_WAITING:
                if (shown != XHSTATUS_WAITING) {
                    task->uiShownStatus = XHSTATUS_WAITING;
                    Refresh(task, row);
                }
                if (counts.running < m_settings->zConvert.uiMaxThreads) {
                    // Promoted now; the worker starts on the next tick.
                    task->uiStatus = XHSTATUS_PROCESSING;
                    task->uiShownStatus = XHSTATUS_WAITING;
                    counts.Add(XHSTATUS_WAITING, -1);
                    counts.Add(XHSTATUS_PROCESSING, +1);
                    seen[row] = XHSTATUS_PROCESSING;
                    Refresh(task, row);
                }
                break;
            case XHSTATUS_PROCESSING:
                if (shown == XHSTATUS_PROCESSING) {
                    Refresh(task, row);  // animates the processing text
                } else {
                    if (!takenGathered) {
                        takenGathered = true;
                        taken = m_reserved;
                        for (XHSTRU_CONVERT_ITEM* other : rows) {
                            if (HoldsName(other)) {
                                taken.insert(other->tcpSaveFile);
                            }
                        }
                    }
                    StartRun(task, row, taken);
                }
                break;
            case XHSTATUS_COMPLETED:
                if (shown == XHSTATUS_PROCESSING && counts.Idle() &&
                    m_settings->zOutput.bOpenFolder) {
                    openFolder = true;
                }
                if (shown == XHSTATUS_PROCESSING && m_settings->zOutput.bOpenFile &&
                    m_view.OpenFile) {
                    m_view.OpenFile(task->tcpSaveFile);
                }
                XH_SetTaskBitmap(task, nullptr);
                task->uiShownStatus = XHSTATUS_COMPLETED;
                Refresh(task, row);
                if (m_view.RefreshStatusLine) {
                    m_view.RefreshStatusLine();
                }
                break;
            case XHSTATUS_TIMEOUT:
            case XHSTATUS_FAILED:
                XH_SetTaskBitmap(task, nullptr);
                task->uiShownStatus = status;
                Refresh(task, row);
                break;
            default:
                break;
        }
    }
    if (openFolder && m_view.OpenFolder) {
        m_view.OpenFolder(m_settings->zOutput.tcaFolder);
    }
    if (++m_uiDotCounter == 3) {
        m_uiDotCounter = 0;
    }
}

bool CXH_Scheduler::HoldsName(const XHSTRU_CONVERT_ITEM* task) {
    if (task->tcpSaveFile.empty()) {
        return false;
    }
    const uint32_t status = task->uiStatus.load();
    const uint32_t shown = task->uiShownStatus.load();
    if (status == XHSTATUS_PROCESSING && shown == XHSTATUS_PROCESSING) {
        return true;  // its run is under way
    }
    // A run that lost its browser waits to go again under the same name. Its
    // worker has ended (or not started yet), so its fields are this thread's.
    return (status == XHSTATUS_WAITING || status == XHSTATUS_PROCESSING) && task->bRetried;
}

void CXH_Scheduler::Requeue(XHSTRU_CONVERT_ITEM* task) {
    // A stop request of an earlier run (one that ended as stopped, or one
    // that landed as its worker finished) is spent; left set, it would end
    // the new run before it starts.
    task->bStopRequest = 0;
    task->bRetried = 0;
    task->uiStatus = XHSTATUS_WAITING;
}

bool CXH_Scheduler::AnySelected(const std::vector<bool>& selected) const {
    for (bool s : selected) {
        if (s) {
            return true;
        }
    }
    return false;
}

void CXH_Scheduler::Start(const std::vector<XHSTRU_CONVERT_ITEM*>& rows,
                          const std::vector<bool>& selected) {
    if (!AnySelected(selected)) {
        return;
    }
    for (size_t i = 0; i < rows.size() && i < selected.size(); ++i) {
        uint32_t status = rows[i]->uiStatus;
        if (selected[i] && status != XHSTATUS_WAITING && status != XHSTATUS_PROCESSING) {
            Requeue(rows[i]);
        }
    }
    if (m_view.RefreshStatusLine) {
        m_view.RefreshStatusLine();
    }
}

void CXH_Scheduler::StartAgain(const std::vector<XHSTRU_CONVERT_ITEM*>& rows,
                               const std::vector<bool>& selected) {
    if (!AnySelected(selected)) {
        return;
    }
    for (size_t i = 0; i < rows.size() && i < selected.size(); ++i) {
        uint32_t status = rows[i]->uiStatus;
        if (selected[i] && (status == XHSTATUS_COMPLETED || status == XHSTATUS_TIMEOUT ||
                            status == XHSTATUS_FAILED)) {
            Requeue(rows[i]);
        }
    }
    if (m_view.RefreshStatusLine) {
        m_view.RefreshStatusLine();
    }
}

void CXH_Scheduler::Stop(const std::vector<XHSTRU_CONVERT_ITEM*>& rows,
                         const std::vector<bool>& selected) {
    if (!AnySelected(selected)) {
        return;
    }
    for (size_t i = 0; i < rows.size() && i < selected.size(); ++i) {
        if (!selected[i]) {
            continue;
        }
        uint32_t status = rows[i]->uiStatus;
        if (status == XHSTATUS_WAITING) {
            rows[i]->uiStatus = XHSTATUS_READY;
        } else if (status == XHSTATUS_PROCESSING) {
            rows[i]->bStopRequest = 1;  // the worker ends the run as Ready
        }
    }
    if (m_view.RefreshStatusLine) {
        m_view.RefreshStatusLine();
    }
}
