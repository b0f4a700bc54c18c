/*
 * Runs the file system helpers against real files in a new temporary directory for each test, and
 * the environment helpers against the variables of the process. Success is reported differently
 * from call to call: creating and deleting directories return nonzero, while renaming returns 0.
 * Text returned by the current-directory and environment calls is a block that the caller gives
 * back to MemoryManager.
 */
#include "core/directories.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/memory_manager.h"

namespace {

class DirectoriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/zk_dirs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // Write permission is restored first, since a failed test can leave read-only directories
        // that rm could not empty. The semicolon lets rm run even if chmod fails, and the checked
        // status is that of rm.
        std::string command = "chmod -R u+w " + root_ + " 2>/dev/null; rm -rf " + root_;
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void Touch(const std::string& path) { std::ofstream(path) << "x"; }
    std::string root_;
};

TEST_F(DirectoriesTest, ExistenceTests) {
    Touch(root_ + "/file");
    // Each query must say no to the other kind of entry, so a false result does not mean that the
    // path is free.
    EXPECT_TRUE(DirectoryExists(root_.c_str()));
    EXPECT_FALSE(FileExists(root_.c_str()));
    EXPECT_TRUE(FileExists((root_ + "/file").c_str()));
    EXPECT_FALSE(DirectoryExists((root_ + "/file").c_str()));
    EXPECT_FALSE(FileExists((root_ + "/missing").c_str()));
    EXPECT_FALSE(FileExists("/dev/null"));  // a device
    EXPECT_FALSE(FileExists(nullptr));
}

TEST_F(DirectoriesTest, CreateDirectoryTreeMakesMissingParents) {
    ASSERT_NE(CreateDirectoryUTF8((root_ + "/a").c_str()), 0);
    EXPECT_EQ(CreateDirectoryUTF8((root_ + "/x/y").c_str()), 0);  // parent missing
    std::string path = root_ + "/a/b/c/";
    // CreateDirectoryTree edits the text it receives, so it gets a terminated, writable copy.
    std::vector<char> text(path.begin(), path.end());
    text.push_back('\0');
    EXPECT_TRUE(CreateDirectoryTree(text.data()));
    EXPECT_EQ(std::string(text.data()), root_ + "/a/b/c");  // trailing separator removed
    EXPECT_TRUE(DirectoryExists((root_ + "/a/b/c").c_str()));
    EXPECT_TRUE(CreateDirectoryTree(text.data()));  // existing: true
    // A bare name without a separator is refused, as are empty and null paths.
    char relative[] = "no_separator_here";
    EXPECT_FALSE(CreateDirectoryTree(relative));
    char empty[] = "";
    EXPECT_FALSE(CreateDirectoryTree(empty));
    EXPECT_FALSE(CreateDirectoryTree(nullptr));
    // A plain file in the place of a parent directory must make the call fail.
    Touch(root_ + "/plain");
    std::string blocked = root_ + "/plain/sub";
    std::vector<char> blockedText(blocked.begin(), blocked.end());
    blockedText.push_back('\0');
    EXPECT_FALSE(CreateDirectoryTree(blockedText.data()));
}

TEST_F(DirectoriesTest, DeleteDirectoryTreeRemovesReadOnlyEntries) {
    const std::string tree = root_ + "/tree";
    std::string deep = tree + "/one/two";
    std::vector<char> text(deep.begin(), deep.end());
    text.push_back('\0');
    ASSERT_TRUE(CreateDirectoryTree(text.data()));
    Touch(tree + "/one/two/f");
    Touch(tree + "/ro");
    chmod((tree + "/ro").c_str(), 0444);
    // Removing a file needs write permission on its directory, so an ordinary user cannot delete
    // "f" until this mode has been changed. The delete call has to deal with that itself.
    chmod((tree + "/one/two").c_str(), 0555);
    EXPECT_NE(DeleteDirectoryTree(tree.c_str()), 0);
    EXPECT_FALSE(DirectoryExists(tree.c_str()));
    EXPECT_EQ(DeleteDirectoryTree(tree.c_str()), 0);  // gone: nothing to list
    EXPECT_EQ(DeleteDirectoryTree(nullptr), 0);
}

