/*
 * Turns the browser's calls into either a message that ends the run or nothing at all. Invoke
 * starts with CheckStopAndTimeout and drops the call when that has posted a close. A picture taken
 * from a completed document, or a failure noted in the task, also ends in a posted XH_WM_CLOSE.
 * The host's window is not destroyed from inside a call; that waits until its loop handles the
 * message.
 */
#include "engine/event_sink.h"

#include "app/trace.h"
#include "engine/browser/page_tracker.h"
#include "engine/browser/url_text.h"
#include "engine/event_loop.h"
#include "engine/host_window.h"

// Images stay on and the download of ActiveX controls stays off whatever the switches say. All
// three switches on give 0x10 + 0x400 = 0x410; with scripts alone switched off the value is 0x490.
int32_t XH_DownloadOptions(bool enableJS, bool enableJava, bool enableActiveX) {
    int32_t value = DLCTL_DLIMAGES | DLCTL_NO_DLACTIVEXCTLS;
    if (!enableJS) {
        value |= DLCTL_NO_SCRIPTS;
    }
    if (!enableJava) {
        value |= DLCTL_NO_JAVA;
    }
    if (!enableActiveX) {
        value |= DLCTL_NO_RUNACTIVEXCTLS | DLCTL_NO_DLACTIVEXCTLS;
    }
    return value;
}

bool CEventSink::CheckStopAndTimeout() {
    if (!m_pMain || !m_pMain->m_pItem) {
        return false;
    }
    XHSTRU_CONVERT_ITEM* item = m_pMain->m_pItem;
    if (item->bStopRequest) {
        m_pMain->PostMessage(XH_WM_CLOSE);
        return true;
    }
    // The stop is tested first, so a run that is both stopped and late is not marked as timed out.
    // Of the two messages posted here the host acts on the first and drops the second, as its
    // window is gone by then.
    if (m_pMain->IsPastDeadline()) {
        item->bTimedOut = 1;
        m_pMain->PostMessage(XH_WM_CLOSE);
        m_pMain->PostMessage(XH_WM_DESTROY);
        return true;
    }
    return false;
}

void CEventSink::Invoke(int32_t dispid, const XHSTRU_PAGE_EVENT* event, int32_t* result) {
    // An ending run leaves result unwritten, so the caller must give it a value beforehand.
    if (CheckStopAndTimeout()) {
        return;
    }
    XHSTRU_CONVERT_ITEM* item = m_pMain ? m_pMain->m_pItem : nullptr;
    switch (dispid) {
        case DISPID_AMBIENT_DLCONTROL:
            if (result && item) {
                *result =
                    XH_DownloadOptions(item->bEnableJS, item->bEnableJava, item->bEnableActiveX);
            }
            return;
        case DISPID_NEWWINDOW2:
            // The browser layer has closed the window already: a page never
            // gets a second window, and the run goes on.
            if (event) {
                XH_Trace("[ENGINE] closed a window opened by the page: %s\r\n",
                         XH_MaskURLPassword(event->tcpURL).c_str());
            }
            return;
        case DISPID_DOCUMENTCOMPLETE:
            // Without a picture no close is posted: the loop goes on, and a later document or the
            // delay timer can still capture.
            if (event && m_pMain && m_pMain->SaveSnapshot(*event, true)) {
                m_pMain->PostMessage(XH_WM_CLOSE);
            }
            return;
        case DISPID_NAVIGATEERROR:
            // An address that cannot be loaded gives the browser's error page,
            // and a crashed page gives nothing: either way there is no picture
            // of the page to take, so the run ends without one (Failed).
            if (event) {
                XH_Trace("[ENGINE] the page cannot be loaded (%s): %s\r\n",
                         event->tcpErrorText.c_str(), XH_MaskURLPassword(event->tcpURL).c_str());
                if (item) {
                    XH_SetTaskError(item, event->uiType == XH_PAGEEVENT_PAGE_CRASHED
                                              ? std::string("the page crashed")
                                          : event->uiType == XH_PAGEEVENT_BROWSER_DIED
                                              ? std::string("the browser ended")
                                          : event->uiType == XH_PAGEEVENT_AUTH_REFUSED
                                              ? std::string(XH_AUTH_REFUSED)
                                              : "page not loaded: " + event->tcpErrorText);
                }
            }
            if (m_pMain) {
                m_pMain->PostMessage(XH_WM_CLOSE);
            }
            return;
        default:
            return;
    }
}
