// A key pressed, held and released by the player reaches the objects'
// keyboard events: key press once, keyboard while held, key release once,
// with the key state and the last key the game reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "input_extension.h"
#include "runner_process.h"

namespace {

std::string Key(bool down, int sym)
{
    return Call("input_key", {Int(down ? 1 : 0), Int(sym), Int(0)});
}

std::string Event(const std::string& name)
{
    return Say(name) + Print("push.v global.frames\n");
}

TEST(KeyboardEventsEndToEnd, PressHoldAndReleaseRunTheKeyEventsInTheirFrames)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("KeyEvents", "debugoff 1") + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ctl_step
)" + CountFrame() + AtFrame(1, Say("<<") + Key(true, 'a')) +
                              AtFrame(2, Print(Value("keyboard_check_pressed", {Int(65)})) +
                                             Print("push.v builtin.keyboard_lastkey\n")) +
                              AtFrame(4, Key(false, 'a')) +
                              AtFrame(5, Print(Value("keyboard_check_released", {Int(65)}))) +
                              AtFrame(7, Say(">>") + GameEnd(0)) + R"(    exit.i
end

code on_press
)" + Event("press") + R"(    exit.i
end

code on_hold
)" + Event("hold") + R"(    exit.i
end

code on_release
)" + Event("release") + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
    event 9 65 on_press
    event 5 65 on_hold
    event 10 65 on_release
end

room first
    instance ctl 0 0
end
)",
                          b);
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    const RunnerResult r = RunGameWithFiles(b, "", files);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Keyboard events run before the step that reads the key state.
    EXPECT_EQ(Between(r.output), "hold\n1\npress\n1\n1\n65\nhold\n2\nhold\n3\nrelease\n4\n1\n") << r.output;
}

} // namespace
