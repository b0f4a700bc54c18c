// Ordinary game code never crashes the runner: values read from structs
// stay owned by the struct, array writes far out of range and values nested
// too deep give script errors, and the runner's limits hold against what a
// game asks for. The suite also runs against the AddressSanitizer runner.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// One tester instance whose create event prints "<<", runs `code`, prints
// ">>" and ends the game; script 100000 "two" returns the text "two".
GameBuilder TesterGame(const std::string& code)
{
    GameBuilder b;
    b.AddCode("qes_Script_two", Text("two") + "ret.v\n");
    b.AddScript("two", "qes_Script_two");
    b.AddCode("tester_create", Say("<<") + code + Say(">>") + GameEnd(0) + "exit.i\n");
    AddTesterRoom(b, "tester_create");
    return b;
}

std::string RunBetween(GameBuilder& b, const std::string& flags = "")
{
    const RunnerResult r = RunGame(b, flags);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Between(r.output);
}

TEST(RobustnessEndToEnd, StructMembersOfEveryKindStayOwnedByTheStructThroughEveryReadAndWrite)
{
    struct Member {
        const char* kind;
        std::string push;    // pushes the member's value
        std::string shown;   // how the member prints
    };
    const Member members[] = {
        {"string", Text("two"), "two"},
        {"number", Real("2.5"), "2.50"},
        {"int64", "push.l 5000000000\nconv.l.v\n", "5000000000"},
        {"int32", Int(7), "7"},
        {"bool", Value("bool", {Int(1)}), "1"},
        {"undefined", "push.v builtin.undefined\n", "undefined"},
        {"array", Value("@@NewQESArray@@", {Text("x"), Text("y")}), "[ \"x\",\"y\" ]"},
        {"struct", Value("@@NewObject@@", {Text("k"), Text("inner")}), "inner"},
        {"method", Value("method", {"push.v builtin.undefined\n", Int(100000)}), "two"},
    };
    // For each kind: s = { b : value }; then "b" in s, s.b, s[$ "b"] twice,
    // a keyed write of the same member, "b" in s again, a collection and
    // s.b read once more. A method member is shown by calling it, a struct
    // member by its own member k.
    std::string code;
    std::string expected;
    for (const Member& m : members) {
        const std::string kind = m.kind;
        const auto show = [&](const std::string& read) {
            if (kind == "method") return Print("push.v builtin.undefined\n" + read + "call.v 0\n");
            if (kind == "struct") return Print(read + "push.v stacktop.k\n");
            return Print(read);
        };
        const std::string member = "push.l.v s\npush.v stacktop.b\n";
        const std::string keyed = Text("b") + "push.l.v s\npush.v -10.x\n";
        code += Say(kind);
        code += Value("@@NewObject@@", {Text("b"), m.push}) + "pop.v.v local.s\n";
        code += Print(Text("b") + "push.l.v s\nset.v.v 11\nconv.b.v\n");
        code += Print(Text("c") + "push.l.v s\nset.v.v 11\nconv.b.v\n");
        code += show(member) + show(keyed) + show(keyed);
        code += keyed + "pop.v.v local.copy\n";
        code += "push.l.v copy\n" + Text("b") + "push.l.v s\npop.v.v -10.x\n";
        code += Print(Text("b") + "push.l.v s\nset.v.v 11\nconv.b.v\n");
        code += Call("gc_collect") + show(member);
        expected += kind + "\n1\n0\n" + m.shown + "\n" + m.shown + "\n" + m.shown + "\n";
        expected += "1\n" + m.shown + "\n";
    }
    GameBuilder b = TesterGame(code);
    EXPECT_EQ(RunBetween(b), expected);
}

