/*
 * Tests the frame synchroniser, the state checksum and the time-sync recommendation without a
 * network. RunFrame plays one frame and AddRemoteInput stands in for arriving packets; a wrong
 * prediction is corrected when CheckSimulation is called. That loads a saved state and re-runs
 * frames through game.advance, which is RunFrame without local input. The tests count loads,
 * advances and rolled-back frames to show where a rollback began.
 */
#include "fake_game.h"
#include "rollback/sync.h"
#include "rollback/time_sync.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sets no frame number, since AddLocalInput takes the input without one; remote inputs need the
// one Remote adds.
GameInput Input(uint8_t value) {
    GameInput input;
    input.Init(&value, 1);
    return input;
}

GameInput Remote(int generation, int frame, uint8_t value) {
    GameInput input = Input(value);
    input.generation = generation;
    input.frame = frame;
    return input;
}

// Two players, one byte each, no delay; player 0 is local, player 1's
// inputs arrive through AddRemoteInput.
struct SyncFixture : ::testing::Test {
    FakeGame game;
    // Sync is constructed with this array, so it must be declared first; a test writes to it to
    // mark a player disconnected.
    ConnectStatus status[UDP_MSG_MAX_PLAYERS] = {};
    Sync sync{status};
    std::vector<bool> active{true, true};

    void SetUp() override {
        SyncConfig config;
        config.callbacks = &game;
        config.max_prediction_frames = 8;
        config.num_players = 2;
        config.input_size = 1;
        sync.Init(config);
        game.advance = [this] { RunFrame(false); };
    }

    // One frame of the game: local input (unless re-running), inputs, step, increment.
    RollbackResult RunFrame(bool withLocalInput, uint8_t local = 1) {
        if (withLocalInput) {
            QueuedInputs queued;
            const RollbackResult result = sync.AddLocalInput(0, Input(local), active, queued);
            // A refused input ends the call before the game steps, so the frame count stays and
            // the frame can be tried again.
            if (result != kRollbackOk) return result;
        }
        uint8_t values[2];
        const int flags = sync.SynchronizeInputs(values, sizeof values);
        game.Step(values, sizeof values, flags);
        sync.IncrementFrame();
        return kRollbackOk;
    }
};

TEST_F(SyncFixture, PredictionBarrier) {
    // Frame 7 still runs at a distance of 7 - (-1) = 8, the distance that stops frame 20 further
    // down: the limit does not apply to the first eight frames.
    for (int f = 0; f < 8; ++f) ASSERT_EQ(RunFrame(true), kRollbackOk) << f;
    // Remote confirmed nothing: frame 8 - (-1) exceeds the barrier.
    EXPECT_EQ(RunFrame(true), kRollbackPredictionThreshold);
    EXPECT_EQ(sync.GetRejectedInputs(), 1);
    for (int f = 0; f <= 12; ++f) sync.AddRemoteInput(1, Remote(0, f, 1));
    sync.CheckSimulation();  // frames 0..7 were predicted as zero: re-run them
    EXPECT_EQ(sync.GetRolledBackFrames(), 8);
    for (int f = 8; f < 20; ++f) ASSERT_EQ(RunFrame(true), kRollbackOk) << f;
    EXPECT_EQ(sync.GetFrameCount(), 20);
    EXPECT_EQ(RunFrame(true), kRollbackPredictionThreshold);  // 20 - 12 = 8
    // Frame 13 matches the prediction, a repeat of the last received 1, and moves the barrier by
    // one frame.
    sync.AddRemoteInput(1, Remote(0, 13, 1));
    sync.CheckSimulation();
    EXPECT_EQ(RunFrame(true), kRollbackOk);  // 20 - 13 = 7
}

TEST_F(SyncFixture, WrongPredictionRollsBackAndReachesTheSameState) {
    // Player 1 holds 1 for frames 0..14 and switches to 5 at frame 15.
    for (int f = 0; f < 15; ++f) sync.AddRemoteInput(1, Remote(0, f, 1));
    // With nothing received past 14, frames 15 to 17 run on a repeated 1, three wrong guesses.
    for (int f = 0; f < 18; ++f) ASSERT_EQ(RunFrame(true), kRollbackOk);
    EXPECT_EQ(sync.GetFrameCount(), 18);
    for (int f = 15; f < 18; ++f) sync.AddRemoteInput(1, Remote(0, f, 5));
    const int loadsBefore = game.loads;

    sync.CheckSimulation();
    EXPECT_EQ(game.loads, loadsBefore + 1);
    EXPECT_EQ(game.advances, 3);
    EXPECT_EQ(sync.GetRolledBackFrames(), 3);
    EXPECT_EQ(sync.GetFrameCount(), 18);
    EXPECT_FALSE(sync.InRollback());

    // The same eighteen frames run straight through with the right inputs.
    FakeGame reference;
    for (int f = 0; f < 18; ++f) {
        const uint8_t values[2] = {1, static_cast<uint8_t>(f < 15 ? 1 : 5)};
        reference.Step(values, 2, 0);
    }
    EXPECT_EQ(game.state.hash, reference.state.hash);
    EXPECT_EQ(game.state.frame, 18);
}

