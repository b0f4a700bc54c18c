// The game's own settings and lifecycle as the runner plays them: options.ini
// beside the game, crash reports in the save area, game_restart starting
// from the default drawing state and letting go of persistent instances,
// a save that cannot be written, game_id, objects whose children precede
// their parents, and layer scripts running across collections.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kOptionsGame = GameHeader("Options", "debugoff 1") + R"(
code opt_create
)" + Say("<<") + Print(Value("display_get_sleep_margin")) + Say(">>") + GameEnd(0) + R"(    exit.i
end

object opt
    event 0 0 opt_create
end

room first
    instance opt 0 0
end
)";

// options.ini is read as the game loads: its loading lines appear in the
// verbose log, "Trace" prints every code run, the debugger address is logged
// with its port and the sleep margin reaches the game. Without the file the
// game runs with its defaults.
TEST(LifecycleEndToEnd, OptionsIniBesideTheGameChangesTheLogAndTheGame)
{
    const std::string options = "[DEFAULT]\nTrace=1\ndebugIP=127.0.0.1:6599\n[Windows]\nSleepMargin=7\n";
    GameBuilder with;
    GameDescription_Parse(kOptionsGame, with);
    const RunnerResult r = RunGameWithFiles(with, "-debugoutput verbose.log", {{"options.ini", options}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "7\n") << r.output;
    const std::string checking = LinesStartingWith(r.output, "Checking if INIFile exists at ");
    EXPECT_NE(checking.find("/options.ini\n"), std::string::npos) << r.output;
    EXPECT_NE(LinesStartingWith(r.output, "INIFile "), "") << r.output;
    EXPECT_EQ(LinesStartingWith(r.output, "debugIP="), "debugIP=127.0.0.1 Port=6599\n") << r.output;
    EXPECT_EQ(LinesStartingWith(r.output, "script = opt_create"), "script = opt_create\n") << r.output;

    GameBuilder without;
    GameDescription_Parse(kOptionsGame, without);
    const RunnerResult plain = RunGame(without, "-debugoutput verbose.log");
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_NE(LinesStartingWith(plain.output, "Checking if INIFile exists at "), "") << plain.output;
    EXPECT_EQ(LinesStartingWith(plain.output, "INIFile "), "") << plain.output;
    EXPECT_EQ(LinesStartingWith(plain.output, "script = "), "") << plain.output;
    EXPECT_NE(Between(plain.output), "7\n") << plain.output;
}

// Without "-minidumpdir" the crash report lands in the game's save area,
// whose name the game data gives.
TEST(LifecycleEndToEnd, CrashReportsLandInTheSaveArea)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("Crashy", "debugoff 1") + R"(
code crash_create
)" + Call("debug_event", {Text("CrashNow")}) + R"(    exit.i
end

object crasher
    event 0 0 crash_create
end

room first
    instance crasher 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b, "-minidump");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const std::string line = LinesStartingWith(r.output, "Minidump filepath is ");
    ASSERT_NE(line, "") << r.output;
    const size_t folder = line.find("/Crashy/");
    ASSERT_NE(folder, std::string::npos) << line;
    // "<36-character uuid>.dmp." and the line end.
    EXPECT_EQ(line.size() - (folder + 8), 36u + 6u) << line;
    EXPECT_EQ(line.substr(line.size() - 6), ".dmp.\n") << line;
}

// game_restart starts the game again with the drawing state a game starts
// with (font -1, alignments 0, the game's default draw colour, alpha 1),
// and the persistent instance carried out of the ended game is let go:
// after a collection nothing holds it any more.
TEST(LifecycleEndToEnd, RestartStartsFromTheDefaultDrawingStateAndDropsPersistentInstances)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("Restarter", "debugoff 1") + R"(option constant "@@DrawColour" "0x00FF00"

