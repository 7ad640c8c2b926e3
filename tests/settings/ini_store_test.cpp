#include "settings/ini_store.h"

#include <gtest/gtest.h>

#include "settings/ini_file.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

TEST(IniDocument, EditsInPlaceAndAppendsWhereTheFormatSays) {
    CXH_IniDocument doc;
    doc.Parse("; comment\r\n[One]\r\na=1\r\nb=2\r\n\r\n[Two]\r\nc=3\r\n");
    doc.Set(u"one", u"A", u"10");   // existing key, other case: replaced in place
    doc.Set(u"ONE", u"new", u"x");  // new key: after the last line of its section
    doc.Set(u"Three", u"d", u"4");  // new section: at the end
    EXPECT_EQ(
        doc.Serialize(),
        "; comment\r\n[One]\r\nA=10\r\nb=2\r\nnew=x\r\n\r\n[Two]\r\nc=3\r\n[Three]\r\nd=4\r\n");
    EXPECT_EQ(doc.Get(u"two", u"C"), u"3");
    EXPECT_EQ(doc.Get(u"Two", u"a"), std::nullopt);
    EXPECT_EQ(doc.Get(u"Four", u"a"), std::nullopt);
}

// A section replaced whole: its old keys are gone, the new ones are found
// (in any case, the first of a name), and the sections around it stay.
TEST(IniDocument, ReplacedSectionHasOnlyItsNewKeys) {
    CXH_IniDocument doc;
    doc.Parse("[One]\r\na=1\r\n[Two]\r\nold=1\r\nb=2\r\n[Three]\r\nc=3\r\n");
    doc.ReplaceSection(u"two", {u"b=20", u"New=5", u"new=6"});
    doc.ReplaceSection(u"Four", {u"d=4"});
    EXPECT_FALSE(doc.Get(u"Two", u"old"));
    EXPECT_EQ(doc.Get(u"TWO", u"B"), u"20");
    EXPECT_EQ(doc.Get(u"Two", u"new"), u"5");
    doc.Set(u"Two", u"b", u"21");
    EXPECT_EQ(doc.Serialize(),
              "[One]\r\na=1\r\n[Two]\r\nb=21\r\nNew=5\r\nnew=6\r\n[Three]\r\nc=3\r\n"
              "[Four]\r\nd=4\r\n");
}

TEST(IniDocument, ReadsValuesAsTheProfileFunctionsDo) {
    CXH_IniDocument doc;
    doc.Parse("[S]\nkey = spaced value \t\nempty=\n;x=comment\n  [ T ]  \nk=v=w\n");
    EXPECT_EQ(doc.Get(u"S", u"key"), u"spaced value");
    EXPECT_EQ(doc.Get(u"S", u"empty"), u"") << "present and empty is not missing";
    EXPECT_EQ(doc.Get(u"S", u";x"), std::nullopt);
    EXPECT_EQ(doc.Get(u"t", u"k"), u"v=w");
}

TEST(IniDocument, KeepsUtf16AndUtf8Files) {
    CXH_IniDocument wide;
    wide.Parse(Utf16LeFile(u"[S]\r\nname=\u00e9l\u00e8ve\r\n"));
    EXPECT_EQ(wide.GetEncoding(), CXH_IniDocument::Encoding::Utf16Le);
    EXPECT_EQ(wide.Get(u"s", u"NAME"), u"\u00e9l\u00e8ve");
    wide.Set(u"S", u"more", u"\u4e2d");
    EXPECT_EQ(wide.Serialize(), Utf16LeFile(u"[S]\r\nname=\u00e9l\u00e8ve\r\nmore=\u4e2d\r\n"));

    CXH_IniDocument narrow;
    narrow.Parse("\xEF\xBB\xBF[S]\r\nname=\xC3\xA9\r\n");
    EXPECT_EQ(narrow.Get(u"S", u"name"), u"\u00e9");
    EXPECT_EQ(narrow.Serialize(), "\xEF\xBB\xBF[S]\r\nname=\xC3\xA9\r\n");
}

TEST(IniFile, MissingFileIsCreatedAndDefaultsApply) {
    TempDir dir;
    CXH_IniFile ini;
    ini.SetFile(dir.u16("config.ini").c_str());
    char16_t buffer[8];
    EXPECT_EQ(ini.ReadString(u"S", u"k", u"default", buffer, 8), 7u);
    EXPECT_EQ(std::u16string(buffer), u"default");
    EXPECT_EQ(ini.ReadInt(u"S", u"n", 42), 42);
    ASSERT_TRUE(ini.WriteInt(u"S", u"n", -7));
    ASSERT_TRUE(ini.WriteString(u"S", u"k", u""));
    EXPECT_EQ(ini.ReadInt(u"S", u"n", 42), -7);
    EXPECT_EQ(ini.ReadString(u"S", u"k", u"default", buffer, 8), 0u);
    EXPECT_EQ(std::u16string(buffer), u"") << "an empty value is not the default";
    EXPECT_EQ(dir.read("config.ini"), "[S]\r\nn=-7\r\nk=\r\n");
}

