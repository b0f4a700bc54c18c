// Keys and buttons as the game's input built-ins see them after the
// runner's pump has taken the player's events: a key map turns one key into
// another while the direct query still reads the key held, synthetic key
// presses and releases, and clearing keys, buttons and all input, which
// forgets what was pressed but not what is held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "input_extension.h"
#include "runner_process.h"

namespace {

std::string Key(bool down, char letter)
{
    return Call("input_key", {Int(down ? 1 : 0), Int(letter), Int(0)});
}

std::string Check(const char* function, int key)
{
    return Value(function, {Int(key)});
}

// Events pushed in one frame's step reach the game in the next frame.
TEST(KeyMapsEndToEnd, MappedSyntheticAndClearedKeysAndButtons)
{
    const std::string step =
        CountFrame() +
        AtFrame(1, Say("<<") + Call("keyboard_set_map", {Int('A'), Int('B')}) +
                       Line({Check("keyboard_get_map", 'A'), Check("keyboard_get_map", 300)}) + Key(true, 'a')) +
        AtFrame(2, Line({Text("mapped"), Check("keyboard_check", 'A'), Check("keyboard_check", 'B'),
                         Check("keyboard_check_direct", 'A'), Check("keyboard_check_direct", 'B')}) +
                       Key(false, 'a')) +
        AtFrame(3, Line({Text("released"), Check("keyboard_check", 'B'), Check("keyboard_check_released", 'B')}) +
                       Call("keyboard_unset_map") + Line({Check("keyboard_get_map", 'A')}) +
                       Call("keyboard_key_press", {Int('C')})) +
        AtFrame(4, Line({Text("synthetic"), Check("keyboard_check", 'C'), Check("keyboard_check_pressed", 'C'),
                         Check("keyboard_check_direct", 'C')}) +
                       Call("keyboard_key_release", {Int('C')})) +
        AtFrame(5, Line({Text("synthetic up"), Check("keyboard_check", 'C'), Check("keyboard_check_released", 'C')}) +
                       Call("input_mouse_button", {Int(1), Int(1), Int(10), Int(10)}) + Key(true, 'd')) +
        AtFrame(6, Line({Text("held"), Check("mouse_check_button", 1), Check("mouse_check_button_pressed", 1),
                         Check("keyboard_check", 'D')}) +
                       Call("keyboard_clear", {Int('D')}) + Call("mouse_clear", {Int(1)}) +
                       Line({Text("cleared"), Check("keyboard_check", 'D'), Check("keyboard_check_direct", 'D'),
                             Check("mouse_check_button", 1)}) +
                       Call("input_wheel", {Int(1)})) +
        AtFrame(7, Line({Text("wheel"), Value("mouse_wheel_up"), Value("mouse_wheel_down")}) + Call("io_clear") +
                       Line({Text("all cleared"), Value("mouse_wheel_up"), Check("keyboard_check", 1),
                             Check("keyboard_check_direct", 'D')}) +
                       Key(false, 'd') + Call("input_mouse_button", {Int(0), Int(1), Int(10), Int(10)})) +
        AtFrame(8, Line({Text("up"), Check("keyboard_check_direct", 'D'), Check("mouse_check_button", 1)}) +
                       Say(">>") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("KeyMaps", "debugoff 1") +
                              "code keys_create\n    push.i 0\n    pop.v.i global.frames\n    exit.i\nend\n\n"
                              "code keys_step\n" +
                              step +
                              "    exit.i\nend\n\nobject keys\n    event 0 0 keys_create\n    event 3 0 keys_step\n"
                              "end\n\nroom first\n    instance keys 0 0\nend\n",
                          b);
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    const RunnerResult r = RunGameWithFiles(b, "", files);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "66 300\n"
                                 // The key held is A; the game sees B.
                                 "mapped 0 1 1 0\n"
                                 "released 0 1\n"
                                 "65\n"
                                 "synthetic 1 1 1\n"
                                 "synthetic up 0 1\n"
                                 "held 1 1 1\n"
                                 // Clearing forgets the key, which is still held.
                                 "cleared 0 1 0\n"
                                 "wheel 1 0\n"
                                 "all cleared 0 0 1\n"
                                 "up 0 0\n")
        << r.output;
}

} // namespace
