// Whole files, directories, attributes, the directory search, file names and
// environment variables through the built-ins, with the save sandbox keeping
// every change inside the save area.
#include "file_test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using FileSystemTest = FileBuiltinsTest;
namespace fs = std::filesystem;

// Both read the number field of the result without looking at its kind, so they suit only
// built-ins that answer with a number.
double Num1(TRoutine f, const char* a) { return Call(f, {Str(a)}).Real(); }
double Num2(TRoutine f, const char* a, const char* b) { return Call(f, {Str(a), Str(b)}).Real(); }

TEST_F(FileSystemTest, ExistsDeleteRenameAndCopyChangeOnlyTheSaveArea)
{
    // One file lies in each area and the names differ, so each answer below shows which area a
    // built-in reached.
    WriteText(game + "shipped.txt", "shipped");
    WriteText(save + "saved.txt", "saved");

    EXPECT_EQ(Num1(F_file_exists, "shipped.txt"), 1);
    EXPECT_EQ(Num1(F_file_exists, "saved.txt"), 1);
    EXPECT_EQ(Num1(F_file_exists, "none.txt"), 0);
    EXPECT_EQ(Num1(F_file_exists, ""), 0);

    // Delete and rename act on the save area only. The file is visible to file_exists, yet both
    // answer 0 and the shipped copy stays.
    EXPECT_EQ(Num1(F_file_delete, "shipped.txt"), 0);
    EXPECT_TRUE(fs::exists(game + "shipped.txt"));
    EXPECT_EQ(Num2(F_file_rename, "shipped.txt", "moved.txt"), 0);

    // Copy answers 0 for success and -1 for failure, while delete and rename answer 1 and 0. The
    // source may come from the game folder; the target goes to the save area, where the missing
    // folder "copies" is made on the way.
    EXPECT_EQ(Num2(F_file_copy, "shipped.txt", "copies/shipped.txt"), 0);
    EXPECT_EQ(ReadText(save + "copies/shipped.txt"), "shipped");
    EXPECT_EQ(Num2(F_file_copy, "saved.txt", "saved.txt"), 0) << "a copy onto itself keeps the file";
    EXPECT_EQ(ReadText(save + "saved.txt"), "saved");
    EXPECT_EQ(Num2(F_file_copy, "none.txt", "x.txt"), -1);
    // Reading the console also empties it, so this exact match holds only while the calls before
    // it write no line. The refused target below is searched for with find, which allows further
    // lines around it.
    EXPECT_EQ(Console(), "Unable to open source file none.txt\n");
    EXPECT_EQ(Num2(F_file_copy, "saved.txt", "/etc/zk_copy.txt"), -1);
    EXPECT_NE(Console().find("Unable to open destination file /etc/zk_copy.txt\n"), std::string::npos);

    WriteText(save + "taken.txt", "taken");
    EXPECT_EQ(Num2(F_file_rename, "saved.txt", "taken.txt"), 0) << "an existing target is never replaced";
    EXPECT_EQ(ReadText(save + "taken.txt"), "taken");
    // Both refused renames must leave saved.txt in place, because the next rename needs it as its
    // source.
    EXPECT_EQ(Num2(F_file_rename, "saved.txt", "../escaped.txt"), 0);
    EXPECT_EQ(Num2(F_file_rename, "saved.txt", "renamed.txt"), 1);
    EXPECT_EQ(ReadText(save + "renamed.txt"), "saved");

    EXPECT_EQ(Num1(F_file_delete, "renamed.txt"), 1);
    EXPECT_FALSE(fs::exists(save + "renamed.txt"));
    EXPECT_EQ(Num1(F_file_delete, "renamed.txt"), 0);
    // This is where the refused "../escaped.txt" target would have landed outside the save area.
    EXPECT_FALSE(fs::exists(root + "/escaped.txt"));
}

TEST_F(FileSystemTest, DirectoriesAreCreatedTestedAndDestroyedInTheSaveArea)
{
    // One call makes all three levels. The answer 1 means that the directory is there afterwards,
    // so a second call on an existing one also gives 1.
    EXPECT_EQ(Num1(F_directory_create, "a/b/c"), 1);
    EXPECT_TRUE(fs::is_directory(save + "a/b/c"));
    EXPECT_EQ(Num1(F_directory_create, "a/b"), 1) << "an existing directory";
    EXPECT_EQ(Num1(F_directory_exists, "a/b/c"), 1);
    fs::create_directories(game + "shippeddir");
    EXPECT_EQ(Num1(F_directory_exists, "shippeddir"), 1);
    EXPECT_EQ(Num1(F_directory_exists, "nothere"), 0);
    EXPECT_EQ(Num1(F_directory_create, "/etc/zk_refused"), 0);
    EXPECT_EQ(Num1(F_directory_create, ""), 0);

    // The tree is given a file at its deepest level, so destroying "a" must work recursively and
    // not just on empty folders. The call's result is not used; the disk is checked instead.
    WriteText(save + "a/b/c/file.txt", "x");
    Call(F_directory_destroy, {Str("a")});
    EXPECT_FALSE(fs::exists(save + "a"));
    Call(F_directory_destroy, {Str("shippeddir")});
    EXPECT_TRUE(fs::is_directory(game + "shippeddir")) << "the game's folder is never changed";
    // The folder is made beside the save area so that a destroy which followed ".." would be seen
    // as a missing folder.
    fs::create_directories(root + "/keep");
    Call(F_directory_destroy, {Str("../keep")});
    EXPECT_TRUE(fs::is_directory(root + "/keep"));
}

