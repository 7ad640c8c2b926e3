#include "app/lang.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/shell_paths.h"
#include "app/text.h"
#include "app/trace.h"
#include "app/translate.h"
#include "settings/ini_file.h"
#include "settings/profile_reader.h"
#include "settings/settings.h"

namespace {

constexpr char16_t kEmpty[4] = {};

// The language files of the folder in name order, at most XH_MAX_LANGUAGES.
// The order is the file names' so that the same folder always gives the same
// list and the same cut at the limit, whatever order the file system keeps.
std::vector<std::string> FindLanguageFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 4 ||
            !XH_EqualNoCase(XH_Utf8ToUtf16(name.substr(name.size() - 4)), u".scl")) {
            continue;
        }
        std::error_code typeError;
        if (it->is_regular_file(typeError)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    if (names.size() > XH_MAX_LANGUAGES) {
        names.resize(XH_MAX_LANGUAGES);
    }
    return names;
}

// Reads one key of a language file into a fixed buffer.
size_t ReadKey(const char16_t* file, const char16_t* section, const char16_t* key, char16_t* buffer,
               size_t size) {
    return XH_GetPrivateProfileString(section, key, u"", buffer, size, file);
}

bool IsConversion(char16_t c) {
    return std::u16string_view(u"diouxXeEfFgGaAcspn").find(c) != std::u16string_view::npos;
}

}  // namespace

std::u16string XH_FormatVersionText(uint32_t verNumber, std::u16string_view versionEx) {
    char text[32];
    std::snprintf(text, sizeof text, verNumber % 100 < 10 ? "%u.0%u" : "%u.%u", verNumber / 100,
                  verNumber % 100);
    std::u16string version = XH_Utf8ToUtf16(text) + std::u16string(versionEx);
    version.resize(std::min<size_t>(version.size(), 7));
    return version;
}

std::vector<std::u16string> XH_FormatConversions(std::u16string_view text) {
    std::vector<std::u16string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            ++i;
            continue;
        }
        size_t k = i + 1;
        auto skip = [&](std::u16string_view set) {
            while (k < text.size() && set.find(text[k]) != std::u16string_view::npos) {
                ++k;
            }
        };
        skip(u"-+ #0'");
        skip(u"0123456789*");
        if (k < text.size() && text[k] == u'.') {
            ++k;
            skip(u"0123456789*");
        }
        skip(u"hlLqjzt");
        if (k < text.size() && IsConversion(text[k])) {
            found.emplace_back(text.substr(i, k + 1 - i));
            i = k;
        }
    }
    return found;
}

