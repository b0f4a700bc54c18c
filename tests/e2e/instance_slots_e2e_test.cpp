// The fast loop keeps the variable slot each access found last on an
// instance and uses it again while that instance keeps its member stamp:
// one read site and one write site (through an id value), a read through
// an object index and a read through other meet the same instance in turn,
// other instances, a struct, instances given many variables after the slot
// was kept, instances destroyed during the step and instances created in
// the places of freed ones, and give what the general handlers give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Reads and writes variable w of the instance or struct argument0 names;
// first_w reads w of the first thing; other_w reads other.w inside
// with (argument0), where other is the caller's self.
const std::vector<ShapeScript> kSites = {
    {"get_w", "push.v -15.argument0\npush.v stacktop.w\nret.v\n"},
    {"set_w", "push.v -15.argument1\npush.v -15.argument0\npop.v.v stacktop.w\nexit.i\n"},
    {"first_w", "push.i.e 0\npush.v stack.w\nret.v\n"},
    {"other_w", "push.v -15.argument0\nconv.v.i\npushenv oend\nobody:\npush.v other.w\npop.v.v local.r\noend:\npopenv obody\n"
                "push.l.v r\nret.v\n"},
};

// with (object thing) { prints other_w(tester) }: each thing reads its own w as other.
// `label` names the block's labels (one per use in a code entry).
std::string EachThingAsOther(const std::string& label)
{
    return "push.i.e 0\npushenv " + label + "_end\n" + label + ":\n" + Print(Value("other_w", {Int(100004)})) +
           label + "_end:\npopenv " + label + "\n";
}

TEST(InstanceSlotsEndToEnd, KeptInstanceSlotsFollowOtherInstancesNewVariablesDestroyedAndRecreatedInstances)
{
    GameBuilder b;
    for (const ShapeScript& s : kSites) {
        b.AddCode(std::string("qes_Script_") + s.name, s.body, 1, std::string(s.name) == "set_w" ? 2 : 1);
        b.AddScript(s.name, std::string("qes_Script_") + s.name);
    }
    int label = 0;
    auto get = [&](const std::string& push) { return TryShape("get" + std::to_string(label++), "get_w", push); };
    auto first = [&]() { return TryShape("first" + std::to_string(label++), "first_w", Int(0)); };
    auto set = [](const std::string& push, const std::string& value) { return Call("set_w", {push, value}); };
    std::string manyVariables;
    for (int i = 0; i < 24; ++i)
        manyVariables += Call("variable_instance_set", {Int(100001), Text("v" + std::to_string(i)), Int(i)});
    const std::string create =
        Say("<<") +
        // the same instance again, another, the first again
        get(Int(100001)) + get(Int(100001)) + get(Int(100002)) + get(Int(100001)) +
        // written through the write site and the general path, then many variables added
        set(Int(100001), Real("5.5")) + get(Int(100001)) + set(Int(100001), Text("abc")) + get(Int(100001)) +
        Call("variable_instance_set", {Int(100001), Text("w"), Int(6)}) + get(Int(100001)) + manyVariables +
        get(Int(100001)) + set(Int(100001), Int(7)) + get(Int(100001)) + get(Int(100002)) +
        // a struct at the same sites, then an instance again
        Value("@@NewObject@@", {Text("w"), Int(3)}) + "pop.v.v local.s\n" +
        get("push.l.v s\n") + set("push.l.v s\n", Int(4)) + get("push.l.v s\n") + get(Int(100001)) +
        // the first thing through its object, and each thing as other
        first() + first() + EachThingAsOther("each1") +
        // the first thing destroyed during the step
        Call("instance_destroy", {Int(100001)}) + get(Int(100001)) + set(Int(100002), Int(8)) + first() +
        EachThingAsOther("each2") + Say(">>") + "push.i.e 0\nconv.i.v\npop.v.v global.frames\nexit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 8);
    // In frame 3, after the destroyed thing was freed, two things take places
    // of freed instances: the sites meet them with their own w.
    const std::string step =
        CountFrame() +
        AtFrame(2, Call("gc_collect")) +
        AtFrame(3, Say("<<") + Call("instance_destroy", {Int(100002)}) + Call("gc_collect") +
                       "push.i.e 0\nconv.i.v\npush.i.e 0\nconv.i.v\npush.i.e 0\nconv.i.v\npush.i.e 0\nconv.i.v\n"
                       "call.i instance_create_depth 4\npop.v.v local.n\n" +
                       get("push.l.v n\n") + set("push.l.v n\n", Int(9)) + get("push.l.v n\n") + first() +
                       EachThingAsOther("each3") + Say(">>") + GameEnd(0)) +
        "exit.i\n";
    b.AddCode("qes_Object_tester_Step_0", step, 8);
    b.AddCode("qes_Object_thing_Create_0", "push.i.e 10\npop.v.i self.w\nexit.i\n");
    ObjectDesc thing;
    thing.name = "thing";
    thing.events = {{0, 0, "qes_Object_thing_Create_0"}};
    ObjectDesc tester;
    tester.name = "tester";
    tester.events = {{0, 0, "qes_Object_tester_Create_0"}, {3, 0, "qes_Object_tester_Step_0"}};
    b.objects = {thing, tester};
    AddRoomOfInstances(b, {0, 0, 0, 1});
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "number 10\nnumber 10\nnumber 10\nnumber 10\n"
                                 "number 5.50\nstring abc\nnumber 6\nnumber 6\nnumber 7\nnumber 10\n"
                                 "number 3\nnumber 4\nnumber 7\n"
                                 "number 7\nnumber 7\n10\n10\n7\n"
                                 "Unable to find instance for object index 100001\nnumber 8\n8\n10\n");
    const size_t loop = r.output.find("Entering main loop");
    ASSERT_NE(loop, std::string::npos) << r.output;
    EXPECT_EQ(Between(r.output.substr(loop)), "number 10\nnumber 9\nnumber 10\n10\n9\n");
}

} // namespace
