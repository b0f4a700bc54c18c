/*
 * Checks the rollback log, the assertion macro and the artificial send delay; the log and the
 * delay are switched by environment variables. The log cases run in child processes: the variables
 * are set first, then lines are written and compared, and the exit status carries the verdict back
 * to the parent. Time comes from a manual clock in the log and delay cases, so the results do not
 * depend on the speed of the machine. The delay case runs in the test process itself, over an
 * in-memory network.
 */
#include "memory_network.h"
#include "rollback/rollback_log.h"
#include "rollback/udp_proto.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The log reads its switches once per process: each case runs in a fresh
// child process that checks what it wrote and reports through its status.
int LogToFileAndCheck(const char* expectedPrefix) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/zk_rollback_logXXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 2;
    RollbackLog("first %d\n", 1);
    // 2500 milliseconds on the manual clock become 2.500 at the head of the next line.
    g_testNow += 2500;
    RollbackLog("second\n");
    const std::string name = "log-" + std::to_string(RollbackProcessId()) + ".log";
    std::ifstream file(name);
    std::stringstream text;
    text << file.rdbuf();
    std::remove(name.c_str());
    // rmdir removes only an empty directory, so the file has to go first.
    rmdir(dir);
    const std::string expected = std::string("0.000 : first 1\n") + expectedPrefix;
    return text.str() == expected ? 0 : 3;
}

TEST(RollbackLogDeathTest, LinesGoToAFileNamedAfterTheProcessWithElapsedTime) {
    // The threadsafe style starts the test binary again for the child, so switches that are read
    // once are read afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ManualClock clock;
            setenv("ggpo_log", "TRUE", 1);
            setenv("ggpo_log_file", "1", 1);
            std::_Exit(LogToFileAndCheck("2.500 : second\n"));
        },
        testing::ExitedWithCode(0), "");
}

TEST(RollbackLogDeathTest, NothingIsWrittenWithoutTheLogSwitch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ManualClock clock;
            unsetenv("ggpo_log");
            setenv("ggpo_log_file", "1", 1);
            // The file is never created, so the read comes back empty.
            std::_Exit(LogToFileAndCheck("") == 3 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(RollbackLogDeathTest, AFailedCheckEndsTheProcessAsAFailure) {
    EXPECT_EXIT(ROLLBACK_ASSERT(1 + 1 == 3), testing::ExitedWithCode(1),
                "Assertion: 1 \\+ 1 == 3 @ .*test_rollback_log.cpp:[0-9]+ \\(pid:[0-9]+\\)");
}

TEST(NetworkDelayEmulation, MessagesWaitTwoThirdsOfOneToTwoTimesTheDelay) {
    ManualClock clock;
    setenv("ggpo_network_delay", "90", 1);
    MemoryNetwork network;
    struct : UdpTransport::Callbacks {
        void OnMsg(const RollbackAddress&, const uint8_t*, int) override {}
        void OnRelayMsg(const RollbackAddress&, const UdpRelayMsg&, int) override {}
    } callbacks;
    for (int trial = 0; trial < 20; ++trial) {
        UdpTransport transport;
        PollList list;
        transport.Init(std::make_unique<MemorySocket>(network, TestAddress(1, 1)), list, &callbacks);
        UdpProtocol endpoint;
        endpoint.Init(&transport, list, 0, TestAddress(2, 2).ip, 2, nullptr, nullptr, 0);
        const uint32_t start = g_testNow;
        const uint64_t before = network.sent;
        endpoint.Synchronize();
        // The limit of 1000 ends the loop when nothing is sent, and the upper bound below then
        // fails.
        while (network.sent == before && g_testNow - start < 1000) {
            clock.Advance(1);
            endpoint.Poll();
        }
        const uint32_t waited = g_testNow - start;
        // With a delay of 90 the wait lies between 90 * 2 / 3 = 60 and 2 * 90 * 2 / 3 = 120
        // milliseconds.
        EXPECT_GE(waited, 60u);
        EXPECT_LE(waited, 120u);
    }
    unsetenv("ggpo_network_delay");
}

}  // namespace
