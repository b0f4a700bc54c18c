// Rollback games in the runner: a sync test re-runs every frame from the
// previous frame's saved state and compares checksums, so managed instances
// must come back exactly, references included, and ending the game in a
// frame reports no mismatch; managed instances may not be
// made, destroyed or changed where the simulation cannot see it; players get
// an avatar picture; an input definition no session can carry is refused
// without ending the game later.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kFrame = "push.v builtin.rollback_current_frame\n";

// Leaves `push` modulo `n` on the stack.
std::string Mod(const std::string& push, int n)
{
    return push + "push.i " + std::to_string(n) + "\nmod.i.v\n";
}

// Branches to `label` unless the value `push` leaves equals `v`.
std::string UnlessEquals(const std::string& push, int v, const std::string& label)
{
    return push + "push.i " + std::to_string(v) + "\nset.i.v eq\nbf " + label + "\n";
}

std::string Increment(const std::string& variable)
{
    return "push.v " + variable + "\npush.i 1\nadd.i.v\npop.v.v " + variable + "\n";
}

// try { body } catch (e) { show_debug_message(e.message) }
std::string ShowCaught(const std::string& label, const std::string& body)
{
    return "push.i -1\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           Say("not refused") + "call.i @@try_unhook@@ 0\npopz.v\nb " + label + "_end\n" + label +
           ":\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n" +
           Print("push.l.v e\npush.v stacktop.message\n") + label + "_end:\n";
}

const std::string kBox = R"(
texturepage 8 8 fill 0xFFFFFFFF
sprite box size 8 8 bbox 0 0 7 7
    frame 0 0 0 8 8
end
)";

// A game whose first object, the unmanaged "ctrl", runs `create` (after
// global.frames = 0) and `event` as its event `eventKey` ("3 0" step, "8 0"
// draw); `rest` holds the code and objects that come after it, and the room
// (`roomAttributes`) has the layer "Instances" with ctrl first and then
// `instances` on it.
RunnerResult RunControlledGame(const std::string& header, const std::string& create, const std::string& eventKey,
                               const std::string& event, const std::string& rest, const std::string& roomAttributes,
                               const std::string& instances = "")
{
    GameBuilder b;
    GameDescription_Parse(header + "code ctrl_create\npush.i 0\npop.v.i global.frames\n" + create +
                              "exit.i\nend\ncode ctrl_event\n" + event + "exit.i\nend\nobject ctrl\n"
                              "    event 0 0 ctrl_create\n    event " + eventKey + " ctrl_event\nend\n" + rest +
                              "room first " + roomAttributes + "\n    layer Instances 1 0\n"
                              "    instance ctrl 0 0 layer Instances\n" + instances + "end\n",
                          b);
    return RunGame(b);
}

// A hunter keeps a reference to the current target and destroys it every
// fourth frame; bullets fired every third frame destroy the targets they
// hit. Every frame of the sync test is run twice, the second time from the
// saved state of the frame before.
TEST(RollbackEndToEnd, ASyncTestOfDestroyedReferencedInstancesKeepsItsChecksums)
{
    const std::string target = "push.v self.target\n";
    const std::string hunterStep =
        UnlessEquals(Mod(kFrame, 4), 3, "keep") + Value("instance_exists", {target}) + "push.i 0\nset.i.v eq\nbt keep\n" +
        Call("instance_destroy", {target}) + Increment("self.kills") + "keep:\n" + Value("instance_exists", {target}) +
        "push.i 0\nset.i.v ne\nbt armed\n" +
        Value("instance_create_layer",
              {Mod(kFrame, 50) + "push.i 30\nadd.i.v\n", Int(40), Text("Instances"), Int(2)}) +
        "pop.v.v self.target\n" + Increment("self.made") + "armed:\n" + UnlessEquals(Mod(kFrame, 3), 0, "done") +
        Call("instance_create_layer", {Int(0), Int(40), Text("Instances"), Int(3)}) + "done:\nexit.i\n";
    const std::string report = kFrame + "push.i 2000\nset.i.v lt\nbt wait\n" + Say("<<") + Show("1.made") +
                               Show("1.kills") + Show("1.hits") + Print(Value("instance_number", {Int(2)})) +
                               Say(">>") + GameEnd(0) + "wait:\n";
    const std::string rest =
        kBox +
        "code hunter_create\npush.i 0\npop.v.i self.kills\npush.i 0\npop.v.i self.made\npush.i 0\n"
        "pop.v.i self.hits\npush.i -4\npop.v.i self.target\nexit.i\nend\n"
        "code hunter_step\n" + hunterStep + "end\n"
        "code bullet_create\npush.i 6\npop.v.i self.hspeed\nexit.i\nend\n"
        "code bullet_step\npush.v self.x\npush.i 200\nset.i.v gt\nbf stay\n" + Call("instance_destroy") +
        "stay:\nexit.i\nend\n"
        "code bullet_hits\n" + Call("instance_destroy", {Int(-2)}) + Call("instance_destroy") + Increment("1.hits") +
        "exit.i\nend\n" + R"(
object hunter managed
    event 0 0 hunter_create
    event 3 0 hunter_step
end
object target sprite 0 managed
end
object bullet sprite 0 managed
    event 0 0 bullet_create
    event 3 0 bullet_step
    event 4 2 bullet_hits
end
)";
    const RunnerResult r =
        RunControlledGame(GameHeader("Hunt", "speed 100000"), Call("rollback_create_game", {Int(1)}), "8 0", report,
                          rest, "width 320 height 120", "    instance hunter 0 0 layer Instances\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Starting in local synctest mode"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("does not match"), std::string::npos) << r.output;
    // made, kills, hits, targets alive: every target made was destroyed
    // once, by the hunter or by a bullet, except the one alive now.
    int made = 0, kills = 0, hits = 0, alive = 0;
    ASSERT_EQ(std::sscanf(Between(r.output).c_str(), "%d\n%d\n%d\n%d\n", &made, &kills, &hits, &alive), 4) << r.output;
    EXPECT_GT(kills, 100);
    EXPECT_GT(hits, 100);
    EXPECT_LE(alive, 1);
    EXPECT_EQ(made, kills + hits + alive) << r.output;
}

