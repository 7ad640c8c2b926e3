// Result codes of the browser layer. Operations return one of these; 0 is
// success. The caller turns them into a run's final status and a trace line.
#pragma once

enum : int {
    XH_BROWSER_OK = 0,
    XH_BROWSER_E_LAUNCH = 1,      // the browser program could not be started
    XH_BROWSER_E_CLOSED = 2,      // the browser is gone: exited, crashed or shut down
    XH_BROWSER_E_TIMEOUT = 3,     // no reply within the command's time limit
    XH_BROWSER_E_PROTOCOL = 4,    // the browser answered the command with an error
    XH_BROWSER_E_REPLY = 5,       // the reply lacks what the command asked for
    XH_BROWSER_E_SCRIPT = 6,      // an evaluated expression threw
    XH_BROWSER_E_IMAGE = 7,       // the captured image could not be decoded
    XH_BROWSER_E_MEMORY = 8,      // no memory for the bitmap
    XH_BROWSER_E_ARGUMENT = 9,    // the call itself was not valid here
    XH_BROWSER_E_NO_BODY = 10,    // the document has no body or root element to measure
    XH_BROWSER_E_ABANDONED = 11,  // the run was over (stopped or out of time) before the reply
    XH_BROWSER_E_LOST =
        12,  // the run's browser went away under it (died, or its connection dropped)
    XH_BROWSER_E_UNREACHABLE = 13,  // no browser can be had: every endpoint is down or refused
};

// A short English name of the code for trace lines ("timeout", "closed").
const char* XH_BrowserResultText(int result);
