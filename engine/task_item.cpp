#include "engine/task_item.h"

#include "app/text.h"

std::u16string GetStatusText(uint32_t status, uint32_t dotCounter) {
    switch (status) {
        case XHSTATUS_READY:
            return u"Ready";
        case XHSTATUS_WAITING:
            return u"Waiting";
        case XHSTATUS_PROCESSING:
            return dotCounter == 0   ? u"Processing..."
                   : dotCounter == 1 ? u"Processing."
                                     : u"Processing..";
        case XHSTATUS_COMPLETED:
            return u"Completed";
        case XHSTATUS_TIMEOUT:
        case XHSTATUS_FAILED:
            return u"Error";
        default:
            return u"";
    }
}

char16_t* GetStatusText(char16_t* buffer, size_t capacity, uint32_t status, uint32_t dotCounter) {
    XH_StrCopy(buffer, capacity, GetStatusText(status, dotCounter));
    return buffer;
}

void XH_SetTaskBitmap(XHSTRU_CONVERT_ITEM* item, XH_HBITMAP bitmap) {
    XH_DeleteBitmap(item->hBitmap.exchange(bitmap));
}

std::chrono::steady_clock::time_point XH_RunDeadline(const XHSTRU_CONVERT_ITEM& item) {
    using Steady = std::chrono::steady_clock;
    using System = std::chrono::system_clock;
    // Beyond a few years a time-out means none (and the clocks' arithmetic
    // stays in range).
    constexpr int64_t kLongest = int64_t{10} * 365 * 24 * 3600;
    if (item.tmTimeout <= 0 || item.tmTimeout > kLongest) {
        return Steady::time_point::max();
    }
    System::time_point end = System::from_time_t(item.tmTimeStart + item.tmTimeout + 1);
    return Steady::now() + std::chrono::duration_cast<Steady::duration>(end - System::now());
}

void XH_FreeConvertItem(XHSTRU_CONVERT_ITEM* item) {
    if (!item) {
        return;
    }
    item->tcpURL.clear();
    item->tcpURL.shrink_to_fit();
    item->tcpSaveFile.clear();
    item->tcpSaveFile.shrink_to_fit();
    XH_SetTaskBitmap(item, nullptr);
}

bool XH_IsTaskInWorker(const XHSTRU_CONVERT_ITEM* task) {
    // The worker clears hThread and then writes the final status, so a run
    // whose status is still Processing after its start is in its worker even
    // when hThread is already clear.
    if (task->hThread.load() != nullptr) {
        return true;
    }
    return task->uiStatus.load() == XHSTATUS_PROCESSING &&
           task->uiShownStatus.load() == XHSTATUS_PROCESSING;
}

void XH_SetTaskError(XHSTRU_CONVERT_ITEM* item, std::string_view reason) {
    if (item && item->tcpError.empty()) {
        item->tcpError = XH_Utf8ToUtf16(reason);
    }
}
