#include "engine/host_window.h"

#include "app/text.h"
#include "app/trace.h"
#include "engine/browser/browser.h"
#include "engine/browser/browser_page.h"
#include "engine/browser/browser_pool.h"
#include "engine/browser/browser_result.h"
#include "engine/browser/url_text.h"
#include "engine/page_setup.h"
#include "settings/setting_values.h"

CMain::CMain(XHSTRU_CONVERT_ITEM* item, CXH_BrowserPool* pool) : m_pItem(item), m_pPool(pool) {}

CMain::~CMain() {
    DestroyWindow();
}

void CMain::Create() {
    XHSTRU_CONVERT_ITEM* item = m_pItem;
    m_zBounds.tmDeadline = XH_RunDeadline(*item);
    m_zBounds.IsStopped = [item] { return item->bStopRequest.load() != 0; };
    m_bWindow = true;
    OnCreate();
}

void CMain::DestroyWindow() {
    if (m_bWindow.exchange(false)) {
        OnDestroy();
    }
}

void CMain::PostMessage(uint32_t message) {
    if (message == XH_WM_CLOSE || message == XH_WM_DESTROY) {
        m_bClosing = true;
    }
    m_loop.PostMessage(message);
}

void CMain::RunMessageLoop() {
    XHSTRU_MSG msg;
    while (m_loop.GetMessage(msg)) {
        ProcessWindowMessage(msg);
    }
}

void CMain::ProcessWindowMessage(const XHSTRU_MSG& msg) {
    if (!IsWindow()) {
        return;  // messages that arrive after the destruction go nowhere
    }
    switch (msg.message) {
        case XH_WM_CLOSE:
        case XH_WM_DESTROY:
            DestroyWindow();
            break;
        case XH_WM_TIMER:
            OnTimer(msg.wParam);
            break;
        case XH_WM_BROWSER_EVENT:
            OnBrowserEvents();
            break;
        case XH_WM_CALL:
            if (msg.call) {
                msg.call();
            }
            break;
        default:
            break;
    }
}

void CMain::OnCreate() {
    // The sink first: the browser is set up with the download options it
    // gives, as a client site is asked for them.
    m_pEventSink = std::make_unique<CEventSink>();
    m_pEventSink->m_pMain = this;
    int32_t options = 0;
    m_pEventSink->Invoke(DISPID_AMBIENT_DLCONTROL, nullptr, &options);

    // A text that is neither an address with a scheme nor an absolute path
    // names nothing the browser could load.
    const std::u16string& url = m_pItem->tcpURL;
    if (url.find(u':') == std::u16string::npos && (url.empty() || url[0] != u'/')) {
        XH_Trace("[ENGINE] not an address or a file: %s\r\n", XH_MaskURLPassword(url).c_str());
        XH_SetTaskError(m_pItem, "not an address or a file");
        return;
    }

    XHSTRU_PAGE_OPTIONS page;
    page.uiBrowserWidth = m_pItem->uiBrowserWidth;
    page.uiBrowserHeight = m_pItem->uiBrowserHeight;
    page.bEnableJS = (options & DLCTL_NO_SCRIPTS) == 0;
    page.bLoadLazy = m_pItem->bLoadLazy != 0;
    page.bWatchRequests = m_pItem->uiSettle == XH_SETTLE_QUIET;
    page.zBounds = m_zBounds;
    if (m_pItem->zPageSettings) {
        // The files are read for each run, so a cookies file or style sheet
        // changed between runs counts from the next one.
        std::string error;
        if (!XH_LoadPageControls(*m_pItem->zPageSettings, &page.zControls, &error)) {
            XH_Trace("[ENGINE] the page settings cannot be used: %s\r\n", error.c_str());
            XH_SetTaskError(m_pItem, error);
            return;
        }
    }
    m_dScale = page.zControls.dScale;
    int result = XH_BROWSER_OK;
    const Clock::time_point opening = Clock::now();
    m_pPage = m_pPool->OpenPage(page, &result);
    m_pItem->zRunTimes.dOpen = std::chrono::duration<double>(Clock::now() - opening).count();
    if (!m_pPage) {
        XH_Trace("[ENGINE] no browser page for the run: %s\r\n", XH_BrowserResultText(result));
        m_bConnectionLost = result == XH_BROWSER_E_LOST;
        if (result == XH_BROWSER_E_UNREACHABLE) {
            XH_SetTaskError(m_pItem, m_pPool->GetProblem());
        }
        // A run whose time ran out while it waited for its page timed out.
        if (!m_pEventSink->CheckStopAndTimeout()) {
            XH_SetTaskError(m_pItem,
                            std::string("no browser page: ") + XH_BrowserResultText(result));
        }
        return;
    }
    m_loop.SetTimer(XH_TIMER_POPUP_CLOSER, XH_POPUP_CLOSER_MS);

    m_pPage->SetEventNotifier([this] { m_loop.PostMessage(XH_WM_BROWSER_EVENT); });

    if (m_pItem->bStopRequest) {
        PostMessage(XH_WM_CLOSE);
        return;
    }
    m_tNavigate = Clock::now();
    result = m_pPage->Navigate(url);
    if (result != XH_BROWSER_OK) {
        XH_Trace("[ENGINE] navigation not started: %s\r\n", XH_BrowserResultText(result));
        XH_SetTaskError(m_pItem,
                        std::string("navigation not started: ") + XH_BrowserResultText(result));
        return;
    }
    m_loop.SetTimer(XH_TIMER_HEARTBEAT, XH_HEARTBEAT_MS);
    m_bInit = true;
}