TEST_F(FileSystemTest, AttributesAreMaskedByTheRequestAndBy0x37)
{
    // Each entry has one distinguishing trait: ordinary, leading dot, write-protected, or
    // directory. None needs a platform attribute beyond the file mode.
    WriteText(save + "plain.txt", "x");
    WriteText(save + ".hidden", "x");
    WriteText(game + "locked.txt", "x");
    // Without any write permission the file gains the bit 0x01, which turns the plain 0x20 into
    // 0x21.
    chmod((game + "locked.txt").c_str(), 0444);
    fs::create_directories(save + "dir");
    struct Case {
        const char* name;
        int32_t request;
        double expected;
    };
    // The expected value is the entry's bits AND the request AND 0x37. For ".hidden" that is 0x22
    // & 0x02 = 0x02, while 0x80 lies outside the mask and gives 0. A directory carries 0x10
    // without 0x20, so asking for 0x20 gives 0, the same answer as for a missing name.
    const Case cases[] = {
        {"plain.txt", 0xFF, 0x20}, {"plain.txt", 0, 0},        {".hidden", 0xFF, 0x22},
        {".hidden", 0x02, 0x02},   {"locked.txt", 0xFF, 0x21}, {"dir", 0xFF, 0x10},
        {"dir", 0x20, 0},          {"none", 0xFF, 0},          {"plain.txt", 0x80, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(F_file_attributes, {Str(c.name), Num(c.request)}).Real(), c.expected)
            << c.name << " " << c.request;
}

// Runs one search to its end and returns the names in the order delivered; an empty text marks the
// end. The next and close built-ins take no handle, so there is one current search and two cannot
// be interleaved. Closing it leaves nothing open for the following call.
std::vector<std::string> FindAll(const char* mask, double attributes)
{
    std::vector<std::string> names;
    for (std::string n = Call(F_file_find_first, {Str(mask), Num(attributes)}).Text(); !n.empty();
         n = Call(F_file_find_next, {}).Text())
        names.push_back(n);
    Call(F_file_find_close, {});
    return names;
}

TEST_F(FileSystemTest, FindListsBothAreasOnceWithTheAttributeFilter)
{
    // The name b.txt exists in both areas and must be listed once, and the upper-case name shows
    // that masks ignore case.
    WriteText(save + "b.txt", "");
    WriteText(save + "A.TXT", "");
    WriteText(save + ".h.txt", "");
    WriteText(game + "b.txt", "");
    WriteText(game + "c.txt", "");
    WriteText(game + "readme.md", "");
    WriteText(game + "ro.txt", "");
    chmod((game + "ro.txt").c_str(), 0444);
    fs::create_directories(save + "sub.txt");

    using Names = std::vector<std::string>;
    // The save area's names come first, then those found only in the game folder, each group in
    // byte order. The directory sub.txt is left out because the filter 0 does not ask for
    // directories.
    EXPECT_EQ(FindAll("*.txt", 0), (Names{".h.txt", "A.TXT", "b.txt", "c.txt", "ro.txt"}));
    // The bit 0x10 adds directories to the files, whereas 0x02 and 0x01 below narrow the list to
    // entries that have that bit.
    EXPECT_EQ(FindAll("*.txt", 0x10), (Names{".h.txt", "A.TXT", "b.txt", "sub.txt", "c.txt", "ro.txt"}));
    EXPECT_EQ(FindAll("*.txt", 0x02), (Names{".h.txt"}));
    EXPECT_EQ(FindAll("*.txt", 0x01), (Names{"ro.txt"}));
    EXPECT_EQ(FindAll("?.txt", 0), (Names{"A.TXT", "b.txt", "c.txt"}));
    EXPECT_EQ(FindAll("a.txt", 0), (Names{"A.TXT"}));
    // Six are the five .txt files plus readme.md; asking for directories as well adds sub.txt and
    // makes seven.
    EXPECT_EQ(FindAll("*.*", 0).size(), 6u);
    EXPECT_EQ(FindAll("*", 0x10).size(), 7u) << "never . or ..";
    EXPECT_EQ(FindAll("nothing*", 0), Names{});
    EXPECT_EQ(FindAll("/etc/*", 0), Names{}) << "refused masks list nothing";

    EXPECT_EQ(Call(F_file_find_first, {Str("c.txt"), Num(0)}).Text(), "c.txt");
    EXPECT_EQ(Call(F_file_find_next, {}).Text(), "");
    EXPECT_EQ(Call(F_file_find_next, {}).Text(), "") << "an exhausted search stays exhausted";
    Call(F_file_find_close, {});
    EXPECT_EQ(Call(F_file_find_next, {}).Text(), "");
}

TEST(FileFindMask, WildcardsMatchCharactersWithoutCase)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // A pattern must cover the whole name, so "?b" does not match "abc", but "*.*" accepts a name
    // without a dot. The two bytes \xC3\xA9 are one UTF-8 character and one "?" takes both.
    const Case cases[] = {
        {"abc", "*", true},       {"abc", "a*c", true},   {"abc", "A?C", true},   {"abc", "?b", false},
        {"abc", "*.*", true},     {"a.b.c", "*.c", true}, {"abc", "abcd", false}, {"\xC3\xA9t\xC3\xA9", "?t?", true},
        {"aXbXc", "a*b*c", true}, {"ab", "a**b", true},   {"abc", "*x*", false},  {"", "*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileFind_MatchesMask(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

TEST_F(FileSystemTest, FileNameTexts)
{
    WriteText(save + "found.txt", "");
    WriteText(game + "shipped.txt", "");
    struct Case {
        TRoutine f;
        const char* path;
        std::string expected;
    };
    // Both area paths end in a separator. It is cut off because filename_dir answers without one
    // and filename_path adds a backslash of its own.
    const std::string saveDir = save.substr(0, save.size() - 1);
    const std::string gameDir = game.substr(0, game.size() - 1);
    // A path with a folder part is cut as text and need not exist. A bare name is looked up
    // instead: found.txt gives the save folder, shipped.txt the game folder and missing.txt an
    // empty text. The extension starts at the last dot even when that dot is in a folder name,
    // hence ".v2/file".
    const Case cases[] = {
        {F_filename_name, "c:\\a\\b.txt", "b.txt"},
        {F_filename_name, "dir/sub/", ""},
        {F_filename_name, "plain", "plain"},
        {F_filename_path, "c:\\a\\b.txt", "c:\\a\\"},
        {F_filename_path, "a/b.txt", "a/"},
        {F_filename_path, "", ""},
        {F_filename_path, "found.txt", saveDir + "\\"},
        {F_filename_path, "shipped.txt", gameDir + "\\"},
        {F_filename_path, "missing.txt", ""},
        {F_filename_dir, "c:\\a\\b.txt", "c:\\a"},
        {F_filename_dir, "found.txt", saveDir},
        {F_filename_dir, "missing.txt", ""},
        {F_filename_drive, "c:\\a\\b.txt", "c:"},
        {F_filename_drive, "/a/b", ""},
        {F_filename_ext, "dir.v2/file", ".v2/file"},
        {F_filename_ext, "a.tar.gz", ".gz"},
        {F_filename_ext, "none", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.f, {Str(c.path)}).Text(), c.expected) << c.path;

    struct Ext {
        const char* path;
        const char* ext;
        const char* expected;
    };
    // Everything from the last dot on is replaced by the new extension exactly as given, so
    // "a.txt" with "dat" becomes "adat". A dot is supplied only when the name had none: "a" with
    // "dat" gives "a.dat".
    const Ext exts[] = {{"a.txt", ".dat", "a.dat"}, {"a.txt", "dat", "adat"}, {"a", "dat", "a.dat"},
                        {"a", ".dat", "a.dat"},     {"a", "", "a"},           {"x.y/z", ".w", "x.w"}};
    for (const Ext& e : exts)
        EXPECT_EQ(Call(F_filename_change_ext, {Str(e.path), Str(e.ext)}).Text(), e.expected) << e.path;
}

TEST_F(FileSystemTest, EnvironmentVariables)
{
    setenv("ZK_FILES_TEST_VAR", "value \xC3\xA9", 1);
    EXPECT_EQ(Call(F_environment_get_variable, {Str("ZK_FILES_TEST_VAR")}).Text(), "value \xC3\xA9");
    // Removing the variable cleans up the process environment and also sets up the case of an
    // unset name, which reads as an empty text.
    unsetenv("ZK_FILES_TEST_VAR");
    EXPECT_EQ(Call(F_environment_get_variable, {Str("ZK_FILES_TEST_VAR")}).Text(), "");
}

} // namespace
