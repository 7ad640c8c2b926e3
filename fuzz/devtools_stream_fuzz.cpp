// Feeds arbitrary bytes as the browser's output: cut into reads of varying
// size, framed, parsed, and handed to a page's event rules as session and
// browser events and as navigation replies. Nothing may crash, and every
// message the framer hands out must be shorter than its limit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/browser/browser_result.h"
#include "engine/browser/devtools_message.h"
#include "engine/browser/page_tracker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses how much one read delivers.
    size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    constexpr size_t kLimit = 4096;
    CXH_MessageFramer framer(kLimit);
    CXH_PageTracker tracker("TOP", "CTX", "SES");
    tracker.OnNavigateSent("http://127.0.0.1/");
    std::vector<XHSTRU_PAGE_EVENT> events;
    size_t count = 0;
    for (size_t at = 0; at < size && !framer.Overflowed(); at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        std::memcpy(framer.PrepareRead(n), data + at, n);
        framer.CommitRead(n);
        std::string_view text;
        while (framer.Next(&text)) {
            if (text.size() > kLimit + piece) {
                std::abort();
            }
            XHSTRU_DEVTOOLS_MESSAGE message;
            const bool parsed = XH_ParseDevToolsMessage(text, &message, SIZE_MAX);
            // Setting the longest text aside gives what the whole parse does.
            XHSTRU_DEVTOOLS_MESSAGE bulk;
            if (XH_ParseDevToolsMessage(text, &bulk, 0) != parsed ||
                (parsed &&
                 (bulk.bReply != message.bReply || bulk.uiId != message.uiId ||
                  bulk.tcpMethod != message.tcpMethod ||
                  bulk.tcpSessionId != message.tcpSessionId || bulk.zPayload != message.zPayload ||
                  bulk.bError != message.bError || bulk.iErrorCode != message.iErrorCode ||
                  bulk.tcpErrorText != message.tcpErrorText))) {
                std::abort();
            }
            if (!parsed) {
                continue;
            }
            XHSTRU_PAGE_ACTIONS actions;
            if (message.bReply) {
                tracker.OnNavigateReply(message.bError ? XH_BROWSER_E_PROTOCOL : XH_BROWSER_OK,
                                        message, &events);
            } else if (message.tcpSessionId.empty()) {
                tracker.OnBrowserEvent(message, &events, &actions);
            } else {
                tracker.OnSessionEvent(message, (++count & 1) != 0, &events, &actions);
            }
            tracker.TakeDialogToDismiss();
        }
    }
    tracker.OnBrowserDied(&events);
    return 0;
}
