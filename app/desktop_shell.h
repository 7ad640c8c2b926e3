// What the windows ask of the desktop: opening a web address, a file or a
// folder with the user's default handler, the clipboard, and file-dialog
// filters. User-interface thread only.
#pragma once

#include <QString>
#include <cstddef>
#include <string_view>

// Opens a web address in the default browser, or a local file or folder
// with the program the desktop associates with it (xdg-open). Only texts
// that start with "http://" or "https://" are taken as addresses; every
// other text is taken as a path, so a text such as "javascript:..." or
// "--help" can never reach the handler as an address or an option.
// Returns whether the desktop accepted the request; callers show nothing
// when it did not.
bool XH_OpenURL(std::u16string_view target);

// Replaces the clipboard's contents with the first `length` characters of
// the text (0: the whole text). Returns whether the clipboard took it.
bool XH_SetClipboardText(std::u16string_view text, size_t length = 0);

// Turns a filter of the form "Name(*.a; *.b)|*.a; *.b|Other|*.c||" into
// the form of the file dialogs, "Name (*.a *.b);;Other (*.c)": each name
// with its own pattern list, whatever the name says in parentheses.
QString XH_FileFilter(const QString& filter);
