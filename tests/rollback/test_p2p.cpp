/*
 * Runs whole peer-to-peer sessions against each other through a fake relay, on a simulated network
 * and clock. Each Player ticks like a game loop: poll, add local input, step with the inputs of
 * all players, increment; the session re-runs frames through the same step when a prediction was
 * wrong. Tests usually let the sessions synchronize on a clean network, then add delay, loss,
 * silence or a late joiner. Agreement is judged by comparing checksums of confirmed frames, so
 * time must advance through the shared clock and the relay must be polled between ticks.
 */
#include "fake_game.h"
#include "fake_relay.h"
#include "memory_network.h"
#include "rollback/p2p_backend.h"
#include "rollback/spectator_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kInputSize = 2;

// One player's game over a peer-to-peer session: the game loop of the
// runner reduced to poll, local input, inputs, step and increment.
struct Player {
    // Declared before session, which is given a pointer to it, so the game is destroyed after the
    // session.
    FakeGame game;
    std::unique_ptr<P2PBackend> session;
    int index = 0;
    int framesRun = 0;
    // Ticks on which the session refused local input because it was too far ahead of the confirmed
    // inputs.
    int barrierHits = 0;
    // Runs after every frame's step (live or re-run), before its increment.
    std::function<void()> afterStep;
    // What the game stepped with at each frame (a re-run overwrites it).
    std::map<int, std::pair<std::vector<uint8_t>, int32_t>> stepped;

    Player(MemoryNetwork& network, const FakeRelay& relay, RollbackAddress self, int playerIndex) : index(playerIndex) {
        session = std::make_unique<P2PBackend>(&game, std::make_unique<MemorySocket>(network, self), kInputSize, 77,
                                               relay.address.ip, relay.address.port, 5, false, false);
        // The session calls this for frames it runs again, while Tick calls RunInputs itself for
        // live ones. The lambda holds this, so a Player must stay at its address once built.
        game.advance = [this] { RunInputs(); };
    }

    uint8_t InputFor(int frame) const {
        // Changes every few frames, differently per player, so predictions fail.
        return static_cast<uint8_t>(((frame / (3 + index)) * (index + 1)) & 0xFF);
    }

    // Shared by live frames and re-runs, so both take the same path. The inputs are recorded
    // before IncrementFrame, while FrameCount still names the frame being stepped.
    void RunInputs() {
        uint8_t values[kGameInputCapacity] = {};
        int32_t flags = 0;
        const int size = session->NumPlayers() * kInputSize;
        ASSERT_EQ(session->SynchronizeInput(values, size, &flags), kRollbackOk);
        stepped[session->FrameCount()] = {std::vector<uint8_t>(values, values + size), flags};
        game.Step(values, size, flags);
        if (afterStep) afterStep();
        session->IncrementFrame();
    }

    void Tick() {
        // Polling comes first because it can bring in remote inputs and cause a rollback. The
        // local input below is then added to an up-to-date session.
        session->DoPoll();
        if (session->Synchronizing()) return;
        const uint8_t input[kInputSize] = {InputFor(session->FrameCount()), 0x10};
        const int32_t result = session->AddLocalInput(session->LocalPlayer(), input, kInputSize);
        // The local input was not accepted, so the frame must not be stepped. The tick passes
        // without progress and the same frame is tried again on the next one.
        if (result == kRollbackPredictionThreshold) {
            barrierHits++;
            return;
        }
        ASSERT_EQ(result, kRollbackOk);
        RunInputs();
        framesRun++;
    }
};

struct TwoPlayers : ::testing::Test {
    // The order matters: the clock is installed before anything reads the time, and the players
    // are destroyed first, while the network their sockets refer to still exists.
    ManualClock clock;
    MemoryNetwork network;
    FakeRelay relay{network};
    RollbackAddress addressA = TestAddress(1, 5000);
    RollbackAddress addressB = TestAddress(2, 5000);
    std::unique_ptr<Player> a;
    std::unique_ptr<Player> b;

