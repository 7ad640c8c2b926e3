#include "app/text.h"

#include <gtest/gtest.h>

TEST(Text, Utf8RoundTripKeepsEveryPlane) {
    std::u16string text = u"a\u00e9\u4e2d\U0001F600z";
    EXPECT_EQ(XH_Utf8ToUtf16(XH_Utf16ToUtf8(text)), text);
    EXPECT_EQ(XH_Utf16ToUtf8(text), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
}

TEST(Text, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(XH_Utf8ToUtf16("a\xFF"
                             "b"),
              u"a\uFFFDb");
    EXPECT_EQ(XH_Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong "/"
    EXPECT_EQ(XH_Utf8ToUtf16("\xE4\xB8"), u"\uFFFD\uFFFD");  // cut short
    EXPECT_EQ(XH_Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, CaseInsensitiveSearchCoversNonAscii) {
    EXPECT_EQ(XH_FindNoCase(u"xx[INFO]\r\n", u"[info]\r\n"), 2u);
    EXPECT_EQ(XH_FindNoCase(u"abc", u"d"), std::u16string::npos);
    EXPECT_EQ(XH_FindNoCase(u"abcabc", u"ABC", 1), 3u);
    EXPECT_TRUE(XH_EqualNoCase(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
    EXPECT_FALSE(XH_EqualNoCase(u"ab", u"abc"));
}

TEST(Text, StrCopyCutsAndTerminates) {
    char16_t buffer[4];
    EXPECT_EQ(XH_StrCopy(buffer, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(XH_StrCopy(buffer, 0, u"x"), 0u);
}

TEST(Text, Utf16LeFilesHaveTheMarkAndTwoBytesPerUnit) {
    const std::string bytes("\xFF\xFE\x61\0\xE9\0\x2D\x4E\x3D\xD8\x00\xDE", 12);
    const std::u16string text = u"a\u00e9\u4e2d\U0001F600";
    EXPECT_EQ(XH_Utf16ToUtf16LeFile(text), bytes);
    EXPECT_TRUE(XH_HasUtf16LeBom(bytes));
    EXPECT_FALSE(XH_HasUtf16LeBom("\xFF"));
    EXPECT_FALSE(XH_HasUtf16LeBom("\xFE\xFF"));
    EXPECT_EQ(XH_Utf16LeToUtf16(std::string_view(bytes).substr(2)), text);
    EXPECT_EQ(XH_Utf16LeToUtf16(std::string("a\0b", 3)), u"a") << "an odd last byte is dropped";
}

TEST(Text, ParseDecimalTakesWholeNumbersUpToTheLimit) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"007", true, 7},
        {"500", true, 500},
        {"501", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1e2", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 12345;
        EXPECT_EQ(XH_ParseDecimal(c.text, 500, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 12345u);
    }
    uint32_t value = 0;
    EXPECT_TRUE(XH_ParseDecimal("4294967295", UINT32_MAX, &value));
    EXPECT_EQ(value, UINT32_MAX);
    EXPECT_FALSE(XH_ParseDecimal("4294967296", UINT32_MAX, &value));
}
