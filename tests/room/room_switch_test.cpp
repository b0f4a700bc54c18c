// Event order of room start, room switches, persistent instances and rooms,
// restart and game end, traced by games built with the game-data builder.
#include <gtest/gtest.h>

#include "game/run_state.h"
#include "game/room_switch.h"
#include "object/instance.h"
#include "room/room.h"
#include "room/layer_manager.h"
#include "room/room_table.h"
#include "room/run_commands.h"
#include "value/runtime_error.h"
#include "room_fixture.h"

namespace {

using Trace = std::vector<std::string>;

// These are event types; the line below lists subtypes that belong to kOther. The number 3 is thus
// a step as a type and the game's end as a subtype.
constexpr int32_t kCreate = 0, kStep = 3, kOther = 7, kCleanUp = 12, kPreCreate = 14;
constexpr int32_t kGameStart = 2, kGameEnd = 3, kRoomStart = 4, kRoomEnd = 5;

// The order matters to tests that replace an event by index: entry 1 is the create event.
const std::vector<RoomGameTest::TracedEvent> kLifeEvents = {
    {kPreCreate, 0, "precreate"},      {kCreate, 0, "create"},           {kOther, kGameStart, "gamestart"},
    {kOther, kRoomStart, "roomstart"}, {kOther, kRoomEnd, "roomend"},    {kOther, kGameEnd, "gameend"},
    {kCleanUp, 0, "cleanup"},
};

// Gives an object a step event that counts its frames in a global (set to 0
// by the create event) and runs `call` (listing text) on frame `frame`.
void AddStepCall(GameBuilder& b, const std::string& object, const std::string& counter, int frame,
                 const std::string& call)
{
    // The object must already have been added to the builder, since its index is used without a
    // check.
    ObjectDesc& o = b.objects[static_cast<size_t>(b.ObjectIndex(object))];
    const std::string create = object + "_create_counter";
    b.AddCode(create, "push.s \"create\"\nconv.s.v\ncall.i trace 1\npopz.v\npush.i 0\npop.v.i global." + counter +
                          "\nexit.i\n");
    // The replacement still traces "create", so expected traces stay the same with or without a
    // counter. An object without a create event would never have its counter set to 0.
    for (ObjectEventDesc& e : o.events)
        if (e.type == kCreate) e.codeName = create;
    const std::string code = object + "_step";
    // The counter goes up before the comparison, and bf skips the call unless they are equal. With
    // frame 2, the first step compares 1 and skips, the second compares 2 and calls, and later
    // steps skip again. `call` must end with a newline, because the done label follows directly.
    // The counter is global, so instances of one object would share it.
    b.AddCode(code, "push.v global." + counter + "\npush.i 1\nadd.i.v\npop.v.v global." + counter + "\npush.v global." +
                        counter + "\npush.i " + std::to_string(frame) + "\nset.i.v eq\nbf done\n" + call +
                        "done:\nexit.i\n");
    // The step event traces nothing, so a frame without other events leaves the trace empty.
    o.events.push_back({kStep, 0, code});
}

std::string Goto(int room)
{
    // The number is pushed as an integer, converted to the variant the call takes, and the call's
    // result is dropped to keep the stack balanced.
    return "push.i " + std::to_string(room) + "\nconv.i.v\ncall.i room_goto 1\npopz.v\n";
}

RoomDesc Room(const std::string& name, std::vector<RoomInstanceDesc> instances, bool persistent = false)
{
    RoomDesc r;
    r.name = name;
    r.instances = std::move(instances);
    r.persistent = persistent;
    return r;
}

// `object` is the index in the order the objects were added to the builder, and `id` is the number
// that appears after "@" in the trace.
RoomInstanceDesc Placed(int32_t object, int32_t id)
{
    RoomInstanceDesc d;
    d.object = object;
    d.id = id;
    return d;
}

TEST_F(RoomGameTest, RoomStartRunsCreationInRecordOrderThenGameStartRoomCodeAndRoomStart)
{
    GameBuilder b;
    AddTracedObject(b, "obj", kLifeEvents);
    TraceCode(b, "pre_a", "precode");
    TraceCode(b, "code_a", "code");
    TraceCode(b, "room_code", "roomcode");
    RoomDesc r = Room("first_room", {Placed(0, 100001), Placed(0, 100002)});
    // Only the first placement gets code of its own, so the second shows the plain sequence beside
    // it.
    r.instances[0].creationCode = "code_a";
    r.instances[0].preCreationCode = "pre_a";
    r.creationCode = "room_code";
    b.rooms.push_back(r);
    LoadOrFail(b);
    Start();
    // Each instance finishes its whole creation before the next begins, whereas game start and
    // room start go through the instances one event at a time. Room code runs between those two,
    // without an instance as self.
    const Trace expected = {"precreate@100001", "precode@100001",   "create@100001",    "code@100001",
                            "precreate@100002", "create@100002",    "gamestart@100001", "gamestart@100002",
                            "roomcode@-1",      "roomstart@100001", "roomstart@100002"};
    EXPECT_EQ(trace, expected);
    ASSERT_NE(CurrentRoom, nullptr);
    EXPECT_EQ(CurrentRoom->activeInstances.count, 2);
    EXPECT_EQ(CurrentRoomIndex, 0);
}

TEST_F(RoomGameTest, SwitchRunsRoomEndThenTheNewRoomWithoutGameStart)
{
    GameBuilder b;
    AddTracedObject(b, "mover", kLifeEvents);
    AddTracedObject(b, "other", kLifeEvents);
    // Set for frame 2, so that the first frame proves that nothing happens without a request.
    AddStepCall(b, "mover", "frames", 2, Goto(1));
    b.rooms = {Room("room_a", {Placed(0, 100001)}), Room("room_b", {Placed(1, 100002)})};
    LoadOrFail(b);
    Start();
    trace.clear();
    EXPECT_FALSE(Frame());
    EXPECT_TRUE(trace.empty());
    EXPECT_FALSE(Frame());
    // Leaving a room that is not persistent runs the clean-up of its instances.
    const Trace expected = {"roomend@100001", "cleanup@100001", "precreate@100002", "create@100002",
                            "roomstart@100002"};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(CurrentRoomIndex, 1);
    // The old instance is gone for good: its id no longer resolves after the switch.
    EXPECT_EQ(InstanceIdMap_Find(100001), nullptr);
}

TEST_F(RoomGameTest, PersistentInstanceTravelsWithoutASecondCreate)
{
    GameBuilder b;
    AddTracedObject(b, "keeper", kLifeEvents, true);
    AddStepCall(b, "keeper", "frames", 1, Goto(1));
    b.rooms = {Room("room_a", {Placed(0, 100001)}), Room("room_b", {})};
    LoadOrFail(b);
    Start();
    // The pointer is kept because the id alone would not tell a carried instance from one newly
    // made with the same id.
    CInstance* keeper = InstanceIdMap_Find(100001);
    ASSERT_NE(keeper, nullptr);
    trace.clear();
    Frame();
    EXPECT_EQ(trace, (Trace{"roomend@100001", "roomstart@100001"}));
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(InstanceIdMap_Find(100001), keeper);
    EXPECT_EQ(CurrentRoom->activeInstances.count, 1);

    // Back in the room where it was placed: its placement is skipped, the
    // carried instance takes its place, and no create event runs.
    trace.clear();
    // The room number is written straight into the pending code, so no step event runs between the
    // two switches.
    RoomSwitchCode = 0;
    ProcessRoomSwitch();
    EXPECT_EQ(trace, (Trace{"roomend@100001", "roomstart@100001"}));
    EXPECT_EQ(CurrentRoom->activeInstances.count, 1);
    EXPECT_EQ(InstanceIdMap_Find(100001), keeper);
}

TEST_F(RoomGameTest, PersistentRoomKeepsItsInstancesAndRaisesRoomStartAgain)
{
    GameBuilder b;
    AddTracedObject(b, "stay", kLifeEvents);
    b.rooms = {Room("room_kept", {Placed(0, 100001)}, true), Room("room_b", {})};
    LoadOrFail(b);
    Start();
    CInstance* stay = InstanceIdMap_Find(100001);
    ASSERT_NE(stay, nullptr);
    // A marker set at run time: finding 77 again later shows that the instance was kept and not
    // rebuilt from its placement.
    stay->i_x = 77;
    trace.clear();
    RoomSwitchCode = 1;
    ProcessRoomSwitch();
    // Unlike a room that is not persistent, no clean-up runs. The instance leaves the id map while
    // its room is inactive and returns to it on re-entry.
    EXPECT_EQ(trace, (Trace{"roomend@100001"}));
    EXPECT_EQ(InstanceIdMap_Find(100001), nullptr);
    trace.clear();
    RoomSwitchCode = 0;
    ProcessRoomSwitch();
    // Re-entry raises room start alone; neither the create events nor game start are repeated.
    EXPECT_EQ(trace, (Trace{"roomstart@100001"}));
    EXPECT_EQ(InstanceIdMap_Find(100001), stay);
    EXPECT_EQ(stay->i_x, 77);
}

TEST_F(RoomGameTest, RestartEndsTheGameAndStartsTheFirstRoomAgain)
{
    GameBuilder b;
    AddTracedObject(b, "keeper", kLifeEvents, true);
    AddStepCall(b, "keeper", "frames", 1, "call.i game_restart 0\npopz.v\n");
    b.rooms = {Room("room_a", {Placed(0, 100001)})};
    LoadOrFail(b);
    Start();
    trace.clear();
    // The restart happens within this frame, and the result is false because the game goes on.
    EXPECT_FALSE(Frame());
    // Being persistent does not save the instance here: it is cleaned up and made anew from its
    // placement, and game start is raised again.
    const Trace expected = {"roomend@100001", "gameend@100001", "cleanup@100001", "precreate@100001",
                            "create@100001",  "gamestart@100001", "roomstart@100001"};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(CurrentRoom->activeInstances.count, 1);
}

TEST_F(RoomGameTest, GameEndStoresTheExitCodeAndEndsAfterTheFrame)
{
    GameBuilder b;
    AddTracedObject(b, "ender", kLifeEvents);
    AddStepCall(b, "ender", "frames", 1, "push.i 3\nconv.i.v\ncall.i game_end 1\npopz.v\n");
    b.rooms = {Room("room_a", {Placed(0, 100001)})};
    LoadOrFail(b);
    Start();
    // The exit code is also printed, so standard output is captured around the frame that ends the
    // game.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Frame());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("###game_end###3\n"), std::string::npos) << out;
    EXPECT_EQ(g_ExitCode, 3);
    EXPECT_FALSE(g_GameStarted);
}

TEST_F(RoomGameTest, GotoToAMissingRoomIsAnErrorAndTheGameStays)
{
    GameBuilder b;
    AddTracedObject(b, "lost", kLifeEvents);
    // Only room 0 exists, so the request fails inside the step event, and the fixture's handler
    // stores the message in `errors`.
    AddStepCall(b, "lost", "frames", 1, Goto(7));
    b.rooms = {Room("room_a", {Placed(0, 100001)})};
    LoadOrFail(b);
    Start();
    trace.clear();
    EXPECT_FALSE(Frame());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Unexisting room number: 7"), std::string::npos) << errors[0];
    // No change was left pending, so the frame raises no room end and the current room stays.
    EXPECT_EQ(RoomSwitchCode, kRoomSwitchNone);
    EXPECT_EQ(CurrentRoomIndex, 0);
    EXPECT_NE(CurrentRoom, nullptr);
    EXPECT_TRUE(trace.empty());
}

TEST_F(RoomGameTest, GotoToAMissingRoomWithErrorsSuppressedEndsTheGame)
{
    GameBuilder b;
    AddTracedObject(b, "lost", kLifeEvents);
    b.rooms = {Room("room_a", {Placed(0, 100001)})};
    LoadOrFail(b);
    Start();
    // Suppression covers this one call. The failure then shows only in the raised flag and in the
    // switch code that ends the game.
    RuntimeErrorsSuppressed = true;
    Run_RoomGoto(7);
    RuntimeErrorsSuppressed = false;
    EXPECT_TRUE(RuntimeErrorRaised);
    EXPECT_EQ(RoomSwitchCode, kRoomSwitchErrorEnd);
    // While the game is ending a room request only leaves a line on the debug console.
    testing::internal::CaptureStdout();
    // Room 0 exists, so the refusal comes from the pending end alone, and the switch code must
    // keep its value.
    Run_RoomGoto(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unable to change room when exiting the game\n"), std::string::npos) << out;
    EXPECT_EQ(RoomSwitchCode, kRoomSwitchErrorEnd);
}

// A depth change moves the instance between layers in layer-model games and
// leaves the room's instance order (the order of room-wide events) alone; in
// older games it re-sorts that order.
class DepthChangeTest : public RoomGameTest {
protected:
    // The room's instance order after a frame in which instance 100002 of
    // two at depth 0 moved to depth -100.
    std::vector<int32_t> OrderAfterDepthChange(uint32_t major)
    {
        GameBuilder b;
        // The major version selects the behaviour: the tests use 2 for the layer model and 1 for
        // older games.
        b.header.major = major;
        AddTracedObject(b, "walker", {{kStep, 0, "step"}});
        b.rooms = {Room("room_a", {Placed(0, 100001), Placed(0, 100002)})};
        LoadOrFail(b);
        Start();
        second = InstanceIdMap_Find(100002);
        // An empty list matches neither expected order, so a missing instance fails the test
        // without being dereferenced.
        if (!second) return {};
        second->i_depth = -100;
        // The depth was written directly to the field, so the instance has to be queued by hand
        // for the frame to act on it.
        g_DepthChangedList.push_back(second);
        Frame();
        std::vector<int32_t> ids;
        for (const CInstance* i = CurrentRoom->activeInstances.first; i; i = i->i_roomnext)
            ids.push_back(i->i_id);
        return ids;
    }
    // Kept for the test body, which looks up the instance's layer after the frame.
    CInstance* second = nullptr;
};

TEST_F(DepthChangeTest, LayerModelMovesTheLayerAndKeepsTheRoomOrder)
{
    EXPECT_EQ(OrderAfterDepthChange(2), (std::vector<int32_t>{100001, 100002}));
    ASSERT_NE(second, nullptr);
    // The move has to show in the layer instead: the instance now refers to one at depth -100.
    const CLayer* layer = LayerManager::GetLayerFromID(CurrentRoom, second->i_layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->depth, -100);
}

TEST_F(DepthChangeTest, OlderGamesReSortTheRoomOrder)
{
    // The lower depth comes first after sorting, so -100 moves ahead of 0.
    EXPECT_EQ(OrderAfterDepthChange(1), (std::vector<int32_t>{100002, 100001}));
}

TEST_F(RoomGameTest, GotoInsideCreateSkipsTheRestOfTheRoomStart)
{
    GameBuilder b;
    AddTracedObject(b, "jumper", kLifeEvents);
    AddTracedObject(b, "later", kLifeEvents);
    b.AddCode("jump", "push.s \"create\"\nconv.s.v\ncall.i trace 1\npopz.v\n" + Goto(1) + "exit.i\n");
    // Entry 1 of kLifeEvents is the create event. Its replacement traces the same text and then
    // asks for room 1.
    b.objects[0].events[1].codeName = "jump";
    b.rooms = {Room("room_a", {Placed(0, 100001), Placed(1, 100002)}), Room("room_b", {})};
    LoadOrFail(b);
    Start();
    // The room change is pending from the first create on: the second
    // instance's events and Room Start do not run; the start switches at once.
    EXPECT_EQ(trace, (Trace{"precreate@100001", "create@100001", "roomend@100001", "roomend@100002",
                            "cleanup@100001", "cleanup@100002"}));
    // The switch is complete when Start returns; no frame has run yet.
    EXPECT_EQ(CurrentRoomIndex, 1);
}

} // namespace
