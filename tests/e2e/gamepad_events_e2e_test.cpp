// A pad plugged in while the game runs is announced in the System event
// with its slot, the slot reads as connected, and a restarted game hears
// about the pad again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "input_extension.h"
#include "runner_process.h"

namespace {

TEST(GamepadEventsEndToEnd, APadIsAnnouncedWhenPluggedInAndAgainAfterARestart)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("PadEvents", "debugoff 1") + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ctl_step
)" + CountFrame() + UnlessFrame(1, "not1") + Value("file_exists", {Text("restarted")}) + "conv.v.b\nbt not1\n" +
                              Say("<<") + Call("input_pad_attach", {Int(1)}) + "not1:\n" + UnlessFrame(4, "not4") +
                              Print(Value("gamepad_is_connected", {Int(4)})) + Value("file_exists", {Text("restarted")}) +
                              "conv.v.b\nbt second\n" + Call("file_delete", {Text("restarted")}) +
                              Value("file_text_open_write", {Text("restarted")}) + "pop.v.v global.h\n" +
                              Call("file_text_close", {"push.v global.h\n"}) + Call("game_restart") +
                              "b not4\nsecond:\n" + Say(">>") + GameEnd(0) + "not4:\n" + R"(    exit.i
end

code on_system
)" + ShowAsync("event_type") + ShowAsync("pad_index") + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
    event 7 75 on_system
end

room first
    instance ctl 0 0
end
)",
                          b);
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    const RunnerResult r = RunGameWithFiles(b, "", files, "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The start-up's audio status event comes first, once.
    EXPECT_EQ(Between(r.output), "audio_system_status\nundefined\ngamepad discovered\n4\n1\n"
                                 "gamepad discovered\n4\n1\n")
        << r.output;
}

} // namespace