    void SetUp() override {
        relay.Expect(addressA);
        relay.Expect(addressB);
        a = std::make_unique<Player>(network, relay, addressA, 0);
        b = std::make_unique<Player>(network, relay, addressB, 1);
    }

    // The clock moves once per tick, so both sides see the same time. The relay is polled before
    // each player; without network delay, what A sends can therefore reach B through the relay
    // within the same tick.
    void Run(int ticks, uint32_t msPerTick = 16) {
        for (int i = 0; i < ticks; ++i) {
            clock.Advance(msPerTick);
            relay.Poll();
            a->Tick();
            relay.Poll();
            b->Tick();
        }
    }

    // The newest frames whose states both sides saved after all corrections
    // (confirmed inputs run ahead of the frames by the input delay).
    void ExpectSameConfirmedStates() {
        // The lowest of the four limits is used because each side needs both a confirmed input and
        // a saved state. With both games at frame 100 and inputs confirmed to 105, frames 95 to
        // 100 are compared.
        const int top = std::min({a->session->GetLastConfirmedFrame(), b->session->GetLastConfirmedFrame(),
                                  a->session->FrameCount(), b->session->FrameCount()});
        ASSERT_GT(top, 10);
        for (int frame = top - 5; frame <= top; ++frame) {
            // Two missing checksums would both be 0 and count as equal, so a nonzero value is
            // required first.
            EXPECT_NE(a->session->Checksum(frame), 0u) << frame;
            EXPECT_EQ(a->session->Checksum(frame), b->session->Checksum(frame)) << frame;
        }
    }
};

TEST_F(TwoPlayers, ConnectThroughTheRelayAndStart) {
    Run(200);
    EXPECT_TRUE(relay.started);
    for (Player* p : {a.get(), b.get()}) {
        EXPECT_FALSE(p->session->Synchronizing());
        EXPECT_EQ(p->session->NumPlayers(), 2);
        EXPECT_TRUE(p->game.HasEvent(kEventConnectedToRelay));
        EXPECT_TRUE(p->game.HasEvent(kEventSynchronizedWithPeer));
        EXPECT_TRUE(p->game.HasEvent(kEventRunning));
        EXPECT_GT(p->framesRun, 50);
    }
    EXPECT_EQ(a->session->LocalPlayer(), 0);
    EXPECT_EQ(b->session->LocalPlayer(), 1);
}

TEST_F(TwoPlayers, DelayedLossyNetworkRollsBackAndBothReachTheSameStates) {
    Run(150);
    ASSERT_FALSE(a->session->Synchronizing());
    // Set after synchronizing, so the handshake runs on a clean network. Each hop now takes 40 to
    // 80 ms, and two hops through the relay take 80 to 160 ms, or 5 to 10 ticks. A frame delay of
    // 1 cannot cover that, so the sides have to predict.
    network.baseDelayMs = 40;
    network.jitterMs = 40;
    network.lossPercent = 10;
    a->session->SetFrameDelay(1);
    b->session->SetFrameDelay(1);
    Run(600);
    network.lossPercent = 0;
    // A stretch without loss lets missing inputs get through, so that recent frames are confirmed
    // on both sides before they are compared.
    Run(100);
    EXPECT_GT(a->session->RolledBackFrames() + b->session->RolledBackFrames(), 0);
    EXPECT_GT(a->framesRun, 400);
    EXPECT_GT(b->framesRun, 400);
    ExpectSameConfirmedStates();
    // The sides never drift more than the prediction barrier apart.
    EXPECT_LE(std::abs(a->session->FrameCount() - b->session->FrameCount()), 8 + 20);
}

