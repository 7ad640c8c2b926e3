// The decisions of the options pages, without a window.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "ui/options_logic.h"

namespace {

// Keeps the list order, so one comparison checks both which values are offered and where each one
// stands.
std::vector<int32_t> Values(const std::vector<XHSTRU_CHOICE>& choices) {
    std::vector<int32_t> values;
    for (const XHSTRU_CHOICE& c : choices) {
        values.push_back(c.iValue);
    }
    return values;
}

}  // namespace

TEST(OptionsLists, ItemsCarryTheirValuesInTheOrderShown) {
    // Sorted by text: "1024" comes before "800" as the list control sorts.
    EXPECT_EQ(Values(XH_BrowserSizeChoices()), (std::vector<int32_t>{5, 1, 2, 3, 0, 4}));
    EXPECT_EQ(XH_BrowserSizeChoices().front().tcpText, "Detemine browser size automatically");
    EXPECT_EQ(Values(XH_FormatChoices()), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(XH_FormatChoices()[3].tcpText, "JPG");
    EXPECT_EQ(Values(XH_NameRuleChoices()), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Values(XH_ImageSizeChoices()), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Values(XH_RatioChoices()), (std::vector<int32_t>{1, 0}));

    std::vector<XHSTRU_CHOICE> stamps = XH_TimestampChoices();
    // Must stop the test on a mismatch, because entries 0 and 3 are indexed below and a shorter
    // list would be read past its end.
    ASSERT_EQ(Values(stamps), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(stamps[0].tcpText, "No timestamp");
    // "yyyy-mm-dd hh:mm:ss (Ex: 2024-05-01 13:04:05)"
    EXPECT_TRUE(stamps[3].tcpText.contains(
        QRegularExpression(R"(^yyyy-mm-dd hh:mm:ss \(Ex: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\)$)")))
        << stamps[3].tcpText.toStdString();
}

// The counter holds the last number used, so position 41 shows 42. At 0xFFFFFFFF the sum must be
// made in more than 32 bits, or the example would wrap to 0.jpg. Rule 3 writes the time in
// hexadecimal: 1700000000 is 6553f100. Rule 9 is not in the list and leaves the bare prefix.
TEST(OptionsLists, NameRuleExamples) {
    struct Case {
        uint32_t rule;
        uint32_t numberPos;
        const char* text;
    } cases[] = {
        {0, 7, "Example: www.example.com.jpg"},
        {1, 0, "Example: 1.jpg"},
        {1, 41, "Example: 42.jpg"},
        {1, 0xFFFFFFFF, "Example: 4294967296.jpg"},
        {2, 0, "Example: 1700000000.jpg"},
        {3, 0, "Example: 6553f100.jpg"},
        {9, 0, "Example: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_NameRuleExample(c.rule, c.numberPos, 1700000000u), c.text) << c.rule;
    }
}

TEST(OptionsLists, NameRuleExamplesShowTheFolder) {
    const QString folder = QStringLiteral("/home/me/out/");
    EXPECT_EQ(XH_NameRuleExample(0, 0, 0, folder), "Example: /home/me/out/www.example.com.jpg");
    EXPECT_EQ(XH_NameRuleExample(1, 4, 0, folder), "Example: /home/me/out/5.jpg");
    // 255 gives "ff": the hexadecimal name is not padded to a fixed width.
    EXPECT_EQ(XH_NameRuleExample(3, 0, 255, folder), "Example: /home/me/out/ff.jpg");
}

// The folder typed on the page "Output" is stored with its separator, so
// that the images go inside it, not beside it under its name.
TEST(OptionsLists, OutputFolderIsStoredWithItsSeparator) {
    // With its separator this makes 259 characters, which leaves one place for the closing zero in
    // the 260 that the settings give a folder. One character more and the result is empty, not cut
    // short.
    const QString room(258, u'x');
    struct Case {
        QString typed;
        QString stored;
    } cases[] = {
        {"/home/me/out/b", "/home/me/out/b/"},
        {"/home/me/out/b/", "/home/me/out/b/"},
        {"/", "/"},
        {"", ""},
        {room, room + "/"},
        {room + "x", ""},  // 259 characters: the separator does not fit
        {room + "/", room + "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_OutputFolderText(c.typed), c.stored) << c.typed.size();
    }
}

// The ratio counts only in mode 1, where both sides are given. Mode 7 is unknown and enables
// nothing.
TEST(OptionsLists, EnabledStatesFollowTheSizeModes) {
    struct Case {
        uint32_t mode;
        bool width, height, ratio;
    } cases[] = {
        {0, false, false, false}, {1, true, true, true},    {2, true, false, false},
        {3, false, true, false},  {7, false, false, false},
    };
    for (const Case& c : cases) {
        XHSTRU_IMAGE_SIZE_STATES s = XH_ImageSizeStates(c.mode);
        EXPECT_EQ(s.bWidth, c.width) << c.mode;
        EXPECT_EQ(s.bHeight, c.height) << c.mode;
        EXPECT_EQ(s.bRatio, c.ratio) << c.mode;
    }
    // 4 is the one browser size tested here as editable; 5 is the automatic size at the head of
    // the list.
    EXPECT_TRUE(XH_IsBrowserSizeEditable(4));
    EXPECT_FALSE(XH_IsBrowserSizeEditable(5));
    // Rule 1 is the rule that names files by the counter, so Reset has something to do there.
    EXPECT_TRUE(XH_IsResetEnabled(1));
    EXPECT_FALSE(XH_IsResetEnabled(0));
}

// Text that is no number, or is too large for 32 bits, reads as 0, and 0 lies outside 1..10000, so
// the range check refuses it too. 99999999999999 shows that a large number is not just cut to its
// low 32 bits: it is odd, so the rest would not be 0.
TEST(OptionsLists, TypedNumbers) {
    struct Case {
        const char* text;
        uint32_t value;
        bool side;  // within 1..10000
    } cases[] = {
        {"", 0, false},
        {"0", 0, false},
        {"1", 1, true},
        {"10000", 10000, true},
        {"10001", 10001, false},
        {"007", 7, true},
        {"-5", 0, false},
        {"12a", 0, false},
        {"4294967295", 4294967295u, false},
        {"4294967296", 0, false},
        {"99999999999999", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XH_ReadNumber(c.text), c.value) << c.text;
        EXPECT_EQ(XH_IsNumberInRange(c.text, 1, XH_MAX_SIZE_SETTING), c.side) << c.text;
    }
}
