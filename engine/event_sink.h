// The one object through which the browser of a run talks back: it answers
// the browser's question for its download options (which switch the page's
// scripts on or off), closes windows the page opens, and on the completion
// of a document starts the capture. On every call it also enforces the
// task's stop request and time-out.
#pragma once

#include <cstdint>

struct XHSTRU_PAGE_EVENT;
class CMain;

// Dispatch ids of the browser's calls.
enum : int32_t {
    DISPID_AMBIENT_DLCONTROL = -5512,  // the browser asks for its download options
    DISPID_NEWWINDOW2 = 251,           // the page opened a window
    DISPID_DOCUMENTCOMPLETE = 259,     // a frame's document finished loading
    DISPID_NAVIGATEERROR = 271,        // the page could not be loaded, or is gone
};

// Download option bits.
enum : int32_t {
    DLCTL_DLIMAGES = 0x10,
    DLCTL_NO_SCRIPTS = 0x80,
    DLCTL_NO_JAVA = 0x100,
    DLCTL_NO_RUNACTIVEXCTLS = 0x200,
    DLCTL_NO_DLACTIVEXCTLS = 0x400,
};

// Why a run ends when the server refuses the credentials of its address.
inline constexpr const char* XH_AUTH_REFUSED = "authentication refused";

class CEventSink {
public:
    CMain* m_pMain = nullptr;  // the run's host object; not owned

    // Handles one call of the browser. event carries the document of
    // DISPID_DOCUMENTCOMPLETE and the failure of DISPID_NAVIGATEERROR;
    // result receives the download options of DISPID_AMBIENT_DLCONTROL. A
    // run that is ending (stop or time-out) takes no call.
    void Invoke(int32_t dispid, const XHSTRU_PAGE_EVENT* event, int32_t* result);

    // The stop and time-out checks alone (steps that open every call). The
    // host object also runs them on a short timer, because a page that hangs
    // may send no event at all for a long time. True when the run is ending.
    bool CheckStopAndTimeout();
};

// The download option value for the three browser switches of a task.
int32_t XH_DownloadOptions(bool enableJS, bool enableJava, bool enableActiveX);
