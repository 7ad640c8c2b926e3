#include "app/shell_paths.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(GetFileExtension, FollowsTheLastComponentRule) {
    struct Case {
        const char16_t* path;
        const char16_t* ext;  // nullptr: no extension
    } cases[] = {
        {u"C:\\a.b\\file", nullptr},  // the dot is in a folder name
        {u"/a.b/file", nullptr},      // the same with slashes
        {u"photo.jpeg", u".JPEG"},
        {u".profile", nullptr},  // the first character is never looked at
        {u"C:\\dir\\.profile", u".PROFILE"},
        {u"out.d\\page", nullptr},
        {u".png", nullptr},
        {u"/out/page.Tif", u".TIF"},
        {u"/out/archive.tar.gz", u".GZ"},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        char16_t buffer[260] = u"garbage";
        char16_t* got = XH_GetFileExtension(buffer, 260, c.path);
        if (c.ext) {
            ASSERT_EQ(got, buffer) << XH_U8(c.path);
            EXPECT_EQ(std::u16string(buffer), c.ext);
        } else {
            EXPECT_EQ(got, nullptr) << XH_U8(c.path);
            EXPECT_EQ(buffer[0], 0) << "the buffer is emptied";
        }
    }
}

TEST(GetFileExtension, CutsToTheBuffer) {
    char16_t buffer[4];
    ASSERT_NE(XH_GetFileExtension(buffer, 4, u"a.jpeg"), nullptr);
    EXPECT_EQ(std::u16string(buffer), u".JP");
}

TEST(IsHttpURL, AcceptsBothSchemesInAnyCase) {
    EXPECT_TRUE(XH_IsHttpURL(u"http://example.com"));
    EXPECT_TRUE(XH_IsHttpURL(u"HtTpS://example.com"));
    EXPECT_FALSE(XH_IsHttpURL(u"ftp://example.com"));
    EXPECT_FALSE(XH_IsHttpURL(u"http:/example.com"));
    EXPECT_FALSE(XH_IsHttpURL(u" http://example.com"));
    EXPECT_FALSE(XH_IsHttpURL(u"http"));
}

TEST(AppendBackslash, AddsOneSeparatorOnlyWhereMissing) {
    char16_t a[16] = u"/tmp/out";
    EXPECT_EQ(std::u16string(XH_AppendBackslash(a, 16)), u"/tmp/out/");
    char16_t b[16] = u"/tmp/out/";
    EXPECT_EQ(std::u16string(XH_AppendBackslash(b, 16)), u"/tmp/out/");
    char16_t c[16] = u"C:\\out\\";
    EXPECT_EQ(std::u16string(XH_AppendBackslash(c, 16)), u"C:\\out\\");
    char16_t empty[4] = u"";
    EXPECT_EQ(std::u16string(XH_AppendBackslash(empty, 4)), u"");
    char16_t full[4] = u"abc";  // no room for the separator and terminator
    EXPECT_EQ(std::u16string(XH_AppendBackslash(full, 4)), u"abc");
}

TEST(GetFileSize, ReportsLowBitsAndZeroForMissing) {
    TempDir dir;
    dir.write("five", "12345");
    EXPECT_EQ(XH_GetFileSize(dir.u16("five").c_str()), 5u);
    EXPECT_EQ(XH_GetFileSize(dir.u16("missing").c_str()), 0u);
    EXPECT_EQ(XH_GetFileSize(nullptr), 0u);
}
