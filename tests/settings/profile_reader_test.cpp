#include "settings/profile_reader.h"

#include <gtest/gtest.h>

#include "app/trace.h"
#include "support/temp_dir.h"

namespace {

struct Lookup {
    size_t length;
    std::u16string value;
};

Lookup Get(const TempDir& dir, const std::string& file, const char16_t* section,
           const char16_t* key, size_t size = 64) {
    std::u16string buffer(size, u'?');
    size_t n = XH_GetPrivateProfileString(section, key, u"DEF", buffer.data(), size,
                                          dir.u16(file).c_str());
    return {n, std::u16string(buffer.c_str())};
}

const char kLanguage[] =
    "[info]\r\nLangName=English\r\nLangID=0409\r\nEmpty=\r\n"
    "[setup]\r\nVersion=306\r\nAppID=Rastermill-App\r\n";

}  // namespace

TEST(ProfileReader, Utf16AndUtf8FilesGiveTheSameValues) {
    TempDir dir;
    dir.write("narrow.scl", kLanguage);
    dir.write("wide.scl", Utf16LeFile(XH_Utf8ToUtf16(kLanguage)));
    for (const char* file : {"narrow.scl", "wide.scl"}) {
        EXPECT_EQ(Get(dir, file, u"info", u"LangName").value, u"English") << file;
        EXPECT_EQ(Get(dir, file, u"info", u"LangName").length, 7u) << file;
        EXPECT_EQ(Get(dir, file, u"setup", u"Version").value, u"306") << file;
        EXPECT_EQ(XH_GetPrivateProfileInt(u"setup", u"Version", 0, dir.u16(file).c_str()), 306);
    }
}

TEST(ProfileReader, NonAsciiValuesSurviveBothEncodings) {
    TempDir dir;
    std::u16string text = u"[Language]\r\nOptions=Einstellungen \u00fc\u4e2d\r\n";
    dir.write("w.scl", Utf16LeFile(text));
    dir.write("n.scl", XH_Utf16ToUtf8(text));
    EXPECT_EQ(Get(dir, "w.scl", u"Language", u"Options").value, u"Einstellungen \u00fc\u4e2d");
    EXPECT_EQ(Get(dir, "n.scl", u"Language", u"Options").value, u"Einstellungen \u00fc\u4e2d");
}

TEST(ProfileReader, LastLineWithoutLineEndIsRepaired) {
    TempDir dir;
    dir.write("w.scl", Utf16LeFile(u"[info]\r\nLangName=English"));
    dir.write("n.scl", "[info]\r\nLangName=English");
    dir.write("cr.scl", "[info]\r\nLangName=English\r");
    for (const char* file : {"w.scl", "n.scl", "cr.scl"}) {
        EXPECT_EQ(Get(dir, file, u"info", u"LangName").value, u"English") << file;
    }
}

TEST(ProfileReader, LookupRules) {
    TempDir dir;
    dir.write("l.scl", kLanguage);
    dir.write("lf.scl", "[info]\nLangName=English\n");
    dir.write("case.scl", "[INFO]\r\nlangname=English\r\n");
    struct Case {
        const char* file;
        const char16_t* section;
        const char16_t* key;
        size_t length;
        const char16_t* value;
    } cases[] = {
        {"lf.scl", u"info", u"LangName", 0, u"DEF"},  // header must end in CR LF
        {"case.scl", u"info", u"LangName", 7, u"English"},
        {"l.scl", u"info", u"Empty", 0, u"DEF"},              // empty value: the default
        {"l.scl", u"info", u"AppID", 14, u"Rastermill-App"},  // runs on into [setup]
        {"l.scl", u"setup", u"LangName", 0, u"DEF"},          // never searches backwards
        {"l.scl", u"nosuch", u"LangName", 0, u"DEF"},
        {"l.scl", u"info", u"Lang", 0, u"DEF"},  // key must be followed by "="
        {"missing.scl", u"info", u"LangName", 0, u"DEF"},
    };
    for (const Case& c : cases) {
        Lookup got = Get(dir, c.file, c.section, c.key);
        EXPECT_EQ(got.length, c.length) << c.file << " " << XH_U8(c.key);
        EXPECT_EQ(got.value, c.value) << c.file << " " << XH_U8(c.key);
    }
}

TEST(ProfileReader, LongValueIsCutButItsLengthReturned) {
    TempDir dir;
    std::string value(40, 'v');
    dir.write("l.scl", "[S]\r\nK=" + value + "\r\n");
    Lookup got = Get(dir, "l.scl", u"S", u"K", 32);
    EXPECT_EQ(got.length, 40u);
    EXPECT_EQ(got.value, std::u16string(31, u'v'));
}

TEST(ProfileReader, TinyAndEmptyFilesGiveTheDefault) {
    TempDir dir;
    dir.write("empty.scl", "");
    dir.write("one.scl", "[");
    dir.write("bom.scl", "\xFF\xFE");
    for (const char* file : {"empty.scl", "one.scl", "bom.scl"}) {
        EXPECT_EQ(Get(dir, file, u"S", u"K").value, u"DEF") << file;
    }
}

TEST(ProfileReader, IntegerReader) {
    TempDir dir;
    dir.write("i.scl", "[S]\r\nneg=-12\r\nword=abc\r\nlead=7x\r\n");
    const std::u16string path = dir.u16("i.scl");
    EXPECT_EQ(XH_GetPrivateProfileInt(u"S", u"neg", 5, path.c_str()), -12);
    EXPECT_EQ(XH_GetPrivateProfileInt(u"S", u"word", 5, path.c_str()), 5);
    EXPECT_EQ(XH_GetPrivateProfileInt(u"S", u"lead", 5, path.c_str()), 7);
    EXPECT_EQ(XH_GetPrivateProfileInt(u"S", u"none", 5, path.c_str()), 5);
}

TEST(ProfileReader, TracesWhatItDoes) {
    TempDir dir;
    dir.write("t.scl", "[S]\r\nK=ab\r\n");
    std::string trace;
    XH_SetTraceCapture(&trace);
    Get(dir, "t.scl", u"S", u"K");
    Get(dir, "nothing.scl", u"S", u"K");
    XH_SetTraceCapture(nullptr);
    EXPECT_NE(trace.find("XH_GetPrivateProfileString from " + dir.file("t.scl") + "\r\n"),
              std::string::npos);
    EXPECT_NE(trace.find("\t- it's an non-unicode file\r\n\t- file content size: 11\r\n"),
              std::string::npos);
    EXPECT_NE(trace.find("ret = ab [0]=0x61, [1]=0x62\r\n"), std::string::npos);
    EXPECT_NE(trace.find("[err] XH_GetPrivateProfileString() Open file failed. errcode: 0x2\r\n"),
              std::string::npos);
}
