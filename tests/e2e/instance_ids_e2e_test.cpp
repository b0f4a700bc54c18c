// Instances found by their ids in a room of more instances than the id
// map starts with buckets for, and with more created during an event
// than it had grown to: every id reaches its own instance, also after
// other instances were destroyed or created mid-event; a destroyed
// instance's id reaches nothing, in its frame and after the sweep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

constexpr int kRoomThings = 1200;  // ids 100001..101200; the tester is 101201
constexpr int kCreated = 1000;     // created in the tester's create event

// Prints w of the instance an id pushes (each thing keeps its own id in w,
// so the id printed back means the id reached its own instance), or the
// error.
std::string Check(const std::string& label, const std::string& push)
{
    return TryShape(label, "id_of", push);
}

TEST(InstanceIdsEndToEnd, IdsReachTheirOwnInstancesAcrossCreationAndDestruction)
{
    GameBuilder b;
    b.AddCode("qes_Script_id_of", "push.v -15.argument0\npush.v stacktop.w\nret.v\n",
              1, 1);
    b.AddScript("id_of", "qes_Script_id_of");
    int label = 0;
    auto checks = [&](const std::vector<std::string>& pushes) {
        std::string code;
        for (const std::string& push : pushes) code += Check("check" + std::to_string(label++), push);
        return code;
    };
    // Ids at both ends of the room, on either side of bucket counts, and
    // the first and last of the instances made in the create event.
    const std::vector<std::string> liveIds = {Int(100001), Int(100512), Int(100900), Int(101024), Int(101200)};
    const std::vector<std::string> destroyedIds = {Int(100513), Int(101025), Int(100514)};
    const std::vector<std::string> createdIds = {"push.v global.first\n", "push.v global.last\n"};
    const std::string makeThing = "push.i.e 0\nconv.i.v\npush.i.e 0\nconv.i.v\npush.i.e 0\nconv.i.v\n"
                                  "push.i.e 0\nconv.i.v\ncall.i instance_create_depth 4\n";
    const std::string create =
        Say("<<") + checks(liveIds) + checks(destroyedIds) +
        Call("instance_destroy", {Int(100513)}) + Call("instance_destroy", {Int(101025)}) + checks(destroyedIds) +
        makeThing + "pop.v.v global.first\n" +
        "push.i.e 1\npop.v.i local.k\nmake:\n" + makeThing +
        "pop.v.v global.last\npush.l.v k\npush.i.e 1\nadd.i.v\npop.v.v local.k\npush.l.v k\npush.i " +
        std::to_string(kCreated) + "\nset.i.v lt\nbt make\n" + checks(createdIds) + checks(liveIds) +
        Print(Value("instance_number", {Int(0)})) + Say(">>") +
        "push.i.e 0\nconv.i.v\npop.v.v global.frames\nexit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 8);
    // Frame 2, after the sweep: the same ids again, then the first created
    // thing destroyed in the step and looked up in the same step.
    const std::string step =
        CountFrame() +
        AtFrame(2, Say("<<") + checks(liveIds) + checks(destroyedIds) + checks(createdIds) +
                       "push.v global.first\ncall.i instance_destroy 1\npopz.v\n" + checks(createdIds) +
                       Print(Value("instance_number", {Int(0)})) + Say(">>") + GameEnd(0)) +
        "exit.i\n";
    b.AddCode("qes_Object_tester_Step_0", step, 8);
    b.AddCode("qes_Object_thing_Create_0", "push.v self.id\npop.v.v self.w\nexit.i\n");
    ObjectDesc thing;
    thing.name = "thing";
    thing.events = {{0, 0, "qes_Object_thing_Create_0"}};
    ObjectDesc tester;
    tester.name = "tester";
    tester.events = {{0, 0, "qes_Object_tester_Create_0"}, {3, 0, "qes_Object_tester_Step_0"}};
    b.objects = {thing, tester};
    std::vector<int32_t> placed(kRoomThings, 0);
    placed.push_back(1);
    AddRoomOfInstances(b, placed);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto found = [](const std::vector<int>& ids) {
        std::string out;
        for (int id : ids) out += "ref ref " + std::to_string(id) + "\n";
        return out;
    };
    auto missing = [](int id) { return "Unable to find instance for object index " + std::to_string(id) + "\n"; };
    const std::string live = found({100001, 100512, 100900, 101024, 101200});
    const std::string destroyed = missing(100513) + missing(101025) + found({100514});
    // The created things take the ids after the room's.
    const std::string created = found({101202, 101202 + kCreated - 1});
    EXPECT_EQ(Between(r.output), live + found({100513, 101025, 100514}) + destroyed + created + live +
                                     std::to_string(kRoomThings - 2 + kCreated) + "\n");
    const size_t loop = r.output.find("Entering main loop");
    ASSERT_NE(loop, std::string::npos) << r.output;
    EXPECT_EQ(Between(r.output.substr(loop)), live + destroyed + created + missing(101202) +
                                                  found({101202 + kCreated - 1}) +
                                                  std::to_string(kRoomThings - 3 + kCreated) + "\n");
}

} // namespace