// A value that is present but empty or no number gives the default, as the
// profile reader's integers do; a number followed by text is the number.
TEST(IniFile, ReadIntWrapsAndGivesTheDefaultForNoNumber) {
    TempDir dir;
    dir.write("c.ini",
              "[S]\r\nbig=4294967295\r\nword=abc\r\nlead=12px\r\nempty=\r\nblank=  \r\n"
              "sign=-\r\nneg= -3\r\n");
    CXH_IniFile ini;
    ini.SetFile(dir.u16("c.ini").c_str());
    EXPECT_EQ(static_cast<uint32_t>(ini.ReadInt(u"S", u"big", 0)), 0xFFFFFFFFu);
    EXPECT_EQ(ini.ReadInt(u"S", u"word", 5), 5);
    EXPECT_EQ(ini.ReadInt(u"S", u"lead", 5), 12);
    EXPECT_EQ(ini.ReadInt(u"S", u"empty", 5), 5);
    EXPECT_EQ(ini.ReadInt(u"S", u"blank", 5), 5);
    EXPECT_EQ(ini.ReadInt(u"S", u"sign", 5), 5);
    EXPECT_EQ(ini.ReadInt(u"S", u"neg", 5), -3);
}

// A file written in an 8-bit code page (here Latin-1 and a KOI8-R comment):
// a written key changes its own line, and every other line keeps its bytes.
TEST(IniFile, EightBitFileKeepsTheBytesOfUnchangedLines) {
    TempDir dir;
    const std::string before =
        "; r\xe9glages de J\xfcrgen\r\n[zOutput]\r\ntcaFolder=/home/j\xfcrgen/Bilder/\r\n"
        "; \xf0\xd2\xc9\xd7\xc5\xd4\r\n[zConvert]\r\nuiMaxThreads=3\r\n";
    dir.write("c.ini", before);
    CXH_IniFile ini;
    ini.SetFile(dir.u16("c.ini").c_str());
    EXPECT_TRUE(ini.WriteInt(u"zConvert", u"uiMaxThreads", 4));
    std::string expected = before;
    expected.replace(expected.find("uiMaxThreads=3"), 14, "uiMaxThreads=4");
    EXPECT_EQ(dir.read("c.ini"), expected);

    // Reading the folder and writing it back unchanged keeps its bytes too.
    char16_t folder[260];
    ini.ReadString(u"zOutput", u"tcaFolder", u"", folder, 260);
    EXPECT_TRUE(ini.WriteString(u"zOutput", u"tcaFolder", folder));
    EXPECT_TRUE(ini.WriteString(u"zOutput", u"uiNew", u"caf\u00e9"));
    expected.insert(expected.find("[zConvert]"), "uiNew=caf\xc3\xa9\r\n");
    EXPECT_EQ(dir.read("c.ini"), expected);
}

TEST(IniFile, BatchWritesTheFileOnce) {
    TempDir dir;
    dir.write("c.ini", "[Keep]\r\nx=1\r\n");
    CXH_IniFile ini;
    ini.SetFile(dir.u16("c.ini").c_str());
    ini.BeginBatch();
    for (int i = 0; i < 2000; ++i) {
        std::u16string key = u"k" + XH_Utf8ToUtf16(std::to_string(i));
        ini.WriteInt(u"Many", key.c_str(), i);
    }
    // Nothing reaches the disk before the batch ends.
    EXPECT_EQ(dir.read("c.ini"), "[Keep]\r\nx=1\r\n");
    EXPECT_EQ(ini.ReadInt(u"Many", u"k1999", -1), 1999);
    ASSERT_TRUE(ini.EndBatch());
    std::string text = dir.read("c.ini");
    EXPECT_EQ(text.rfind("[Keep]\r\nx=1\r\n[Many]\r\nk0=0\r\n", 0), 0u);
    EXPECT_NE(text.find("k1999=1999\r\n"), std::string::npos);
}

// A write that fails half-way (the file size limit stands in for a full
// disk) leaves the previous file as it was and no temporary file behind.
TEST(IniFile, FailedSaveLeavesTheOldFileIntact) {
    TempDir dir;
    const std::string old = "[S]\r\nkeep=me\r\n";
    dir.write("c.ini", old);
    CXH_IniFile ini;
    ini.SetFile(dir.u16("c.ini").c_str());
    ini.BeginBatch();
    std::u16string big(100000, u'x');
    ini.WriteString(u"S", u"big", big.c_str());

    bool ok = true;
    {
        ScopedFileSizeLimit limit(4096);
        ok = ini.EndBatch();
    }

    EXPECT_FALSE(ok);
    EXPECT_EQ(dir.read("c.ini"), old);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}
