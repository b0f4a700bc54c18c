// The fast loop keeps the member slot each member access found last and
// uses it again on the same object: one read site, one write site and one
// method call site meet structs whose members are written, removed and
// added again, structs freed and made anew, other structs in turn and an
// instance, and give what the general handlers give each time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// A struct of the given members.
std::string Struct(const std::vector<std::string>& members)
{
    return Value("@@NewObject@@", members);
}

// method(undefined, script) of a script id.
std::string MethodOf(const std::string& scriptId)
{
    return "push.i " + scriptId + "\nconv.i.v\npush.i -16\nconv.i.v\ncall.i method 2\n";
}

std::string Local(const std::string& name)
{
    return "push.l.v " + name + "\n";
}

std::string SetLocal(const std::string& name, const std::string& push)
{
    return push + "pop.v.v local." + name + "\n";
}

// A frame's 50 structs { y : -1, x : k }, each read by get_x and dropped;
// prints "miss" and k when a read gives anything but k. The collection at the frame's
// end frees them, and the next frame's structs take their places.
std::string FreedAndMadeAgain()
{
    return "push.i.e 0\nconv.i.v\npop.v.v local.k\nagain:\npush.l.v k\npush.i 50\nset.i.v lt\nbf done\n" +
           SetLocal("u", Struct({Text("y"), Int(-1), Text("x"), Local("k")})) +
           "push.l.v u\ncall.i get_x 1\npush.l.v k\nset.v.v ne\nbf same\n" + Say("miss") + Print(Local("k")) +
           "same:\n" +
           "push.l.v k\npush.i.e 1\nadd.i.v\npop.v.v local.k\nb again\ndone:\n" + Call("gc_collect");
}

// Reads member x, writes member x and calls member m with 1 (as c.m(1)), each at one site.
const std::vector<ShapeScript> kSites = {
    {"get_x", "push.v -15.argument0\npush.v stacktop.x\nret.v\n"},
    {"set_x", "push.v -15.argument1\npush.v -15.argument0\npop.v.v stacktop.x\nexit.i\n"},
    {"call_m", "push.i.e 1\nconv.i.v\npush.v -15.argument0\ndup.v 0\npush.v stacktop.m\ncall.v 1\nret.v\n"},
};

// The methods call_m meets: add_n (self.n += argument; returns self.n), ten
// (returns 10) and count (returns its argument count).
const std::vector<ShapeScript> kMethods = {
    {"add_n", "push.v self.n\npush.v -15.argument0\nadd.v.v\npop.v.v self.n\npush.v self.n\nret.v\n"},
    {"ten", "push.i.e 10\nconv.i.v\nret.v\n"},
    {"count", "push.v builtin.argument_count\nret.v\n"},
};

TEST(MemberSlotsEndToEnd, KeptMemberSlotsFollowWritesRemovalsFreedStructsAndReassignedMethods)
{
    GameBuilder b;
    for (const std::vector<ShapeScript>* group : {&kSites, &kMethods}) {
        for (const ShapeScript& s : *group) {
            b.AddCode(std::string("qes_Script_") + s.name, s.body, 1, std::string(s.name) == "set_x" ? 2 : 1);
            b.AddScript(s.name, std::string("qes_Script_") + s.name);
        }
    }
    int label = 0;
    auto get = [&](const std::string& push) { return TryShape("get" + std::to_string(label++), "get_x", push); };
    auto call = [&](const std::string& push) { return TryShape("call" + std::to_string(label++), "call_m", push); };
    auto setX = [](const std::string& push, const std::string& value) { return Call("set_x", {push, value}); };
    const std::string s = Local("s"), u = Local("u"), c = Local("c");
    // add_n is script 3, ten script 4, count script 5.
    const std::string create =
        Say("<<") + SetLocal("s", Struct({Text("x"), Int(1)})) + get(s) + get(s) +
        // written through the write site and through the general path
        setX(s, Int(5)) + get(s) + Call("variable_struct_set", {s, Text("x"), Real("5.5")}) + get(s) +
        // removed, its slot taken by another member, added again by the write site
        Call("variable_struct_remove", {s, Text("x")}) + Call("variable_struct_set", {s, Text("y"), Int(7)}) +
        get(s) + setX(s, Int(9)) + get(s) + Print(Value("variable_struct_get", {s, Text("y")})) +
        // structs freed and others made in their places
        SetLocal("u", Struct({Text("x"), Int(2)})) + get(u) + SetLocal("u", Int(0)) +
        Call("gc_collect") +
        SetLocal("u", Struct({Text("y"), Int(3), Text("x"), Int(4)})) + get(u) + setX(u, Int(6)) + get(u) +
        Print(Value("variable_struct_get", {u, Text("y")})) +
        // two structs in turn, then the tester instance and a struct again
        get(s) + get(u) + get(s) + "push.i.e 8\nconv.i.v\npop.v.v self.x\n" + get("call.i @@This@@ 0\n") + get(u) +
        // the method a struct holds: called, reassigned, removed, added again
        SetLocal("c", Struct({Text("n"), Int(0), Text("m"), MethodOf("100003")})) + call(c) + call(c) +
        Call("variable_struct_set", {c, Text("m"), MethodOf("100004")}) + call(c) +
        Call("variable_struct_remove", {c, Text("m")}) + call(c) +
        Call("variable_struct_set", {c, Text("m"), MethodOf("100003")}) + call(c) +
        // a method that gets a "length" pads its calls' arguments up to it
        SetLocal("c", Struct({Text("m"), MethodOf("100005")})) + call(c) + call(c) + call(c) +
        Call("variable_struct_set", {Value("variable_struct_get", {c, Text("m")}), Text("length"), Int(3)}) +
        call(c) +
        Say(">>") + "push.i.e 0\nconv.i.v\npop.v.v global.frames\nexit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 8);
    // then 20 frames of structs freed and made again
    b.AddCode("qes_Object_tester_Step_0",
              CountFrame() + FreedAndMadeAgain() + AtFrame(20, Say("frames done") + GameEnd(0)) + "exit.i\n", 8);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    b.objects[0].events.push_back({3, 0, "qes_Object_tester_Step_0"});
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "number 1\nnumber 1\n"
                                 "number 5\nnumber 5.50\n"
                                 "Variable <unknown_object>.x(0, -2147483648) not set before reading it.\n"
                                 "number 9\n7\n"
                                 "number 2\nnumber 4\nnumber 6\n3\n"
                                 "number 9\nnumber 6\nnumber 9\nnumber 8\nnumber 6\n"
                                 "number 1\nnumber 2\nnumber 10\n"
                                 "Variable <unknown_object>.m(100000, -2147483648) not set before reading it.\n"
                                 "number 3\n"
                                 "number 1\nnumber 1\nnumber 1\nnumber 3\n");
    EXPECT_NE(r.output.find("frames done"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("miss"), std::string::npos) << r.output;
}

} // namespace
