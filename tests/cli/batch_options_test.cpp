/*
 * Checks how the command line of pageloom-batch turns into settings and a task list, by calling
 * the parser directly, with no program or browser started. Arguments are first parsed into an
 * XHSTRU_BATCH_OPTIONS. From there one path lays the options over an XHSTRU_SETTINGS, the other
 * reads list files and standard input and collects the inputs as tasks. Parsing has to come first
 * on both paths, and a refusal comes back as false with its text in the error string. Each test
 * builds its own options and settings, but the current folder belongs to the whole process, so the
 * test that changes it also puts it back.
 */
#include "cli/batch_options.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "support/temp_dir.h"

namespace {

// Settings as they might stand before the command line is applied. The memset leaves whatever the
// three lists below don't set at zero, so the text fields start empty. The lists are positional: a
// member added or moved inside one of those structs shifts the values without a compile error as
// long as the types still fit.
XHSTRU_SETTINGS Defaults() {
    XHSTRU_SETTINGS s;
    std::memset(&s, 0, sizeof s);
    s.zImage = {4, 0, 320, 240, 1, 0};
    s.zBrowser = {5, 1024, 768, 180, 1, 1, 1, 1};
    s.zConvert = {1, 0, XH_SETTLE_FIXED};
    return s;
}

// The list starts with the first argument itself; there is no program name in front, unlike argv.
bool Parse(std::vector<std::string> args, XHSTRU_BATCH_OPTIONS& o, std::string& error) {
    return XH_ParseBatchArguments(args, o, error);
}

}  // namespace

TEST(BatchOptions, OverridesReachTheSettings) {
    XHSTRU_BATCH_OPTIONS o;
    std::string error;
    // Mixes the spellings that must all work: short and long names, a value in the next argument
    // or after "=", and a format name in capitals.
    ASSERT_TRUE(Parse({"-f",          "JPEG",     "-n",          "hex",     "--overwrite",
                       "-b",          "1366x700", "--width=640", "--ratio", "height",
                       "--timestamp", "3",        "-t",          "0",       "-d",
                       "2000",        "-j",       "8",           "--no-js", "--no-lazy-load",
                       "-o",          "/tmp/out", "--settle",    "quiet",   "http://a/"},
                      o, error))
        << error;
    XHSTRU_SETTINGS s = Defaults();
    XH_ApplyBatchOptions(o, s);
    EXPECT_EQ(s.zImage.uiFormat, 3u);
    EXPECT_EQ(s.zOutput.uiNameRule, 3u);
    EXPECT_EQ(s.zOutput.bOverwrite, 1);
    // 1366x700 is not one of the preset sizes, so the mode becomes 4 and the two numbers are
    // stored. A preset gets a mode of its own, such as 0 for 800x600 in the SizeModes test.
    EXPECT_EQ(s.zBrowser.uiSize, 4u);
    EXPECT_EQ(s.zBrowser.uiWidth, 1366u);
    EXPECT_EQ(s.zBrowser.uiHeight, 700u);
    EXPECT_EQ(s.zImage.uiSize, 2u) << "a width alone fixes the width";
    EXPECT_EQ(s.zImage.uiWidth, 640u);
    EXPECT_EQ(s.zImage.bIsRatioWidth, 0);
    EXPECT_EQ(s.zImage.lTimestamp, 3);
    // Zero is a value that was given, not a sign of a missing option, so it has to replace the
    // configured timeout.
    EXPECT_EQ(s.zBrowser.uiTimeout, 0u);
    EXPECT_EQ(s.zConvert.uiDelayTime, 2000u);
    EXPECT_EQ(s.zConvert.uiSettle, XH_SETTLE_QUIET);
    EXPECT_EQ(s.zConvert.uiMaxThreads, 8u);
    EXPECT_EQ(s.zBrowser.bEnableJS, 0);
    EXPECT_EQ(s.zBrowser.bLoadLazy, 0);
    // The folder was typed without a final slash; applying the options adds it.
    EXPECT_EQ(XH_U8(s.zOutput.tcaFolder), "/tmp/out/");
    ASSERT_EQ(o.zInputs.size(), 1u);
}