void CMain::OnDestroy() {
    m_loop.KillTimer(XH_TIMER_POPUP_CLOSER);
    m_loop.KillTimer(XH_TIMER_DELAYED_CAPTURE);
    m_loop.KillTimer(XH_TIMER_HEARTBEAT);
    ReleasePage();
    m_loop.PostQuitMessage();
}

void CMain::ReleasePage() {
    if (!m_pPage) {
        return;
    }
    m_pPage->SetEventNotifier(nullptr);
    m_bConnectionLost = !m_bCaptured && m_pPage->GetBrowser().LostConnection();
    const Clock::time_point closing = Clock::now();
    m_pPage->Close();
    m_pPage.reset();
    m_pItem->zRunTimes.dClose += std::chrono::duration<double>(Clock::now() - closing).count();
}

void CMain::OnTimer(uintptr_t id) {
    switch (id) {
        case XH_TIMER_POPUP_CLOSER:
            ClosePopups();
            break;
        case XH_TIMER_DELAYED_CAPTURE: {
            if (IsClosing()) {
                break;
            }
            m_pItem->zRunTimes.dSettle +=
                std::chrono::duration<double>(Clock::now() - m_tDelayArmed).count();
            XHSTRU_PAGE_EVENT document;
            document.uiType = XH_PAGEEVENT_FRAME_COMPLETED;
            document.tcpFrameId = m_tcpPendingFrame;
            document.bMainFrame = m_bPendingMainFrame;
            if (SaveSnapshot(document, false)) {
                m_loop.KillTimer(XH_TIMER_DELAYED_CAPTURE);
                PostMessage(XH_WM_CLOSE);
            }
            break;
        }
        case XH_TIMER_HEARTBEAT:
            if (m_pEventSink) {
                m_pEventSink->CheckStopAndTimeout();
            }
            break;
        default:
            break;
    }
}

void CMain::OnBrowserEvents() {
    XHSTRU_PAGE_EVENT event;
    // A run that is closing ends through its close message, however many
    // events the page keeps sending.
    while (IsWindow() && !IsClosing() && m_pPage && m_pPage->PollEvent(&event)) {
        switch (event.uiType) {
            case XH_PAGEEVENT_FRAME_COMPLETED:
                if (event.bMainFrame && !m_bLoaded) {
                    m_bLoaded = true;
                    m_pItem->zRunTimes.dLoad =
                        std::chrono::duration<double>(Clock::now() - m_tNavigate).count();
                }
                m_pEventSink->Invoke(DISPID_DOCUMENTCOMPLETE, &event, nullptr);
                break;
            case XH_PAGEEVENT_WINDOW_OPENED:
                m_pEventSink->Invoke(DISPID_NEWWINDOW2, &event, nullptr);
                break;
            case XH_PAGEEVENT_DIALOG_OPENING:
                // Answered by the popup closer on its next round, as a dialog
                // box of the page would be closed.
                if (!m_pEventSink->CheckStopAndTimeout() && !event.bAnswered) {
                    m_bDialogPending = true;
                }
                break;
            case XH_PAGEEVENT_NAVIGATION_FAILED:
            case XH_PAGEEVENT_AUTH_REFUSED:
            case XH_PAGEEVENT_PAGE_CRASHED:
            case XH_PAGEEVENT_BROWSER_DIED:
                m_pEventSink->Invoke(DISPID_NAVIGATEERROR, &event, nullptr);
                break;
            default:
                m_pEventSink->CheckStopAndTimeout();
                break;
        }
    }
}

void CMain::ClosePopups() {
    if (!m_pPage || !m_bDialogPending) {
        return;
    }
    m_bDialogPending = false;
    // Closing a dialog box is its Cancel; the page goes on either way.
    m_pPage->HandleDialog(false);
}
