// Turns the protocol events of one page into the events of its run.
//
// The tracker keeps what is needed to tell a run's real completions from
// noise: which document each frame holds (by its loader), whether the run
// has navigated yet, which failures were already reported, whether a
// JavaScript dialog is open. It does no I/O: it returns the events for the
// owner and the commands to send, so its rules can be checked without a
// browser. One tracker per page, used under the page's lock.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/browser/devtools_message.h"

enum : uint32_t {
    // A frame's document finished loading (its load event). bMainFrame tells
    // the top-level document from the documents of frames.
    XH_PAGEEVENT_FRAME_COMPLETED = 1,
    // The address could not be loaded (name not resolved, refused, TLS
    // error, unsafe port, too many redirects, a download, an invalid
    // address). The browser shows an error page instead, which is not
    // reported as completed.
    XH_PAGEEVENT_NAVIGATION_FAILED = 2,
    // The page opened a window; it has been closed already.
    XH_PAGEEVENT_WINDOW_OPENED = 3,
    // The page shows a JavaScript dialog and waits until it is answered.
    XH_PAGEEVENT_DIALOG_OPENING = 4,
    // The page's renderer crashed or its target went away.
    XH_PAGEEVENT_PAGE_CRASHED = 5,
    // The browser process died or was shut down; the page is gone.
    XH_PAGEEVENT_BROWSER_DIED = 6,
};

struct XHSTRU_PAGE_EVENT {
    uint32_t uiType = 0;
    bool bMainFrame = false;    // FRAME_COMPLETED: the top-level document
    std::string tcpFrameId;     // FRAME_COMPLETED, DIALOG_OPENING
    std::u16string tcpURL;      // the document, the failed address, the window's address
    std::string tcpErrorText;   // NAVIGATION_FAILED: "net::ERR_NAME_NOT_RESOLVED", ...
    bool bIsDownload = false;   // NAVIGATION_FAILED: the address is a download
    std::string tcpDialogType;  // DIALOG_OPENING: "alert", "confirm", "prompt", "beforeunload"
    std::u16string tcpMessage;  // DIALOG_OPENING: the dialog's text
    bool bAnswered = false;     // DIALOG_OPENING: already dismissed by the page (see below)
};

// Commands the page sends on the tracker's behalf.
struct XHSTRU_PAGE_ACTIONS {
    std::vector<std::string> zCloseTargets;  // windows opened by the page
    bool bDismissDialog = false;             // answer the open dialog with "cancel"
};

class CXH_PageTracker {
public:
    CXH_PageTracker(std::string targetId, std::string contextId, std::string sessionId);

    // The run asked for its address; completions count from now on.
    void OnNavigateSent(const std::string& url);
    // The reply to that request: a failure carries an error text.
    void OnNavigateReply(int result, const XHSTRU_DEVTOOLS_MESSAGE& reply,
                         std::vector<XHSTRU_PAGE_EVENT>* events);

    // An event of the page's session. ownerBusy: the owner is waiting for a
    // command of this page and cannot answer a dialog; one that opens now is
    // dismissed at once (a dialog blocks the page, so the command could not
    // finish otherwise).
    void OnSessionEvent(const XHSTRU_DEVTOOLS_MESSAGE& event, bool ownerBusy,
                        std::vector<XHSTRU_PAGE_EVENT>* events, XHSTRU_PAGE_ACTIONS* actions);
    // An event of the browser itself; only those concerning this page count.
    void OnBrowserEvent(const XHSTRU_DEVTOOLS_MESSAGE& event,
                        std::vector<XHSTRU_PAGE_EVENT>* events, XHSTRU_PAGE_ACTIONS* actions);
    void OnBrowserDied(std::vector<XHSTRU_PAGE_EVENT>* events);

    // The owner is about to wait for a command: a dialog still open is
    // dismissed first. True when that has to be done now.
    bool TakeDialogToDismiss();
    // The owner answered the dialog itself.
    void OnDialogAnswered() { m_bDialogAnswered = true; }

    // Requests of the page that have started and not yet finished or
    // failed. Counted only while the page reports its network events.
    size_t RequestsInFlight() const { return m_requests.size(); }

private:
    struct Frame {
        std::string tcpLoaderId;  // the document the frame holds now
        std::string tcpURL;
        std::string tcpReported;  // the loader whose completion was reported
        bool bErrorPage = false;
    };

    void OnFrameNavigated(const nlohmann::json& frame, std::vector<XHSTRU_PAGE_EVENT>* events);
    void OnLifecycle(const nlohmann::json& params, std::vector<XHSTRU_PAGE_EVENT>* events);
    void ReportGone(const char* why, std::vector<XHSTRU_PAGE_EVENT>* events);

    std::string m_tcpTargetId;
    std::string m_tcpContextId;
    std::string m_tcpSessionId;
    std::string m_tcpNavigateURL;
    bool m_bNavigateSent = false;
    std::string m_tcpFailedLoader;  // its error page is not reported twice
    std::unordered_map<std::string, Frame> m_frames;
    std::set<std::string> m_closedTargets;
    std::set<std::string> m_requests;  // in flight, by request id
    bool m_bDialogOpen = false;
    bool m_bDialogAnswered = false;
    bool m_bGone = false;
    bool m_bBrowserDied = false;
};
