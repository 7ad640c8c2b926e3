#include "engine/task_list_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

std::string Utf16BeFile(std::u16string_view text) {
    std::string bytes = "\xFE\xFF";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c >> 8));
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    return bytes;
}

}  // namespace

TEST(TaskListFile, WrittenFileHasTheExactLayoutAndReadsBack) {
    TempDir dir;
    std::vector<std::u16string> urls = {u"http://a/", u"/home/\u00e9/page.htm",
                                        u"https://b/?q=\u4e2d\U0001F600"};
    ASSERT_TRUE(XH_WriteURLListFile(dir.u16("l.urllist"), urls));
    std::string bytes = dir.read("l.urllist");
    size_t units = 0;
    for (auto& u : urls) {
        units += u.size();
    }
    EXPECT_EQ(bytes.size(), 2 + 2 * (units + 2 * urls.size()));
    EXPECT_EQ(bytes, Utf16LeFile(u"http://a/\r\n/home/\u00e9/page.htm\r\nhttps://b/?q=\u4e2d"
                                 u"\U0001F600\r\n"));
    std::vector<std::u16string> lines;
    EXPECT_TRUE(ReadURLListFile(dir.u16("l.urllist"), lines));
    EXPECT_EQ(lines, urls);
}

// Every form a list comes in reads to the same entries; a text that is no
// text, or is cut inside a character, is refused whole with its line.
TEST(TaskListFile, ReadsEachEncodingAndLineEndAndRefusesWhatIsNoText) {
    const std::u16string crlf = u"http://a/\u00e9\r\n\r\n  /d/b page.html \r\nhttp://c/\U0001F600";
    const std::u16string lf = u"http://a/\u00e9\n\n  /d/b page.html \nhttp://c/\U0001F600\n";
    const std::vector<std::u16string> three = {u"http://a/\u00e9", u"/d/b page.html",
                                               u"http://c/\U0001F600"};
    const std::string utf8 = "http://a/\xC3\xA9\n\n  /d/b page.html \nhttp://c/\xF0\x9F\x98\x80\n";
    const std::string utf16 = Utf16LeFile(u"http://a/\r\nhttp://b/\u00e9\r\n");
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::u16string> entries;
        int code;
        size_t line;
    } cases[] = {
        {"UTF-16LE, CR LF", Utf16LeFile(crlf), three, XH_LIST_OK, 0},
        {"UTF-16LE, LF only", Utf16LeFile(lf), three, XH_LIST_OK, 0},
        {"UTF-16BE, CR LF", Utf16BeFile(crlf), three, XH_LIST_OK, 0},
        {"UTF-8 without a mark", utf8, three, XH_LIST_OK, 0},
        {"UTF-8 with a mark, CR LF",
         "\xEF\xBB\xBFhttp://a/\r\n# note\r\nhttp://b/",
         {u"http://a/", u"http://b/"},
         XH_LIST_OK,
         0},
        {"the mark alone", "\xFF\xFE", {}, XH_LIST_OK, 0},
        // Lists joined together: marks at the starts of lines, before or after blanks.
        {"joined lists",
         "\xEF\xBB\xBF  \n \xEF\xBB\xBF# c\n\xEF\xBB\xBF http://a/\n",
         {u"http://a/"},
         XH_LIST_OK,
         0},
        {"empty file", "", {}, XH_LIST_OK, 0},
        {"Latin-1 on line 2", "http://a/\nhttp://b/\xE9t\xE9\n", {}, XH_LIST_E_TEXT, 2},
        {"UTF-16 without a mark", std::string("h\0t\0\n\0", 6), {}, XH_LIST_E_TEXT, 1},
        {"overlong UTF-8", "http://a/\xC0\xAF\n", {}, XH_LIST_E_TEXT, 1},
        {"UTF-8 surrogate", "a\nb\nc\xED\xA0\x80\n", {}, XH_LIST_E_TEXT, 3},
        {"lone low surrogate", Utf16LeFile(u"a\r\n\xDC00"), {}, XH_LIST_E_TEXT, 2},
        {"UTF-8 cut inside a character", utf8.substr(0, utf8.size() - 3), {}, XH_LIST_E_CUT, 4},
        {"UTF-16 cut inside a code unit", utf16.substr(0, utf16.size() - 3), {}, XH_LIST_E_CUT, 2},
        {"UTF-16 cut inside a pair", Utf16LeFile(u"a\n\xD83D"), {}, XH_LIST_E_CUT, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::u16string> entries = {u"before"};
        XHSTRU_LIST_ERROR error{-1, 99};
        EXPECT_EQ(XH_ParseTaskList(c.bytes, entries, &error), c.code == XH_LIST_OK);
        EXPECT_EQ(error.iCode, c.code);
        EXPECT_EQ(error.uiLine, c.line);
        entries.erase(entries.begin());
        EXPECT_EQ(entries, c.entries);
    }
}

TEST(TaskListFile, MissingFileOrFolderCannotBeRead) {
    TempDir dir;
    for (const std::string& path : {dir.file("missing"), dir.path()}) {
        std::vector<std::u16string> entries;
        XHSTRU_LIST_ERROR error;
        EXPECT_FALSE(ReadURLListFile(XH_Utf8ToUtf16(path), entries, &error));
        EXPECT_EQ(error.iCode, XH_LIST_E_READ);
    }
}
