// A game's TCP server holds against clients that misbehave: connections
// reset before the greeting leave no slot or descriptor behind, and clients
// that never answer the handshake are let go after the connect time-out, so
// neither can lock out the players that connect properly. Loopback only.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "game_snippets.h"
#include "loopback_client.h"
#include "runner_process.h"

namespace {

const std::string kGreeting("ZK:Torvel-Connect", 18);

// A game with a TCP server for two clients on `port` and a connect time-out
// of one second. Each connect event prints "connected" and whether the game
// can still make a socket in one of the first ten slots (the server and its
// clients hold a few); the second ends the game.
GameBuilder ServerGame(int port)
{
    const std::string onNetwork = Text("type") + "push.v builtin.async_load\ncall.i ds_map_find_value 2\n"
                                  "push.i 1\nset.i.v eq\nbf skip\n" +
                                  Say("connected") +
                                  Value("network_create_socket", {Int(0)}) + "pop.v.v local.id\n" +
                                  Print("push.l.v id\npush.i 0\nset.i.v ge\npush.l.v id\npush.i 10\nset.i.v lt\n"
                                        "and.b.b\nconv.b.v\n") +
                                  "push.v global.connects\npush.i 1\nadd.i.v\npop.v.v global.connects\n"
                                  "push.v global.connects\npush.i 2\nset.i.v eq\nbf skip\n" +
                                  GameEnd(0) + "skip:\nexit.i\n";
    GameBuilder b;
    b.AddCode("tester_create", Int(0) + "pop.v.v global.connects\n" + Call("network_set_config", {Int(0), Int(1000)}) +
                                   Call("network_create_server", {Int(0), Int(port), Int(2)}) + "exit.i\n");
    b.AddCode("tester_network", onNetwork);
    AddTesterRoom(b, "tester_create");
    b.objects[0].events.push_back({7, 68, "tester_network"});
    b.header.gameSpeed = 1000.0f;
    return b;
}

TEST(ServerLimitsEndToEnd, ResetAndSilentClientsCannotLockOutPlayers)
{
    const int port = FreePort();
    GameBuilder b = ServerGame(port);
    RunnerResult run;
    std::thread runner([&] { run = RunGame(b); });
    // The clients' side; a failed step leaves the game to its time-out.
    [&] {
        // 300 connections reset before the server greets them: had each
        // kept its slot, the game's next socket would take slot 300 or more.
        LoopbackClient probe;
        ASSERT_TRUE(probe.ConnectWithin(port, 15000));
        probe.Reset();
        // The server accepts one connection a frame: an attempt it has no
        // room for yet is given up quickly and made again.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; i < 300 && std::chrono::steady_clock::now() < end;) {
            LoopbackClient reset;
            if (!reset.Connect(port, 10)) continue;
            reset.Reset();
            ++i;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        // A player still connects, and the game can still make sockets.
        LoopbackClient first;
        ASSERT_TRUE(first.Connect(port));
        EXPECT_TRUE(EngineHandshake(first));

        // A silent client takes the second place; a third is refused, until
        // the server lets the silent one go after the time-out.
        LoopbackClient silent;
        ASSERT_TRUE(silent.Connect(port));
        EXPECT_EQ(silent.Read(18, 5000), kGreeting);
        LoopbackClient refused;
        ASSERT_TRUE(refused.Connect(port));
        EXPECT_EQ(refused.Read(6, 5000), "ZK:BYE");
        EXPECT_TRUE(silent.ClosedWithin(5000));
        LoopbackClient second;
        ASSERT_TRUE(second.Connect(port));
        EXPECT_TRUE(EngineHandshake(second));
    }();
    runner.join();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(LinesAmong(run.output, {"connected", "0", "1"}), "connected\n1\nconnected\n1\n") << run.output;
}

} // namespace