TEST_F(TwoPlayers, APeerThatGoesSilentIsDisconnectedAndTheOtherPlaysOn) {
    Run(150);
    ASSERT_FALSE(b->session->Synchronizing());
    // B vanishes: nothing from B reaches anybody any more.
    network.filter = [&](const RollbackAddress& from, const RollbackAddress&, std::vector<uint8_t>&) {
        return !(from == addressB);
    };
    // 500 ticks of 16 ms are 8 seconds of silence, enough for A to report first the interruption
    // and then the disconnection. B is not ticked at all here.
    for (int i = 0; i < 500; ++i) {
        clock.Advance(16);
        relay.Poll();
        a->Tick();
    }
    EXPECT_TRUE(a->game.HasEvent(kEventConnectionInterrupted));
    EXPECT_TRUE(a->game.HasEvent(kEventDisconnectedFromPeer));
    const int before = a->framesRun;
    for (int i = 0; i < 100; ++i) {
        clock.Advance(16);
        a->Tick();
    }
    // Every tick must have run a frame. A single one stopped at the barrier would leave the count
    // below 100.
    EXPECT_EQ(a->framesRun, before + 100);  // no longer held by the barrier
}

TEST_F(TwoPlayers, ForgedPeerTrafficDoesNotStopTheGame) {
    Run(150);
    ASSERT_FALSE(a->session->Synchronizing());
    // Datagrams from an address that is neither the relay nor a peer, and
    // mangled copies of real traffic through the relay.
    std::mt19937 random(7);
    // The filter itself calls Send, which calls the filter again. The flag lets those inner sends
    // pass unchanged; without it injected datagrams could be mangled and multiplied in turn.
    bool injecting = false;
    network.filter = [&](const RollbackAddress& from, const RollbackAddress& to, std::vector<uint8_t>& bytes) {
        if (!injecting && from == relay.address && to == addressA && !bytes.empty() && random() % 4 == 0) {
            std::vector<uint8_t> mangled = bytes;
            // The mask is 1 to 255 and never 0, so the XOR really changes the chosen byte.
            mangled[random() % mangled.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            // The new length is 0 to size - 1, so half of the copies on average are cut short,
            // some of them down to nothing.
            if (random() % 2 == 0) mangled.resize(random() % mangled.size());
            injecting = true;
            network.Send(from, to, mangled.data(), static_cast<int>(mangled.size()));
            network.Send(TestAddress(99, 1), to, bytes.data(), static_cast<int>(bytes.size()));
            injecting = false;
        }
        // The genuine datagram is still delivered. It is queued after the injected copies, so A
        // meets the mangled version first.
        return true;
    };
    Run(300);
    EXPECT_GT(a->framesRun, 300);
}

TEST_F(TwoPlayers, ASpectatorReceivesTheConfirmedInputsInOrder) {
    RollbackAddress spectatorAddress = TestAddress(3, 6000);
    FakeGame watcher;
    // A hosts the spectator directly (not through the relay).
    Run(5);
    RollbackPlayer spectator;
    spectator.kind = kPlayerSpectator;
    spectator.address = spectatorAddress.ip;
    spectator.port = spectatorAddress.port;
    int32_t handle = -1;
    // Has to happen while A is still synchronizing, which is why just five ticks ran before it.
    // Once the game runs, adding a spectator is refused.
    ASSERT_EQ(a->session->AddPlayer(spectator, &handle), kRollbackOk);
    EXPECT_EQ(handle, 1000);
    SpectatorBackend watching(&watcher, std::make_unique<MemorySocket>(network, spectatorAddress), kInputSize, 2,
                              addressA.ip, addressA.port);
    // Holds both players' inputs in a row: bytes 0 and 1 are A's, bytes 2 and 3 are B's.
    uint8_t values[2 * kInputSize];
    int32_t flags = 0;
    EXPECT_EQ(watching.SynchronizeInput(values, sizeof values, &flags), kRollbackNotSynchronized);

    std::vector<std::vector<uint8_t>> watched;
    for (int i = 0; i < 400; ++i) {
        clock.Advance(16);
        relay.Poll();
        a->Tick();
        relay.Poll();
        b->Tick();
        watching.DoPoll();
        // Several frames or none may have become available since the last tick, so the watcher
        // takes all it can. Each one is counted by IncrementFrame, which keeps the index in
        // watched equal to the frame number.
        while (watching.SynchronizeInput(values, sizeof values, &flags) == kRollbackOk) {
            watched.emplace_back(values, values + sizeof values);
            watcher.Step(values, sizeof values, flags);
            watching.IncrementFrame();
        }
    }
    EXPECT_TRUE(watcher.HasEvent(kEventRunning));
    ASSERT_GT(watched.size(), 100u);
    // Each frame's inputs are the two players' own inputs of that frame,
    // shifted by each player's frame delay.
    const int delay = 5;
    // The first five frames are the delay's padding and are skipped. From then on frame f carries
    // the input of frame f - 5: at 17 that is InputFor(12), or 4 for A and 6 for B.
    for (size_t f = delay; f < watched.size(); ++f) {
        EXPECT_EQ(watched[f][0], a->InputFor(static_cast<int>(f) - delay)) << f;
        EXPECT_EQ(watched[f][2], b->InputFor(static_cast<int>(f) - delay)) << f;
        EXPECT_EQ(watched[f][1], 0x10);
    }
    // With all frames taken the spectator is held at the threshold until more arrive. It does not
    // fall back to being unsynchronized.
    EXPECT_EQ(watching.SynchronizeInput(values, sizeof values, &flags), kRollbackPredictionThreshold);
}

TEST_F(TwoPlayers, CallsOutsideTheirPhaseAreRefused) {
    const uint8_t input[kInputSize] = {1, 2};
    uint8_t values[8];
    int32_t flags = 0;
    // Nothing has been polled yet, so the session is still waiting to synchronize and calls that
    // need a running game must be refused.
    EXPECT_EQ(a->session->AddLocalInput(0, input, kInputSize), kRollbackNotSynchronized);
    EXPECT_EQ(a->session->SynchronizeInput(values, sizeof values, &flags), kRollbackNotSynchronized);
    EXPECT_EQ(a->session->SetPreferences(input, 2), kRollbackInvalidRequest);
    EXPECT_EQ(a->session->SetUserToken("not a token"), kRollbackInvalidUserToken);
    EXPECT_EQ(a->session->SetUserToken("123e4567-e89b-12d3-a456-426614174000"), kRollbackOk);
    Run(200);
    ASSERT_FALSE(a->session->Synchronizing());
    RollbackPlayer spectator;
    spectator.kind = kPlayerSpectator;
    EXPECT_EQ(a->session->AddPlayer(spectator, nullptr), kRollbackInvalidRequest);
    RollbackPlayer third;
    // The game has two players, so number 3 is out of range; the same goes for index 7 below.
    third.number = 3;
    EXPECT_EQ(a->session->AddPlayer(third, nullptr), kRollbackPlayerOutOfRange);
    EXPECT_EQ(a->session->DisconnectPlayer(7), kRollbackPlayerOutOfRange);
}

TEST_F(TwoPlayers, ChecksumsOfConfirmedFramesAreReportedAndAgree) {
    a->session->SetChecksumReporting(true);
    b->session->SetChecksumReporting(true);
    // The delay makes frames run on predicted inputs first. The reports can agree only if they are
    // made from corrected states.
    network.baseDelayMs = 30;
    network.jitterMs = 20;
    Run(500);
    // frame -> checksum per player, from the first report of each frame.
    std::map<uint32_t, uint32_t> reports[2];
    for (const FakeRelay::Received& r : relay.received) {
        if (r.msg.hdr.kind == kRelayChecksumReport) {
            reports[r.from].emplace(r.msg.u.checksum_report.frame, r.msg.u.checksum_report.checksum);
        }
    }
    for (const auto& player : reports) {
        std::vector<uint32_t> frames;
        for (const auto& [frame, checksum] : player) frames.push_back(frame);
        // Thirteen reports are the first eleven frames, 0 to 10, followed by 60 and 120. The map
        // is sorted by frame, so the positions checked below are in frame order.
        ASSERT_GE(frames.size(), 13u);
        for (uint32_t f = 0; f <= 10; ++f) EXPECT_EQ(frames[f], f);
        EXPECT_EQ(frames[11], 60u);
        EXPECT_EQ(frames[12], 120u);
    }
    // Counts the frames that both sides reported, so the test cannot pass merely because the two
    // sets of reports have nothing in common.
    int compared = 0;
    for (const auto& [frame, checksum] : reports[0]) {
        auto other = reports[1].find(frame);
        if (other == reports[1].end()) continue;
        EXPECT_EQ(checksum, other->second) << frame;
        compared++;
    }
    EXPECT_GE(compared, 13);
}

TEST_F(TwoPlayers, ARequestedStateIsSentInSlicesOfTheSavedFrame) {
    Run(150);
    ASSERT_FALSE(a->session->Synchronizing());
    // A few frames back, so the state has already been saved and is still held when the request
    // arrives.
    const int frame = a->session->FrameCount() - 3;
    ASSERT_GT(frame, 0);
    UdpRelayMsg request(kRelayStateRequested);
    request.u.state_requested.frame = static_cast<uint32_t>(frame);
    relay.Send(addressA, request, true);
    Run(3);
    std::vector<UdpRelayMsg> slices;
    for (const FakeRelay::Received& r : relay.received) {
        if (r.from == 0 && r.msg.hdr.kind == kRelayStateResponse) slices.push_back(r.msg);
    }
    ASSERT_FALSE(slices.empty());
    const auto& s = slices.front().u.state_response;
    EXPECT_EQ(s.num_slices, 1);
    EXPECT_EQ(s.is_compressed, 1);
    EXPECT_EQ(static_cast<int>(s.frame), frame);
    ASSERT_EQ(s.length, sizeof(FakeState));
    FakeState sent;
    std::memcpy(&sent, s.data, sizeof sent);
    EXPECT_EQ(sent.frame, static_cast<int32_t>(s.frame));
    // Ties the transferred bytes to the saved frame: their checksum must equal the one A holds for
    // it, so a state from a neighbouring frame would be noticed.
    EXPECT_EQ(StateChecksum(s.data, sizeof sent), a->session->Checksum(static_cast<int>(s.frame)));
}

TEST_F(TwoPlayers, DisconnectingAPlayerReRunsTheFramesAfterItsLastInput) {
    Run(150);
    network.baseDelayMs = 150;  // B's inputs arrive some frames late
    Run(100);
    const int frame = a->session->FrameCount();
    const int advancesBefore = a->game.advances;
    ASSERT_EQ(a->session->DisconnectPlayer(1), kRollbackOk);
    EXPECT_EQ(a->session->DisconnectPlayer(1), kRollbackPlayerDisconnected);
    EXPECT_TRUE(a->game.HasEvent(kEventDisconnectedFromPeer));
    // No tick runs between the two readings, so the difference is the number of frames re-run
    // inside DisconnectPlayer.
    const int rerun = a->game.advances - advancesBefore;
    EXPECT_GT(rerun, 0);
    // If A is at frame 230 and 6 frames were run again, the re-run began at 224. Frames 221 to 224
    // must then still have B's input and flag 0, while 225 to 229 must show B as gone.
    const int last = frame - rerun;  // B's last input, the frame the re-run started from
    for (int f = last - 3; f < frame; ++f) {
        const auto& [values, flags] = a->stepped.at(f);
        if (f <= last) {
            EXPECT_EQ(flags, 0) << f;
        } else {
            // Bit 1 of the flags belongs to player 1. Its two input bytes, at positions 2 and 3,
            // must be zero instead of keeping the last predicted value.
            EXPECT_EQ(flags, 0b10) << f;
            EXPECT_EQ(values[2], 0) << f;
            EXPECT_EQ(values[3], 0) << f;
        }
    }
    // A plays on alone, never held at the barrier again.
    const int hits = a->barrierHits;
    for (int i = 0; i < 50; ++i) {
        clock.Advance(16);
        a->Tick();
    }
    EXPECT_EQ(a->barrierHits, hits);
}

TEST(LateJoin, APlayerJoinsARunningGameFromATransferredState) {
    ManualClock clock;
    MemoryNetwork network;
    FakeRelay relay{network};
    const RollbackAddress addressA = TestAddress(1, 5000);
    const RollbackAddress addressB = TestAddress(2, 5000);
    relay.Expect(addressA);
    relay.Expect(addressB);
    relay.presentMask[0] = 0b01;  // A starts alone
    relay.startMask = 0b01;
    Player a(network, relay, addressA, 0);
    for (int i = 0; i < 100; ++i) {
        clock.Advance(16);
        relay.Poll();
        a.Tick();
    }
    ASSERT_FALSE(a.session->Synchronizing());
    ASSERT_GT(a.framesRun, 50);

    // B arrives: the relay announces it to A at a frame ahead of A's and asks A for that frame's state.
    const int join = a.session->FrameCount() + 10;
    // The join frame, the members and the receiver of the state are set before B exists, so the
    // relay has them ready when B's first datagram arrives.
    relay.joinFrame[1] = join;
    relay.presentMask[1] = 0b11;
    relay.stateTarget = 1;
    Player b(network, relay, addressB, 1);
    UdpRelayMsg joining(kRelayJoinPlayer);
    joining.u.join_player.player = 1;
    joining.u.join_player.frame = join;
    relay.Send(addressA, joining, true);
    UdpRelayMsg request(kRelayStateRequested);
    // The frame lies ten ahead of A, so its state does not exist yet when the request is made. A
    // has to answer after it has got that far.
    request.u.state_requested.frame = static_cast<uint32_t>(join);
    relay.Send(addressA, request, true);

    for (int i = 0; i < 500; ++i) {
        clock.Advance(16);
        relay.Poll();
        a.Tick();
        relay.Poll();
        b.Tick();
    }
    ASSERT_TRUE(a.game.HasEvent(kEventPlayerJoining));
    EXPECT_TRUE(b.game.HasEvent(kEventRunning));
    EXPECT_FALSE(b.session->Synchronizing());
    EXPECT_GT(b.framesRun, 300);
    EXPECT_GT(b.session->FrameCount(), join + 300);
    // B took over A's game at the join frame and both went on in step.
    // Confirmed inputs run ahead of the frames by the input delay; states
    // exist up to the current frame.
    const int top = std::min({a.session->GetLastConfirmedFrame(), b.session->GetLastConfirmedFrame(),
                              a.session->FrameCount(), b.session->FrameCount()});
    ASSERT_GT(top, join + 100);
    for (int frame = top - 5; frame <= top; ++frame) {
        EXPECT_NE(a.session->Checksum(frame), 0u) << frame;
        EXPECT_EQ(a.session->Checksum(frame), b.session->Checksum(frame)) << frame;
    }
    // The map is sorted, so its first key is the earliest frame B stepped. It must be the join
    // frame itself, with nothing played before it and no frame skipped.
    EXPECT_EQ(b.stepped.begin()->first, join);
}

// Three players through one relay: every queue's confirmed frame comes from
// what all running peers report.
struct ThreePlayers : ::testing::Test {
    ManualClock clock;
    MemoryNetwork network;
    FakeRelay relay{network};
    std::vector<RollbackAddress> addresses{TestAddress(1, 5000), TestAddress(2, 5000), TestAddress(3, 5000)};
    std::vector<std::unique_ptr<Player>> players;

    void SetUp() override {
        relay.roomSize = 3;
        for (const RollbackAddress& address : addresses) relay.Expect(address);
    }
    // The position in players is the order of adding, not the player's number. The late join test
    // adds 0, 2 and then 1, so players[2] is player 1 there.
    void Add(int index) {
        players.push_back(std::make_unique<Player>(network, relay, addresses[static_cast<size_t>(index)], index));
    }
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            clock.Advance(16);
            // Polling the relay before every player passes on what the previous one sent, instead
            // of holding it until the next round.
            for (auto& p : players) {
                relay.Poll();
                p->Tick();
            }
        }
    }
    void ExpectSameStates(int atLeast) {
        int top = INT32_MAX;
        for (auto& p : players) {
            // One slow player lowers the limit for all, because a frame can be compared only where
            // each of the three has confirmed and stepped it.
            top = std::min({top, p->session->GetLastConfirmedFrame(), p->session->FrameCount()});
        }
        ASSERT_GT(top, atLeast);
        for (int frame = top - 5; frame <= top; ++frame) {
            const uint32_t checksum = players[0]->session->Checksum(frame);
            EXPECT_NE(checksum, 0u) << frame;
            for (auto& p : players) EXPECT_EQ(p->session->Checksum(frame), checksum) << frame;
        }
    }
};