// The image mode follows from which options are present together: a height alone gives 3, width
// and height give 1, and --full-size gives 0 even when a width stands beside it. A width alone,
// mode 2, is covered by the test above.
TEST(BatchOptions, SizeModes) {
    struct Case {
        std::vector<std::string> args;
        uint32_t imageMode;
        uint32_t browserMode;
    } cases[] = {
        {{"--height", "500"}, 3, 5},
        {{"--width", "10", "--height", "20"}, 1, 5},
        {{"--width", "10", "--full-size"}, 0, 5},
        {{"-b", "800x600"}, 0, 0},
        {{"-b", "1920x1440"}, 0, 3},
        {{"-b", "auto"}, 0, 5},
    };
    for (const Case& c : cases) {
        XHSTRU_BATCH_OPTIONS o;
        std::string error;
        ASSERT_TRUE(Parse(c.args, o, error)) << error;
        XHSTRU_SETTINGS s = Defaults();
        // Starting from 0 means that a 3 or a 1 can only come from the options. The browser mode
        // keeps the 5 of Defaults() in the rows without -b.
        s.zImage.uiSize = 0;
        XH_ApplyBatchOptions(o, s);
        EXPECT_EQ(s.zImage.uiSize, c.imageMode) << c.args[0];
        EXPECT_EQ(s.zBrowser.uiSize, c.browserMode) << c.args[0];
    }
}

// Inputs keep their place among the options; "--" ends the options.
TEST(BatchOptions, InputsAndOptionsReadInOrder) {
    using Input = XHSTRU_BATCH_OPTIONS::Input;
    XHSTRU_BATCH_OPTIONS o;
    std::string error;
    // "-qj4" is two options in one argument: q takes no value, so reading goes on to j, which
    // takes the rest, 4, as its value. The later --threads sets the same field, and the last one
    // wins, hence 5.
    ASSERT_TRUE(Parse(
        {"http://a/", "-qj4", "--list=l.txt", "-", "--threads", "5", "b.html", "--", "-q", "-"}, o,
        error))
        << error;
    EXPECT_TRUE(o.bQuiet);
    EXPECT_EQ(o.uiThreads, 5u);
    std::vector<std::pair<Input::Kind, std::string>> inputs;
    for (const Input& input : o.zInputs) {
        inputs.emplace_back(input.uiKind, input.tcpValue);
    }
    // The same "-" is standard input before "--" and plain text after it, and "-q" after it
    // becomes an input instead of an option.
    EXPECT_EQ(inputs, (std::vector<std::pair<Input::Kind, std::string>>{
                          {Input::Text, "http://a/"},
                          {Input::ListFile, "l.txt"},
                          {Input::StandardInput, "-"},
                          {Input::Text, "b.html"},
                          {Input::Text, "-q"},
                          {Input::Text, "-"},
                      }));
}

// The rows sit just outside the accepted ranges where there is one, such as 0 and 11 for -j. "-t
// -1" shows that an option needing a value takes the next argument even if it starts with a
// hyphen, and "-qx" that only the bad letter of a group is named. The --resume row has no bad
// value: it fails because a second option is absent.
TEST(BatchOptions, UsageErrorsNameTheBadOption) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-f", "webp"}, "invalid value 'webp' for option '-f'"},
        {{"-j", "11"}, "invalid value '11' for option '-j'"},
        {{"-j", "0"}, "invalid value '0' for option '-j'"},
        {{"--width", "0"}, "invalid value '0' for option '--width'"},
        {{"-b", "10x0"}, "invalid value '10x0' for option '-b'"},
        {{"--timestamp", "4"}, "invalid value '4' for option '--timestamp'"},
        {{"-t", "-1"}, "invalid value '-1' for option '-t'"},
        {{"--settle", "soon"}, "invalid value 'soon' for option '--settle'"},
        {{"-o"}, "option '-o' needs a value"},
        {{"--overwrite=yes"}, "option '--overwrite' takes no value"},
        {{"--threads"}, "option '--threads' needs a value"},
        {{"-qx"}, "unknown option '-x'"},
        {{"--resume", "a.html"}, "option '--resume' needs --report FILE"},
    };
    for (const Case& c : cases) {
        XHSTRU_BATCH_OPTIONS o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, o, error)) << c.args[0];
        // rfind with position 0 can only match at the start, so this is a "starts with" check; the
        // message may go on, for example with the values allowed.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

// Duplicates are dropped across all sources, and the first appearance decides the place. The
// inputs are named in different ways on purpose: relative, absolute, in two kinds of list file and
// on standard input.
TEST(BatchOptions, InputsBecomeTasksOnceEach) {
    TempDir dir;
    dir.write("page.html", "<p>x</p>");
    dir.write("notes.TXT", "x");
    // A UTF-16 list with Windows line ends and an empty line, which must not become a task.
    dir.write("list.urllist", Utf16LeFile(u"http://a/\r\n\r\nhttp://b/\r\n"));
    // This list holds a comment, a blank line, a mix of line ends and an address with spaces
    // around it. Its last line is the full path of the page that the command line names
    // relatively, so both must be recognised as one file.
    dir.write("list.txt",
              "# comment\nhttp://c/\r\n\n  http://a/  \n" + dir.file("page.html") + "\n");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The relative names below are looked up from the current folder, so the test has to stand in
    // the temporary one while they are collected.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);

    XHSTRU_BATCH_OPTIONS o;
    std::string error;
    ASSERT_TRUE(Parse({"http://a/", "page.html", "-l", "list.urllist", "--list", "list.txt", "-",
                       "./notes.TXT", "-"},
                      o, error));
    std::istringstream in("http://d/\nhttp://b/\n");
    std::vector<std::u16string> tasks;
    bool ok = XH_CollectBatchInputs(o, in, tasks, error);
    // The result waits in ok until the old folder is restored: a failing ASSERT returns at once
    // and would leave the later tests in a folder that is about to go.
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_TRUE(ok) << error;
    std::vector<std::string> got;
    for (auto& t : tasks) {
        got.push_back(XH_U8(t));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"http://a/", dir.file("page.html"), "http://b/",
                                             "http://c/", "http://d/", dir.file("notes.TXT")}));
}

