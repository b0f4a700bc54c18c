/*
 * Checks where console text ends up: standard output, a log file for each kind of console, and a
 * memory log. These settings belong to the process and not to a test, so the fixture drains the
 * memory log before each test and switches everything off afterwards. Tests capture standard
 * output around the writes and then compare it with the file and the memory log. The last test
 * covers the message box hook, which is separate from the consoles and puts its own handler back
 * to null.
 */
#include "core/debug_console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Binary mode keeps carriage returns as they were written. A file that cannot be opened reads as
// an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DebugConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time from sharing a log file. A
        // leftover file is removed because the tests compare the complete contents.
        logPath_ = ::testing::TempDir() + "console_test_" + std::to_string(getpid()) + ".log";
        std::remove(logPath_.c_str());
        DebugConsole_TakeMemoryLog();
    }
    void TearDown() override {
        DebugConsole_SetMemoryLog(false);
        DebugConsole_SetLineEndingConversion(false);
        DebugConsole_SetDebuggerOutput(false);
        // Both log files are detached before the path is deleted, so later tests do not write to
        // it again.
        DebugConsole_SetLogFile(0, nullptr);
        DebugConsole_SetLogFile(1, nullptr);
        DebugConsole_TakeMemoryLog();
        std::remove(logPath_.c_str());
    }
    std::string logPath_;
};

TEST_F(DebugConsoleTest, LineLengthLimit) {
    DebugConsole_SetMemoryLog(true);
    DebugConsole_SetLogFile(1, logPath_.c_str());
    // 4095 characters is the longest line kept whole by the file and the memory log. The second
    // line is one longer, so its final z appears on standard output only.
    const std::string exact(4095, 'x');
    const std::string over = std::string(4095, 'y') + "z";
    testing::internal::CaptureStdout();
    MainConsole->Output("%s", exact.c_str());
    MainConsole->Output("%s", over.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    // The direct print to standard output is not cut.
    EXPECT_EQ(out, exact + over);
    EXPECT_EQ(ReadFile(logPath_), exact + over.substr(0, 4095));
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), exact + over.substr(0, 4095));
}

TEST_F(DebugConsoleTest, MemoryLogDropsLinesThatWouldFillIt) {
    DebugConsole_SetMemoryLog(true);
    // Each chunk has the greatest length that is not cut, so the eight of them add exactly 8 *
    // 4095 bytes.
    const std::string chunk(4095, 'm');
    testing::internal::CaptureStdout();
    for (int i = 0; i < 8; ++i) {
        OutputConsole->Output("%s", chunk.c_str());  // 32760 bytes
    }
    OutputConsole->Output("abcdef");  // 32766: kept
    OutputConsole->Output("g");       // 32767: dropped
    testing::internal::GetCapturedStdout();
    const std::string log = DebugConsole_TakeMemoryLog();
    EXPECT_EQ(log.size(), 32766u);
    EXPECT_EQ(log.substr(32760), "abcdef");
    // Taking the log empties it, so new lines fit again.
    testing::internal::CaptureStdout();
    OutputConsole->Output("g");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "g");
}

TEST_F(DebugConsoleTest, LineEndingConversion) {
    DebugConsole_SetLineEndingConversion(true);
    DebugConsole_SetLogFile(0, logPath_.c_str());
    testing::internal::CaptureStdout();
    // CR LF and LF CR each become a single LF. The last pair arrives through an argument, so
    // conversion has to act on the formatted text and not on the format string.
    OutputConsole->Output("a\r\nb\n\rc%s", "\r\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb\nc\n");
    // The log file gets the text unconverted.
    EXPECT_EQ(ReadFile(logPath_), "a\r\nb\n\rc\r\n");
}

TEST_F(DebugConsoleTest, EachKindWritesItsOwnFile) {
    // Slot 0 serves OutputConsole and slot 1 MainConsole. The fixture knows only its own path, so
    // this second file is removed by the test.
    const std::string other = logPath_ + ".kind0";
    DebugConsole_SetLogFile(0, other.c_str());
    DebugConsole_SetLogFile(1, logPath_.c_str());
    testing::internal::CaptureStdout();
    MainConsole->Output("main %d%%\n", 100);
    // The percent sign comes in as an argument and must survive, which would fail if the formatted
    // text were used as a format again.
    OutputConsole->Output("%s\n", "percent % stays");
    NullConsole->Output("silent\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "main 100%\npercent % stays\n");
    EXPECT_EQ(ReadFile(logPath_), "main 100%\n");
    EXPECT_EQ(ReadFile(other), "percent % stays\n");
    std::remove(other.c_str());
}

TEST_F(DebugConsoleTest, UnwritableLogFileIsSkipped) {
    DebugConsole_SetLogFile(1, "/nonexistent-dir/zk/console.log");
    testing::internal::CaptureStdout();
    MainConsole->Output("still printed\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still printed\n");
}

TEST_F(DebugConsoleTest, NullFormatDoesNothing) {
    testing::internal::CaptureStdout();
    MainConsole->Output(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Lines written from several threads arrive whole in every destination.
TEST_F(DebugConsoleTest, ConcurrentLinesStayWhole) {
    DebugConsole_SetMemoryLog(true);
    DebugConsole_SetLogFile(1, logPath_.c_str());
    constexpr int kThreads = 6;
    constexpr int kLines = 40;
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                MainConsole->Output("thread %d line %03d %s\n", t, i, "................................");
            }
        });
    }
    // All writers must finish before the capture ends, or late lines would be missing from the
    // count.
    for (std::thread& th : threads) th.join();
    const std::string out = testing::internal::GetCapturedStdout();
    // The 240 lines come to roughly 12,000 bytes, well below the point where the memory log starts
    // dropping lines, so all three destinations must hold the full set.
    for (const std::string& text : {out, ReadFile(logPath_), DebugConsole_TakeMemoryLog()}) {
        std::istringstream lines(text);
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            int t = -1, i = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
            // One-digit thread numbers and three-digit line numbers give every line the same
            // length, so a torn or merged line shows up as a different size.
            EXPECT_EQ(line.size(), std::string("thread 0 line 000 ................................").size());
            ++count;
        }
        EXPECT_EQ(count, kThreads * kLines);
    }
}

TEST_F(DebugConsoleTest, DebugOutputMakesNullConsoleWrite) {
    testing::internal::CaptureStdout();
    NullConsole->Output("LoadGameData()\n");
    // Of three identical writes, only the one made while the null console is enabled may appear.
    DebugConsole_EnableNullConsole(true);
    NullConsole->Output("LoadGameData()\n");
    DebugConsole_EnableNullConsole(false);
    NullConsole->Output("LoadGameData()\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LoadGameData()\n");
}

TEST(ShowMessageBox, UsesTheInstalledHandler) {
    // Static storage lets the handler lambda use the string without capturing it.
    static std::string shown;
    ShowMessageBox_SetHandler([](const char* text) {
        shown = text;
        return 7;
    });
    EXPECT_EQ(ShowMessageBox("INTERNAL ERROR: Adding too many variables"), 7);
    EXPECT_EQ(shown, "INTERNAL ERROR: Adding too many variables");
    // A null handler brings back the default behaviour, which prints the text and a newline to
    // standard error and returns 1.
    ShowMessageBox_SetHandler(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowMessageBox("fatal"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fatal\n");
}

}  // namespace
