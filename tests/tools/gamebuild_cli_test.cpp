/*
 * Runs the built command-line tool as a separate process and checks what a caller sees: its exit
 * code, its messages and the file it leaves. The test writes small descriptions to the temporary
 * directory, passes their paths as arguments and reads the result back from disk.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

struct RunResult {
    int exitCode;
    std::string output;
};

RunResult RunGamebuild(const std::string& args)
{
    // Folding stderr into stdout lets the one pipe capture error messages too.
    const std::string cmd = std::string(ZK_BINARY_DIR) + "/tools/gamebuild/gamebuild " + args + " 2>&1";
    RunResult r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 512> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.output.append(buf.data(), n);
    const int status = pclose(p);
    // A run ended by a signal has no exit code and counts as -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string TempPath(const char* name)
{
    return ::testing::TempDir() + name;
}

TEST(GamebuildTool, WritesTheFileOrNamesTheBadLine)
{
    const std::string good = TempPath("good.game");
    const std::string bad = TempPath("bad.game");
    const std::string out = TempPath("out.win");
    std::ofstream(good) << "code c\n  exit.i\nend\nglobal c\n";
    std::ofstream(bad) << "header name \"x\"\nglobal\n";
    // A file left by an earlier run would otherwise satisfy the check of the first four bytes.
    std::remove(out.c_str());

    RunResult r = RunGamebuild(good + " " + out);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::ifstream written(out, std::ios::binary);
    char magic[4] = {};
    written.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "FORM");

    r = RunGamebuild(bad + " " + TempPath("never.win"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("line 2: more expected"), std::string::npos) << r.output;
    EXPECT_FALSE(std::ifstream(TempPath("never.win")).good());

    r = RunGamebuild("");
    EXPECT_EQ(r.exitCode, 2);
}

} // namespace