TEST(RobustnessEndToEnd, ArrayWritesAtTheLargestIndexGiveAScriptErrorThroughEveryGrowthPath)
{
    const std::string big = Int(2147483647);
    const auto tooLarge = [](const char* size) {
        return std::string("Array size ") + size + " is too large: an array holds at most 268435456 elements";
    };
    const std::string newArray = Value("array_create", {Int(2)});
    struct Path {
        const char* name;
        std::string body;      // a write into the two-element array in self.a, global.a or local.a
        std::string array;     // the variable whose length is printed afterwards
        std::string message;
    };
    const std::string store = "push.i 2147483647\n";
    const Path paths[] = {
        {"global", Int(1) + store + "pop.v.v global.a[]\n", "global.a", tooLarge("2147483648")},
        {"instance", Int(1) + store + "pop.v.v self.a[]\n", "self.a", tooLarge("2147483648")},
        {"local", Text("x") + store + "pop.v.v local.a[]\n", "local.a", tooLarge("2147483648")},
        {"fast local", Int(1) + store + "pop.v.v local.a[]\n", "local.a", tooLarge("2147483648")},
        {"fused local", "push.l.v one\npush.l.v big\nconv.v.i\npop.v.v local.a[]\n", "local.a", tooLarge("2147483648")},
        {"keyed", Int(1) + big + "push.v self.a\npop.v.v -10.x\n", "self.a", tooLarge("2147483648")},
        {"array_set", Call("array_set", {"push.v self.a\n", big, Int(1)}), "self.a", tooLarge("2147483648")},
        {"array_copy", Call("array_copy", {"push.v self.a\n", big, "push.v global.a\n", Int(0), Int(1)}), "self.a",
         tooLarge("2147483648")},
        {"array_resize", Call("array_resize", {"push.v self.a\n", big}), "self.a", tooLarge("2147483647")},
        {"array_insert", Call("array_insert", {"push.v self.a\n", big, Int(1)}), "self.a", tooLarge("2147483648")},
        {"outer dimension", Int(1) + "push.v self.a\n" + store + "pushac.e\npush.i 0\npopaf.e\n", "self.a",
         tooLarge("2147483648")},
        {"inner dimension", Int(1) + "push.v self.a\npush.i 0\npushac.e\n" + store + "popaf.e\n", "self.a",
         tooLarge("2147483648")},
        {"array_create", Value("array_create", {big}) + "pop.v.v self.a\n", "self.a", tooLarge("2147483647")},
    };
    std::string code = big + "pop.v.v local.big\n" + Int(1) + "pop.v.v local.one\n";
    std::string expected;
    for (const Path& p : paths) {
        code += newArray + "pop.v.v global.a\n" + newArray + "pop.v.v self.a\n" + newArray + "pop.v.v local.a\n";
        code += Say(p.name) + PrintCaught("caught" + std::to_string(&p - paths), p.body);
        code += Print(Value("array_length", {"push.v " + p.array + "\n"}));
        expected += std::string(p.name) + "\n" + p.message + "\n2\n";
    }
    GameBuilder b = TesterGame(code);
    EXPECT_EQ(RunBetween(b), expected);
}

// local.<name> = 0, then `levels` times local.<name> = [local.<name>].
std::string Nest(const std::string& name, int levels)
{
    const std::string label = "nest_" + name;
    return Int(0) + "pop.v.v local." + name + "\n" + Int(levels) + "pop.v.v local.left\n" + label + ":\n" +
           Value("array_create", {Int(1), "push.l.v " + name + "\n"}) + "pop.v.v local." + name + "\n" +
           "push.l.v left\npush.i 1\nsub.i.v\npop.v.v local.left\npush.l.v left\npush.i 0\nset.i.v gt\nbt " + label +
           "\n";
}

TEST(RobustnessEndToEnd, ValuesNestedDeeperThanTheWalkLimitGiveAScriptErrorInsteadOfOverflowingTheStack)
{
    const std::string tooDeep = "value nested deeper than 4096 levels";
    // 4096 levels print and compare; one more, and 100000, give the error.
    std::string code = Nest("a", 4096) + Nest("b", 4096) + Nest("c", 4097) + Nest("d", 4097) + Nest("g", 100000) +
                       Nest("h", 100000);
    code += Print(Value("string_length", {Value("string", {"push.l.v a\n"})}));
    code += Print(Value("array_equals", {"push.l.v a\n", "push.l.v b\n"}));
    code += PrintCaught("c_text", Call("string", {"push.l.v c\n"}));
    code += PrintCaught("c_equal", Call("array_equals", {"push.l.v c\n", "push.l.v d\n"}));
    code += PrintCaught("g_text", Call("show_debug_message", {"push.l.v g\n"}));
    code += PrintCaught("g_equal", Call("array_equals", {"push.l.v g\n", "push.l.v h\n"}));
    // The values are intact after the errors.
    code += Print(Value("array_length", {"push.l.v g\n"}));
    GameBuilder b = TesterGame(code);
    EXPECT_EQ(RunBetween(b), "16385\n1\nstring :: " + tooDeep + "\narray_equals :: " + tooDeep + "\nstring :: " +
                                 tooDeep + "\narray_equals :: " + tooDeep + "\n1\n");
}