TEST_F(ThreePlayers, RollBackOverADelayedNetworkAndAgree) {
    for (int i = 0; i < 3; ++i) Add(i);
    Run(150);
    for (auto& p : players) ASSERT_FALSE(p->session->Synchronizing());
    // Each hop takes 30 to 80 ms, so inputs from the two other players arrive at different times
    // and the confirmed frame depends on the slower one.
    network.baseDelayMs = 30;
    network.jitterMs = 50;
    network.lossPercent = 5;
    Run(500);
    network.lossPercent = 0;
    Run(100);
    int rolledBack = 0;
    for (auto& p : players) {
        rolledBack += p->session->RolledBackFrames();
        EXPECT_GT(p->framesRun, 300);
    }
    EXPECT_GT(rolledBack, 0);
    ExpectSameStates(300);
}

TEST_F(ThreePlayers, ALateJoinerWhileTheOthersKeepPlaying) {
    // Bits 0 and 2 are set: players 0 and 2 begin without player 1, and the start mask must match,
    // so that the game does not wait for the absent one.
    relay.presentMask[0] = 0b101;
    relay.presentMask[2] = 0b101;
    relay.startMask = 0b101;
    Add(0);
    Add(2);
    network.baseDelayMs = 40;
    network.jitterMs = 30;
    Run(200);
    for (auto& p : players) ASSERT_FALSE(p->session->Synchronizing());

    // Taken from the player further ahead, so that the join frame still lies in the future for
    // both. At frames 180 and 183 it is 193.
    const int join = std::max(players[0]->session->FrameCount(), players[1]->session->FrameCount()) + 10;
    relay.joinFrame[1] = join;
    relay.presentMask[1] = 0b111;
    relay.stateTarget = 1;
    UdpRelayMsg joining(kRelayJoinPlayer);
    joining.u.join_player.player = 1;
    joining.u.join_player.frame = join;
    relay.Send(addresses[0], joining, true);
    relay.Send(addresses[2], joining, true);
    UdpRelayMsg request(kRelayStateRequested);
    request.u.state_requested.frame = static_cast<uint32_t>(join);
    // Both running players were told of the join, but one copy of the state is enough, so just
    // player 0 is asked for it.
    relay.Send(addresses[0], request, true);
    Add(1);
    Run(600);
    EXPECT_TRUE(players[2]->game.HasEvent(kEventRunning));
    EXPECT_FALSE(players[2]->session->Synchronizing());
    EXPECT_EQ(players[2]->stepped.begin()->first, join);
    ExpectSameStates(join + 100);
}

