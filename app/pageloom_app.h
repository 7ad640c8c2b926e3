// The desktop program's application object: sets up the environment in a
// fixed order, runs the main window, and writes the settings back when the
// window has closed.
#pragma once

#include "app/win_app.h"

class CPageloomApp : public CXH_WinApp {
public:
    CPageloomApp();

    // The whole run, from the configuration path to the settings saved at
    // the end. Returns the exit status: 0 after a normal run or when the
    // window of a copy already running was brought forward, 1 when the start
    // failed (its message has been shown).
    int InitInstance();
};
