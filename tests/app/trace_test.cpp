#include "app/trace.h"

#include <gtest/gtest.h>

TEST(Trace, LevelThresholdIsThree) {
    std::string captured;
    XH_SetTraceCapture(&captured);
    XH_TraceLevel(4, "four\r\n");
    XH_TraceLevel(3, "three %d\r\n", 3);
    XH_TraceLevel(0, "zero\r\n");
    EXPECT_EQ(XH_Trace("plain %s\r\n", "text"), 0);
    XH_SetTraceCapture(nullptr);
    EXPECT_EQ(captured, "three 3\r\nzero\r\nplain text\r\n");
}

TEST(Trace, OverlongLineIsCutNotOverflowed) {
    std::string captured;
    XH_SetTraceCapture(&captured);
    std::string big(10000, 'x');
    XH_Trace("%s", big.c_str());
    XH_SetTraceCapture(nullptr);
    EXPECT_EQ(captured.size(), 4095u);
}
