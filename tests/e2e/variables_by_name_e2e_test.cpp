// Variables reached by name on the running game's live objects: globals
// the code then reads directly, instance variables of placed instances
// (built-in ones moving the instance, deactivated instances left out of the
// existence test), struct stores that answer with the value before or
// after, static structs, and scripts and methods called with the self they
// are bound to or called from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kA = Int(100010), kB = Int(100011);

std::string Get(const std::string& target, const char* name)
{
    return Value("variable_instance_get", {target, Text(name)});
}

std::string Exists(const std::string& target, const char* name)
{
    return Value("variable_instance_exists", {target, Text(name)});
}

TEST(VariablesByNameEndToEnd, NamedVariablesReachTheLiveInstancesAndGlobals)
{
    const std::string s = "push.v global.s\n", st = "push.v global.st\n";
    const std::string create =
        Say("<<") + "push.i 1000\npop.v.i self.hp\n" +
        // globals by name and directly
        Call("variable_global_set", {Text("points"), Int(10)}) + Call("variable_global_set", {Text("room_speed"), Int(5)}) +
        Line({"push.v global.points\n", Value("variable_global_get", {Text("points")}),
              Value("variable_global_exists", {Text("points")}), Value("variable_global_exists", {Text("nope")}),
              Value("variable_global_get", {Text("room_speed")}), "push.v builtin.room_speed\n"}) +
        // instance variables of the placed things
        Call("variable_instance_set", {kA, Text("hp"), Int(100)}) +
        Call("variable_instance_set", {kA, Text("x"), Int(40)}) +
        Line({"push.v 100010.hp\n", "push.v 100010.x\n", Get(kA, "hp"), Get(kB, "hp"), Exists(Int(1), "hp"),
              Exists(kB, "hp"), Exists(kB, "x"), Value("variable_instance_get_names", {kA}),
              Value("variable_instance_names_count", {kA}), Value("variable_instance_names_count", {kB}),
              Value("instance_position", {Int(40), Int(10), Int(1)})}) +
        Call("instance_deactivate_object", {Int(1)}) +
        Line({Exists(Int(1), "hp"), Exists(kA, "hp"), Get(kA, "hp"), Get(Int(1), "hp")}) +
        Call("instance_activate_object", {Int(1)}) + Line({Exists(Int(1), "hp")}) +
        // stores answering with the value before or after
        Line({Value("variable_struct_set_post", {kA, Text("hp"), Int(7)}),
              Value("variable_struct_set_pre", {kA, Text("hp"), Int(8)}), "push.v 100010.hp\n",
              "push.v 100010.hp\n"}) +
        // static structs
        Value("@@NewObject@@", {Text("own"), Int(1)}) + "pop.v.v global.s\n" +
        Value("@@NewObject@@", {Text("k"), Int(5)}) + "pop.v.v global.st\n" + Call("static_set", {s, st}) +
        Line({"push.v global.s\npush.v stacktop.k\n", Value("static_get", {s}) + st + "set.v.v eq\nconv.b.v\n",
              Value("variable_struct_exists", {s, Text("k")}), Value("variable_struct_names_count", {s}),
              Value("typeof", {Value("static_get", {Int(100000)})}), Value("static_get", {Int(5)})}) +
        // scripts and methods and their self
        Line({Value("script_execute", {Int(100000), Int(1), Int(2)}),
              Value("method_call", {Value("method", {kA, Int(100000)}),
                                    Value("@@NewQESArray@@", {Int(10), Int(20), Int(30)}), Int(1)}),
              Value("method_call", {Value("method", {"push.v builtin.undefined\n", Int(100000)}),
                                    Value("@@NewQESArray@@", {Int(1), Int(2)})}),
              Value("is_method", {Value("method", {kA, Int(100000)})}), Value("is_method", {Int(100000)})}) +
        Say(">>") + GameEnd(0);
    const std::string game = GameHeader("Named", "speed 60") + R"(
texturepage 4 4 fill 0xFFFFFFFF
sprite sprite_dot size 4 4
    frame 0 0 0 4 4
end

code sum_body
    push.v self.hp
    push.v -15.argument0
    add.v.v
    push.v -15.argument1
    add.v.v
    ret.v
end

script script_sum sum_body

code ctl_create
)" + create + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
end

object thing sprite 0
end

room room_only
    instance thing 10 10 id 100010
    instance thing 80 10 id 100011
    instance ctl 0 0 id 100012
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A global set by name is the one the code reads; a built-in name is
    // left alone. x set by name moves thing A under the point (40, 10). The
    // deactivated A drops out of the existence test but is still read by its
    // id. A struct given a static struct finds its members through it without
    // counting them as its own. Scripts run with the caller as self, a bound
    // method with its instance (hp 8 by then), an unbound one with the caller.
    EXPECT_EQ(Between(r.output), "10 10 1 0 undefined 60\n"
                                 "100 40 100 undefined 1 0 1 [ \"hp\" ] 1 0 ref 100010\n"
                                 "0 0 100 100\n1\n100 8 8 8\n5 1 1 1 struct undefined\n1003 58 1003 1 0\n")
        << r.output;
}

} // namespace