std::u16string XH_EscapeLangText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'\n') {
            out += u"\\n";
        } else if (c == u'\r') {
            out += u"\\r";
        } else if (c == u'\t') {
            out += u"\\t";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::u16string XH_UnescapeLangText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
        if (text[i] == u'\\' && (next == u'n' || next == u'r' || next == u't')) {
            out.push_back(next == u'n' ? u'\n' : next == u'r' ? u'\r' : u'\t');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

namespace {

struct XHSTRU_LOCALE_ID {
    const char* name;
    uint32_t id;
};

// Regions share their language's main identifier (an Austrian locale gets the
// German file), except where the written language differs.
constexpr XHSTRU_LOCALE_ID kRegionIDs[] = {
    {"zh_TW", 0x404}, {"zh_HK", 0x404}, {"zh_MO", 0x404}, {"pt_PT", 0x816}};
constexpr XHSTRU_LOCALE_ID kLanguageIDs[] = {
    {"ar", 0x401}, {"bg", 0x402}, {"ca", 0x403}, {"zh", 0x804}, {"cs", 0x405}, {"da", 0x406},
    {"de", 0x407}, {"el", 0x408}, {"en", 0x409}, {"es", 0xC0A}, {"fi", 0x40B}, {"fr", 0x40C},
    {"he", 0x40D}, {"hu", 0x40E}, {"is", 0x40F}, {"it", 0x410}, {"ja", 0x411}, {"ko", 0x412},
    {"nl", 0x413}, {"nb", 0x414}, {"no", 0x414}, {"pl", 0x415}, {"pt", 0x416}, {"ro", 0x418},
    {"ru", 0x419}, {"hr", 0x41A}, {"sk", 0x41B}, {"sq", 0x41C}, {"sv", 0x41D}, {"th", 0x41E},
    {"tr", 0x41F}, {"id", 0x421}, {"uk", 0x422}, {"sl", 0x424}, {"et", 0x425}, {"lv", 0x426},
    {"lt", 0x427}, {"fa", 0x429}, {"vi", 0x42A}, {"hi", 0x439}, {"ms", 0x43E}};

}  // namespace

uint32_t XH_LangIDFromLocale(std::string_view locale) {
    const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    for (const XHSTRU_LOCALE_ID& e : kRegionIDs) {
        if (name == e.name) {
            return e.id;
        }
    }
    const std::string_view language = name.substr(0, name.find('_'));
    for (const XHSTRU_LOCALE_ID& e : kLanguageIDs) {
        if (language == e.name) {
            return e.id;
        }
    }
    return XH_LANG_ENGLISH;
}

std::string XH_LocaleFromLangID(uint32_t langID) {
    for (const XHSTRU_LOCALE_ID& e : kRegionIDs) {
        if (e.id == langID) {
            return e.name;
        }
    }
    for (const XHSTRU_LOCALE_ID& e : kLanguageIDs) {
        if (e.id == langID) {
            return e.name;
        }
    }
    return {};
}

uint32_t XH_GetUserDefaultLangID() {
    // The order in which the C library picks the language of its messages:
    // LC_ALL, LC_MESSAGES, LANG; LANGUAGE's first entry wins unless the
    // locale is the plain C one.
    const char* locale = "";
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    const std::string_view chosen(locale);
    if (chosen.empty() || chosen == "C" || chosen.starts_with("C.") || chosen == "POSIX") {
        return XH_LANG_ENGLISH;
    }
    const char* priority = std::getenv("LANGUAGE");
    if (priority && *priority) {
        const std::string_view list(priority);
        return XH_LangIDFromLocale(list.substr(0, list.find(':')));
    }
    return XH_LangIDFromLocale(chosen);
}

CXH_Lang::CXH_Lang(const char16_t* appFolder) {
    const std::u16string folder = appFolder ? appFolder : u"";
    const std::vector<std::string> names = FindLanguageFiles(XH_NativePath(folder) + "Language");
    if (names.empty()) {
        XH_Trace("[LANG] m_uiLangCount=0, Init Lang from %s failed\r\n",
                 XH_U8(folder + u"Language/*.scl").c_str());
        return;
    }
    XH_Trace("[LANG] m_uiLangCount=%d, ready to read data...\r\n", static_cast<int>(names.size()));
    m_zpLang.resize(names.size(), XHSTRU_LANG_ITEM{});
    for (uint32_t i = 0; i < m_zpLang.size(); ++i) {
        XHSTRU_LANG_ITEM& item = m_zpLang[i];
        XH_StrCopy(item.tcaFileName, XH_MAX_PATH, folder + u"Language/" + XH_Utf8ToUtf16(names[i]));
        ReadItem(i, item);
        if (item.uiLangID == XH_LANG_ENGLISH) {
            XH_Trace("[LANG][%d] is the default language\r\n", static_cast<int>(i));
            m_uiCurLang = i;
        }
    }
}

void CXH_Lang::ReadItem(uint32_t index, XHSTRU_LANG_ITEM& item) {
    const int i = static_cast<int>(index);
    const char16_t* file = item.tcaFileName;
    XH_Trace("[LANG][%d] read data from %s\r\n", i, XH_U8(file).c_str());
    ReadKey(file, u"info", u"LangName", item.tcaLangName, 64);
    XH_Trace("[LANG][%d] LangName = %s\r\n", i, XH_U8(item.tcaLangName).c_str());

    char16_t langID[16];
    ReadKey(file, u"info", u"LangID", langID, 16);
    XH_Trace("[LANG][%d] LangID = %s\r\n", i, XH_U8(langID).c_str());
    item.uiLangID = static_cast<uint32_t>(std::strtoul(XH_U8(langID).c_str(), nullptr, 16));

    item.uiVerNumber =
        static_cast<uint32_t>(XH_GetPrivateProfileInt(u"setup", u"Version", 0, file));
    ReadKey(file, u"setup", u"VersionEx", item.tcaVersionEx, 8);
    errno = 0;
    if (ReadKey(file, u"setup", u"ClassID", item.tcaClassName, 32) == 0) {
        XH_Trace("[LANG][%d] read tcaClassName data err. LastError=0x%x\r\n", i,
                 static_cast<unsigned>(errno));
    }
    ReadKey(file, u"setup", u"AppID", item.tcaAppID, 32);
    ReadKey(file, u"setup", u"AppName", item.tcaAppName, 64);

    if (item.uiVerNumber != 0) {
        XH_Trace("[LANG][%d] read OK. uiVerNumber = %d\r\n", i, static_cast<int>(item.uiVerNumber));
    } else {
        XH_Trace("[LANG][%d] read data err. uiVerNumber = 0\r\n", i);
    }
    if (item.tcaClassName[0] != 0) {
        XH_Trace("[LANG][%d] read OK. tcaClassName = %s\r\n", i, XH_U8(item.tcaClassName).c_str());
    } else {
        XH_Trace("[LANG][%d] read data err. tcaClassName = NULL\r\n", i);
    }
    XH_StrCopy(item.tcaVersion, 8, XH_FormatVersionText(item.uiVerNumber, item.tcaVersionEx));
}

CXH_Lang::~CXH_Lang() {
    if (m_bInstalled) {
        XH_SetTranslator(nullptr);
        XH_SetVersionTextProvider(nullptr);
    }
    SaveCurLang();
}

void CXH_Lang::Install() {
    XH_SetTranslator([this](std::u16string_view english) { return Translate(english); });
    XH_SetVersionTextProvider([this] { return std::u16string(GetVersionText()); });
    m_bInstalled = true;
}

bool CXH_Lang::InitLanguage(const char16_t* configFile) {
    XH_Trace("CXH_Lang:InitLanguage call XH_GetPrivateProfileString\r\n");
    XH_StrCopy(m_tcaConfigFile, XH_MAX_PATH, configFile ? configFile : u"");
    CXH_IniFile config;
    config.SetFile(m_tcaConfigFile);
    char16_t name[64];
    config.ReadString(u"Language", u"Language", u"English", name, 64);
    if (name[0] == 0) {
        XH_Trace("\tXH_GetPrivateProfileString err. Load Language file failed!\r\n");
        return false;
    }
    XH_Trace("CXH_Lang:InitLanguage call SetCurLang(%s)\r\n", XH_U8(name).c_str());
    if (!SetCurLang(name)) {
        XH_Trace("\tSetCurLang() err. Load Language file failed!\r\n");
        return false;
    }
    return true;
}

void CXH_Lang::MakeCurrent(uint32_t index) {
    m_uiCurLang = index;
    XH_Trace("[LANG] current lang = %d, file =  %s \r\n", static_cast<int>(index),
             XH_U8(m_zpLang[index].tcaFileName).c_str());
}

bool CXH_Lang::SetCurLang(const char16_t* name) {
    if (!name) {
        return false;
    }
    for (uint32_t i = 0; i < m_zpLang.size(); ++i) {
        if (std::u16string_view(m_zpLang[i].tcaLangName) == name) {
            MakeCurrent(i);
            return true;
        }
    }
    return false;
}

bool CXH_Lang::SetLangByID(uint32_t langID) {
    if (m_zpLang.empty()) {
        return false;
    }
    if (langID == 0) {
        langID = XH_GetUserDefaultLangID();
    }
    for (uint32_t wanted : {langID, XH_LANG_ENGLISH}) {
        for (uint32_t i = 0; i < m_zpLang.size(); ++i) {
            if (m_zpLang[i].uiLangID == wanted) {
                MakeCurrent(i);
                return true;
            }
        }
    }
    return false;
}

bool CXH_Lang::SaveCurLang() {
    if (m_tcaConfigFile[0] == 0 || m_zpLang.empty()) {
        return false;
    }
    CXH_IniFile config;
    config.SetFile(m_tcaConfigFile);
    return config.WriteString(u"Language", u"Language", m_zpLang[m_uiCurLang].tcaLangName);
}

std::u16string CXH_Lang::Translate(std::u16string_view english) const {
    const std::u16string text(english);
    const XHSTRU_LANG_ITEM* item = Current();
    if (!item || text.empty()) {
        return text;
    }
    const std::u16string key = XH_EscapeLangText(text);
    std::u16string value(256, u'\0');
    size_t found = XH_GetPrivateProfileString(u"Language", key.c_str(), u"", value.data(),
                                              value.size(), item->tcaFileName);
    if (found >= value.size()) {
        value.assign(found + 1, u'\0');
        found = XH_GetPrivateProfileString(u"Language", key.c_str(), u"", value.data(),
                                           value.size(), item->tcaFileName);
    }
    if (found == 0) {
        return text;
    }
    value.resize(std::min(found, value.size() - 1));
    std::u16string translated = XH_UnescapeLangText(value);
    if (XH_FormatConversions(translated) != XH_FormatConversions(text)) {
        XH_Trace("[LANG] the translation of \"%s\" formats other values; kept in English\r\n",
                 XH_U8(text).c_str());
        return text;
    }
    return translated;
}

char16_t* CXH_Lang::Translate(const char16_t* english, char16_t* buffer, size_t size) const {
    if (!buffer || size == 0) {
        return buffer;
    }
    const std::u16string text = english ? english : u"";
    const std::u16string translated = Translate(text);
    // A cut translation could end inside a conversion; the English text
    // stands in for it then.
    std::u16string_view chosen = translated;
    if (translated.size() >= size &&
        XH_FormatConversions(std::u16string_view(translated).substr(0, size - 1)) !=
            XH_FormatConversions(std::u16string_view(text).substr(0, size - 1))) {
        chosen = text;
    }
    XH_StrCopy(buffer, size, chosen);
    return buffer;
}

void CXH_Lang::TranslateFormat(char16_t* buffer, size_t size, const char* format, ...) const {
    if (!buffer || size == 0) {
        return;
    }
    const std::string translated = XH_Utf16ToUtf8(Translate(XH_Utf8ToUtf16(format)));
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The format has the English text's conversions (Translate checks it).
    const int n = std::vsnprintf(nullptr, 0, translated.c_str(), args);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) {
        std::vsnprintf(out.data(), out.size() + 1, translated.c_str(), again);
    }
    va_end(again);
    va_end(args);
    XH_StrCopy(buffer, size, XH_Utf8ToUtf16(out));
}

const XHSTRU_LANG_ITEM* CXH_Lang::Current() const {
    return m_zpLang.empty() ? nullptr : &m_zpLang[m_uiCurLang];
}

uint32_t CXH_Lang::GetLangID() const {
    return Current() ? Current()->uiLangID : 0;
}

uint32_t CXH_Lang::GetVerNumber() const {
    return Current() ? Current()->uiVerNumber : 0;
}

const char16_t* CXH_Lang::GetVersionText() const {
    return Current() ? Current()->tcaVersion : kEmpty;
}

const char16_t* CXH_Lang::GetAppID() const {
    return Current() ? Current()->tcaAppID : kEmpty;
}

const char16_t* CXH_Lang::GetAppName() const {
    return Current() ? Current()->tcaAppName : kEmpty;
}

const char16_t* CXH_Lang::GetLangName() const {
    return Current() ? Current()->tcaLangName : kEmpty;
}