// The smallest integer as a string position counts as position 1, and a room
// whose size in the game file is the smallest integer runs and is drawn
// (its frames are shown before the values are printed).
TEST(RobustnessEndToEnd, TheSmallestIntegerAsAPositionOrARoomSizeIsHandledWithoutOverflow)
{
    const std::string least = "push.i -2147483648\nconv.i.v\n";
    std::string code = Print(Value("string_copy", {Text("abc"), least, Int(2)}));
    code += Print(Value("string_char_at", {Text("abc"), least}));
    code += Print(Value("string_ord_at", {Text("abc"), least}));
    code += Print(Value("string_insert", {Text("x"), Text("abc"), least}));
    code += Print("push.v builtin.room_height\n");
    GameBuilder b;
    b.AddCode("tester_create", Int(0) + "pop.v.v global.frames\nexit.i\n");
    b.AddCode("tester_step", CountFrame() + UnlessFrame(3, "running") + Say("<<") + code + Say(">>") + GameEnd(0) +
                                 "running:\nexit.i\n");
    AddTesterRoom(b, "tester_create");
    b.objects[0].events.push_back({3, 0, "tester_step"});
    b.rooms[0].width = INT32_MIN;
    b.rooms[0].height = INT32_MIN;
    EXPECT_EQ(RunBetween(b), "ab\na\n97\nxabc\n-2147483648\n");
}

// A value, key or section with a line break is refused: read back, the file
// holds no section the value tried to start, and the other keys are intact.
TEST(RobustnessEndToEnd, IniWritesWithLineBreaksAreRefusedAndCannotStartSections)
{
    std::string code = Call("ini_open", {Text("t.ini")});
    code += Call("ini_write_string", {Text("a"), Text("k2"), Text("ok")});
    code += PrintCaught("value", Call("ini_write_string", {Text("a"), Text("k"), Text("v\\n[evil]\\nowned=1")}));
    code += PrintCaught("key", Call("ini_write_real", {Text("a"), Text("k\\r\\n[evil]"), Int(1)}));
    code += PrintCaught("section", Call("ini_write_string", {Text("a]\\n[evil"), Text("k"), Text("v")}));
    code += Call("ini_close") + Call("ini_open", {Text("t.ini")});
    code += Print(Value("ini_section_exists", {Text("evil")}));
    code += Print(Value("ini_read_string", {Text("a"), Text("k"), Text("none")}));
    code += Print(Value("ini_read_string", {Text("a"), Text("k2"), Text("none")}));
    code += Call("ini_close");
    GameBuilder b = TesterGame(code);
    const std::string refused = " :: an ini section, key or value cannot hold a line break\n";
    EXPECT_EQ(RunBetween(b), "ini_write_string" + refused + "ini_write_real" + refused + "ini_write_string" + refused +
                                 "0\nnone\nok\n");
}

// Temporaries that interrupted saves of processes no longer running left in
// the save area are removed when the game opens it; the saved files, other
// names and the temporaries of a running process stay.
TEST(RobustnessEndToEnd, StaleSaveTemporariesAreRemovedWhenTheSaveAreaIsOpened)
{
    const char* const names[] = {"slot.sav", "slot.sav.tmp99999999_4", "sub/x.ini.tmp99999998_0", "keep.tmp",
                                 "keep.tmp12_x", "live.sav.tmp1_0"};
    std::vector<SideFile> files;
    std::string code;
    for (const char* name : names) {
        files.push_back({std::string("Game/") + name, "data"});
        code += Print(Value("file_exists", {Text(name)}));
    }
    GameBuilder b = TesterGame(code);
    const RunnerResult r = RunGameWithFiles(b, "", files);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n0\n0\n1\n1\n1\n");
}

