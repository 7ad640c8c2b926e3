#include "app/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

TEST(WriteFileAtomically, ReplacesTheFileAndKeepsItsPermissions) {
    TempDir dir;
    dir.write("f", "old");
    std::filesystem::permissions(dir.file("f"), std::filesystem::perms(0600));
    ASSERT_TRUE(XH_WriteFileAtomically(dir.file("f"), "new"));
    EXPECT_EQ(dir.read("f"), "new");
    EXPECT_EQ(std::filesystem::status(dir.file("f")).permissions(), std::filesystem::perms(0600));
    EXPECT_FALSE(XH_WriteFileAtomically(dir.file("missing-folder/f"), "x"));
}

TEST(ReadFile, ReadsEveryByteOrFails) {
    TempDir dir;
    const std::string bytes = std::string("\0\xFF", 2) + std::string(200000, 'x');
    dir.write("f", bytes);
    std::string read;
    ASSERT_TRUE(XH_ReadFile(dir.file("f"), read));
    EXPECT_EQ(read, bytes);
    EXPECT_FALSE(XH_ReadFile(dir.file("missing"), read));
    EXPECT_TRUE(read.empty());
}
