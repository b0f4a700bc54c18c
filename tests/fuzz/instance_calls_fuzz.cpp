// Builds games that call the built-ins which act on an instance, and reads
// and writes variables through number targets, with every kind of self,
// other and target the bytes choose: live, deactivated and destroyed
// instances, a struct, the global struct, numbers naming an instance, an
// object, none or one of -1 to -16, strings and undefined. Each game runs
// on the runner of this build (under the sanitizers); every call sits in a
// try, so the game must reach its end and the runner exit cleanly. A
// sanitizer report, a crash or an unfinished game stops the fuzzer with the
// game's code.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// The built-ins that take self, other or a target as an instance, with the
// number of arguments they are given.
struct Builtin {
    const char* name;
    int argc;
};
const Builtin kBuiltins[] = {
    {"event_user", 1}, {"event_perform", 2}, {"event_perform_object", 3}, {"event_inherited", 0},
    {"instance_destroy", 0}, {"instance_destroy", 1}, {"instance_destroy", 2}, {"instance_change", 2},
    {"instance_copy", 1}, {"instance_exists", 1}, {"instance_number", 1}, {"instance_find", 2},
    {"instance_place", 3}, {"instance_position", 3}, {"position_meeting", 3}, {"instance_nearest", 3},
    {"instance_deactivate_object", 1}, {"instance_activate_object", 1}, {"instance_deactivate_all", 1},
    {"instance_deactivate_region", 6}, {"draw_self", 0}, {"draw_sprite", 4}, {"sprite_get_texture", 2},
    {"motion_set", 2}, {"motion_add", 2}, {"move_towards_point", 3}, {"move_random", 2}, {"move_snap", 2},
    {"move_wrap", 3}, {"move_contact_solid", 2}, {"move_outside_all", 2}, {"move_bounce_solid", 1},
    {"move_and_collide", 3}, {"place_free", 2}, {"place_empty", 3}, {"place_meeting", 3},
    {"place_snapped", 2}, {"distance_to_point", 2}, {"distance_to_object", 1}, {"path_start", 4},
    {"path_end", 0}, {"mp_linear_step", 4}, {"mp_potential_step_object", 4}, {"mp_grid_add_instances", 3},
    {"alarm_set", 2}, {"alarm_get", 1}, {"collision_point", 5}, {"collision_rectangle", 7},
    {"collision_line", 7}, {"variable_instance_get", 2}, {"variable_instance_set", 3},
    {"variable_instance_exists", 2}, {"variable_instance_get_names", 1}, {"method", 2},
    {"@@GetInstance@@", 1}, {"skeleton_animation_get", 0}, {"draw_tilemap", 3},
    {"physics_apply_torque", 1}, {"physics_test_overlap", 4}, {"physics_remove_fixture", 2},
    {"physics_joint_distance_create", 6},
};
constexpr int kBuiltinCount = int(sizeof kBuiltins / sizeof kBuiltins[0]);

// Pushes of the values arguments and targets are drawn from. The first
// argument may also be one of the extreme integers (not a later one: a
// distance or a step count of two thousand million takes as long as it says).
std::vector<std::string> ArgumentValues(bool extremes)
{
    std::vector<std::string> values;
    for (int v = -16; v <= 3; ++v) values.push_back(Int(v));
    for (int id = 100000; id <= 100005; ++id) values.push_back(Int(id));
    values.push_back(Int(99));
    if (extremes) {
        values.push_back("push.l 2147483647\nconv.l.v\n");
        values.push_back("push.l -2147483648\nconv.l.v\n");
    }
    values.push_back(Real("0.5"));
    values.push_back(Text("x"));
    values.push_back("push.v builtin.undefined\n");
    values.push_back("push.v global.s\n");
    values.push_back("push.v global.g\n");
    values.push_back("push.v global.dead\n");
    return values;
}

// The holders of what a call can run as self or other: none (the tester
// itself), a struct, the global struct, and instance 100001 live, 100002
// deactivated and 100003 destroyed, held as object values.
const char* const kHolders[] = {nullptr, "global.s", "global.g", "global.live", "global.dormant", "global.dead"};
constexpr int kHolderCount = int(sizeof kHolders / sizeof kHolders[0]);