// A sync test runs each step twice, so a game that counts its steps ends
// in the first run of a frame (count 6) or in its re-run (count 5); neither
// reports a mismatch or a room change, and neither does an end in the draw.
TEST(RollbackEndToEnd, ASyncTestEndedInAFrameReportsNothing)
{
    const std::string rest = R"(
texturepage 32 8 fill 0xFFFFFFFF
sprite walk size 8 8 frames 4
    frame 0 0 0 8 8
    frame 0 8 0 8 8
    frame 0 16 0 8 8
    frame 0 24 0 8 8
end
object walker sprite 0 managed
end
)";
    struct Ending {
        const char* event;
        int count;
    };
    for (const Ending& ending : {Ending{"3 0", 5}, Ending{"3 0", 6}, Ending{"8 0", 3}}) {
        SCOPED_TRACE(std::string(ending.event) + " at " + std::to_string(ending.count));
        const RunnerResult r = RunControlledGame(
            GameHeader("EndInFrame", "speed 60"), Call("rollback_create_game", {Int(1)}), ending.event,
            Increment("global.frames") + UnlessEquals("push.v global.frames\n", ending.count, "wait") +
                Say("ending") + GameEnd(0) + "wait:\n",
            rest, "width 64 height 64", "    instance walker 0 0 layer Instances\n");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Starting in local synctest mode"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("ending"), std::string::npos) << r.output;
        for (const char* report : {"does not match", "diff in", "sync_on_frame"})
            EXPECT_EQ(r.output.find(report), std::string::npos) << r.output;
    }
}

