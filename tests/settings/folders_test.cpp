/*
 * Tests the folder functions on plain strings, in a temporary folder and on the running program's
 * own location. Environment variables point home and configuration into the temporary folder, so
 * the documents lookup sees only what the test puts there.
 */
#include "settings/folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

TEST(Folders, StripFileNameKeepsTheFolderWithItsSeparator) {
    char16_t a[32] = u"C:\\dir\\prog.exe";
    EXPECT_EQ(std::u16string(XH_StripFileName(a)), u"C:\\dir\\");
    char16_t b[32] = u"/usr/bin/pageloom";
    EXPECT_EQ(std::u16string(XH_StripFileName(b)), u"/usr/bin/");
    // Without a separator the text comes back whole, not empty.
    char16_t c[32] = u"prog";
    EXPECT_EQ(std::u16string(XH_StripFileName(c)), u"prog");
    char16_t d[32] = u"/prog";  // the only separator is the first character
    EXPECT_EQ(std::u16string(XH_StripFileName(d)), u"/prog");
}

TEST(Folders, CreateFolderTreeMakesEveryMissingParent) {
    TempDir dir;
    EXPECT_TRUE(XH_CreateFolderTree(dir.u16("x/y/z/").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("x/y/z")));
    EXPECT_TRUE(XH_CreateFolderTree(dir.u16("x/y").c_str())) << "existing folders succeed";
    EXPECT_FALSE(XH_CreateFolderTree(u""));
    // A plain file in the way makes the call fail, both as the last part of the path and as a
    // parent.
    dir.write("file", "x");
    EXPECT_FALSE(XH_CreateFolderTree(dir.u16("file").c_str()));
    EXPECT_FALSE(XH_CreateFolderTree(dir.u16("file/sub").c_str()));
}

TEST(Folders, DocumentsFolderFollowsUserDirs) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path());
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("cfg"));
    char16_t buffer[260];
    ASSERT_NE(XH_GetShellFolderPath(buffer, XH_FOLDER_DOCUMENTS), nullptr);
    // No user-dirs.dirs exists yet, so the result is Documents under HOME.
    EXPECT_EQ(XH_U8(buffer), dir.path() + "/Documents/");

    std::filesystem::create_directories(dir.file("cfg"));
    dir.write("cfg/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    ASSERT_NE(XH_GetShellFolderPath(buffer, 9), nullptr) << "kinds above 5 mean documents";
    EXPECT_EQ(XH_U8(buffer), dir.path() + "/Dokumente/");
    // The test never makes this folder itself, so the lookup must have created it.
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("Dokumente")));

    ASSERT_NE(XH_GetShellFolderPath(buffer, XH_FOLDER_APPDATA), nullptr);
    EXPECT_EQ(XH_U8(buffer), dir.file("cfg") + "/");
}

TEST(Folders, ModuleFolderIsTheTestProgramsFolder) {
    char16_t buffer[260];
    ASSERT_NE(XH_GetModuleFolder(260, buffer), nullptr);
    std::string folder = XH_U8(buffer);
    EXPECT_EQ(folder.back(), '/');
    // Tied to the name of the test executable: renaming that program means changing this line.
    EXPECT_TRUE(std::filesystem::exists(folder + "test_settings"));
}
