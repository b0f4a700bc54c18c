/*
 * Builds small games in memory, runs each one in the runner and checks its exit code and printed
 * text. Code entries are added under a name and object events refer to them by that name, while
 * parents, instances and script calls refer to objects by their index in the object list, so
 * reordering a list means renumbering its users. Three tests print between a << line and a >> line
 * and compare what Between returns; the other two filter or search the whole output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// The parent is an index into the game's object list, and the default -1 leaves the object without
// one. Each event gives a type, a subtype and the name of its code entry; the types used here are
// 0 create, 1 destroy, 3 step, 12 clean-up and 14 pre-create.
ObjectDesc Object(const std::string& name, std::vector<ObjectEventDesc> events, int32_t parent = -1)
{
    ObjectDesc o;
    o.name = name;
    o.events = std::move(events);
    o.parent = parent;
    return o;
}

// One room holding one instance of each listed object, in order.
void OneRoom(GameBuilder& b, const std::vector<int32_t>& objects)
{
    RoomDesc room;
    room.name = "room0";
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    for (size_t i = 0; i < objects.size(); ++i) {
        RoomInstanceDesc inst;
        inst.object = objects[i];
        inst.x = 10 * static_cast<int32_t>(i);
        room.instances.push_back(inst);
        // The layer refers to its instances by their index in room.instances. Both lists grow
        // together, so i is the index of the instance just added: {1, 2, 1} gives instances at x
        // 0, 10 and 20 and a layer listing 0, 1 and 2.
        layer.instances.push_back(i);
    }
    // push_back stores a copy, so the layer has to be complete before it joins the room, and the
    // room before it joins the builder.
    room.layers.push_back(layer);
    b.rooms.push_back(room);
}

TEST(ObjectsEndToEnd, ShowDebugMessageWritesValuesVerbatim)
{
    GameBuilder b;
    std::string code = Say("<<");
    code += Print(Int(42));
    code += Print(Real("2.5"));
    code += Print(Real("-3"));
    code += Say("plain text");
    // Placeholders are filled by argument position, with numbers written as they are when printed
    // alone: 2.5 becomes 2.50 here too.
    code += Call("show_debug_message", {Text("{0} + {1} = {2}"), Int(1), Real("2.5"), Text("x")});
    // With no values after the text, the placeholders stay in the output as they are.
    code += Call("show_debug_message", {Text("{1}{0} left alone")});
    code += Print(Value("array_create", {Int(3), Int(7)}));
    // The ext form takes its values from one array instead of separate arguments; both elements
    // are "ab", so the result is ab/ab.
    code += Call("show_debug_message_ext", {Text("{1}/{0}"), Value("array_create", {Int(2), Text("ab")})});
    code += Say(">>");
    // A code other than 0 shows that the game's own exit value reaches the process.
    code += GameEnd(4);
    code += "exit.i\n";
    b.AddCode("printer_create", code);
    b.objects = {Object("printer", {{0, 0, "printer_create"}})};
    OneRoom(b, {0});
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 4) << r.output;
    EXPECT_EQ(Between(r.output), "42\n"
                                 "2.50\n"
                                 "-3\n"
                                 "plain text\n"
                                 "1 + 2.50 = x\n"
                                 "{1}{0} left alone\n"
                                 "[ 7,7,7 ]\n"
                                 "ab/ab\n")
        << r.output;
}

TEST(ObjectsEndToEnd, CreateChangeAndDestroyEventsRunInOrder)
{
    // A (child of Base) traces its creation, inherits Base's step, which
    // changes it into B with events; B's step destroys it; B's clean-up ends
    // the game. A second destroy in the destroy event runs nothing again.
    GameBuilder b;
    // Object 2 is B, and the second argument 1 asks for events, so A's destroy runs before B's
    // pre-create and create.
    b.AddCode("base_step", Say("ev Base step") + Call("instance_change", {Int(2), Int(1)}) + "exit.i\n");
    b.AddCode("a_precreate", Say("ev A precreate") + "exit.i\n");
    b.AddCode("a_create", Say("ev A create") + "exit.i\n");
    b.AddCode("a_destroy", Say("ev A destroy") + "exit.i\n");
    b.AddCode("b_precreate", Say("ev B precreate") + "exit.i\n");
    // B prints its own line before calling event_inherited, so BBase's create line must follow it.
    b.AddCode("b_create", Say("ev B create") + Call("event_inherited") + "exit.i\n");
    b.AddCode("b_step", Say("ev B step") + Call("instance_destroy") + "exit.i\n");
    b.AddCode("b_destroy", Say("ev B destroy") + Call("instance_destroy") + "exit.i\n");
    // Nothing else in this game ends it, so the run depends on the clean-up event being raised.
    b.AddCode("b_cleanup", Say("ev B cleanup") + GameEnd(0) + "exit.i\n");
    b.AddCode("bbase_create", Say("ev BBase create") + "exit.i\n");
    // The list order fixes the indices: Base 0, A 1, B 2, BBase 3. The parents 0 and 3, the
    // instance_change target and the room's {1} rely on it.
    b.objects = {
        Object("Base", {{3, 0, "base_step"}}),
        Object("A", {{14, 0, "a_precreate"}, {0, 0, "a_create"}, {1, 0, "a_destroy"}}, 0),
        Object("B", {{14, 0, "b_precreate"}, {0, 0, "b_create"}, {3, 0, "b_step"}, {1, 0, "b_destroy"},
                     {12, 0, "b_cleanup"}}, 3),
        Object("BBase", {{0, 0, "bbase_create"}}),
    };
    OneRoom(b, {1});
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(LinesStartingWith(r.output, "ev "), "ev A precreate\n"
                                                  "ev A create\n"
                                                  "ev Base step\n"
                                                  "ev A destroy\n"
                                                  "ev B precreate\n"
                                                  "ev B create\n"
                                                  "ev BBase create\n"
                                                  "ev B step\n"
                                                  "ev B destroy\n"
                                                  "ev B cleanup\n")
        << r.output;
}

TEST(ObjectsEndToEnd, InstanceTargetsCountFindAndDestroy)
{
    // Two instances of A (child of Base) and one of Other; Other's step
    // counts them by target, destroys every Base with its events, counts
    // again and ends the game.
    GameBuilder b;
    std::string step = Say("<<");
    // Base (0) counts its child's instances, so 0 and 1 both give 2, and Other gives 1. The target
    // -3 means all instances and gives 3, -4 means none and gives 0, and 57 is no object here and
    // gives 0.
    for (int target : {0, 1, 2, -3, -4, 57})
        step += Print(Value("instance_number", {Int(target)}));
    step += Print(Value("instance_exists", {Int(0)}));
    step += Print(Value("instance_exists", {Int(-4)}));
    // Only two instances match Base, so position 5 is past the end and the answer is -4.
    step += Print(Value("instance_find", {Int(0), Int(5)}));
    // Both A instances inherit Base's destroy event, and its two lines come out before the next
    // count: the events run inside this call.
    step += Call("instance_destroy", {Int(0)});
    step += Print(Value("instance_number", {Int(0)}));
    // Other is the one instance left, still running its step.
    step += Print(Value("instance_number", {Int(-3)}));
    step += Say(">>");
    step += GameEnd(0) + "exit.i\n";
    b.AddCode("other_step", step);
    b.AddCode("base_destroy", Say("Base destroy") + "exit.i\n");
    b.objects = {Object("Base", {{1, 0, "base_destroy"}}), Object("A", {}, 0), Object("Other", {{3, 0, "other_step"}})};
    OneRoom(b, {1, 2, 1});
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "2\n"
                                 "2\n"
                                 "1\n"
                                 "3\n"
                                 "0\n"
                                 "0\n"
                                 "1\n"
                                 "0\n"
                                 "-4\n"
                                 "Base destroy\n"
                                 "Base destroy\n"
                                 "0\n"
                                 "1\n")
        << r.output;
}

// instance_copy run in a thing (id 100001) makes a copy with the next id
// (100003, after the controller), its variables and, asked to, its create
// event; the copy is found by that id.
TEST(ObjectsEndToEnd, InstanceCopyKeepsItsOwnIdAndTheVariables)
{
    GameBuilder b;
    b.AddCode("thing_create", Say("ev Thing create") + "exit.i\n");
    // pushenv makes the thing self up to popenv, so w is set on it and the copy is made from it.
    // The copy's id goes into a global because it is read after the block has ended.
    b.AddCode("ctl_create", Say("<<") + "push.i 100001\npushenv end\nbody:\npush.i 7\npop.v.i self.w\n" +
                                Value("instance_copy", {Int(1)}) + "pop.v.v global.c\nend:\npopenv body\n" +
                                Print("push.v 100003.w\n") + Print(Value("instance_number", {Int(0)})) +
                                Print(Value("real", {"push.v global.c\n"})) +
                                Print(Value("instance_exists", {Int(100003)})) + Say(">>") + GameEnd(0) +
                                "exit.i\n");
    // Thing is placed first, so it takes id 100001 and its own create line is printed before the
    // << line; the create line expected between the markers is the copy's.
    b.objects = {Object("Thing", {{0, 0, "thing_create"}}), Object("Ctl", {{0, 0, "ctl_create"}})};
    OneRoom(b, {0, 1});
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "ev Thing create\n7\n2\n100003\n1\n") << r.output;
}

TEST(ObjectsEndToEnd, DamagedObjectChunkEndsTheLoadWithAMessage)
{
    GameBuilder b;
    // Object 0 names 1 as its parent and object 1 names 0, so following the parents from either
    // returns to it.
    b.objects = {Object("looped", {}, 1), Object("other", {}, 0)};
    OneRoom(b, {0});
    const RunnerResult r = RunGame(b);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("Error in the game data, chunk OBJT: object 0: its parents form a cycle"),
              std::string::npos)
        << r.output;
}

} // namespace
