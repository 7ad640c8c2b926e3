#include "engine/task_inputs.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/task_list_file.h"
#include "support/temp_dir.h"

namespace {

// Runs in the folder for the life of the object, so relative paths resolve there.
class ScopedFolder {
public:
    explicit ScopedFolder(const std::string& folder) {
        m_ok = ::getcwd(m_old, sizeof m_old) != nullptr && ::chdir(folder.c_str()) == 0;
    }
    ~ScopedFolder() {
        if (m_ok) {
            (void)::chdir(m_old);
        }
    }
    bool ok() const { return m_ok; }

private:
    char m_old[4096];
    bool m_ok = false;
};

std::vector<std::string> U8(const std::vector<std::u16string>& texts) {
    std::vector<std::string> out;
    for (const std::u16string& t : texts) {
        out.push_back(XH_U8(t));
    }
    return out;
}

}  // namespace

TEST(TaskInputs, ListsKeepTheirPlaceAndLocalPagesBecomeAbsolute) {
    TempDir dir;
    dir.write("page.html", "<p>x</p>");
    dir.write("notes.TXT", "x");
    dir.write("list.urllist", Utf16LeFile(u"http://a/\r\n\r\nhttp://b/\r\n"));
    dir.write("list.txt", "\xEF\xBB\xBF# comment\nhttp://c/\r\n\n  http://a/ \t\r\n./page.html\n");
    ScopedFolder here(dir.path());
    ASSERT_TRUE(here.ok());

    for (bool once : {true, false}) {
        CXH_TaskInputs inputs(once);
        ASSERT_TRUE(inputs.AddText(u"http://a/"));
        ASSERT_TRUE(inputs.AddText(u"page.html"));
        ASSERT_TRUE(inputs.AddListFile(u"list.urllist"));
        ASSERT_TRUE(inputs.AddListFile(dir.u16("list.txt")));
        ASSERT_TRUE(inputs.AddList("http://d/\nnotes.TXT", u"standard input"));
        const std::string page = dir.file("page.html");
        const std::vector<std::string> all = {"http://a/", page,        "http://a/",
                                              "http://b/", "http://c/", "http://a/",
                                              page,        "http://d/", dir.file("notes.TXT")};
        const std::vector<std::string> each = {"http://a/", page,        "http://b/",
                                               "http://c/", "http://d/", dir.file("notes.TXT")};
        EXPECT_EQ(U8(inputs.GetTexts()), once ? each : all);
    }
}

TEST(TaskInputs, RejectionsSayWhatAndWhere) {
    TempDir dir;
    dir.write("image.png", "x");
    dir.write("list.txt", "http://ok/\nmissing.htm\nhttp://never/\n");
    struct Case {
        std::u16string text;
        int code;
        std::string message;
    } cases[] = {
        {dir.u16("missing.html"), XH_INPUT_E_NO_FILE,
         "no such file: '" + dir.file("missing.html") + "'"},
        {dir.u16("image.png"), XH_INPUT_E_NOT_A_PAGE,
         "'" + dir.file("image.png") +
             "' is neither a web address (http://, https://) nor a .htm, .html, .mht, .mhtml or "
             ".txt file"},
        {u"ftp://example.com/a.html", XH_INPUT_E_NOT_A_PAGE, "'ftp://example.com/a.html' is"},
        // An existing page with a NUL and another extension after its name.
        {dir.u16("image.png") + u'\0' + u".html", XH_INPUT_E_NO_FILE,
         "no such file: '" + dir.file("image.png")},
    };
    for (const Case& c : cases) {
        CXH_TaskInputs inputs(true);
        EXPECT_FALSE(inputs.AddText(c.text));
        EXPECT_EQ(inputs.GetError().iCode, c.code) << XH_U8(c.text);
        EXPECT_EQ(XH_InputErrorText(inputs.GetError()).rfind(c.message, 0), 0u)
            << XH_InputErrorText(inputs.GetError());
        EXPECT_TRUE(inputs.GetTexts().empty());
    }

    // A list stops at its first bad entry; the entries before it stay.
    CXH_TaskInputs inputs(true);
    EXPECT_FALSE(inputs.AddListFile(dir.u16("list.txt")));
    EXPECT_EQ(XH_InputErrorText(inputs.GetError()),
              dir.file("list.txt") + ": no such file: 'missing.htm'");
    EXPECT_EQ(U8(inputs.GetTexts()), std::vector<std::string>{"http://ok/"});
    for (const std::string& list : {dir.file("nolist.txt"), dir.path()}) {
        EXPECT_FALSE(inputs.AddListFile(XH_Utf8ToUtf16(list)));
        EXPECT_EQ(XH_InputErrorText(inputs.GetError()), "cannot read list file '" + list + "'");
    }

    // A list that is no text, or is cut inside a character, gives nothing.
    dir.write("latin1.txt", "http://a/\nhttp://\xE9t\xE9/\n");
    dir.write("cut.urllist", Utf16LeFile(u"http://a/\r\nhttp://b/").substr(0, 29));
    CXH_TaskInputs whole(true);
    EXPECT_FALSE(whole.AddListFile(dir.u16("latin1.txt")));
    EXPECT_EQ(XH_InputErrorText(whole.GetError()),
              dir.file("latin1.txt") +
                  ", line 2: not a text in UTF-8 or UTF-16; nothing of the list is taken");
    EXPECT_FALSE(whole.AddListFile(dir.u16("cut.urllist")));
    EXPECT_EQ(
        XH_InputErrorText(whole.GetError()),
        dir.file("cut.urllist") +
            ", line 2: the list ends inside a character (a cut file?); nothing of it is taken");
    EXPECT_TRUE(whole.GetTexts().empty());
}

// A *.urllist file given as a list's bytes (standard input) reads like the file itself.
TEST(TaskInputs, Utf16ListsReadTheSameFromBytesAsFromFiles) {
    TempDir dir;
    const std::string bytes = Utf16LeFile(u"http://a/\r\nhttp://\u00e9/\r\n");
    dir.write("l.urllist", bytes);
    std::vector<std::u16string> fromFile;
    ASSERT_TRUE(ReadURLListFile(dir.u16("l.urllist"), fromFile));
    ASSERT_EQ(fromFile.size(), 2u);
    CXH_TaskInputs inputs(true);
    ASSERT_TRUE(inputs.AddList(bytes, u"standard input"));
    EXPECT_EQ(inputs.GetTexts(), fromFile);
}
