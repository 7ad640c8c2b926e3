/*
 * Checks the timestamp's text and its drawing against a fixed local time, so that expected strings
 * and pixels do not depend on when the tests run. FixedClock sets the time source for the length
 * of a test, and StampedCanvas draws a stamp on a white bitmap whose pixels or bytes are then
 * examined. The clock has to be set before the first stamp and outlive any thread that draws.
 */
#include "imaging/timestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture_pixels.h"
#include "imaging/finishing.h"

namespace {

// The time source of the tests, for one test.
class FixedClock {
public:
    FixedClock() { XH_SetLocalTimeSource(FixedTime); }
    // Runs however the test ends, so FixedTime does not stay set for the next one.
    ~FixedClock() { XH_SetLocalTimeSource(nullptr); }
};

// The white ground matters: the drawing test takes every pixel that is not white for ink.
XH_BitmapPtr StampedCanvas(int32_t width, int32_t height, int32_t layout) {
    XH_BitmapPtr canvas(XH_CreateDIBSection(width, height, 32));
    XH_FillSolidRect(canvas.get(), 0, 0, width, height, XH_RGB(255, 255, 255));
    XH_DrawTimestamp(canvas.get(), width, height, layout);
    return canvas;
}

}  // namespace

TEST(Timestamp, TextOfTheThreeLayouts) {
    FixedClock clock;
    // The fixed date is 7 March 2024: layout 1 puts the month first, 2 the day and 3 the year.
    struct Case {
        int32_t layout;
        const char16_t* text;  // nullptr: no timestamp
    } cases[] = {{1, u"03/07/2024 09:05:03"},
                 {2, u"07-03-2024 09:05:03"},
                 {3, u"2024-03-07 09:05:03"},
                 {0, nullptr},
                 {7, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        char16_t buffer[64];
        // Filled with a non-zero character, so that a zero in the last place can only come from
        // the call.
        std::fill_n(buffer, 64, u'x');
        const char16_t* got = XH_GetTimestampText(buffer, 64, c.layout);
        if (!c.text) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        EXPECT_EQ(got, buffer);
        EXPECT_EQ(std::u16string(buffer), c.text);
        EXPECT_EQ(buffer[63], u'\0');  // cleared to the end
    }
    // Five places hold four characters and the terminator, so the text is cut after the year.
    char16_t small[5];
    EXPECT_EQ(std::u16string(XH_GetTimestampText(small, 5, 3)), u"2024");
}

TEST(Timestamp, DrawnInRedInTheBottomRightCorner) {
    FixedClock clock;
    constexpr int32_t kWidth = 300;
    constexpr int32_t kHeight = 80;
    for (int32_t layout : {1, 2, 3}) {
        SCOPED_TRACE(layout);
        XH_BitmapPtr canvas = StampedCanvas(kWidth, kHeight, layout);

        int32_t inked = 0;
        // The extremes start outside the canvas on the opposite side, so the first inked pixel
        // replaces them.
        int32_t leftmost = kWidth;
        int32_t rightmost = -1;
        int32_t lowest = -1;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t p = Pixel(canvas.get(), x, y);
                if (p == 0xFFFFFF) {
                    continue;
                }
                ++inked;
                // Red laid over white: full red, green and blue alike.
                EXPECT_EQ(p >> 16, 0xFFu) << x << "," << y;
                EXPECT_EQ((p >> 8) & 0xFF, p & 0xFF) << x << "," << y;
                // Inside the text's cell: 12 pixels high, ending 2 above the
                // bottom and 10 left of the right border.
                EXPECT_GE(y, kHeight - 2 - 12) << x;
                // With a height of 80, ink may lie in rows 66 to 77 only.
                EXPECT_LT(y, kHeight - 2) << x;
                EXPECT_LT(x, kWidth - 10) << y;
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
                lowest = std::max(lowest, y);
            }
        }
        EXPECT_GT(inked, 150);
        // Nineteen characters of a 12-pixel font end at the right margin.
        EXPECT_GE(rightmost, kWidth - 10 - 3);
        // For nineteen characters these bounds allow an average of roughly 4.2 to 6.8 pixels each.
        EXPECT_GT(kWidth - 10 - leftmost, 80);
        EXPECT_LT(kWidth - 10 - leftmost, 130);
        EXPECT_GE(lowest, kHeight - 2 - 4);  // the digits stand on the baseline
    }
}

TEST(Timestamp, SeveralThreadsDrawAtOnce) {
    FixedClock clock;
    const XH_BitmapPtr reference = StampedCanvas(240, 30, 3);
    const size_t bytes = 30 * reference->bytesPerLine;
    // Each thread adds to its own element, so no lock is needed, and the counts are read only
    // after the joins.
    std::vector<int> differing(6, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < differing.size(); ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const XH_BitmapPtr canvas = StampedCanvas(240, 30, 3);
                differing[t] += std::memcmp(canvas->bits, reference->bits, bytes) != 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(differing, std::vector<int>(6, 0));
}
