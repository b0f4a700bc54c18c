/*
 * Starts the real runner as a child process with no game to load, and checks its exit code and
 * printed text. The suite copies the binary once into a temporary folder, each test runs that copy
 * through the shell, and the folder is deleted at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode;
    std::string output;
};

// Runs a copy of the runner kept in a folder of its own, so that no data.win
// lies beside it.
class RunnerWithoutGame : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test runs going on at the same time from sharing, and deleting, one
        // folder.
        dir_ = fs::temp_directory_path() / ("zk_lone_runner_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        fs::copy_file(ZK_RUNNER_PATH, dir_ / "runner", fs::copy_options::overwrite_existing);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static RunResult Run(const std::string& args)
    {
        // popen captures standard output only, so standard error is merged into it.
        std::string cmd = (dir_ / "runner").string() + " " + args + " 2>&1";
        RunResult r{-1, {}};
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return r;
        std::array<char, 512> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
        // The output is read to its end first, so the child cannot block on a full pipe; pclose
        // then waits for its status.
        int status = pclose(p);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    static fs::path dir_;
};

fs::path RunnerWithoutGame::dir_;

TEST_F(RunnerWithoutGame, MissingGameFileEndsWithItsMessageAndCode1)
{
    RunResult r = Run("-game /nonexistent/dir/nothing.win");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("Unable to find game!!: /nonexistent/dir/nothing.win"), std::string::npos) << r.output;
}

TEST_F(RunnerWithoutGame, HeadlessWithoutGameEndsSilentlyWithCode1)
{
    RunResult r = Run("-headless");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output.find("Unable to find game"), std::string::npos) << r.output;
}

TEST_F(RunnerWithoutGame, NoArgumentsAndNoDefaultGameShowsTheUsage)
{
    RunResult r = Run("");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("Usage: runner"), std::string::npos) << r.output;
}

} // namespace