// A game that runs out of memory, by building values or by creating
// instances, ends with the out-of-memory error instead of crashing.
TEST(RobustnessEndToEnd, RunningOutOfMemoryEndsTheGameWithTheOutOfMemoryError)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs a limited address space";
#endif
    const struct {
        const char* name;
        std::string loop;
    } cases[] = {
        {"values", Int(0) + "pop.v.v local.a\nmore:\n" + Value("array_create", {Int(2), "push.l.v a\n"}) +
                       "pop.v.v local.a\nb more\n"},
        {"instances", "more:\n" + Call("instance_create_depth", {Int(0), Int(0), Int(0), Int(1)}) + "b more\n"},
    };
    for (const auto& c : cases) {
        GameBuilder b = TesterGame(c.loop);
        ObjectDesc piece;
        piece.name = "piece";
        b.objects.push_back(piece);
        const RunnerResult r = RunGame(b, "", kLimitedMemory);
        EXPECT_EQ(r.exitCode, 1) << c.name << r.output;
        EXPECT_NE(r.output.find("\nMemory allocation failed: Attempting to allocate "), std::string::npos)
            << c.name << r.output;
    }
}

// A game that overflows the script stack again and again and catches each
// overflow keeps to the limited address space: the exceptions it catches
// carry the innermost 1000 call stack lines, not one per frame of the
// recursion.
TEST(RobustnessEndToEnd, AGameThatKeepsCatchingStackOverflowsRunsInBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs a limited address space";
#endif
    const std::string loop = Int(0) + "pop.v.v local.i\nagain:\n" + PrintCaught("c", Call("down")) +
                             Call("string", {"push.l.v e\n"}) +
                             "push.l.v i\npush.i 1\nadd.i.v\npop.v.v local.i\n"
                             "push.l.v i\npush.i 20\nset.i.v lt\nbt again\n" +
                             Print(Value("array_length", {"push.l.v e\npush.v stacktop.stacktrace\n"}));
    GameBuilder b = TesterGame(loop);
    b.AddCode("qes_Script_down", "call.i down 0\nret.v\n");
    b.AddScript("down", "qes_Script_down");
    const RunnerResult r = RunGame(b, "", kLimitedMemory);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += "Stack overflow detected - qes_Script_down\n";
    EXPECT_EQ(Between(r.output), expected + "1000\n");
}

// A debug side file in which every code index has the source text `source`
// and one line-table pair: pc 0 at code point `position`.
std::string SideFileWithSource(const std::string& source, uint32_t position)
{
    return SideFileWithLines(source, {{0, position}});
}

// Line numbers of a debug side file's "#line" directives stop at the ends
// of the range a line number has, however far the lines after a directive
// count: the call stack names the line after one starting at the largest
// number with that number, and a directive beyond it with the largest too.
TEST(RobustnessEndToEnd, LineDirectivesOfTheDebugSideFileStopAtTheLargestLineNumber)
{
    const struct {
        const char* name;
        std::string source;
        uint32_t position;  // of "b"
        const char* line;
    } cases[] = {
        {"after the largest", "a\n#line y 2147483647\nb\n", 21, ":2147483647\""},
        {"beyond the largest", "a\n#line y 99999999999\nb\n", 22, ":2147483647\""},
        {"at the smallest", "a\n#line y -2147483648\nb\n", 22, ":-2147483647\""},
    };
    for (const auto& c : cases) {
        GameBuilder b = TesterGame(Print(Value("debug_get_callstack")));
        const RunnerResult r = RunGameWithFiles(b, "", {{"game.hvdebug", SideFileWithSource(c.source, c.position)}});
        EXPECT_EQ(r.exitCode, 0) << c.name << r.output;
        EXPECT_NE(Between(r.output).find(c.line), std::string::npos) << c.name << r.output;
    }
}

