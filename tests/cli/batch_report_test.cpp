#include "cli/batch_report.h"

#include <gtest/gtest.h>

#include "engine/task_item.h"
#include "support/temp_dir.h"

TEST(BatchReport, OneJsonObjectPerLineAsTasksEnd) {
    TempDir dir;
    {
        CXH_BatchReport report;
        ASSERT_TRUE(report.Open(dir.file("r.jsonl")));
        report.Add({"http://a/\"q\"",
                    "completed",
                    "/out/a.png",
                    1024,
                    3000,
                    1.23456,
                    {},
                    "",
                    false,
                    0,
                    "",
                    ""});
        // Readable before the report is closed: a stopped program leaves it complete.
        EXPECT_EQ(
            dir.read("r.jsonl"),
            "{\"input\":\"http://a/\\\"q\\\"\",\"status\":\"completed\",\"file\":\"/out/"
            "a.png\",\"width\":1024,\"height\":3000,\"truncated\":false,\"seconds\":1.235}\n");
        report.Add({"/p/b.html",
                    "failed",
                    "",
                    0,
                    0,
                    0.5,
                    {{"open", 0.25}, {"load", 0.0004}},
                    "page not loaded: net::ERR_FILE_NOT_FOUND",
                    false,
                    0,
                    "",
                    ""});
    }
    std::string text = dir.read("r.jsonl");
    EXPECT_NE(text.find("{\"input\":\"/p/b.html\",\"status\":\"failed\",\"file\":null,\"error\":"
                        "\"page not loaded: net::ERR_FILE_NOT_FOUND\",\"width\":0,"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"seconds\":0.5,\"phases\":{\"open\":0.25,\"load\":0.0}}\n"),
              std::string::npos)
        << text;
    CXH_BatchReport bad;
    EXPECT_FALSE(bad.Open(dir.file("missing/r.jsonl")));
}

// What the run learnt of the page: the status is left out when there was
// none, the address and title come together.
TEST(BatchReport, PageFieldsFollowTheSize) {
    XHSTRU_TASK_OUTCOME outcome{"http://a/", "completed", "/out/a.png", 1024,
                                30000,       2,           {},           "",
                                true,        404,         "http://a/b", "Not \"here\""};
    EXPECT_NE(XH_OutcomeJson(outcome).find(
                  "\"height\":30000,\"truncated\":true,\"http_status\":404,\"final_url\":"
                  "\"http://a/b\",\"title\":\"Not \\\"here\\\"\",\"seconds\":2"),
              std::string::npos)
        << XH_OutcomeJson(outcome);
    outcome.iHttpStatus = 0;
    outcome.tcpFinalURL.clear();
    const std::string local = XH_OutcomeJson(outcome);
    EXPECT_EQ(local.find("http_status"), std::string::npos) << local;
    EXPECT_EQ(local.find("title"), std::string::npos) << local;
}

TEST(BatchReport, StatusWords) {
    EXPECT_STREQ(XH_OutcomeStatus(XHSTATUS_COMPLETED), "completed");
    EXPECT_STREQ(XH_OutcomeStatus(XHSTATUS_TIMEOUT), "timeout");
    EXPECT_STREQ(XH_OutcomeStatus(XHSTATUS_FAILED), "failed");
    EXPECT_STREQ(XH_OutcomeStatus(XHSTATUS_READY), "stopped");
}