TEST_F(TwoPlayers, BothSidesStartANewGenerationAndPlayOn) {
    Run(150);
    ASSERT_FALSE(a->session->Synchronizing());
    network.baseDelayMs = 150;  // inputs arrive after the frames that use them
    Run(50);
    // Both sides start the generation at the end of the same frame of the
    // game. Until every input of that frame is confirmed the request fails
    // and marks the frame for a re-run, in which the request is made again.
    const int target = std::max(a->session->FrameCount(), b->session->FrameCount()) + 20;
    int generationA = -1;
    int generationB = -1;
    // Builds the hook that makes the request for one player. It keeps references to the player and
    // to the test's result variable, so both must outlive the ticks that call it.
    auto requester = [target](Player& p, int& generation) {
        return [&p, &generation, target] {
            // The hook runs before IncrementFrame, so FrameCount is the frame just stepped. A
            // refused request leaves generation at -1 and is repeated when the target frame is run
            // again; after a success the first condition stops further requests.
            if (generation < 0 && p.session->FrameCount() == target &&
                p.session->StartNewGeneration(true) == kRollbackOk) {
                // The new generation begins with the frame after the target, so a target of 220
                // gives 221 on both sides.
                generation = target + 1;
            }
        };
    };
    a->afterStep = requester(*a, generationA);
    b->afterStep = requester(*b, generationB);
    Run(300);
    EXPECT_EQ(generationA, target + 1);
    EXPECT_EQ(generationB, target + 1);
    // A shorter delay lets the confirmed frames catch up, so that the comparison at the end covers
    // frames well inside the new generation.
    network.baseDelayMs = 20;
    const int framesA = a->framesRun;
    Run(400);
    EXPECT_GT(a->framesRun, framesA + 300);
    ExpectSameConfirmedStates();
}

