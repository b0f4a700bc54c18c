/*
 * Exercises the Rollback_ functions through a fake game: calls with no session open, a local
 * session, a sync-test session that re-runs frames, and the environment-variable readers. The
 * functions take no session argument and act on one shared session, which a test has to close
 * before the next begins. In SyncTestFixture the same Frame method serves the live loop and the
 * game's advance callback, and `seen` collects the inputs of both kinds of run in the order they
 * happen. The tests then check that order, the re-run count and the mismatch count.
 */
#include "fake_game.h"
#include "rollback/rollback_log.h"
#include "rollback/rollback_session.h"
#include "rollback/synctest_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(SessionHolder, WithoutASessionEveryCallSaysSo) {
    Rollback_Close();
    uint8_t values[4];
    int32_t flags = 0;
    int32_t handle = 0;
    EXPECT_EQ(Rollback_Poll(), kRollbackNoSession);
    EXPECT_EQ(Rollback_AddPlayer(RollbackPlayer{}, &handle), kRollbackNoSession);
    EXPECT_EQ(Rollback_AddLocalInput(0, values, 1), kRollbackNoSession);
    EXPECT_EQ(Rollback_SynchronizeInput(values, 4, &flags), kRollbackNoSession);
    EXPECT_EQ(Rollback_IncrementFrame(), kRollbackNoSession);
    EXPECT_EQ(Rollback_SetReady(), kRollbackNoSession);
    EXPECT_EQ(Rollback_SetUserToken("x"), kRollbackNoSession);
    EXPECT_EQ(Rollback_GetLastConfirmedFrame(), -1);
    EXPECT_EQ(Rollback_Close(), kRollbackNoSession);
}

TEST(LocalSession, InputsCombineAndPreferencesGateTheStart) {
    FakeGame game;
    StartLocalSession(&game, false, true);
    // One byte over the accepted 800, so the same array tests both sides of the limit.
    const uint8_t prefs[801] = {};
    const uint8_t a = 0x01;
    const uint8_t b = 0x04;
    int32_t handle = -1;
    RollbackPlayer second;
    second.number = 2;
    // The session has one player slot: number 2 is refused, while the default player gets handle
    // 0.
    EXPECT_EQ(Rollback_AddPlayer(second, &handle), kRollbackPlayerOutOfRange);
    EXPECT_EQ(Rollback_AddPlayer(RollbackPlayer{}, &handle), kRollbackOk);
    EXPECT_EQ(handle, 0);

    // Until preferences have been set, ready is refused, polling raises no running event and local
    // input counts as not synchronized.
    EXPECT_EQ(Rollback_SetReady(), kRollbackInvalidRequest);
    EXPECT_EQ(Rollback_Poll(), kRollbackOk);
    EXPECT_FALSE(game.HasEvent(kEventRunning));
    EXPECT_EQ(Rollback_AddLocalInput(0, &a, 1), kRollbackNotSynchronized);
    EXPECT_EQ(Rollback_SetPreferences(prefs, 801), kRollbackPreferencesTooLong);
    EXPECT_EQ(Rollback_SetPreferences(prefs, 800), kRollbackOk);
    EXPECT_EQ(Rollback_SetReady(), kRollbackOk);
    Rollback_Poll();
    EXPECT_TRUE(game.HasEvent(kEventRunning));
    EXPECT_EQ(Rollback_SetPreferences(prefs, 10), kRollbackInvalidRequest);  // started

    EXPECT_EQ(Rollback_AddLocalInput(0, &a, 1), kRollbackOk);
    // A second input for the same frame is merged, not substituted: 0x01 and 0x04 come out as
    // 0x05.
    EXPECT_EQ(Rollback_AddLocalInput(0, &b, 1), kRollbackOk);
    uint8_t value = 0;
    int32_t flags = -1;
    EXPECT_EQ(Rollback_SynchronizeInput(&value, 1, &flags), kRollbackOk);
    EXPECT_EQ(value, 0x05);
    EXPECT_EQ(flags, 0);
    Rollback_IncrementFrame();
    // The merged input belonged to frame 0; frame 1 received none and reads as zero.
    EXPECT_EQ(Rollback_SynchronizeInput(&value, 1, &flags), kRollbackOk);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(Rollback_GetLastConfirmedFrame(), 0);
    EXPECT_EQ(Rollback_SetFrameDelay(2), kRollbackUnsupported);

    std::string longText(300, 'c');
    Rollback_SendChat(longText.c_str(), 3);
    EXPECT_EQ(game.events.back().code, kEventChat);
    EXPECT_EQ(game.events.back().text.size(), 128u);
    EXPECT_EQ(game.events.back().a, 3);
    Rollback_Close();
}

// Drives a sync-test session the way the game does: poll, local input,
// inputs, step, increment; the re-run frame comes through AdvanceFrame.
struct SyncTestFixture : ::testing::Test {
    FakeGame game;
    std::vector<std::vector<uint8_t>> seen;
    uint8_t localInput = 0;

