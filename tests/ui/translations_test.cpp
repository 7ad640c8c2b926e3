// Every text the windows show has a translation in every shipped language
// file, so nothing is left in English as the windows grow.
//
// The texts are the literals given to XH_Tr, and those marked with XH_TrNoop
// where a table keeps them for a later XH_Tr, in the sources of app/ and ui/;
// the engine's status texts; and every text the windows actually ask for
// while they are built, which catches a text that reaches XH_Tr unmarked.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "app/lang.h"
#include "app/text.h"
#include "app/translate.h"
#include "engine/task_item.h"
#include "settings/profile_reader.h"
#include "settings/settings.h"
#include "support/temp_dir.h"
#include "ui/about_dialog.h"
#include "ui/add_url_dialog.h"
#include "ui/main_window.h"
#include "ui/options_command.h"
#include "ui/property_sheet.h"
#include "ui/same_ask_dialog.h"
#include "ui/task_items.h"
#include "ui/ui_test_util.h"

namespace {

// The string literal at `at` (after blanks), adjacent literals joined, with
// its escapes resolved; false when the argument is not a literal.
bool ReadLiteral(const std::string& source, size_t at, std::string& text) {
    bool any = false;
    text.clear();
    for (;;) {
        while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at]))) {
            ++at;
        }
        if (source.compare(at, 3, "u8\"") == 0) {
            ++at;
            ++at;
        }
        if (at >= source.size() || source[at] != '"') {
            return any;
        }
        for (++at; at < source.size() && source[at] != '"'; ++at) {
            char c = source[at];
            if (c == '\\' && at + 1 < source.size()) {
                const char e = source[++at];
                c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            }
            text.push_back(c);
        }
        ++at;
        any = true;
    }
}

std::set<std::string> ProgramTexts() {
    std::set<std::string> texts;
    for (const char* folder : {"app", "ui"}) {
        const std::filesystem::path root = std::filesystem::path(PAGELOOM_SOURCE_DIR) / folder;
        if (!std::filesystem::is_directory(root)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string source((std::istreambuf_iterator<char>(in)), {});
            for (const std::string call : {"XH_Tr(", "XH_TrNoop("}) {
                for (size_t at = source.find(call); at != std::string::npos;
                     at = source.find(call, at + 1)) {
                    const size_t lineStart = source.rfind('\n', at) + 1;
                    const bool identifierGoesOn =
                        at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) ||
                                   source[at - 1] == '_');
                    if (identifierGoesOn ||
                        source.substr(lineStart, at - lineStart).find("//") != std::string::npos) {
                        continue;
                    }
                    std::string text;
                    if (ReadLiteral(source, at + call.size(), text)) {
                        texts.insert(text);
                    }
                }
            }
        }
    }
    for (uint32_t status = XHSTATUS_READY; status <= XHSTATUS_FAILED; ++status) {
        for (uint32_t dots = 0; dots < 3; ++dots) {
            texts.insert(XH_U8(GetStatusText(status, dots)));
        }
    }
    return texts;
}

// The texts the windows ask XH_Tr for while they are built and shown.
std::set<std::string> TextsTheWindowsAskFor() {
    std::set<std::string> asked;
    XH_SetTranslator([&asked](std::u16string_view english) {
        asked.insert(XH_U8(english));
        return std::u16string(english);
    });
    TempDir dir;
    XH_SetConfigFilePath(dir.u16("config.ini"));
    XH_ResetSettingsForTesting();
    {
        CPageloomDlg window(GetSettings());
        window.show();
        CAboutDlg about(&window);
        int32_t startNow = 1;
        CXH_AddURL addURL(&startNow, &window);
        CXH_SameAsk sameURL(XH_KIND_URL, u"https://example.org/", &window);
        CXH_SameAsk sameFile(XH_KIND_FILE, u"/tmp/page.html", &window);
        WhenModal<CXH_Sheet>([](CXH_Sheet* sheet) {
            auto* tabs = sheet->findChild<QTabWidget*>();
            for (int i = 0; tabs && i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
            }
            sheet->reject();
        });
        XH_RunOptions(&window, GetSettings());
    }
    XH_SetTranslator(nullptr);
    XH_SetConfigFilePath(u"");
    XH_ResetSettingsForTesting();
    return asked;
}

}  // namespace

TEST(Translations, EveryShippedLanguageTranslatesEveryProgramText) {
    std::set<std::string> texts = ProgramTexts();
    const std::set<std::string> asked = TextsTheWindowsAskFor();
    ASSERT_GT(asked.size(), 50u);
    texts.insert(asked.begin(), asked.end());
    const std::u16string folder = XH_Utf8ToUtf16(PAGELOOM_APP_FOLDER "/");
    CXH_Lang lang(folder.c_str());
    ASSERT_GE(lang.GetLangCount(), 3u);
    for (uint32_t i = 0; i < lang.GetLangCount(); ++i) {
        const XHSTRU_LANG_ITEM& item = lang.GetLangItem(i);
        if (item.uiLangID == XH_LANG_ENGLISH) {
            continue;  // the program's own texts are English
        }
        std::string missing;
        for (const std::string& text : texts) {
            const std::u16string english = XH_Utf8ToUtf16(text);
            const std::u16string key = XH_EscapeLangText(english);
            char16_t value[1024];
            const size_t found = XH_GetPrivateProfileString(u"Language", key.c_str(), u"", value,
                                                            1024, item.tcaFileName);
            if (found == 0) {
                missing += "\n  " + XH_U8(key);
            } else if (XH_FormatConversions(XH_UnescapeLangText(value)) !=
                       XH_FormatConversions(english)) {
                missing += "\n  " + XH_U8(key) + " (its translation formats other values)";
            }
        }
        EXPECT_TRUE(missing.empty()) << XH_U8(item.tcaFileName) << " lacks:" << missing;
    }
}
