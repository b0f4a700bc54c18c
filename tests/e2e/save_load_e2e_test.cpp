// A game saves and loads its data through the runner: ini files, secure map
// files, JSON text, buffer files and data-structure text; an asynchronous
// buffer save reports in the Save-Load event.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Writes data in each format during the create event and reads it back into separate variables
// (m2, buf2, l2), so a printed value cannot come from the structure that was saved. The create
// event ends by starting the asynchronous save and keeping its request id; the game then runs on
// until the Save-Load event prints the result and ends it with code 0. The step event is the way
// out if that event never comes.
TEST(SaveLoadEndToEnd, IniMapJsonBufferAndListSurviveARoundTrip)
{
    GameBuilder b;
    // The ini file is closed and opened again before it is read, so the values have to survive the
    // close. The frame counter is set to 0 first because the step event counts on it: at frame
    // 300, about five seconds at speed 60, it prints "timeout" and ends the game with code 1.
    GameDescription_Parse(GameHeader("SaveLoad", "speed 60") + R"(
code on_create
    push.i 0
    pop.v.i global.frames
)" + Say("<<") + Call("ini_open", {Text("s.ini")}) + Call("ini_write_real", {Text("a"), Text("b"), Real("2.5")}) +
                              Call("ini_write_string", {Text("a"), Text("c"), Text("hi")}) + Call("ini_close") +
                              Call("ini_open", {Text("s.ini")}) +
                              Print(Value("ini_read_real", {Text("a"), Text("b"), Int(0)})) +
                              Print(Value("ini_read_string", {Text("a"), Text("c"), Text("none")})) + Call("ini_close") +
                              Value("ds_map_create") + "pop.v.v global.m\n" +
                              Call("ds_map_add", {"push.v global.m\n", Text("k"), Int(7)}) +
                              Call("ds_map_secure_save", {"push.v global.m\n", Text("m.dat")}) +
                              Value("ds_map_secure_load", {Text("m.dat")}) + "pop.v.v global.m2\n" +
                              Print(Value("ds_map_find_value", {"push.v global.m2\n", Text("k")})) +
                              Print(Value("json_stringify", {Value("json_parse", {Text("{\"a\":[1,2]}")})})) +
                              Value("buffer_create", {Int(8), Int(1), Int(1)}) + "pop.v.v global.buf\n" +
                              Call("buffer_write", {"push.v global.buf\n", Int(5), Int(1234)}) +
                              Call("buffer_save", {"push.v global.buf\n", Text("b.bin")}) +
                              Value("buffer_load", {Text("b.bin")}) + "pop.v.v global.buf2\n" +
                              Print(Value("buffer_read", {"push.v global.buf2\n", Int(5)})) +
                              Value("ds_list_create") + "pop.v.v global.l\n" +
                              Call("ds_list_add", {"push.v global.l\n", Int(3), Text("x")}) +
                              Value("ds_list_create") + "pop.v.v global.l2\n" +
                              Call("ds_list_read", {"push.v global.l2\n", Value("ds_list_write", {"push.v global.l\n"})}) +
                              Print(Value("ds_list_find_value", {"push.v global.l2\n", Int(1)})) +
                              Value("buffer_save_async", {"push.v global.buf\n", Text("a.bin"), Int(0), Int(4)}) +
                              "pop.v.v global.req\n" + R"(    exit.i
end

code on_saved
)" + Print(Value("string", {Value("ds_map_find_value", {"push.v builtin.async_load\n", Text("id")})})) +
                              Print("push.v global.req\n") + ShowAsync("status") + Say(">>") + GameEnd(0) + R"(    exit.i
end

code on_step
)" + CountFrame() + UnlessFrame(300, "wait") + Say("timeout") + GameEnd(1) + R"(wait:
    exit.i
end

object object_saver
    event 0 0 on_create
    event 3 0 on_step
    event 7 72 on_saved
end

room room_only
    instance object_saver 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string banner = "**********************************.\n";
    // The opening marker is printed in the create event and the closing one in the Save-Load
    // event, so the runner's own lines about entering the main loop fall between them and belong
    // to the expected text. The last three rows are the id in the event's map, the id returned by
    // the call, which must be equal (both 0), and status 1.
    EXPECT_EQ(Between(r.output), "2.50\nhi\n7\n{ \"a\": [ 1.0, 2.0 ] }\n1234\nx\n" + banner + "Entering main loop.\n" +
                                     banner + "0\n0\n1\n")
        << r.output;
}

} // namespace
