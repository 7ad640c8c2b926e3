#include "cli/batch_report.h"

#include <gtest/gtest.h>

#include "engine/task_item.h"
#include "support/temp_dir.h"

TEST(BatchReport, OneJsonObjectPerLineAsTasksEnd) {
    TempDir dir;
    {
        CXH_BatchReport report;
        ASSERT_TRUE(report.Open(dir.file("r.jsonl")));
        report.Add({"http://a/\"q\"", "completed", "/out/a.png", 1024, 3000, 1.23456, {}, ""});
        // Readable before the report is closed: a stopped program leaves it complete.
        EXPECT_EQ(dir.read("r.jsonl"),
                  "{\"input\":\"http://a/\\\"q\\\"\",\"status\":\"completed\",\"file\":\"/out/"
                  "a.png\",\"width\":1024,\"height\":3000,\"seconds\":1.235}\n");
        report.Add({"/p/b.html",
                    "failed",
                    "",
                    0,
                    0,
                    0.5,
                    {{"open", 0.25}, {"load", 0.0004}},
                    "page not loaded: net::ERR_FILE_NOT_FOUND"});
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

TEST(BatchReport, StatusWords) {
    EXPECT_STREQ(XH_OutcomeStatus(XHSTATUS_COMPLETED), "completed");
    EXPECT_STREQ(XH_OutcomeStatus(XHSTATUS_TIMEOUT), "timeout");
    EXPECT_STREQ(XH_OutcomeStatus(XHSTATUS_FAILED), "failed");
    EXPECT_STREQ(XH_OutcomeStatus(XHSTATUS_READY), "stopped");
}