// `body` run with the object in `holder` as self (and the former self as other).
std::string With(const char* holder, const std::string& label, const std::string& body)
{
    if (!holder) return body;
    return "push.v " + std::string(holder) + "\npushenv struct " + label + "_pop\n" + label + ":\n" + body + label +
           "_pop:\npopenv " + label + "\n";
}

// try { body } catch (e) { }
std::string Tried(const std::string& label, const std::string& body)
{
    return "push.i -1\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           "call.i @@try_unhook@@ 0\npopz.v\nb " + label + "_end\n" + label +
           ":\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n" + label +
           "_end:\n";
}

// Most of a game's run is the runner starting, so each game makes many calls.
constexpr int kCallsPerGame = 128;

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
    bool Empty() const { return at >= size; }
};

std::string Calls(Bytes& in)
{
    static const std::vector<std::string> firsts = ArgumentValues(true);
    static const std::vector<std::string> values = ArgumentValues(false);
    std::string code;
    for (int n = 0; n < kCallsPerGame && !in.Empty(); ++n) {
        const std::string label = "k" + std::to_string(n);
        const uint8_t pick = in.Next();
        const std::string target = firsts[in.Next() % firsts.size()];
        std::string call;
        if (pick % 8 == 7) {
            // A variable of a number target, read or written.
            call = in.Next() % 2 ? target + "push.v stacktop.x\npopz.v\n" : Int(5) + target + "pop.v.v stacktop.a\n";
        } else {
            const Builtin& b = kBuiltins[in.Next() % kBuiltinCount];
            std::vector<std::string> args{target};
            for (int i = 1; i < b.argc; ++i) args.push_back(values[in.Next() % values.size()]);
            if (b.argc == 0) args.clear();
            call = Call(b.name, args);
        }
        const char* self = kHolders[(pick >> 3) % kHolderCount];
        const char* other = kHolders[(pick >> 5) % kHolderCount];
        code += With(other, label + "o", With(self, label + "s", Tried(label + "t", call)));
    }
    return code;
}

// Object 0 "tester" (instance 100004, placed last) runs the calls in its
// create event; object 1 "thing" (instances 100001 to 100003) has a user
// event and a parent-less create; object 2 "ghost" has none.
GameBuilder InstanceCallsGame(const std::string& calls)
{
    GameBuilder b;
    const std::string setup = Value("@@NewObject@@", {Text("x"), Int(1)}) + "pop.v.v global.s\n" +
                              Value("@@GetInstance@@", {Int(-5)}) + "pop.v.v global.g\n" +
                              Value("@@GetInstance@@", {Int(100001)}) + "pop.v.v global.live\n" +
                              Value("@@GetInstance@@", {Int(100002)}) + "pop.v.v global.dormant\n" +
                              Value("@@GetInstance@@", {Int(100003)}) + "pop.v.v global.dead\n" +
                              Call("instance_deactivate_object", {Int(100002)}) +
                              Call("instance_destroy", {Int(100003)});
    // The calls run once: a copy of the tester, or an instance changed into
    // one, runs this create event again.
    b.AddCode("tester_create",
              Value("variable_global_exists", {Text("ran")}) + "conv.v.b\nbt done\n" + Int(1) +
                  "pop.v.v global.ran\n" + setup + Say("<<") + calls + Say(">>") + GameEnd(0) + "done:\nexit.i\n",
              1);
    b.AddCode("thing_user", Int(1) + "pop.v.v self.u\nexit.i\n");
    const auto object = [](const char* name, std::vector<ObjectEventDesc> events) {
        ObjectDesc o;
        o.name = name;
        o.events = std::move(events);
        return o;
    };
    b.objects = {object("tester", {{0, 0, "tester_create"}}), object("thing", {{7, 10, "thing_user"}}),
                 object("ghost", {})};
    AddRoomOfInstances(b, {1, 1, 1, 0});
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    const std::string calls = Calls(in);
    GameBuilder b = InstanceCallsGame(calls);
    const RunnerResult r = RunGame(b, "", "ASAN_OPTIONS=detect_leaks=0");
    if (r.exitCode == 0 && r.output.find("\n>>\n") != std::string::npos &&
        r.output.find("Sanitizer") == std::string::npos && r.output.find("runtime error:") == std::string::npos)
        return 0;
    std::fprintf(stderr, "The game did not finish cleanly (exit code %d).\nIts calls:\n%s\nIts output:\n%s\n",
                 r.exitCode, calls.c_str(), r.output.c_str());
    std::abort();
}
