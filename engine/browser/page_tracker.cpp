#include "engine/browser/page_tracker.h"

#include "app/text.h"
#include "app/trace.h"
#include "engine/browser/browser_result.h"
#include "engine/browser/url_text.h"

namespace {

const nlohmann::json& Member(const nlohmann::json& object, const char* key) {
    static const nlohmann::json kNull;
    if (!object.is_object()) {
        return kNull;
    }
    auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

bool Flag(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = Member(object, key);
    return value.is_boolean() && value.get<bool>();
}

// Chromium's generic network error, for an error page reached without a
// request of ours (a script or a redirect led there).
constexpr const char* kGenericError = "net::ERR_FAILED";

}  // namespace

CXH_PageTracker::CXH_PageTracker(std::string targetId, std::string contextId, std::string sessionId)
    : m_tcpTargetId(std::move(targetId)),
      m_tcpContextId(std::move(contextId)),
      m_tcpSessionId(std::move(sessionId)) {}

void CXH_PageTracker::OnNavigateSent(const std::string& url) {
    m_bNavigateSent = true;
    m_tcpNavigateURL = url;
}

void CXH_PageTracker::OnNavigateReply(int result, const XHSTRU_DEVTOOLS_MESSAGE& reply,
                                      std::vector<XHSTRU_PAGE_EVENT>* events) {
    if (m_bGone || (result != XH_BROWSER_OK && result != XH_BROWSER_E_PROTOCOL)) {
        // A browser that died reports that itself; a reply that never came
        // leaves the decision to the run's own time-out.
        return;
    }
    XHSTRU_PAGE_EVENT event;
    event.uiType = XH_PAGEEVENT_NAVIGATION_FAILED;
    event.tcpURL = XH_Utf8ToUtf16(m_tcpNavigateURL);
    if (result == XH_BROWSER_E_PROTOCOL) {
        // The browser refused the request itself ("Cannot navigate to
        // invalid URL").
        event.tcpErrorText = reply.tcpErrorText;
    } else {
        event.tcpErrorText = XH_JsonText(reply.zPayload, "errorText");
        if (event.tcpErrorText.empty()) {
            return;
        }
        event.bIsDownload = Flag(reply.zPayload, "isDownload");
        std::string loader = XH_JsonText(reply.zPayload, "loaderId");
        if (!loader.empty() && loader == m_tcpFailedLoader) {
            return;  // its error page was seen first and reported already
        }
        m_tcpFailedLoader = loader;
    }
    XH_TraceLevel(2, "[BROWSER] navigation to %s failed: %s%s\r\n",
                  XH_MaskURLPassword(m_tcpNavigateURL).c_str(), event.tcpErrorText.c_str(),
                  event.bIsDownload ? " (download)" : "");
    events->push_back(std::move(event));
}

void CXH_PageTracker::OnSessionEvent(const XHSTRU_DEVTOOLS_MESSAGE& event, bool ownerBusy,
                                     std::vector<XHSTRU_PAGE_EVENT>* events,
                                     XHSTRU_PAGE_ACTIONS* actions) {
    if (m_bGone) {
        return;
    }
    const std::string& method = event.tcpMethod;
    const nlohmann::json& params = event.zPayload;
    if (method == "Page.lifecycleEvent") {
        OnLifecycle(params, events);
    } else if (method == "Page.frameNavigated") {
        OnFrameNavigated(Member(params, "frame"), events);
    } else if (method == "Page.frameDetached") {
        m_frames.erase(XH_JsonText(params, "frameId"));
    } else if (method == "Page.javascriptDialogOpening") {
        m_bDialogOpen = true;
        m_bDialogAnswered = false;
        XHSTRU_PAGE_EVENT opened;
        opened.uiType = XH_PAGEEVENT_DIALOG_OPENING;
        opened.tcpFrameId = XH_JsonText(params, "frameId");
        opened.tcpURL = XH_Utf8ToUtf16(XH_JsonText(params, "url"));
        opened.tcpDialogType = XH_JsonText(params, "type");
        opened.tcpMessage = XH_Utf8ToUtf16(XH_JsonText(params, "message"));
        if (ownerBusy) {
            actions->bDismissDialog = true;
            m_bDialogAnswered = true;
            opened.bAnswered = true;
        }
        events->push_back(std::move(opened));
    } else if (method == "Page.javascriptDialogClosed") {
        m_bDialogOpen = false;
    } else if (method == "Inspector.targetCrashed") {
        ReportGone("crashed", events);
    } else if (method == "Network.requestWillBeSent") {
        // A redirect comes as another request with the same id.
        m_requests.insert(XH_JsonText(params, "requestId"));
    } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
        m_requests.erase(XH_JsonText(params, "requestId"));
    }
}

