#include "engine/task_list_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(TaskListFile, WrittenFileHasTheExactLayoutAndReadsBack) {
    TempDir dir;
    std::vector<std::u16string> urls = {u"http://a/", u"/home/\u00e9/page.htm",
                                        u"https://b/?q=\u4e2d"};
    ASSERT_TRUE(XH_WriteURLListFile(dir.u16("l.urllist"), urls));
    std::string bytes = dir.read("l.urllist");
    size_t units = 0;
    for (auto& u : urls) {
        units += u.size();
    }
    EXPECT_EQ(bytes.size(), 2 + 2 * (units + 2 * urls.size()));
    EXPECT_EQ(bytes, Utf16LeFile(u"http://a/\r\n/home/\u00e9/page.htm\r\nhttps://b/?q=\u4e2d\r\n"));
    std::vector<std::u16string> lines;
    EXPECT_EQ(ReadURLListFile(dir.u16("l.urllist"), lines), 3u);
    EXPECT_EQ(lines, urls);
}

TEST(TaskListFile, ReaderRules) {
    TempDir dir;
    struct Case {
        std::string bytes;
        size_t count;
        std::vector<std::u16string> lines;
    } cases[] = {
        {Utf16LeFile(u"a\r\n\r\nb"), 3, {u"a", u"b"}},  // empty line skipped, last line kept
        {Utf16LeFile(u""), 1, {}},                      // only the byte-order mark
        {"", 0, {}},                                    // empty file
        {std::string("a\0b\0\r\0\n\0", 8), 1, {u"b"}},  // no mark: the first unit is lost
    };
    for (const Case& c : cases) {
        dir.write("l", c.bytes);
        std::vector<std::u16string> lines;
        EXPECT_EQ(ReadURLListFile(dir.u16("l"), lines), c.count);
        EXPECT_EQ(lines, c.lines);
    }
    std::vector<std::u16string> lines;
    EXPECT_EQ(ReadURLListFile(dir.u16("missing"), lines), 0u);
}

TEST(TaskListFile, PlainListsGiveTrimmedEntriesWithoutCommentsOrMarks) {
    struct Case {
        std::string bytes;
        std::vector<std::u16string> entries;
    } cases[] = {
        {"# c\n  http://a/ \t\r\n\n\t#x\nb.html", {u"http://a/", u"b.html"}},
        // A byte-order mark goes before the blanks are trimmed, so blanks
        // after it neither make an entry nor hide a comment.
        {"\xEF\xBB\xBF  \n\xEF\xBB\xBF  # c\n\xEF\xBB\xBF http://a/\n", {u"http://a/"}},
        {Utf16LeFile(u"  http://a/\r\n"), {u"  http://a/"}},  // a *.urllist keeps its lines
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> entries;
        XH_ParseTaskList(c.bytes, entries);
        EXPECT_EQ(entries, c.entries) << c.bytes;
    }
}
