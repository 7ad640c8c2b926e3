#include "cli/batch_resume.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "app/text.h"
#include "support/temp_dir.h"

// The report of a run that was killed: whole lines of every status, a line
// that is not JSON, and a last line cut short.
TEST(BatchResume, HistoryIsTheCompletedLinesOfTheReport) {
    TempDir dir;
    const std::string whole =
        "{\"input\":\"http://a/\",\"status\":\"completed\",\"file\":\"/out/1.png\"}\n"
        "{\"input\":\"http://b/\",\"status\":\"failed\",\"file\":\"/out/2.png\"}\n"
        "not json\n"
        "{\"input\":\"http://***@c/\",\"status\":\"completed\",\"file\":\"/out/3.png\"}\n"
        "{\"input\":\"http://d/\",\"status\":\"stopped\",\"file\":null}\n";
    dir.write("r.jsonl", whole + "{\"input\":\"http://e/\",\"status\":\"compl");
    XHSTRU_REPORT_HISTORY history;
    std::string error;
    ASSERT_TRUE(XH_ReadReportHistory(dir.file("r.jsonl"), &history, &error)) << error;
    EXPECT_EQ(history.zCompleted, (std::unordered_set<std::string>{"http://a/", "http://***@c/"}));
    EXPECT_EQ(history.zFiles, (XH_TakenNames{u"/out/1.png", u"/out/3.png"}));
    EXPECT_EQ(history.uiWholeBytes, whole.size());

    XHSTRU_SETTINGS settings;
    std::memset(&settings, 0, sizeof settings);
    XH_StrCopy(settings.zOutput.tcaFolder, XH_MAX_PATH, dir.u16());
    settings.zImage.uiFormat = 4;
    dir.write("f.png", "");  // the image of input "f" by the url rule
    const std::vector<std::u16string> texts = {u"http://a/", u"http://user:pw@c/", u"http://d/",
                                               u"f"};
    size_t done = 0;
    size_t skipped = 0;
    EXPECT_EQ(XH_InputsToConvert(texts, history, false, settings, &done, &skipped),
              (std::vector<std::u16string>{u"http://d/", u"f"}));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(XH_InputsToConvert(texts, history, true, settings, &done, &skipped),
              (std::vector<std::u16string>{u"http://d/"}));
    EXPECT_EQ(skipped, 1u);

    // A batch's first run has no report yet.
    ASSERT_TRUE(XH_ReadReportHistory(dir.file("none.jsonl"), &history, &error));
    EXPECT_TRUE(history.zCompleted.empty());
    EXPECT_EQ(history.uiWholeBytes, 0u);
}

// The command that goes on is the same command with one option more, and a
// shell gives it back word for word.
TEST(BatchResume, CommandThatGoesOn) {
    XHSTRU_BATCH_OPTIONS withReport;
    withReport.tcpReportFile = "r.jsonl";
    XHSTRU_BATCH_OPTIONS resumed = withReport;
    resumed.bResume = true;
    XHSTRU_BATCH_OPTIONS plain;
    const std::vector<std::string> args = {"--report", "r.jsonl",   "-o",   "my out",
                                           "--",       "it's.html", "$HOME"};
    EXPECT_EQ(XH_ResumeCommand("pageloom-batch", args, withReport, 1),
              "pageloom-batch --resume --report r.jsonl -o 'my out' -- 'it'\\''s.html' '$HOME'");
    EXPECT_EQ(XH_ResumeCommand("pageloom-batch", args, resumed, 1),
              "pageloom-batch --report r.jsonl -o 'my out' -- 'it'\\''s.html' '$HOME'");
    EXPECT_EQ(XH_ResumeCommand("pageloom-batch", {"a.html"}, plain, 0),
              "pageloom-batch --skip-existing a.html");
    EXPECT_EQ(XH_ResumeCommand("pageloom-batch", {"a.html"}, plain, 1), "");

    std::string echoed;
    if (FILE* p = ::popen(("printf '%s\\n' " + XH_ShellQuote("it's") + " " + XH_ShellQuote("a b") +
                           " " + XH_ShellQuote("") + " " + XH_ShellQuote("\"$x\\"))
                              .c_str(),
                          "r")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
            echoed.append(buffer, n);
        }
        ::pclose(p);
    }
    EXPECT_EQ(echoed, "it's\na b\n\n\"$x\\\n");
}
