// Feeds arbitrary datagrams, as a peer or the relay would send them, to a
// player of a two-player networked game. Two sessions meet through a relay
// on an in-memory network and start playing; then the input is read as
// records {op, arg, length, bytes}: op 0 plays arg + 1 frames, op 1 sends
// the bytes to player A from the relay's address (where both the relay's
// messages and the other peer's datagrams come from), op 2 sends them from
// the other player's own address, and op 3 xors them into the next datagram
// the relay passes to A, from byte arg on. The session must take or drop
// every datagram and go on playing, never crash or stop on a failed check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../rollback/fake_game.h"
#include "../rollback/fake_relay.h"
#include "../rollback/memory_network.h"
#include "rollback/p2p_backend.h"

namespace {

constexpr int kInputSize = 2;
constexpr int kMostFrames = 1000;

struct Player {
    FakeGame game;
    std::unique_ptr<P2PBackend> session;

    Player(MemoryNetwork& network, const FakeRelay& relay, RollbackAddress self)
    {
        session = std::make_unique<P2PBackend>(&game, std::make_unique<MemorySocket>(network, self), kInputSize, 77,
                                               relay.address.ip, relay.address.port, 5, false, false);
        game.advance = [this] { Step(); };
    }

    void Step()
    {
        uint8_t values[kGameInputCapacity] = {};
        int32_t flags = 0;
        const int size = session->NumPlayers() * kInputSize;
        if (session->SynchronizeInput(values, size, &flags) != kRollbackOk) return;
        game.Step(values, size, flags);
        session->IncrementFrame();
    }

    void Tick()
    {
        session->DoPoll();
        if (session->Synchronizing()) return;
        const uint8_t input[kInputSize] = {static_cast<uint8_t>(session->FrameCount() / 3), 0x10};
        if (session->AddLocalInput(session->LocalPlayer(), input, kInputSize) == kRollbackOk) Step();
    }
};

struct Game {
    ManualClock clock;
    MemoryNetwork network;
    FakeRelay relay{network};
    RollbackAddress addressA = TestAddress(1, 5000);
    RollbackAddress addressB = TestAddress(2, 5000);
    std::unique_ptr<Player> a;
    std::unique_ptr<Player> b;
    std::vector<uint8_t> patch;
    size_t patchAt = 0;
    int frames = 0;

    Game()
    {
        relay.Expect(addressA);
        relay.Expect(addressB);
        a = std::make_unique<Player>(network, relay, addressA);
        b = std::make_unique<Player>(network, relay, addressB);
        network.filter = [this](const RollbackAddress& from, const RollbackAddress& to, std::vector<uint8_t>& bytes) {
            if (patch.empty() || !(from == relay.address) || !(to == addressA)) return true;
            for (size_t i = 0; i < patch.size() && patchAt + i < bytes.size(); ++i) bytes[patchAt + i] ^= patch[i];
            patch.clear();
            return true;
        };
    }

    bool Running() const { return !a->session->Synchronizing() && !b->session->Synchronizing(); }

    void Play(int count)
    {
        for (int i = 0; i < count && frames < kMostFrames; ++i, ++frames) {
            clock.Advance(16);
            relay.Poll();
            a->Tick();
            relay.Poll();
            b->Tick();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::srand(1);
    Game game;
    while (!game.Running() && game.frames < 300) game.Play(1);
    game.Play(5);
    for (size_t at = 0; at + 3 <= size;) {
        const uint8_t op = data[at] % 4;
        const uint8_t arg = data[at + 1];
        const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
        const uint8_t* bytes = data + at + 3;
        at += 3 + length;
        switch (op) {
        case 0: game.Play(arg + 1); break;
        case 1: game.network.Send(game.relay.address, game.addressA, bytes, static_cast<int>(length)); break;
        case 2: game.network.Send(game.addressB, game.addressA, bytes, static_cast<int>(length)); break;
        case 3:
            game.patch.assign(bytes, bytes + length);
            game.patchAt = arg;
            break;
        }
    }
    game.Play(30);
    return 0;
}
