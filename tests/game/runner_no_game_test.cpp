#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct RunResult {
    int exitCode;
    std::string output;
};

RunResult RunRunner(const std::string& args)
{
    std::string cmd = std::string(ZK_RUNNER_PATH) + " " + args + " 2>&1";
    RunResult r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 512> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(RunnerBinary, MissingGameFileEndsWithItsMessageAndCode1)
{
    RunResult r = RunRunner("-game /nonexistent/dir/nothing.win");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("Unable to find game!!: /nonexistent/dir/nothing.win"), std::string::npos) << r.output;
}

TEST(RunnerBinary, HeadlessWithoutGameEndsSilentlyWithCode1)
{
    RunResult r = RunRunner("-headless");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output.find("Unable to find game"), std::string::npos) << r.output;
}

} // namespace
