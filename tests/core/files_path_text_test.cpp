/*
 * Runs tables of paths through the two text helpers to fix where each one cuts its string.
 */
#include "core/path_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PathText, ExtractFilePath)
{
    struct Case {
        const char* path;
        const char* without;
        const char* with;
    };
    // Either slash counts, and the last one in the text decides. For "/file.txt" it is at index 0,
    // giving "" without it and "/" with it.
    const Case cases[] = {
        {"C:\\dir\\file.txt", "C:\\dir", "C:\\dir\\"},
        {"/home/a/b.txt", "/home/a", "/home/a/"},
        {"mixed\\dir/file", "mixed\\dir", "mixed\\dir/"},
        {"file.txt", "", ""},
        {"/file.txt", "", "/"},
        {"", "", ""},
        {"d\xC3\xA9j\xC3\xA0/\xE2\x82\xAC.txt", "d\xC3\xA9j\xC3\xA0", "d\xC3\xA9j\xC3\xA0/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.path, false), c.without) << c.path;
        EXPECT_EQ(ExtractFilePath(c.path, true), c.with) << c.path;
    }
}

TEST(PathText, ExtractFileExt)
{
    EXPECT_EQ(ExtractFileExt("archive.tar.gz"), ".gz");
    EXPECT_EQ(ExtractFileExt("noext"), "");
    // The last dot counts even when it belongs to a folder name.
    EXPECT_EQ(ExtractFileExt("dir.d/noext"), ".d/noext");
    EXPECT_EQ(ExtractFileExt("trailing."), ".");
    EXPECT_EQ(ExtractFileExt(""), "");
}

} // namespace