TEST_F(SyncFixture, SeekGoesToTheEarlierOfRerunAndIncorrectFrame) {
    for (int f = 0; f < 14; ++f) sync.AddRemoteInput(1, Remote(0, f, 1));
    for (int f = 0; f < 14; ++f) ASSERT_EQ(RunFrame(true), kRollbackOk);
    // Not every input is confirmed at 14: the generation waits, marking 14 to re-run.
    EXPECT_FALSE(sync.SyncOnFrame(true, active));
    // Frames 14 and 15 are guessed right and 16 wrong. Going back to 16 would re-run one frame;
    // the mark at 14 is earlier, so three are re-run.
    for (int f = 14; f < 17; ++f) ASSERT_EQ(RunFrame(true), kRollbackOk);
    sync.AddRemoteInput(1, Remote(0, 14, 1));
    sync.AddRemoteInput(1, Remote(0, 15, 1));
    sync.AddRemoteInput(1, Remote(0, 16, 9));  // wrong prediction at 16
    sync.CheckSimulation();
    EXPECT_EQ(sync.GetRolledBackFrames(), 17 - 14);
}

TEST_F(SyncFixture, NewGenerationOnlyWhenAllInputsAreConfirmed) {
    for (int f = 0; f <= 29; ++f) sync.AddRemoteInput(1, Remote(0, f, 1));
    for (int f = 0; f < 30; ++f) ASSERT_EQ(RunFrame(true), kRollbackOk);
    sync.AddRemoteInput(1, Remote(0, 30, 1));
    QueuedInputs queued;
    ASSERT_EQ(sync.AddLocalInput(0, Input(1), active, queued), kRollbackOk);  // local frame 30
    ASSERT_TRUE(sync.SyncOnFrame(true, active));
    // Numbered from the confirmed frame, 30 + 1, not counted up from 0.
    EXPECT_EQ(sync.GetCurrentGeneration(), 31);
    EXPECT_EQ(sync.GetLastConfirmedFrameSet(), 30);

    FakeGame other;
    ConnectStatus otherStatus[UDP_MSG_MAX_PLAYERS] = {};
    Sync waiting(otherStatus);
    SyncConfig config;
    config.callbacks = &other;
    config.num_players = 2;
    config.input_size = 1;
    waiting.Init(config);
    // Player 1 is confirmed up to 29 but player 0 has given no input, so the generation stays at
    // 0.
    for (int f = 0; f <= 29; ++f) waiting.AddRemoteInput(1, Remote(0, f, 1));
    EXPECT_FALSE(waiting.SyncOnFrame(true, active));
    EXPECT_EQ(waiting.GetCurrentGeneration(), 0);
}

TEST_F(SyncFixture, DisconnectedAndLateJoinersGetZeroInputs) {
    status[1].SetDisconnected(true);
    status[1].last_frame = -1;
    // Filled with 7 so that the zero for player 1 has to be written.
    uint8_t values[2] = {7, 7};
    QueuedInputs queued;
    sync.AddLocalInput(0, Input(3), active, queued);
    // Bit 1 of the flags marks player 1 as disconnected.
    EXPECT_EQ(sync.SynchronizeInputs(values, 2), 0b10);
    EXPECT_EQ(values[0], 3);
    EXPECT_EQ(values[1], 0);
}

TEST(StateChecksum, SignedWordsAndOddTail) {
    // Both sums start at 0xFFFF, and the two bytes are read as one signed word, -1.
    const uint8_t minusOne[] = {0xFF, 0xFF};
    // sum1 = 0xFFFF - 1 = 0xFFFE, sum2 = 0xFFFF + 0xFFFE = 0x1FFFD -> fold 0xFFFE.
    EXPECT_EQ(StateChecksum(minusOne, 2), 0xFFFEFFFEu);
    // The result is sum1 shifted up 16 bits, combined with all of sum2: 0x01000000 and 0x00010100
    // make 0x01010100, where the unfolded carry of sum2 reaches the upper half.
    const uint8_t odd[] = {0x01, 0x00, 0xFF};
    // Block: sum1 0x10000 -> 1, sum2 0x1FFFF -> 0x10000; the tail adds 255
    // unsigned: sum1 0x100, sum2 0x10100, unfolded.
    EXPECT_EQ(StateChecksum(odd, 3), 0x01010100u);
    std::vector<uint8_t> big(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13);
    const uint32_t sum = StateChecksum(big.data(), static_cast<int32_t>(big.size()));
    big[2500] ^= 1;
    EXPECT_NE(StateChecksum(big.data(), static_cast<int32_t>(big.size())), sum);
}

TEST(TimeSync, RecommendationFromTheAverageAdvantage) {
    // Pairs of advantage and expected wait: 2 is too little to act on, 3 is passed through, 15 is
    // capped at 9.
    const int cases[][2] = {{2, 0}, {3, 3}, {15, 9}};
    for (const auto& c : cases) {
        TimeSync timeSync;
        // A steady advantage makes the average equal to it, whatever part of these 40 frames the
        // average covers.
        for (int f = 0; f < 40; ++f) {
            GameInput input;
            input.Init(nullptr, 1);
            input.frame = f;
            timeSync.AdvanceFrame(input, c[0]);
        }
        EXPECT_EQ(timeSync.RecommendFrameWait(), c[1]) << c[0];
    }
}

}  // namespace
