// A game talks to itself over loopback TCP: its server accepts its own
// client's asynchronous connection and receives the client's packet, each
// step arriving in the Networking event with its map keys.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "loopback_client.h"
#include "runner_process.h"

namespace {

// Gives script text that jumps to `label` unless the event type saved in global.t equals `type`.
// The caller must save the type first and place the label after the guarded code.
std::string UnlessType(int type, const std::string& label)
{
    return "push.v global.t\npush.i " + std::to_string(type) + "\nset.i.v eq\nbf " + label + "\n";
}

// The server is created before the client connects, so the port is already listening. The branch
// for type 4 sends the packet, and the one for type 3 reads it and ends the game. If no packet
// arrives, the step event gives up at frame 600, about ten seconds at speed 60, and ends with code
// 1.
TEST(NetworkEndToEnd, AGameServerReceivesItsOwnClientsPacket)
{
    // The port is written into the script text as a number, so server and client agree on it.
    const int port = FreePort();
    GameBuilder b;
    GameDescription_Parse(GameHeader("NetSelf", "speed 60") + R"(
code on_create
    push.i 0
    pop.v.i global.frames
)" + Value("network_create_server", {Int(0), Int(port), Int(4)}) + "pop.v.v global.server\n" +
                              Value("network_create_socket", {Int(0)}) + "pop.v.v global.client\n" +
                              Call("network_connect_async", {"push.v global.client\n", Text("127.0.0.1"), Int(port)}) +
                              R"(    exit.i
end

code on_network
)" + AsyncValue("type") + "pop.v.v global.t\n" + UnlessType(1, "not1") +
                              Print(Value("string", {"push.v global.t\n"})) +
                              Print(Value("string", {"push.v global.server\n"})) +
                              Print(Value("string", {AsyncValue("id")})) + "not1:\n" + UnlessType(4, "not4") +
                              Print(Value("string", {"push.v global.t\n"})) + ShowAsync("succeeded") +
                              Value("buffer_create", {Int(16), Int(1), Int(1)}) + "pop.v.v global.buf\n" +
                              Call("buffer_write", {"push.v global.buf\n", Int(11), Text("ping")}) +
                              Call("network_send_packet", {"push.v global.client\n", "push.v global.buf\n",
                                                           Value("buffer_tell", {"push.v global.buf\n"})}) +
                              "not4:\n" + UnlessType(3, "not3") + Say("<<") + ShowAsync("size") +
                              Print(Value("buffer_read", {AsyncValue("buffer"), Int(11)})) + Say(">>") + GameEnd(0) +
                              "not3:\n" + R"(    exit.i
end

code on_step
)" + CountFrame() + UnlessFrame(600, "wait") + Say("timeout") + GameEnd(1) + R"(wait:
    exit.i
end

object object_net
    event 0 0 on_create
    event 3 0 on_step
    event 7 68 on_network
end

room room_only
    instance object_net 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Only the type 3 branch prints between the markers, so the connection events' output is not
    // compared but still shows on failure. The size is 5 because the string is written with a
    // closing zero byte: 4 letters plus 1.
    EXPECT_EQ(Between(r.output), "5\nping\n") << r.output;
}

} // namespace
