#include "app/url_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell_paths.h"
#include "app/text.h"
#include "app/trace.h"
#include "support/temp_dir.h"

namespace {

const char kList[] =
    "# comment\r\n"
    "\r\n"
    "32821 1033 help/user-guide.html\r\n"
    "32821 0x407 help/anleitung.html\n"
    "  32810\t1033\thttps://example.org/a b  \n";

std::vector<XHSTRU_URL_ITEM> ParseOk(const std::string& list) {
    std::vector<XHSTRU_URL_ITEM> items;
    std::string error;
    EXPECT_TRUE(XH_ParseUrlList(list, items, error)) << error;
    return items;
}

}  // namespace

TEST(UrlInfo, ByteTransformIsAKeylessBijection) {
    for (int b = 0; b < 256; ++b) {
        const uint8_t plain = static_cast<uint8_t>(b);
        EXPECT_EQ(XH_UnscrambleByte(XH_ScrambleByte(plain)), plain);
    }
    // No address stays readable in the file.
    const std::string bytes = XH_BuildUrlInfo(ParseOk(kList));
    EXPECT_EQ(bytes.find("h\0e\0l\0p", 0, 8), std::string::npos);
}

TEST(UrlInfo, RoundTripFindsTheLanguageThenEnglishThenNothing) {
    TempDir dir;
    dir.write("setup.auf", XH_BuildUrlInfo(ParseOk(kList)));
    EXPECT_EQ(dir.read("setup.auf").size(), 8 + 3 * XH_URL_ITEM_BYTES);

    CXH_URLInfo info;
    ASSERT_TRUE(info.ReadUrlInfo(dir.u16("setup.auf").c_str()));
    ASSERT_EQ(info.GetCount(), 3u);
    std::string trace;
    XH_SetTraceCapture(&trace);
    const XHSTRU_URL_ITEM* german = info.GetUrlItem(32821, 0x407);
    const XHSTRU_URL_ITEM* french = info.GetUrlItem(32821, 0x40C);
    const XHSTRU_URL_ITEM* missing = info.GetUrlItem(32812, 1033);
    XH_SetTraceCapture(nullptr);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(std::u16string(german->tcaURL), u"help/anleitung.html");
    ASSERT_NE(french, nullptr);
    EXPECT_EQ(std::u16string(french->tcaURL), u"help/user-guide.html");
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(trace.find("[CXH_URLInfo] Can't find any URL info!\r\n"), std::string::npos);
    EXPECT_EQ(std::u16string(info.GetUrlItem(32810, 1033)->tcaURL), u"https://example.org/a b");
}

TEST(UrlInfo, ReaderRefusesDamagedFilesAndEmptiesTheTable) {
    const std::string good = XH_BuildUrlInfo(ParseOk(kList));
    std::string badMagic = good;
    badMagic[3] = 'X';
    std::string zeroCount = good;
    zeroCount.replace(4, 4, std::string(4, '\0'));
    std::string hugeCount = good;
    hugeCount.replace(4, 4, std::string(4, '\xFF'));
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"wrong magic", badMagic},
        {"zero count", zeroCount},
        {"count beyond the file", hugeCount},
        {"short by one byte", good.substr(0, good.size() - 1)},
        {"header cut", good.substr(0, 7)},
        {"empty", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        CXH_URLInfo info;
        dir.write("good.auf", good);
        ASSERT_TRUE(info.ReadUrlInfo(dir.u16("good.auf").c_str()));
        dir.write("setup.auf", c.bytes);
        EXPECT_FALSE(info.ReadUrlInfo(dir.u16("setup.auf").c_str())) << c.what;
        EXPECT_EQ(info.GetCount(), 0u) << c.what;
    }
    CXH_URLInfo info;
    std::string trace;
    XH_SetTraceCapture(&trace);
    EXPECT_FALSE(info.ReadUrlInfo(dir.u16("missing.auf").c_str()));
    XH_SetTraceCapture(nullptr);
    EXPECT_NE(trace.find("\t_tfopen_s failed.\r\n"), std::string::npos);
}

TEST(UrlInfo, ListRefusesBadLinesNamingThem) {
    struct Case {
        std::string list;
        const char* error;
    } cases[] = {
        {"32821 1033 a\nx 1033 b\n", "line 2: expected a link id and a language id"},
        {"32821\n", "line 1: expected a link id and a language id"},
        {"32821 1033\n", "line 1: the text is missing"},
        {"32821 1033 " + std::string(256, 'a') + "\n", "line 1: the text is longer than 255"},
        {"1 1033 a\n1 1033 b\n", "line 2: link 1 repeats for language 1033"},
        {"# only a comment\n\n", "the list has no item"},
    };
    for (const Case& c : cases) {
        std::vector<XHSTRU_URL_ITEM> items;
        std::string error;
        EXPECT_FALSE(XH_ParseUrlList(c.list, items, error)) << c.list;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    EXPECT_EQ(ParseOk("1 1033 " + std::string(255, 'a')).size(), 1u);
}

TEST(UrlInfo, BuildToolWritesTheTableAndStopsOnABadList) {
    TempDir dir;
    dir.write("links.txt", kList);
    dir.write("bad.txt", "32821 1033\n");
    const std::string tool = PAGELOOM_MAKE_LINKS;
    ASSERT_EQ(
        std::system((tool + " " + dir.file("links.txt") + " " + dir.file("setup.auf")).c_str()), 0);
    CXH_URLInfo info;
    EXPECT_TRUE(info.ReadUrlInfo(dir.u16("setup.auf").c_str()));
    EXPECT_EQ(info.GetCount(), 3u);

    const std::string bad =
        tool + " " + dir.file("bad.txt") + " " + dir.file("bad.auf") + " 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.auf")));
}

TEST(UrlInfo, ShippedTableHoldsTheListAndItsDocumentsExist) {
    std::ifstream in(PAGELOOM_SOURCE_DIR "/resources/links.txt", std::ios::binary);
    const std::vector<XHSTRU_URL_ITEM> listed =
        ParseOk(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::string folder = PAGELOOM_APP_FOLDER "/";
    CXH_URLInfo info;
    ASSERT_TRUE(info.ReadUrlInfo(XH_Utf8ToUtf16(folder + "setup.auf").c_str()));
    EXPECT_EQ(info.GetCount(), listed.size());
    for (const XHSTRU_URL_ITEM& item : listed) {
        const XHSTRU_URL_ITEM* found = info.GetUrlItem(item.uiLinkID, item.uiLangID);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(std::u16string(found->tcaURL), std::u16string(item.tcaURL));
        // The program goes online for nothing but the pages it converts.
        EXPECT_FALSE(XH_IsHttpURL(item.tcaURL)) << XH_U8(item.tcaURL);
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + XH_U8(item.tcaURL)))
            << XH_U8(item.tcaURL);
    }
}
