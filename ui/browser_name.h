// The name and version of the browser that renders the pages, for the
// options page "Browser" ("Chromium 120.0.6099.224").
//
// Finding the version starts a browser, which takes a moment, so it is asked
// once per program run on a pool thread and kept; the window never waits for
// it. User-interface thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

// Calls `show` with the name at once: with the version when it is known,
// "Chromium" while it is being asked for. When the version arrives later,
// `show` is called again, unless `context` has been destroyed by then. The
// first call starts the query.
void XH_ShowBrowserName(QObject* context, std::function<void(const QString&)> show);