code keeper_create
    push.v global.restarted
    push.i 1
    set.i.v eq
    bt second
)" + Call("draw_set_colour", {Int(255)}) + Call("draw_set_alpha", {Real("0.5")}) +
                              Call("draw_set_halign", {Int(1)}) + Call("draw_set_valign", {Int(2)}) + R"(    call.i @@This@@ 0
    call.i weak_ref_create 1
    pop.v.v global.ref
    push.i 1
    pop.v.i global.restarted
)" + Call("game_restart") + R"(    exit.i
second:
)" + Say("<<") + Print(Value("draw_get_colour")) + Print(Value("draw_get_alpha")) + Print(Value("draw_get_font")) +
                              Print(Value("draw_get_halign")) + Print(Value("draw_get_valign")) + R"(    exit.i
end

code keeper_step
    push.v global.restarted
    push.i 1
    set.i.v eq
    bf done
)" + Call("gc_collect") + CountFrame() + UnlessFrame(10, "done") +
                              Print(Value("weak_ref_alive", {"push.v global.ref\n"})) + Say(">>") + GameEnd(0) +
                              R"(done:
    exit.i
end

code keeper_init
    push.i 0
    pop.v.i global.restarted
    push.i 0
    pop.v.i global.frames
    exit.i
end

global keeper_init

object keeper persistent
    event 0 0 keeper_create
    event 3 0 keeper_step
end

room first
    instance keeper 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "65280\n1\n-1\n0\n0\n0\n") << r.output;
}

// What the game data holds outlives a restart: the sequences, animation
// curves and sprites' own sequences the chunks made stay in use after
// game_restart and the collections that follow it.
TEST(LifecycleEndToEnd, RestartKeepsTheSequencesAndCurvesOfTheGameData)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("KeepsData", "speed 60") + WalkSprite(0) + R"(
sequence sequence_kept length 42
end

curve curve_kept
    channel x
    point 0 1
end

code keeper_create
    push.v global.restarted
    push.i 1
    set.i.v eq
    bt second
    push.i 1
    pop.v.i global.restarted
)" + Call("game_restart") + R"(    exit.i
second:
    exit.i
end

code keeper_step
    push.v global.restarted
    push.i 1
    set.i.v eq
    bf done
)" + Call("gc_collect") + CountFrame() + UnlessFrame(5, "done") + Say("<<") +
                              Print(Value("variable_struct_get", {Value("sequence_get", {Int(0)}), Text("length")})) +
                              Print(Value("variable_struct_get", {Value("animcurve_get", {Int(0)}), Text("name")})) +
                              Print(Value("sprite_get_speed", {Int(0)})) + Say(">>") + GameEnd(0) + R"(done:
    exit.i
end

code keeper_init
    push.i 0
    pop.v.i global.restarted
    push.i 0
    pop.v.i global.frames
    exit.i
end

global keeper_init

object keeper
    event 0 0 keeper_create
    event 3 0 keeper_step
end

room first
    instance keeper 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "42\ncurve_kept\n1\n") << r.output;
}

const std::string kSaveGame = GameHeader("Saver", "debugoff 1") + R"(header gameid 4242

code saver_create
)" + Say("<<") + Show("builtin.game_id") + Print(Value("game_save", {Text("blocked/save.dat")})) +
                              Print(Value("game_save", {Text("good.dat")})) + Value("buffer_create", {Int(1024), Int(1), Int(1)}) + R"(    pop.v.v global.buf
    push.v global.buf
    call.i game_save_buffer 1
    popz.v
)" + Print(Value("buffer_peek", {"push.v global.buf\n", Int(4), Int(6)})) + Say(">>") + GameEnd(0) + R"(    exit.i
end

object saver
    event 0 0 saver_create
end

room first
    instance saver 0 0
end
)";

