// The language manager: finds the language files, keeps one of them as the
// current language and translates the program's English texts with it.
//
// A language file is a profile file "Language/<name>.scl" in the application
// folder (UTF-16LE with a byte-order mark or UTF-8, CR LF line ends):
//
//   [info]      LangName (stored in config.ini to remember the choice),
//               LangID (hexadecimal language identifier, 409 for US English)
//   [setup]     Version (major * 100 + minor), VersionEx, ClassID, AppID
//               (the name of the instance lock), AppName (message caption)
//   [Language]  English text=translation, the English text exactly as the
//               program passes it, matched without regard to case. Line
//               breaks and tabs inside a text are written "\n", "\r", "\t".
//
// One manager exists, owned by the application object. Every translation
// reads the current file again, so an edited file shows at the next lookup.
// User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_paths.h"

// Language files beyond this many are ignored.
inline constexpr uint32_t XH_MAX_LANGUAGES = 32;
// The language of the texts built into the program (US English).
inline constexpr uint32_t XH_LANG_ENGLISH = 1033;

struct XHSTRU_LANG_ITEM {
    char16_t tcaLangName[64];
    char16_t tcaFileName[XH_MAX_PATH];
    char16_t tcaVersion[8];
    char16_t tcaVersionEx[8];
    char16_t tcaAppID[32];
    char16_t tcaClassName[32];
    char16_t tcaAppName[64];
    uint32_t uiLangID;
    uint32_t uiVerNumber;
};

class CXH_Lang {
public:
    // Scans "<appFolder>Language/*.scl" (the folder ends with "/") and reads
    // the header of each file. Without files the manager works in English.
    explicit CXH_Lang(const char16_t* appFolder);
    // Writes the current language's name into the configuration file and
    // takes back the hooks that Install set.
    virtual ~CXH_Lang();
    CXH_Lang(const CXH_Lang&) = delete;
    CXH_Lang& operator=(const CXH_Lang&) = delete;

    // Remembers the configuration file and makes the language stored there
    // (section "Language", key "Language", default "English") current.
    // False when that name is empty or matches no file.
    bool InitLanguage(const char16_t* configFile);
    // Makes the file whose LangName equals the name (case-sensitive) current.
    bool SetCurLang(const char16_t* name);
    // Makes the first file with the identifier current, else the first with
    // 1033; 0 asks for the system's language. False when neither exists.
    bool SetLangByID(uint32_t langID);
    // Writes the current LangName into the configuration file.
    bool SaveCurLang();

    // The translation of the English text, cut to size - 1 characters, or the
    // English text itself when the current file has none. A translation whose
    // printf conversions differ from the English text's is not used, so a
    // language file can never make a format read arguments that are not there.
    char16_t* Translate(const char16_t* english, char16_t* buffer, size_t size) const;
    std::u16string Translate(std::u16string_view english) const;
    // Translates the English printf format (UTF-8; %s takes UTF-8 texts) and
    // formats the arguments with it into the buffer, cut to size - 1.
    void TranslateFormat(char16_t* buffer, size_t size, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));

    uint32_t GetLangID() const;
    uint32_t GetVerNumber() const;
    const char16_t* GetVersionText() const;
    const char16_t* GetAppID() const;
    const char16_t* GetAppName() const;
    const char16_t* GetLangName() const;

    uint32_t GetLangCount() const { return static_cast<uint32_t>(m_zpLang.size()); }
    const XHSTRU_LANG_ITEM& GetLangItem(uint32_t index) const { return m_zpLang[index]; }

    // Makes XH_Tr translate with this manager and the settings name their
    // uiFlags key with its version text, until the manager is destroyed.
    void Install();

private:
    const XHSTRU_LANG_ITEM* Current() const;
    void ReadItem(uint32_t index, XHSTRU_LANG_ITEM& item);
    void MakeCurrent(uint32_t index);

    char16_t m_tcaConfigFile[XH_MAX_PATH] = {};
    std::vector<XHSTRU_LANG_ITEM> m_zpLang;
    uint32_t m_uiCurLang = 0;
    bool m_bInstalled = false;
};

// The version text of a version number and its suffix: 306 and "a" give
// "3.06a". At most 7 characters.
std::u16string XH_FormatVersionText(uint32_t verNumber, std::u16string_view versionEx);

// The printf conversions of a text in order ("%s", "%.2f"), "%%" left out.
std::vector<std::u16string> XH_FormatConversions(std::u16string_view text);

// A text as it is written as a key or value of a language file (line breaks
// and tabs as "\n", "\r", "\t") and back.
std::u16string XH_EscapeLangText(std::u16string_view text);
std::u16string XH_UnescapeLangText(std::u16string_view text);

// The language identifier of a POSIX locale name ("de_DE.UTF-8" gives 0x407);
// 1033 for "C", "POSIX", an empty name and languages without an identifier.
uint32_t XH_LangIDFromLocale(std::string_view locale);
// The locale name of a language identifier ("de", "zh_TW"); empty when the
// identifier is not known.
std::string XH_LocaleFromLangID(uint32_t langID);
// The identifier of the user's language, from LC_ALL, LC_MESSAGES or LANG.
uint32_t XH_GetUserDefaultLangID();