// A loopback HTTP server that answers `count` requests with a Content-Length
// of 2,000,000,000 bytes, sends five of them and closes.
class LyingHttpServer {
public:
    explicit LyingHttpServer(int count)
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, count);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, count] {
            for (int i = 0; i < count; ++i) {
                pollfd p{listener_, POLLIN, 0};
                if (poll(&p, 1, 20000) != 1) return;
                const int client = accept(listener_, nullptr, nullptr);
                std::string request;
                char buffer[1024];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    pollfd c{client, POLLIN, 0};
                    if (poll(&c, 1, 5000) != 1) break;
                    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                    if (got <= 0) break;
                    request.append(buffer, size_t(got));
                }
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\nhello";
                send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                close(client);
            }
        });
    }
    ~LyingHttpServer()
    {
        thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Eight responses that each declare two gigabytes reserve nothing of the
// sort: the body grows as it arrives, and the game gets every response.
TEST(RobustnessEndToEnd, ADeclaredContentLengthIsNotReservedBeforeTheBodyArrives)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs a limited address space";
#endif
    constexpr int kRequests = 8;
    LyingHttpServer server(kRequests);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/big";
    std::string create = Int(kRequests) + "pop.v.v global.left\n";
    for (int i = 0; i < kRequests; ++i) create += Call("http_get", {Text(url)});
    // Progress events (status 1) come before each request's last event.
    const std::string onHttp = Text("status") + "push.v builtin.async_load\ncall.i ds_map_find_value 2\n" +
                               "push.i 1\nset.i.v eq\nbt waiting\n" +
                               Print(Text("http_status") + "push.v builtin.async_load\ncall.i ds_map_find_value 2\n") +
                               "push.v global.left\npush.i 1\nsub.i.v\npop.v.v global.left\n"
                               "push.v global.left\npush.i 0\nset.i.v eq\nbf waiting\n" +
                               GameEnd(0) + "waiting:\nexit.i\n";
    GameBuilder b;
    b.AddCode("tester_create", create + "exit.i\n");
    b.AddCode("tester_http", onHttp);
    AddTesterRoom(b, "tester_create");
    b.objects[0].events.push_back({7, 62, "tester_http"});
    const RunnerResult r = RunGame(b, "", std::string("NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 ") + kLimitedMemory);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string statuses;
    for (int i = 0; i < kRequests; ++i) statuses += "200\n";
    EXPECT_EQ(LinesAmong(r.output, {"200"}), statuses) << r.output;
}

// Built-ins that act on self as an instance, run with a struct as self:
// each refuses with a script error that the script's own try catches (the
// error of the Part where one is given, else "<name> :: self is not an
// instance"), and the game goes on. Targets that name self, other or the
// global struct denote an instance only when they are one.
TEST(RobustnessEndToEnd, BuiltinsThatActOnAnInstanceRefuseAnythingElseWithACatchableError)
{
    const std::string notInstance = "current self is not an instance";
    const std::string dispatch = "Attempt to dispatch event on non-instance object";
    const struct {
        std::string call;
        std::string message;
    } refused[] = {
        {Call("event_user", {Int(0)}), dispatch},
        {Call("event_perform", {Int(7), Int(10)}), dispatch},
        {Call("event_perform_object", {Int(0), Int(7), Int(10)}), dispatch},
        {Call("instance_destroy"), "not an instance"},
        {Call("instance_change", {Int(0), Int(0)}), "not an instance"},
        {Call("instance_copy", {Int(0)}), "instance_copy :: self is not an instance"},
        {Call("draw_self"), "draw_self :: self is not an instance"},
        {Call("motion_set", {Int(90), Int(2)}), "motion_set :: self is not an instance"},
        {Call("move_towards_point", {Int(5), Int(5), Int(1)}), "move_towards_point :: self is not an instance"},
        {Call("path_end"), "path_end :: self is not an instance"},
        {Call("distance_to_object", {Int(-3)}), "distance_to_object :: self is not an instance"},
        {Call("alarm_set", {Int(0), Int(5)}), "alarm_set :: self is not an instance"},
        {Call("place_meeting", {Int(0), Int(0), Int(-3)}), notInstance},
        {Call("place_free", {Int(0), Int(0)}), notInstance},
        {Call("move_wrap", {Int(1), Int(1), Int(0)}), notInstance},
        {Call("mp_linear_step", {Int(9), Int(9), Int(1), Int(0)}), notInstance},
        {Call("move_and_collide", {Int(1), Int(1), Int(-3)}), "Error:: move_and_collide::current self is not an instance"},
    };
    // with (global.s) { try { call } catch (e) { print(e.message) } }
    std::string code = Value("@@NewObject@@", {Text("k"), Text("member")}) + "pop.v.v global.s\n";
    std::string expected;
    int n = 0;
    const auto withStruct = [&](const std::string& body) {
        const std::string label = "w" + std::to_string(n++);
        return "push.v global.s\npushenv struct " + label + "_pop\n" + label + ":\n" + body + label +
               "_pop:\npopenv " + label + "\n";
    };
    for (const auto& r : refused) {
        code += withStruct(PrintCaught("c" + std::to_string(n), r.call));
        expected += r.message + "\n";
    }
    // Targets naming the struct self, or the global struct, denote no instance;
    // reading variables through them still reads the struct.
    code += withStruct(Line({Value("instance_exists", {Int(-1)}), Value("instance_number", {Int(-1)}),
                             Value("instance_find", {Int(-1), Int(0)}),
                             Value("variable_instance_get", {Int(-1), Text("k")})}));
    expected += "0 0 -4 member\n";
    code += PrintCaught("d", Call("instance_destroy", {Int(-5)}));
    expected += "not an instance\n";
    code += Int(1) + "pop.v.v global.a\n" + PrintCaught("g", Print(Int(-5) + "push.v stacktop.a\n"));
    expected += "Unable to find instance for object index -5\n";
    GameBuilder b = TesterGame(code);
    EXPECT_EQ(RunBetween(b), expected);
}