// A save whose file cannot be written (a file stands where its folder should
// be) is reported on the console and to the game; a good save is not. The
// header's game id reaches game_id and the saved state.
TEST(LifecycleEndToEnd, FailedSaveIsReportedAndGameIdComesFromTheHeader)
{
    GameBuilder b;
    GameDescription_Parse(kSaveGame, b);
    const RunnerResult r = RunGameWithFiles(b, "", {{"Saver/blocked", "not a folder"}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "4242\nUnable to save the game to blocked/save.dat\n0\n1\n4242\n") << r.output;
}

// The child object comes first in the object table and its parent after it
// (and a third object names a parent past the table, which gives it none):
// the child inherits its parent's create event, and the game runs and shuts
// down cleanly.
TEST(LifecycleEndToEnd, ChildBeforeItsParentRunsAndShutsDown)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("Family", "debugoff 1") + R"(
code parent_create
)" + Say("parent create") + R"(    exit.i
end

code orphan_create
)" + Say("orphan create") + R"(    exit.i
end

code child_step
)" + GameEnd(0) + R"(    exit.i
end

object child
    event 3 0 child_step
end

object parent
    event 0 0 parent_create
end

object orphan
    event 0 0 orphan_create
end

room first
    instance child 0 0
    instance orphan 0 0
end
)",
                          b);
    b.objects[0].parent = 1;
    b.objects[2].parent = 7;
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(LinesAmong(r.output, {"parent create", "orphan create"}), "parent create\norphan create\n")
        << r.output;
}

// Code that reads the "keep" variable of self into global.last (undefined
// when self has none) and stores the frame number as self's "keep".
std::string KeepFrameOnSelf(const std::string& name)
{
    return "\ncode " + name + "\n" + R"(    push.s "keep"
    conv.s.v
    call.i @@This@@ 0
    call.i variable_struct_get 2
    pop.v.v global.last
    push.v global.frames
    pop.v.v self.keep
    exit.i
end
)";
}

// A layer's begin script runs as the layer scripts' instance in every draw
// pass of every frame while the collector runs every step: the instance
// keeps what the script stored on it (the frame number), and the next frame
// reads it back.
TEST(LifecycleEndToEnd, LayerScriptsKeepTheirInstanceAcrossCollections)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("Layered", "debugoff 1") + KeepFrameOnSelf("layer_begin") + R"(

script script_layer_begin layer_begin

code ctl_create
    push.i 0
    pop.v.i global.frames
    push.i -1
    pop.v.i global.last
)" + Call("layer_script_begin", {Value("layer_get_id", {Text("ground")}), Int(0)}) + R"(    exit.i
end

code ctl_step
)" + Call("gc_collect") + ShowEachFrame("global.last", 6) + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room first
    layer ground 1 0
    instance ctl 0 0 layer ground
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "-1\n1\n2\n3\n4\n5\n") << r.output;
}

// The camera scripts' instance is kept the same way: a view camera's begin
// script stores the frame number on it while the collector runs every step,
// and the next frame's begin script reads it back.
TEST(LifecycleEndToEnd, CameraScriptsKeepTheirInstanceAcrossCollections)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("Filmed", "debugoff 1") + KeepFrameOnSelf("camera_begin") + R"(

script script_camera_begin camera_begin

code ctl_create
    push.i 0
    pop.v.i global.frames
    push.i -1
    pop.v.i global.last
)" + Call("camera_set_begin_script", {Value("view_get_camera", {Int(0)}), Int(0)}) + R"(    exit.i
end

code ctl_step
)" + Call("gc_collect") + ShowEachFrame("global.last", 6) + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room first
    instance ctl 0 0
end
)",
                          b);
    RoomViewDesc view;
    view.visible = true;
    b.rooms[0].flags = 1;
    b.rooms[0].views = {view};
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The begin script runs once a frame, in the draw after the step shows
    // the value: the first frame's draw finds nothing stored yet.
    EXPECT_EQ(Between(r.output), "-1\nundefined\n1\n2\n3\n4\n") << r.output;
}

} // namespace
