#include "engine/task_item.h"

#include <gtest/gtest.h>

TEST(TaskItem, StatusTexts) {
    struct Case {
        uint32_t status;
        uint32_t dots;
        const char16_t* text;
    } cases[] = {
        {0, 0, u""},
        {1, 0, u"Ready"},
        {2, 0, u"Waiting"},
        {3, 0, u"Processing..."},
        {3, 1, u"Processing."},
        {3, 2, u"Processing.."},
        {3, 7, u"Processing.."},
        {4, 0, u"Completed"},
        {5, 0, u"Error"},
        {6, 0, u"Error"},
        {7, 0, u""},
    };
    for (const Case& c : cases) {
        char16_t buffer[32];
        EXPECT_EQ(std::u16string(GetStatusText(buffer, 32, c.status, c.dots)), c.text)
            << c.status << "/" << c.dots;
    }
    char16_t small[5];
    EXPECT_EQ(std::u16string(GetStatusText(small, 5, XHSTATUS_COMPLETED, 0)), u"Comp");
}

TEST(TaskItem, FreeReleasesTextsAndBitmap) {
    XHSTRU_CONVERT_ITEM item;
    item.tcpURL = u"http://example.com/";
    XH_FreeConvertItem(&item);  // no save file, no bitmap: only the URL goes
    EXPECT_TRUE(item.tcpURL.empty());

    item.tcpURL = u"http://example.com/";
    item.tcpSaveFile = u"/tmp/example.png";
    item.hBitmap = XH_CreateDIBSection(4, 3, 32);
    ASSERT_NE(item.hBitmap.load(), nullptr);
    XH_FreeConvertItem(&item);
    EXPECT_TRUE(item.tcpURL.empty());
    EXPECT_TRUE(item.tcpSaveFile.empty());
    EXPECT_EQ(item.hBitmap.load(), nullptr);
    XH_FreeConvertItem(nullptr);
}

TEST(TaskItem, NewRecordIsZero) {
    XHSTRU_CONVERT_ITEM item;
    EXPECT_EQ(item.uiStatus, 0u);
    EXPECT_EQ(item.uiShownStatus, 0u);
    EXPECT_EQ(item.bStopRequest, 0);
    EXPECT_EQ(item.hThread.load(), nullptr);
    EXPECT_EQ(item.rcClip.right - item.rcClip.left, 0);
    EXPECT_TRUE(item.tcpSaveFile.empty());
}