// A number as the callee of a call names a built-in or a script; any other
// number, the smallest integer included, is a script error.
TEST(RobustnessEndToEnd, CallingANumberThatNamesNoFunctionIsAScriptError)
{
    const char* const callees[] = {"-2147483648", "-1", "99999", "101000", "2147483647"};
    std::string code;
    std::string expected;
    int n = 0;
    for (const char* callee : callees) {
        code += PrintCaught("c" + std::to_string(n++),
                            "push.v builtin.undefined\npush.l " + std::string(callee) + "\nconv.l.v\ncall.v 0\npopz.v\n");
        expected += std::string("attempting to call invalid function with script index ") + callee + "\n";
    }
    GameBuilder b = TesterGame(code);
    EXPECT_EQ(RunBetween(b), expected);
}

// The length of texts of every size up to a few words counts code points and
// reads nothing after the text (the suite also runs on the AddressSanitizer
// runner).
TEST(RobustnessEndToEnd, StringLengthCountsCodePointsOfConstantsOfEverySize)
{
    std::vector<std::string> pushes;
    std::string expected;
    std::string text;
    for (int length = 0; length <= 35; ++length) {
        pushes.push_back(Value("string_length", {Text(text)}));
        expected += (length ? " " : "") + std::to_string(length);
        text += length % 3 == 0 ? "\xC3\xA9" : "a";
    }
    GameBuilder b = TesterGame(Line(pushes));
    EXPECT_EQ(RunBetween(b), expected + "\n");
}

} // namespace

// Forms the stack check lets through whose types name no item they work on:
// `not` and `neg` of a debug string leave the item under them as it is, and
// an operator of the script forms whose operands have no stack item reads
// them as undefined, on both paths (the suite also runs on the
// AddressSanitizer runner).
TEST(RobustnessEndToEnd, OperatorsOfTypesWithNoItemLeaveTheStackAndReadUndefined)
{
    const struct {
        const char* name;
        std::string code;
        const char* expected;
    } cases[] = {
        {"not of a debug string over a number", Print("push.d 3\nconv.d.v\nnot.ds\n"), "3"},
        {"neg of a debug string over a text", Print("push.s \"kept\"\nconv.s.v\nneg.ds\n"), "kept"},
        {"a script-form shift of immediates over a number, after a text was shifted",
         Print("push.d 19\nconv.d.s\npush.i 1\nconv.i.v\nshr.v.s 256\n") + "push.d 7\nconv.d.v\n" +
             Print("shr.e.e 3840\n") + Print(""),
         "9\n0\n7"},
    };
    for (const auto& c : cases) {
        GameBuilder b = TesterGame(c.code);
        for (const char* flags : {"", "-nofastpaths"})
            EXPECT_EQ(RunBetween(b, flags), std::string(c.expected) + "\n") << c.name << " " << flags;
    }
}
