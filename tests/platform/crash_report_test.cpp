/*
 * Crashes a forked child on purpose and checks from the parent how the installed handler ends it:
 * exit code, printed output and dump file. CrashChild sends the child's standard output through a
 * pipe, and the tests search the collected text and then the dump directory.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/crash/crash_report.h"

namespace fs = std::filesystem;

namespace {

// Uses plain write because it is called while a signal is being handled, where buffered output is
// not allowed. The size less one leaves out the terminating zero.
void WriteScriptStack(int fd)
{
    const char text[] = "qes_Script_boom (line 3)\n";
    ssize_t ignored = write(fd, text, sizeof text - 1);
    (void)ignored;
}

// Runs `crash` in a child with the handler installed; returns its exit code
// and fills `out` with what it printed.
int CrashChild(const std::string& dir, bool trailingSlash, void (*crash)(), std::string& out)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        // Must live until the crash, as the settings hold only a pointer to its text.
        std::string d = trailingSlash ? dir + "/" : dir;
        CrashReportSettings s;
        s.directory = d.c_str();
        s.scriptStack = WriteScriptStack;
        Crash_Install(s);
        crash();
        // Reached only if crash returns. The 0 then fails the expected exit code of 1, and _exit
        // keeps the child from running the test program's exit handlers.
        _exit(0);
    }
    // While the parent holds the write end open, read would never report the end of the output.
    close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained; otherwise a child blocked on a full pipe would
    // never exit.
    waitpid(pid, &status, 0);
    // A child killed by the signal itself gives -1, which differs from the handler's own exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CrashReport, FatalSignalWritesAReportAndExitsWith1)
{
    struct Case {
        const char* name;
        bool trailingSlash;
        void (*crash)();
        const char* signalName;
    };
    const Case cases[] = {
        {"segmentation fault", false, [] { raise(SIGSEGV); }, "SEGV"},
        {"abort, directory with trailing slash", true, [] { std::abort(); }, "ABRT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = fs::temp_directory_path() / ("zk_crash_" + std::to_string(getpid()));
        fs::remove_all(dir);
        std::string out;
        EXPECT_EQ(CrashChild(dir.string(), c.trailingSlash, c.crash, out), 1);
        EXPECT_NE(out.find("Exception detected during headless!\nQES stack frame is!\nqes_Script_boom"), std::string::npos) << out;
        EXPECT_NE(out.find("Minidump created."), std::string::npos) << out;
        // A directory given with a trailing slash must not lead to a doubled slash in the printed
        // path.
        EXPECT_EQ(out.find("//"), std::string::npos) << out;

        std::vector<fs::path> dumps;
        for (const auto& e : fs::directory_iterator(dir)) dumps.push_back(e.path());
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(dumps[0].extension(), ".dmp");
        EXPECT_EQ(dumps[0].stem().string().size(), 36u);
        std::stringstream report;
        report << std::ifstream(dumps[0]).rdbuf();
        EXPECT_NE(report.str().find(c.signalName), std::string::npos) << report.str();
        EXPECT_NE(report.str().find("script call stack:\nqes_Script_boom"), std::string::npos);
        fs::remove_all(dir);
    }
}

// Only the last level of the dump directory is created: under a missing
// parent the file cannot be made, which is reported with the system's error
// number, and the process still ends with exit code 1.
TEST(CrashReport, DumpFileThatCannotBeCreatedIsReported)
{
    const fs::path dir = fs::temp_directory_path() / ("zk_crash_missing_" + std::to_string(getpid())) / "dumps";
    std::string out;
    EXPECT_EQ(CrashChild(dir.string(), false, [] { raise(SIGSEGV); }, out), 1);
    EXPECT_NE(out.find("CreateFile " + dir.string() + "/"), std::string::npos) << out;
    // Error 2 is ENOENT, since the parent directory does not exist.
    EXPECT_NE(out.find(".dmp failed. Error: 2 \n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir.parent_path()));
}

} // namespace