TEST(BatchOptions, BadInputsAreUsageErrors) {
    TempDir dir;
    dir.write("image.png", "x");
    struct Case {
        std::string input;
        const char* message;
    } cases[] = {
        {dir.file("missing.html"), "no such file"},
        {dir.file("image.png"), "is neither a web address"},
        {"ftp://example.com/a.html", "is neither a web address"},
    };
    for (const Case& c : cases) {
        XHSTRU_BATCH_OPTIONS o;
        std::string error;
        // Parsing succeeds for these inputs, as it does not judge them; the refusal comes when
        // they are collected. image.png does exist, so it is turned down for its kind and not for
        // being absent.
        ASSERT_TRUE(Parse({c.input}, o, error));
        std::istringstream in;
        std::vector<std::u16string> tasks;
        EXPECT_FALSE(XH_CollectBatchInputs(o, in, tasks, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    XHSTRU_BATCH_OPTIONS o;
    std::string error;
    ASSERT_TRUE(Parse({"-l", dir.file("nolist.txt")}, o, error));
    std::istringstream in;
    std::vector<std::u16string> tasks;
    EXPECT_FALSE(XH_CollectBatchInputs(o, in, tasks, error));
    EXPECT_EQ(error, "cannot read list file '" + dir.file("nolist.txt") + "'");
}

// Endpoints given on the command line replace the configured ones for the
// run; a token never stands on the command line, so an address carrying one
// is refused, and the message does not repeat it.
TEST(BatchOptions, BrowserEndpointsAndLocalBrowsers) {
    XHSTRU_BATCH_OPTIONS o;
    std::string error;
    ASSERT_TRUE(
        Parse({"--browser-endpoint", "wss://farm:3000/ token-env=FARM connections=4",
               "--browser-endpoint=http://10.0.0.5:9222", "--local-browsers", "0", "http://a/"},
              o, error))
        << error;
    XHSTRU_SETTINGS s = Defaults();
    // The sixth slot is filled although only two endpoints are given, so the test notices if
    // applying them overwrites the first slots but leaves the later ones in use.
    XH_StrCopy(s.zRemote.tcaEndpoint[5], XH_MAX_PATH, u"ws://configured/");
    s.zRemote.uiLocalBrowsers = 3;
    XH_ApplyBatchOptions(o, s);
    EXPECT_EQ(s.zRemote.uiLocalBrowsers, 0u);
    EXPECT_EQ(XH_U8(s.zRemote.tcaEndpoint[0]), "wss://farm:3000/ token-env=FARM connections=4");
    EXPECT_EQ(XH_U8(s.zRemote.tcaEndpoint[1]), "http://10.0.0.5:9222");
    EXPECT_EQ(s.zRemote.tcaEndpoint[2][0], 0);
    EXPECT_EQ(s.zRemote.tcaEndpoint[5][0], 0) << "the configured ones are not used in this run";

    // The first two rows hide the same marker in a query and in the user part of an address, and
    // the check below looks for it in the message. The other two are refused for the scheme and
    // for a number out of range.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--browser-endpoint", "ws://h/?token=s3cr3t-77"},
                                               {"--browser-endpoint", "ws://u:s3cr3t-77@h/"},
                                               {"--browser-endpoint", "ftp://h/"},
                                               {"--local-browsers", "11"}}) {
        XHSTRU_BATCH_OPTIONS bad;
        EXPECT_FALSE(Parse(args, bad, error)) << args[1];
        EXPECT_EQ(error.find("s3cr3t-77"), std::string::npos) << error;
    }
}

TEST(BatchOptions, PageControlsReplaceTheirSettings) {
    XHSTRU_BATCH_OPTIONS o;
    std::string error;
    ASSERT_TRUE(Parse({"--header",       "X-Key value-env=API_KEY",
                       "--header",       "Accept-Language: de",
                       "--header",       "X-File value-file=key.txt",
                       "--cookies",      "cookies.txt",
                       "--user-agent",   "Agent/1.0",
                       "--css",          "/abs/user.css",
                       "--script",       "u.js",
                       "--hide",         "#cmp",
                       "--hide",         "div:is(.a, .b)",
                       "--remove",       ".chat",
                       "--hide-list",    "consent.txt",
                       "--scale",        "1.5",
                       "--color-scheme", "dark",
                       "--media",        "print",
                       "http://a/"},
                      o, error))
        << error;
    XHSTRU_SETTINGS s = Defaults();
    // Two configured values with opposite fates: the header must go, because headers are replaced
    // as a set, while the remove file must stay, because no option here names one.
    XH_StrCopy(s.zPage.tcaHeader[6], XH_MAX_PATH, u"X-Configured value-env=OLD");
    XH_StrCopy(s.zPage.tcaRemoveFile, XH_MAX_PATH, u"/kept.txt");
    XH_ApplyBatchOptions(o, s);
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(XH_U8(s.zPage.tcaHeader[0]), "X-Key value-env=API_KEY");
    EXPECT_EQ(XH_U8(s.zPage.tcaHeader[1]), "Accept-Language: de");
    // A relative file name is made absolute even inside a header's value-file part, as for the
    // cookie, script and hide-list files; /abs/user.css is already absolute and stays as typed.
    EXPECT_EQ(XH_U8(s.zPage.tcaHeader[2]), "X-File value-file=" + cwd + "/key.txt");
    EXPECT_EQ(s.zPage.tcaHeader[6][0], 0) << "the configured headers are not sent in this run";
    EXPECT_EQ(XH_U8(s.zPage.tcaCookieFile), cwd + "/cookies.txt");
    EXPECT_EQ(XH_U8(s.zPage.tcaUserAgent), "Agent/1.0");
    EXPECT_EQ(XH_U8(s.zPage.tcaStyleFile), "/abs/user.css");
    EXPECT_EQ(XH_U8(s.zPage.tcaScriptFile), cwd + "/u.js");
    // Repeated --hide options are joined with a comma into one selector list, in the order given.
    // The comma inside div:is(.a, .b) is left alone.
    EXPECT_EQ(XH_U8(s.zPage.tcaHide), "#cmp, div:is(.a, .b)");
    EXPECT_EQ(XH_U8(s.zPage.tcaRemove), ".chat");
    EXPECT_EQ(XH_U8(s.zPage.tcaHideFile), cwd + "/consent.txt");
    EXPECT_EQ(XH_U8(s.zPage.tcaRemoveFile), "/kept.txt");
    // The scale is stored in hundredths, so 1.5 becomes 150.
    EXPECT_EQ(s.zPage.uiScale, 150u);
    EXPECT_EQ(s.zPage.uiColorScheme, 2u);
    EXPECT_EQ(s.zPage.uiMedia, 1u);

    // A header's value never shows in a usage error.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--scale", "4"}, "invalid value '4' for option '--scale' (1, 1.5, 2 or 3)"},
        {{"--color-scheme", "blue"}, "invalid value 'blue' for option '--color-scheme'"},
        {{"--media", "tv"}, "invalid value 'tv' for option '--media'"},
        {{"--hide", "a { b }"}, "invalid value 'a { b }' for option '--hide'"},
        {{"--header", "X-Key s3cr3t-77"}, "option '--header': header 'X-Key'"},
        {{"--header", "X Key: s3cr3t-77"}, "option '--header': header 'X' is not followed"},
        {{"--header", "X/Key: s3cr3t-77"}, "option '--header': a header is"},
        {{"--header", "X-Key: s3cr3t-77\r\nX-Other: 1"}, "option '--header': header 'X-Key'"},
        {{"--user-agent", "A\nB"}, "invalid value"},
        {{"--cookies", ""}, "invalid value '' for option '--cookies'"},
    };
    // The header rows carry the marker in different malformed places. For "X Key: ..." the message
    // quotes only what precedes the first space, and the row with a line break is refused because
    // the break would begin a second header.
    for (const Case& c : cases) {
        XHSTRU_BATCH_OPTIONS bad;
        EXPECT_FALSE(Parse(c.args, bad, error)) << c.args[1];
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        EXPECT_EQ(error.find("s3cr3t-77"), std::string::npos) << error;
    }
    XHSTRU_BATCH_OPTIONS many;
    std::vector<std::string> nine;
    // Nine well-formed headers, X-N0 to X-N8, one more than the limit, so only their number can be
    // the reason for the refusal.
    for (int i = 0; i < 9; ++i) {
        nine.insert(nine.end(), {"--header", "X-N" + std::to_string(i) + ": 1"});
    }
    EXPECT_FALSE(Parse(nine, many, error));
    EXPECT_EQ(error, "at most 8 headers of up to 259 characters each");
}
