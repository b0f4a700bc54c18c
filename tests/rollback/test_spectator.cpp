/*
 * Feeds a spectator session from a host endpoint over an in-memory network with a hand-driven
 * clock. Push hands the host one frame of inputs for both players, Step moves time on and polls
 * the host before the watcher, and the tests then take frames with SynchronizeInput and
 * IncrementFrame. SetUp has to finish the handshake before any frame is pushed.
 */
#include "fake_game.h"
#include "memory_network.h"
#include "rollback/spectator_backend.h"
#include "rollback/udp_proto.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A host endpoint that pushes whole frames (two players, two bytes each)
// straight to a spectator session.
struct SpectatorLink : ::testing::Test, UdpTransport::Callbacks {
    ManualClock clock;
    MemoryNetwork network;
    RollbackAddress hostAddress = TestAddress(1, 7000);
    RollbackAddress watcherAddress = TestAddress(2, 7001);
    PollList poll;
    UdpTransport transport;
    UdpProtocol host;
    FakeGame game;
    // Declared last, so destroyed first, while the game and network it was built on still exist.
    std::unique_ptr<SpectatorBackend> watcher;

    void SetUp() override {
        transport.Init(std::make_unique<MemorySocket>(network, hostAddress), poll, this);
        host.Init(&transport, poll, 1000, watcherAddress.ip, watcherAddress.port, nullptr, nullptr, 0);
        watcher = std::make_unique<SpectatorBackend>(&game, std::make_unique<MemorySocket>(network, watcherAddress), 2,
                                                     2, hostAddress.ip, hostAddress.port);
        host.Synchronize();
        // The bound of 50 steps, 250 ms of test time, turns a stuck handshake into a failed
        // assertion instead of an endless loop.
        for (int i = 0; i < 50 && !host.IsRunning(); ++i) Step();
        ASSERT_TRUE(host.IsRunning());
    }
    void OnMsg(const RollbackAddress& from, const uint8_t* bytes, int length) override {
        if (host.HandlesMsg(from, bytes, length)) host.OnMsg(bytes, length);
    }
    void OnRelayMsg(const RollbackAddress&, const UdpRelayMsg&, int) override {}
    void Step() {
        clock.Advance(5);
        for (PollSink* sink : poll) sink->Poll();
        UdpProtocol::Event e;
        while (host.GetEvent(e)) {
        }
        watcher->DoPoll();
    }
    void Push(int frame) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(frame), 1, static_cast<uint8_t>(frame * 3), 2};
        GameInput input;
        input.Init(bytes, 4);
        input.generation = 0;
        input.frame = frame;
        host.SendInput(input);
    }
};

TEST_F(SpectatorLink, FramesAreHandedOverInOrderOnlyOnceTheyArrived) {
    EXPECT_TRUE(game.HasEvent(kEventSynchronizedWithPeer));
    EXPECT_TRUE(game.HasEvent(kEventRunning));
    uint8_t values[4];
    int32_t flags = -1;
    // A spectator does not predict: with no frame received it refuses.
    EXPECT_EQ(watcher->SynchronizeInput(values, sizeof values, &flags), kRollbackPredictionThreshold);
    for (int f = 0; f < 3; ++f) Push(f);
    Step();
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(watcher->SynchronizeInput(values, sizeof values, &flags), kRollbackOk);
        EXPECT_EQ(values[0], f);
        EXPECT_EQ(values[2], f * 3);
        EXPECT_EQ(flags, 0);
        watcher->IncrementFrame();
    }
    EXPECT_EQ(watcher->SynchronizeInput(values, sizeof values, &flags), kRollbackPredictionThreshold);
    // The spectator acknowledged everything it got.
    Step();
    // The host polls first in a Step, so it needs this extra one to read the watcher's
    // acknowledgement.
    EXPECT_EQ(host.PendingOutputSize(), 0u);
}

TEST_F(SpectatorLink, AnInputAWholeRingAheadOverwritesTheNextFrame) {
    // Nothing is consumed here: frame 64 falls on slot 64 % 64 = 0 and replaces frame 0, which the
    // watcher still needs.
    for (int f = 0; f <= 64; ++f) {
        Push(f);
        Step();
    }
    uint8_t values[4];
    int32_t flags = 0;
    EXPECT_EQ(watcher->SynchronizeInput(values, sizeof values, &flags), kRollbackInputBeyondFrame);
}

}  // namespace
