/*
 * Runs MoveAtSignFiles in a scratch folder and checks that each at sign in a file name becomes a
 * folder level.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "game/entry.h"

namespace fs = std::filesystem;

TEST(AtSignFiles, EachAtSignBecomesAFolder)
{
    fs::path dir = fs::temp_directory_path() / ("zk_at_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path old = fs::current_path();
    // MoveAtSignFiles takes no path, so the test enters the folder; the old one is restored before
    // the removal.
    fs::current_path(dir);
    std::ofstream("a@b@c.txt") << "x";
    std::ofstream("plain.txt") << "y";
    std::ofstream("taken@x.txt") << "new";
    fs::create_directory("taken");
    std::ofstream("taken/x.txt") << "old";

    MoveAtSignFiles();

    EXPECT_TRUE(fs::is_regular_file("a/b/c.txt"));
    EXPECT_FALSE(fs::exists("a@b@c.txt"));
    EXPECT_TRUE(fs::is_regular_file("plain.txt"));
    // An existing file is never overwritten.
    std::ifstream kept("taken/x.txt");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(fs::exists("taken@x.txt"));

    fs::current_path(old);
    fs::remove_all(dir);
}
