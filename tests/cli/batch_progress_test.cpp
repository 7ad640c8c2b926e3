#include "cli/batch_progress.h"

#include <gtest/gtest.h>

TEST(BatchProgress, StatusLineSaysWhereTheBatchStands) {
    struct Case {
        XHSTRU_BATCH_STANDING standing;
        size_t width;
        const char* line;
    } cases[] = {
        {{10000, 412, 3, 8, 67.34, 8626},
         200,
         "412/10000 done, 3 failed, 8 running, 67.3 pages/min, 2 h 24 min left"},
        {{60, 59, 0, 1, 30, 2}, 200, "59/60 done, 0 failed, 1 running, 30.0 pages/min, 2 s left"},
        {{60, 30, 1, 8, 12, 150},
         200,
         "30/60 done, 1 failed, 8 running, 12.0 pages/min, 3 min left"},
        {{5, 0, 0, 5, 0, -1},
         200,
         "0/5 done, 0 failed, 5 running, 0.0 pages/min, time left unknown"},
        // The last column of the terminal stays free.
        {{10000, 412, 3, 8, 67.34, 8626}, 21, "412/10000 done, 3 fa"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_StatusLine(c.standing, c.width), c.line);
    }
}

// The rate is that of the last minute: a batch that slowed down says so at
// once, and a young batch is measured over its time so far.
TEST(BatchProgress, RateOfTheLastMinute) {
    CXH_RecentRate rate;
    EXPECT_EQ(rate.PerMinute(0.5), 0);
    for (int i = 1; i <= 10; ++i) {
        rate.Add(i);  // one page a second
    }
    EXPECT_DOUBLE_EQ(rate.PerMinute(10), 60);
    EXPECT_DOUBLE_EQ(rate.PerMinute(60), 10);
    // Nothing more for a while: the early pages leave the window.
    EXPECT_DOUBLE_EQ(rate.PerMinute(65), 5);
    EXPECT_DOUBLE_EQ(rate.PerMinute(200), 0);
}