TEST_F(TwoPlayers, RelayAnnouncementsBecomeSessionEvents) {
    Run(100);
    // Drops the events of the connection phase, so that those found below come from the
    // announcements sent here.
    a->game.events.clear();
    UdpRelayMsg chat(kRelayChatMsg);
    chat.u.chat_msg.src = 1;
    chat.u.chat_msg.dest = 0;
    std::strcpy(chat.u.chat_msg.content, "gg");
    UdpRelayMsg prefs(kRelayPlayerPrefs);
    prefs.u.player_prefs.player = 1;
    prefs.u.player_prefs.order_id = 1;  // the start-game was number 0 of this series
    prefs.u.player_prefs.length = 3;
    // Just the third byte is set. The expected 0, 0, 7 shows that the length of 3 is respected and
    // the bytes in front are passed on as well.
    prefs.u.player_prefs.data[2] = 7;
    UdpRelayMsg end(kRelayEndGame);
    std::strcpy(end.u.end_game.message, "server closing");
    UdpRelayMsg drop(kRelayDropPlayer);
    drop.u.drop_player.player = 9;  // no such player: ignored
    for (const UdpRelayMsg* m : {&chat, &prefs, &end, &drop}) relay.Send(addressA, *m, true);
    Run(2);
    std::map<int32_t, RollbackEvent> seen;
    // Keeps the last event of each code, so the order in which the announcements arrive does not
    // matter to the checks.
    for (const RollbackEvent& e : a->game.events) seen[e.code] = e;
    ASSERT_EQ(seen.count(kEventChat), 1u);
    EXPECT_EQ(seen[kEventChat].text, "gg");
    EXPECT_EQ(seen[kEventChat].player, 1);
    ASSERT_EQ(seen.count(kEventPlayerPreferences), 1u);
    EXPECT_EQ(seen[kEventPlayerPreferences].data, (std::vector<uint8_t>{0, 0, 7}));
    ASSERT_EQ(seen.count(kEventGameEnded), 1u);
    EXPECT_EQ(seen[kEventGameEnded].text, "server closing");

    // And what the game says goes to the relay.
    a->session->SendChat("hello", 1);
    Run(2);
    // Recorded separately because the checks inside the loop do not run at all when no chat
    // message reaches the relay.
    bool sent = false;
    for (const FakeRelay::Received& r : relay.received) {
        if (r.from == 0 && r.msg.hdr.kind == kRelayChatMsg) {
            sent = true;
            EXPECT_EQ(r.msg.u.chat_msg.src, -1);
            EXPECT_EQ(r.msg.u.chat_msg.dest, 1);
            EXPECT_STREQ(r.msg.u.chat_msg.content, "hello");
        }
    }
    EXPECT_TRUE(sent);
}

}  // namespace