void CXH_PageTracker::OnBrowserEvent(const XHSTRU_DEVTOOLS_MESSAGE& event,
                                     std::vector<XHSTRU_PAGE_EVENT>* events,
                                     XHSTRU_PAGE_ACTIONS* actions) {
    if (m_bGone) {
        return;
    }
    const std::string& method = event.tcpMethod;
    const nlohmann::json& params = event.zPayload;
    if (method == "Target.targetCreated") {
        const nlohmann::json& info = Member(params, "targetInfo");
        std::string targetId = XH_JsonText(info, "targetId");
        // Every run has a browser context of its own, so a new page in this
        // context can only have been opened by this run's page (with or
        // without an opener); other runs' targets are never touched.
        if (XH_JsonText(info, "browserContextId") != m_tcpContextId || targetId.empty() ||
            targetId == m_tcpTargetId || XH_JsonText(info, "type") != "page" ||
            !m_closedTargets.insert(targetId).second) {
            return;
        }
        actions->zCloseTargets.push_back(targetId);
        XHSTRU_PAGE_EVENT opened;
        opened.uiType = XH_PAGEEVENT_WINDOW_OPENED;
        opened.tcpURL = XH_Utf8ToUtf16(XH_JsonText(info, "url"));
        events->push_back(std::move(opened));
        XH_TraceLevel(3, "[BROWSER] closing a window opened by the page\r\n");
    } else if (method == "Target.targetCrashed") {
        if (XH_JsonText(params, "targetId") == m_tcpTargetId) {
            ReportGone("crashed", events);
        }
    } else if (method == "Target.detachedFromTarget") {
        if (XH_JsonText(params, "sessionId") == m_tcpSessionId) {
            ReportGone("detached", events);
        }
    } else if (method == "Target.targetDestroyed") {
        if (XH_JsonText(params, "targetId") == m_tcpTargetId) {
            ReportGone("closed", events);
        }
    }
}

void CXH_PageTracker::OnBrowserDied(std::vector<XHSTRU_PAGE_EVENT>* events) {
    if (m_bBrowserDied) {
        return;
    }
    m_bBrowserDied = true;
    m_bGone = true;
    XHSTRU_PAGE_EVENT died;
    died.uiType = XH_PAGEEVENT_BROWSER_DIED;
    events->push_back(std::move(died));
}

bool CXH_PageTracker::TakeDialogToDismiss() {
    if (!m_bDialogOpen || m_bDialogAnswered) {
        return false;
    }
    m_bDialogAnswered = true;
    return true;
}

void CXH_PageTracker::OnFrameNavigated(const nlohmann::json& frame,
                                       std::vector<XHSTRU_PAGE_EVENT>* events) {
    std::string id = XH_JsonText(frame, "id");
    if (id.empty()) {
        return;
    }
    Frame& entry = m_frames[id];
    entry.tcpLoaderId = XH_JsonText(frame, "loaderId");
    entry.tcpURL = XH_JsonText(frame, "url");
    std::string unreachable = XH_JsonText(frame, "unreachableUrl");
    entry.bErrorPage = !unreachable.empty() || entry.tcpURL.rfind("chrome-error:", 0) == 0;
    if (id != m_tcpTargetId || !entry.bErrorPage || !m_bNavigateSent ||
        entry.tcpLoaderId == m_tcpFailedLoader) {
        return;
    }
    // The top-level document became an error page without a failed request
    // of ours: a script or a redirect led to an address that does not load.
    XHSTRU_PAGE_EVENT failed;
    failed.uiType = XH_PAGEEVENT_NAVIGATION_FAILED;
    failed.tcpURL = XH_Utf8ToUtf16(unreachable.empty() ? entry.tcpURL : unreachable);
    failed.tcpErrorText = kGenericError;
    m_tcpFailedLoader = entry.tcpLoaderId;
    events->push_back(std::move(failed));
}

void CXH_PageTracker::OnLifecycle(const nlohmann::json& params,
                                  std::vector<XHSTRU_PAGE_EVENT>* events) {
    if (XH_JsonText(params, "name") != "load" || !m_bNavigateSent) {
        return;
    }
    std::string frameId = XH_JsonText(params, "frameId");
    std::string loaderId = XH_JsonText(params, "loaderId");
    auto it = m_frames.find(frameId);
    // Only the load of the document a frame holds now counts, once. Frames
    // not seen navigating (the blank page the target starts with) are not
    // the run's documents.
    if (it == m_frames.end() || loaderId.empty() || it->second.tcpLoaderId != loaderId ||
        it->second.tcpReported == loaderId || it->second.bErrorPage) {
        return;
    }
    it->second.tcpReported = loaderId;
    XHSTRU_PAGE_EVENT completed;
    completed.uiType = XH_PAGEEVENT_FRAME_COMPLETED;
    completed.bMainFrame = frameId == m_tcpTargetId;
    completed.tcpFrameId = frameId;
    completed.tcpURL = XH_Utf8ToUtf16(it->second.tcpURL);
    events->push_back(std::move(completed));
}

void CXH_PageTracker::ReportGone(const char* why, std::vector<XHSTRU_PAGE_EVENT>* events) {
    m_bGone = true;
    XH_TraceLevel(2, "[BROWSER] page %s\r\n", why);
    XHSTRU_PAGE_EVENT gone;
    gone.uiType = XH_PAGEEVENT_PAGE_CRASHED;
    events->push_back(std::move(gone));
}
