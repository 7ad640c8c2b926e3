// Texts the windows show, in the user's language.
//
// Every text a window shows passes through XH_Tr with its English wording, so
// a language file translates the whole program. The start-up installs the
// language manager's lookup; until then (and in window tests that install
// none) the English text is shown. User-interface thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>

// Returns the translation of an English text, or the text itself.
using XH_Translator = std::function<std::u16string(std::u16string_view english)>;

// Installs the lookup; an empty function goes back to English.
void XH_SetTranslator(XH_Translator translator);

// The current language's text for an English text of the program (UTF-8).
QString XH_Tr(const char* english);

// Fills the printf-style placeholders of a program text in order: each "%s",
// "%d" or "%u" takes the next argument, "%%" gives "%". Texts come from
// language files, so a placeholder without an argument stays as it is and
// anything else after "%" is copied unchanged; a bad translation shows a
// wrong text, never crashes.
QString XH_Format(const QString& format, const QStringList& args);

// Marks an English text that a table keeps for a later XH_Tr, so the check of
// the language files finds it; returns the text unchanged.
constexpr const char* XH_TrNoop(const char* english) {
    return english;
}