// Before the game starts (a manual start waits for rollback_start_game) a
// step may not make or destroy a managed instance; in the draw stage a
// managed instance may not be made, destroyed or changed into another object.
TEST(RollbackEndToEnd, ManagedInstancesAreLockedBeforeTheStartAndInTheDrawStage)
{
    const std::string beforeStart =
        CountFrame() + UnlessFrame(1, "later") + Say("<<") +
        ShowCaught("made", Call("instance_create_layer", {Int(0), Int(0), Text("Instances"), Int(1)})) +
        ShowCaught("gone", Call("instance_destroy", {Int(1)})) + Call("rollback_start_game") + "later:\n";
    const std::string inDraw =
        "push.v global.drawn\npush.i 0\nset.i.v eq\nbf drawn\npush.i 1\npop.v.i global.drawn\n" +
        ShowCaught("destroy", Call("instance_destroy")) +
        ShowCaught("create", Call("instance_create_layer", {Int(0), Int(0), Text("Instances"), Int(1)})) +
        ShowCaught("change", Call("instance_change", {Int(0), Int(0)})) + Say(">>") + GameEnd(0) + "drawn:\nexit.i\n";
    const RunnerResult r = RunControlledGame(
        GameHeader("Locks", "speed 60"),
        "push.i 0\npop.v.i global.drawn\n" + Call("rollback_use_manual_start") + Call("rollback_create_game", {Int(1)}),
        "3 0", beforeStart, "code thing_draw\n" + inDraw + "end\nobject thing managed\n    event 8 0 thing_draw\nend\n",
        "width 64 height 64", "    instance thing 0 0 layer Instances\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string created = "Unable to create managed object during draw or destroy event and before the rollback "
                                "start event. ";
    const std::string destroyed = "Unable to destroy managed object during draw or destroy event and before the "
                                  "rollback start event.\n";
    EXPECT_EQ(Between(r.output), created + "Managed object can't be changed before the game has started\n" + destroyed +
                                     destroyed + created + "Managed object can't be changed during the draw event\n" +
                                     "Unable to change managed object: No error\n")
        << r.output;
}

// Each player object reads its avatar from player_avatar_sprite: a 64 by 64
// picture until a real one is known, drawn like any sprite.
TEST(RollbackEndToEnd, PlayerObjectsDrawTheirPlaceholderAvatars)
{
    const std::string surface = "push.v builtin.application_surface\n";
    const std::string report = CountFrame() + UnlessFrame(5, "wait") + Say("<<") +
                               Print(Value("sprite_get_width", {"push.v 1.player_avatar_sprite\n"})) +
                               Print(Value("surface_getpixel", {surface, Int(10), Int(10)})) +
                               Print(Value("surface_getpixel", {surface, Int(100), Int(100)})) + Say(">>") +
                               GameEnd(0) + "wait:\n";
    const std::string player = "code player_draw\n" +
                               Call("draw_sprite", {"push.v self.player_avatar_sprite\n", Int(0), "push.v self.x\n",
                                                    "push.v self.y\n"}) +
                               "exit.i\nend\nobject player managed\n    event 8 0 player_draw\nend\n";
    const RunnerResult r = RunControlledGame(
        GameHeader("Avatars", "speed 60"),
        Call("rollback_define_player", {Int(1)}) + Call("rollback_create_game", {Int(1), Int(0)}), "3 0", report,
        player, "width 128 height 128 colour 255");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Starting in single player mode"), std::string::npos) << r.output;
    // The avatar is opaque white over the room's red.
    EXPECT_EQ(Between(r.output), "64\n16777215\n255\n") << r.output;
}

// An input definition of more bits than a session carries is refused as a
// whole; a game that catches the refusal plays on with the default inputs.
TEST(RollbackEndToEnd, ARefusedWideInputDefinitionLeavesTheDefaultInputs)
{
    std::string keys;
    for (int k = 0; k < 250; ++k)
        keys += (k ? "," : "") + std::to_string(k);
    const std::string definition = Value("json_parse", {Text("{\\\"keys\\\":[" + keys + "]}")});
    const RunnerResult r = RunControlledGame(
        GameHeader("WideInput", "speed 60"),
        definition + "pop.v.v local.s\n" + ShowCaught("wide", Call("rollback_define_input", {"push.l.v s\n"})) +
            Call("rollback_create_game", {Int(1)}),
        "3 0",
        CountFrame() + UnlessFrame(10, "wait") +
            Print(Value("variable_struct_exists", {Value("rollback_get_input", {Int(0)}), Text("space")})) +
            Say(">>") + GameEnd(0) + "wait:\n",
        "", "width 64 height 64");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const size_t refused = r.output.find("Input definition with label keys goes beyond the 240 bits a rollback input "
                                         "holds.\n");
    EXPECT_NE(refused, std::string::npos) << r.output;
    // The default definition's "space" is read back.
    EXPECT_NE(r.output.find("\n1\n>>\n", refused), std::string::npos) << r.output;
}

// Managed instances stay out of the collision tree in a rollback game: their
// collisions come from the managed pass, once per frame for as long as they
// touch, also with an unmanaged instance that the tree holds.
TEST(RollbackEndToEnd, AManagedInstanceMeetsAnUnmanagedOneOncePerFrame)
{
    const std::string report = CountFrame() + UnlessFrame(30, "wait") + Say("<<") + Show("1.hits") +
                               Show("builtin.rollback_current_frame") + Say(">>") + GameEnd(0) + "wait:\n";
    const std::string rest = kBox + "code mover_create\npush.i 0\npop.v.i self.hits\npush.d 0.01\n"
                                    "pop.v.d self.hspeed\nexit.i\nend\ncode mover_meets_wall\n" +
                             Increment("self.hits") + "exit.i\nend\n" + R"(
object mover sprite 0 managed
    event 0 0 mover_create
    event 4 2 mover_meets_wall
end
object wall sprite 0
end
)";
    const RunnerResult r = RunControlledGame(GameHeader("Meet", "speed 1000"),
                                             Call("rollback_create_game", {Int(1), Int(0)}), "3 0", report, rest,
                                             "width 64 height 64",
                                             "    instance mover 0 0 layer Instances\n"
                                             "    instance wall 2 0 layer Instances\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int hits = 0, frames = 0;
    ASSERT_EQ(std::sscanf(Between(r.output).c_str(), "%d\n%d\n", &hits, &frames), 2) << r.output;
    EXPECT_GT(frames, 20);
    EXPECT_EQ(hits, frames) << r.output;
}

} // namespace
