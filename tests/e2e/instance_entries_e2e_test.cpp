// Instance variable accesses of the fast loop try first the property-map
// entry where the last instance they met held the variable: instances of
// one object whose variables were made in different orders, one given many
// more variables later, one changed to another object, and the same
// variables read through ids, through with-blocks as other and through the
// general built-in give what the general path gives, also where a member of
// other is updated in one run (other.x = other.x op y) or made by it, and
// where built-ins are updated in one run.
// Events end by exit at the top and scripts by exit inside a call.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// The variable `name` of instance `id`, read through the id (fast loop) and
// through variable_instance_get (general path).
std::string ByIdAndGeneral(int id, const std::string& name)
{
    return "push.i " + std::to_string(id) + "\npush.v stack." + name + "\n";
}
std::string General(int id, const std::string& name)
{
    return Value("variable_instance_get", {Int(id), Text(name)});
}

TEST(InstanceEntriesEndToEnd, AccessesFollowInstancesWhoseVariablesLieInOtherPlaces)
{
    GameBuilder b;
    // The third thing makes b before a; the others a before b.
    b.AddCode("thing_create", "push.v self.id\npush.i 100003\nset.i.v eq\nbf order_ab\n"
                              "push.i.e 20\npop.v.i self.b\npush.i.e 10\npop.v.i self.a\nb made\n"
                              "order_ab:\npush.i.e 10\npop.v.i self.a\npush.i.e 20\npop.v.i self.b\nmade:\nexit.i\n");
    // Built-ins updated in one run too: x += 3, y += x, direction += 150 (wrapped by its setter).
    b.AddCode("thing_step", "push.v self.a\npush.v self.b\nadd.v.v\npop.v.v self.a\n"
                            "push.v self.b\npush.i.e 1\nadd.i.v\npop.v.v self.b\n"
                            "push.v self.x\npush.i.e 3\nadd.i.v\npop.v.v self.x\n"
                            "push.v self.y\npush.v self.x\nadd.v.v\npop.v.v self.y\n"
                            "push.v self.direction\npush.i 150\nadd.i.v\npop.v.v self.direction\nexit.i\n");
    b.AddCode("changed_step", "push.v self.a\npush.i.e 1\nsub.i.v\npop.v.v self.a\n"
                              "push.v self.a\npush.i.e 2\nmul.i.v\npop.v.v self.z\nexit.i\n");
    b.AddCode("qes_Script_quits", "push.i.e 1\npop.v.i local.q\nexit.i\n", 1, 0);
    b.AddScript("quits", "qes_Script_quits");
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += Call("variable_instance_set", {Int(100002), Text("c" + std::to_string(i)), Int(i)});
    std::string line;
    {
        std::vector<std::string> pushes;
        for (int id : {100001, 100002, 100003}) {
            pushes.push_back(ByIdAndGeneral(id, "a"));
            pushes.push_back(General(id, "a"));
            pushes.push_back(ByIdAndGeneral(id, "b"));
        }
        for (const char* name : {"sum", "count", "twice"})
            pushes.push_back(std::string("push.v self.") + name + "\n");
        line = Line(pushes);
    }
    const std::string step =
        CountFrame() + "push.i.e 0\npop.v.i self.sum\npush.i.e 0\npop.v.i self.count\n" +
        // with (thing) { other.sum += a; other.count += 1; other.twice = other.sum * 2 }
        "push.i.e 0\npushenv sum_end\nsum_body:\npush.v other.sum\npush.v self.a\nadd.v.v\npop.v.v other.sum\n"
        "push.v other.count\npush.i.e 1\nadd.i.v\npop.v.v other.count\n"
        "push.v other.sum\npush.i.e 2\nmul.i.v\npop.v.v other.twice\n"
        "sum_end:\npopenv sum_body\n" +
        line +
        AtFrame(1, "push.i 100001\npushenv change_end\nchange_body:\n" + Call("instance_change", {Int(1), Int(0)}) +
                       "change_end:\npopenv change_body\n" + many +
                       Call("variable_instance_set", {Int(100003), Text("late"), Int(5)})) +
        AtFrame(3, Line({ByIdAndGeneral(100001, "z"), General(100001, "z"), ByIdAndGeneral(100003, "late"),
                         ByIdAndGeneral(100002, "c19"), Value("quits"), General(100002, "x"),
                         General(100002, "y"), General(100002, "direction")}) +
                       Say(">>") + GameEnd(0)) +
        "exit.i\n";
    b.AddCode("tester_create", Say("<<") + "push.i.e 0\nconv.i.v\npop.v.v global.frames\nexit.i\n");
    b.AddCode("tester_step", step, 2);
    ObjectDesc thing;
    thing.name = "thing";
    thing.events = {{0, 0, "thing_create"}, {3, 0, "thing_step"}};
    ObjectDesc changed;
    changed.name = "changed";
    changed.events = {{3, 0, "changed_step"}};
    ObjectDesc tester;
    tester.name = "tester";
    tester.events = {{0, 0, "tester_create"}, {3, 0, "tester_step"}};
    b.objects = {thing, changed, tester};
    AddRoomOfInstances(b, {0, 0, 0, 2});
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(WithoutLoopBanner(Between(r.output)), "30 30 21 30 30 21 30 30 21 90 3 180\n"
                                                    "29 29 21 51 51 22 51 51 22 102 2 204\n"
                                                    "28 28 21 73 73 23 73 73 23 146 2 292\n"
                                                    "56 56 5 19 undefined 9 18 90\n");
}

} // namespace