TEST_F(DirectoriesTest, DeleteDirectoryTreeNeverFollowsLinks) {
    const std::string keep = root_ + "/keep";
    const std::string tree = root_ + "/tree";
    ASSERT_NE(CreateDirectoryUTF8(keep.c_str()), 0);
    ASSERT_NE(CreateDirectoryUTF8(tree.c_str()), 0);
    Touch(keep + "/precious");
    // The link leads to a directory outside the tree. Deleting the tree must remove the link alone
    // and leave the file behind it in place.
    ASSERT_EQ(symlink(keep.c_str(), (tree + "/link").c_str()), 0);
    EXPECT_EQ(DeleteDirectoryTree((tree + "/link").c_str()), 0);  // a link is refused as the root
    EXPECT_NE(DeleteDirectoryTree(tree.c_str()), 0);
    EXPECT_FALSE(DirectoryExists(tree.c_str()));
    EXPECT_TRUE(FileExists((keep + "/precious").c_str()));
}

TEST_F(DirectoriesTest, RenameAndCurrentDirectory) {
    Touch(root_ + "/old");
    EXPECT_EQ(RenameFileUTF8((root_ + "/old").c_str(), (root_ + "/new").c_str()), 0);
    EXPECT_TRUE(FileExists((root_ + "/new").c_str()));
    // The old name no longer exists after the first rename, so a second attempt must fail.
    EXPECT_NE(RenameFileUTF8((root_ + "/old").c_str(), (root_ + "/other").c_str()), 0);
    char* cwd = GetCurrentDirectoryUTF8();
    ASSERT_NE(cwd, nullptr);
    char expected[4096];
    ASSERT_NE(getcwd(expected, sizeof expected), nullptr);
    EXPECT_STREQ(cwd, expected);
    MemoryManager::Free(cwd);
}

TEST(Environment, VariablesAsUtf8Blocks) {
    // The value holds a two-byte and a three-byte UTF-8 character, both of which must come back
    // unchanged.
    setenv("ZK_TEST_VARIABLE", "caf\xC3\xA9 \xE2\x82\xAC", 1);
    char* value = GetEnvironmentVariableUTF8("ZK_TEST_VARIABLE");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "caf\xC3\xA9 \xE2\x82\xAC");
    MemoryManager::Free(value);
    unsetenv("ZK_TEST_VARIABLE");
    EXPECT_EQ(GetEnvironmentVariableUTF8("ZK_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(GetEnvironmentVariableUTF8(nullptr), nullptr);
}

TEST(Environment, TemporaryDirectoryOrder) {
    struct Saved {
        std::string name;
        // Unset and empty are different states, so a flag is stored beside the value to restore
        // each variable exactly.
        bool set;
        std::string value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v != nullptr, v != nullptr ? v : ""});
    }
    struct Case {
        const char* tmpdir;
        const char* tmp;
        const char* temp;
        const char* expected;
    };
    // TMPDIR is preferred, then TMP, then TEMP, and finally "/tmp". An empty variable is passed
    // over just like one that is not set.
    const Case cases[] = {
        {"/a", "/b", "/c", "/a"},
        {"", "/b", "/c", "/b"},
        {nullptr, nullptr, "/c", "/c"},
        {nullptr, "", "", "/tmp"},
    };
    for (const Case& c : cases) {
        // The order must match the names saved above, because both lists are indexed by the same
        // i.
        const char* values[] = {c.tmpdir, c.tmp, c.temp};
        for (int i = 0; i < 3; ++i) {
            if (values[i] != nullptr) {
                setenv(saved[i].name.c_str(), values[i], 1);
            } else {
                unsetenv(saved[i].name.c_str());
            }
        }
        InitTempDirectory();
        EXPECT_STREQ(GetTempDirectory(), c.expected);
    }
    for (const Saved& s : saved) {
        if (s.set) {
            setenv(s.name.c_str(), s.value.c_str(), 1);
        } else {
            unsetenv(s.name.c_str());
        }
    }
    // Runs once more after the variables are restored, so the temporary directory no longer
    // reflects the last case.
    InitTempDirectory();
}

}  // namespace
