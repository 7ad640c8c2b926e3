// The name and version of the browser that renders the pages, as the browser
// itself reports them.
#pragma once

#include <string>

#include "engine/browser/browser_process.h"

// Starts a browser of the launch settings on its own, asks it for its
// product ("HeadlessChrome/120.0.6099.224") and ends it again. Takes about as
// long as a browser's start, so callers keep it off the user-interface
// thread. The empty text with *result set when the browser cannot be started
// or does not answer.
std::string XH_QueryBrowserProduct(const XHSTRU_BROWSER_LAUNCH& launch, int* result);

// The version number of a product text: what follows its "/", or the whole
// text when there is none.
std::string XH_BrowserProductVersion(const std::string& product);
