// The fast loop keeps, at each instance variable access, the entry where
// the instances of one variable layout hold the variable, and uses it for
// every instance of that layout: instances of one object (and of a child
// object) that gained their variables in different orders, a variable
// that one instance alone has, a variable removed and added again, stores
// through the fast and the general path, reads through other, instances
// destroyed and created during a with-block, and the variable name lists,
// give what the general handlers give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// with (argument0) { <body> } returning 0; `label` names the block.
std::string EachOf(const std::string& label, const std::string& body)
{
    return "push.v -15.argument0\nconv.v.i\npushenv " + label + "_end\n" + label + ":\n" + body + label +
           "_end:\npopenv " + label + "\npush.i.e 0\nconv.i.v\nret.v\n";
}

const std::vector<ShapeScript> kSites = {
    {"get_a", "push.v -15.argument0\npush.v stacktop.a\nret.v\n"},
    {"get_only", "push.v -15.argument0\npush.v stacktop.only\nret.v\n"},
    {"set_b", "push.v -15.argument1\npush.v -15.argument0\npop.v.v stacktop.b\nexit.i\n"},
    // prints "id a b" of each instance
    {"each_ab", EachOf("ab", Line({"push.v self.id\n", "push.v self.a\n", "push.v self.b\n"}))},
    // a += 100; b *= 2; w = a - b
    {"each_bump", EachOf("bump", "push.v self.a\npush.i.e 100\nadd.i.v\npop.v.v self.a\n"
                                 "push.v self.b\npush.i.e 2\nmul.i.v\npop.v.v self.b\n"
                                 "push.v self.a\npush.v self.b\nsub.v.v\npop.v.v self.w\n")},
    // other.total += a (other is the caller)
    {"each_other", EachOf("oth", "push.v other.total\npush.v self.a\nadd.v.v\npop.v.v other.total\n")},
    // the first instance met (the last made) destroys the third and makes a
    // new one; each prints "id w"
    {"each_kill", EachOf("kill", "push.v self.id\npush.i 100005\nset.i.v eq\nbf kill_keep\n" +
                                     Call("instance_destroy", {Int(100003)}) +
                                     Call("instance_create_depth", {Int(0), Int(0), Int(0), Int(0)}) +
                                     "kill_keep:\n" + Line({"push.v self.id\n", "push.v self.w\n"}))},
};

std::string Set(int id, const std::string& name, int value)
{
    return Call("variable_instance_set", {Int(id), Text(name), Int(value)});
}

TEST(InstanceShapesEndToEnd, KeptVariableEntriesFollowEveryLayoutOfAnObjectsInstances)
{
    GameBuilder b;
    for (const ShapeScript& s : kSites) {
        b.AddCode(std::string("qes_Script_") + s.name, s.body, 1, std::string(s.name) == "set_b" ? 2 : 1);
        b.AddScript(s.name, std::string("qes_Script_") + s.name);
    }
    int label = 0;
    auto tryIt = [&](const std::string& script, const std::string& push) {
        return TryShape("t" + std::to_string(label++), script, push);
    };
    auto reads = [&](int last) {
        std::string code;
        for (int id = 100001; id <= last; ++id) code += tryIt("get_a", Int(id));
        return code;
    };
    const std::string create =
        Say("<<") +
        // one order, the other order, a variable of one instance alone, a
        // variable removed and added again, and the child object's instance
        Set(100001, "a", 1) + Set(100001, "b", 2) + Set(100002, "b", 3) + Set(100002, "a", 4) +
        Set(100003, "a", 5) + Set(100003, "b", 6) + Set(100003, "only", 7) + Set(100004, "a", 8) +
        Set(100004, "b", 9) + Call("variable_struct_remove", {Int(100004), Text("a")}) + Set(100004, "a", 10) +
        Set(100005, "a", 11) + Set(100005, "b", 12) + "push.i.e 0\npop.v.i self.total\n" +
        tryIt("each_ab", Int(0)) + reads(100005) +
        tryIt("get_only", Int(100003)) + tryIt("get_only", Int(100001)) + tryIt("get_only", Int(100003)) +
        // stores through the fast path, updates in a with-block, reads through other
        Call("set_b", {Int(100002), Int(30)}) + Call("set_b", {Int(100005), Int(40)}) +
        tryIt("each_bump", Int(0)) + tryIt("each_ab", Int(0)) + reads(100005) + tryIt("each_other", Int(0)) +
        Show("self.total") +
        // the name lists keep their map order
        Print(Value("variable_instance_get_names", {Int(100001)})) +
        Print(Value("variable_instance_get_names", {Int(100002)})) +
        Print(Value("variable_instance_get_names", {Int(100004)})) +
        Print(Value("variable_instance_names_count", {Int(100003)})) +
        Print(Value("variable_instance_exists", {Int(100001), Text("only")})) +
        Print(Value("variable_instance_exists", {Int(100003), Text("only")})) +
        // instances destroyed and made during a with-block, then read (the
        // tester and the new instance have no a)
        tryIt("each_kill", Int(0)) + tryIt("each_ab", Int(1)) + reads(100007) + Say(">>") + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 8);
    b.AddCode("qes_Object_thing_Create_0", "push.i.e 10\npop.v.i self.w\nexit.i\n");
    ObjectDesc thing;
    thing.name = "thing";
    thing.events = {{0, 0, "qes_Object_thing_Create_0"}};
    ObjectDesc kid;
    kid.name = "kid";
    kid.parent = 0;
    ObjectDesc tester;
    tester.name = "tester";
    tester.events = {{0, 0, "qes_Object_tester_Create_0"}};
    b.objects = {thing, kid, tester};
    AddRoomOfInstances(b, {0, 0, 0, 0, 1, 2});
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output),
              "ref 100005 11 12\nref 100004 10 9\nref 100003 5 6\nref 100002 4 3\nref 100001 1 2\nnumber 0\n"
              "number 1\nnumber 4\nnumber 5\nnumber 10\nnumber 11\n"
              "number 7\n"
              "Variable <unknown_object>.only(100001, -2147483648) not set before reading it.\n"
              "number 7\n"
              "number 0\n"
              "ref 100005 111 80\nref 100004 110 18\nref 100003 105 12\nref 100002 104 60\nref 100001 101 4\nnumber 0\n"
              "number 101\nnumber 104\nnumber 105\nnumber 110\nnumber 111\n"
              "number 0\n"
              "531\n"
              "[ \"a\",\"b\",\"w\" ]\n[ \"a\",\"b\",\"w\" ]\n[ \"a\",\"b\",\"w\" ]\n"
              "4\n0\n1\n"
              "ref 100005 31\nref 100004 92\nref 100003 93\nref 100002 44\nref 100001 97\nnumber 0\n"
              "ref 100005 111 80\nnumber 0\n"
              "number 101\nnumber 104\nUnable to find instance for object index 100003\nnumber 110\nnumber 111\n"
              "Variable <unknown_object>.a(100000, -2147483648) not set before reading it.\n"
              "Variable <unknown_object>.a(100000, -2147483648) not set before reading it.\n");
}

} // namespace