    void Start(int players) {
        StartSyncTestSession(&game, players, 2, false, false);
        // The re-run adds no local input, so it depends on what the session stored during the live
        // run.
        game.advance = [this] { Frame(false); };
        Rollback_Poll();
    }
    void Frame(bool live) {
        if (live) {
            Rollback_Poll();
            const uint8_t bytes[2] = {localInput, 0x80};
            Rollback_AddLocalInput(0, bytes, 2);
        }
        std::vector<uint8_t> values(static_cast<size_t>(2 * 4), 0xEE);
        int32_t flags = 0;
        // A failed ASSERT returns from Frame only, not from the test, and the frame is then
        // neither recorded nor incremented.
        ASSERT_EQ(Rollback_SynchronizeInput(values.data(), static_cast<int32_t>(values.size()), &flags), kRollbackOk);
        seen.push_back(values);
        game.Step(values.data(), static_cast<int>(values.size()), flags);
        // In a live frame the re-run starts in here and comes back through Frame(false), so `seen`
        // gets the live inputs first.
        Rollback_IncrementFrame();
    }
    // The cast holds only while the session opened by Start exists.
    SyncTestBackend* Backend() { return static_cast<SyncTestBackend*>(Rollback_Session()); }
    // Runs before the fixture's members are destroyed, so the session ends while `game` still
    // exists.
    void TearDown() override { Rollback_Close(); }
};

TEST_F(SyncTestFixture, DeterministicGameReplaysEveryFrameOnceWithTheSameInputs) {
    Start(3);
    for (int f = 0; f < 12; ++f) {
        localInput = static_cast<uint8_t>(f);
        Frame(true);
    }
    EXPECT_EQ(Backend()->MismatchCount(), 0);
    EXPECT_TRUE(game.loggedFiles.empty());
    // The step from frame 0 is the first of the (empty) generation -1 and
    // is not verified; every later frame is re-run once.
    EXPECT_EQ(game.advances, 11);
    // 12 live runs plus 11 re-runs; after seen[0], frame k has its live run at 2k - 1 and its
    // re-run at 2k.
    ASSERT_EQ(seen.size(), 23u);
    for (size_t k = 1; k < 12; ++k) {
        EXPECT_EQ(seen[2 * k - 1], seen[2 * k]) << k;  // live, then the re-run
        EXPECT_EQ(seen[2 * k - 1][0], k);              // the local player's own input
        EXPECT_EQ(seen[2 * k - 1][1], 0x80);
    }
    // Random inputs for the other players change from frame to frame.
    int changes = 0;
    // Byte 2 is the second player's first byte. Ten pairs of live runs are compared, and random
    // values may repeat, hence a threshold instead of ten.
    for (size_t k = 2; k < 12; ++k) changes += seen[2 * k - 1][2] != seen[2 * k - 3][2] ? 1 : 0;
    EXPECT_GT(changes, 5);
    EXPECT_EQ(Rollback_GetLastConfirmedFrame(), 11);
}

TEST_F(SyncTestFixture, NonDeterministicStateIsReported) {
    Start(1);
    Frame(true);
    Frame(true);
    game.noise = 0x1234;  // the next re-run saves a state the first run did not
    Frame(true);
    // The first run of frame 3 saved with noise; so does the re-run: they match.
    EXPECT_EQ(Backend()->MismatchCount(), 0);
    game.noise = 0;
    uint32_t sequence = 1;
    // Noise is nonzero during the re-run only, so its saved state differs from that of the live
    // run: one mismatch, with one log file for each.
    game.advance = [this, &sequence] {
        game.noise = sequence++;  // every re-run saves something new
        Frame(false);
        game.noise = 0;
    };
    Frame(true);
    EXPECT_EQ(Backend()->MismatchCount(), 1);
    ASSERT_EQ(game.loggedFiles.size(), 2u);
    EXPECT_EQ(game.loggedFiles[0], "state-original.log");
    EXPECT_EQ(game.loggedFiles[1], "state-rollback.log");
    EXPECT_EQ(game.compares, 1);
}

TEST_F(SyncTestFixture, TwoFramesAfterANewGenerationAreNotVerified) {
    Start(1);
    // Frame 0 is not re-run, so four frames give 3 advances.
    for (int f = 0; f < 4; ++f) Frame(true);
    EXPECT_EQ(game.advances, 3);
    Rollback_StartNewGeneration(true);
    Frame(true);  // to 5
    Frame(true);  // to 6
    EXPECT_EQ(game.advances, 3);
    Frame(true);
    EXPECT_EQ(game.advances, 4);
}

TEST_F(SyncTestFixture, StatesAreFreedWithTheSession) {
    Start(2);
    for (int f = 0; f < 30; ++f) Frame(true);
    // Closed here, not left to TearDown, because the buffer count is read before the fixture ends.
    Rollback_Close();
    EXPECT_EQ(game.liveBuffers, 0);
}

TEST(RollbackEnvironment, BooleanVariables) {
    struct Case { const char* value; bool expected; };
    const Case cases[] = {{"TRUE", true}, {"1", true}, {"7", true}, {"0", false}, {"false", false}, {"", false}};
    for (const Case& c : cases) {
        // The 1 makes setenv overwrite the value left by the case before.
        setenv("ZK_ROLLBACK_TEST_FLAG", c.value, 1);
        EXPECT_EQ(GetEnvBool("ZK_ROLLBACK_TEST_FLAG"), c.expected) << c.value;
    }
    unsetenv("ZK_ROLLBACK_TEST_FLAG");
    EXPECT_FALSE(GetEnvBool("ZK_ROLLBACK_TEST_FLAG"));
    EXPECT_EQ(GetEnvInt("ZK_ROLLBACK_TEST_FLAG"), 0);
}

}  // namespace
