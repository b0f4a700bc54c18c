// Input as a player gives it: the games here call a native extension that
// pushes synthetic SDL events inside the runner's process, and the events
// reach the game through the runner's own message pump and input latch:
// left and right shift, Num Lock, the mouse over an instance (enter, press,
// release, wheel, leave) and a pad seen as a legacy joystick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "input_extension.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// Builds a game from its description with the input extension, whose
// functions it calls by name, and runs it with the extension's library (and
// `files`) beside it.
RunnerResult RunInputBuilder(GameBuilder b, std::vector<SideFile> files = {}, const std::string& environment = "")
{
    AddInputExtension(b, files);
    return RunGameWithFiles(b, "", files, environment);
}

RunnerResult RunInputGame(const std::string& description, std::vector<SideFile> files = {},
                          const std::string& environment = "")
{
    GameBuilder b;
    GameDescription_Parse(description, b);
    return RunInputBuilder(std::move(b), std::move(files), environment);
}

constexpr int kSdlLShift = 0x400000E1, kSdlRShift = 0x400000E5;
constexpr int kModLShift = 0x1, kModRShift = 0x2;

std::string Key(bool down, int sym, int mod)
{
    return Call("input_key", {Int(down ? 1 : 0), Int(sym), Int(mod)});
}

std::string ShowKeys()
{
    return Print(Value("keyboard_check", {Int(16)})) + Print(Value("keyboard_check", {Int(160)})) +
           Print(Value("keyboard_check", {Int(161)}));
}

// Events pushed in one frame's step are read after it and seen by the next.
// Num Lock is the keyboard's own state: turned on outside the game, the game
// reads it on; the game turns it off again.
TEST(InputEndToEnd, LeftAndRightShiftAndNumLockReachTheGame)
{
    const RunnerResult r = RunInputGame(GameHeader("Keys", "debugoff 1") + R"(
code keys_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code keys_step
)" + CountFrame() + AtFrame(1, Say("<<") + Key(true, kSdlLShift, kModLShift)) +
                              AtFrame(2, ShowKeys() + Key(false, kSdlLShift, 0) + Key(true, kSdlRShift, kModRShift)) +
                              AtFrame(3, ShowKeys() + Key(false, kSdlRShift, 0)) +
                              AtFrame(4, ShowKeys() + Call("input_numlock", {Int(1)}) +
                                             Print(Value("keyboard_get_numlock")) +
                                             Call("keyboard_set_numlock", {Int(0)}) +
                                             Print(Value("keyboard_get_numlock")) + Say(">>") + GameEnd(0)) +
                              R"(    exit.i
end

object keys
    event 0 0 keys_create
    event 3 0 keys_step
end

room first
    instance keys 0 0
end
)");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n1\n0\n"
                                 "1\n0\n1\n"
                                 "0\n0\n0\n"
                                 "1\n0\n")
        << r.output;
}

// The mouse moves onto a 32 x 32 instance at (100, 100), presses and
// releases the left button over it, turns the wheel both ways and leaves.
TEST(InputEndToEnd, MouseEventsReachTheInstanceUnderTheMouse)
{
    const auto say = [](const std::string& name, const std::string& text) {
        return "code " + name + "\n" + Say(text) + "    exit.i\nend\n";
    };
    const RunnerResult r = RunInputGame(
        GameHeader("Mouse", "debugoff 1") + R"(
sprite sprite_box size 32 32 bbox 0 0 31 31 kind rectangle
end

code ctl_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ctl_begin
)" + CountFrame() + Show("global.frames") +
            AtFrame(1, Say("<<") + Call("input_mouse_move", {Int(10), Int(10)})) +
            AtFrame(2, Call("input_mouse_move", {Int(110), Int(110)})) +
            AtFrame(3, Call("input_mouse_button", {Int(1), Int(1), Int(110), Int(110)})) +
            AtFrame(4, Call("input_mouse_button", {Int(0), Int(1), Int(110), Int(110)})) +
            AtFrame(5, Call("input_wheel", {Int(1)})) + AtFrame(6, Call("input_wheel", {Int(-1)})) +
            AtFrame(7, Call("input_mouse_move", {Int(10), Int(10)})) + AtFrame(9, Say(">>") + GameEnd(0)) +
            R"(    exit.i
end

)" + say("box_pressed", "left pressed") +
            say("box_released", "left released") + say("box_enter", "enter") + say("box_leave", "leave") +
            say("box_wheel_up", "wheel up") + say("box_wheel_down", "wheel down") +
            say("global_pressed", "global left pressed") + R"(
object ctl
    event 0 0 ctl_create
    event 3 1 ctl_begin
end

object box sprite 0 visible 0
    event 6 4 box_pressed
    event 6 7 box_released
    event 6 10 box_enter
    event 6 11 box_leave
    event 6 60 box_wheel_up
    event 6 61 box_wheel_down
    event 6 53 global_pressed
end

room first width 640 height 480
    instance ctl 0 0
    instance box 100 100
end
)");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "2\n3\nenter\n4\nleft pressed\nglobal left pressed\n5\nleft released\n"
                                 "6\nwheel up\n7\nwheel down\n8\nleave\n9\n")
        << r.output;
}

// The mouse read through one view: view 1 shows the room rectangle
// (100, 50) to (300, 200) in the port (320, 240) to (640, 480), so the
// window point (400, 300) is the room point (150, 87.5), read as the whole
// numbers (150, 88); view 0 shows the room as it is. A view that is not in
// use reads as the window point.
TEST(InputEndToEnd, ViewMouseMapsTheWindowMouseThroughThatView)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("ViewMouse", "debugoff 1") + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ctl_begin
)" + CountFrame() + AtFrame(1, Call("input_mouse_move", {Int(400), Int(300)})) +
                              AtFrame(3, Say("<<") + Print(Value("window_view_mouse_get_x", {Int(1)})) +
                                             Print(Value("window_view_mouse_get_y", {Int(1)})) +
                                             Print(Value("window_view_mouse_get_x", {Int(0)})) +
                                             Print(Value("window_view_mouse_get_y", {Int(0)})) +
                                             Print(Value("window_view_mouse_get_x", {Int(5)})) +
                                             Print(Value("window_view_mouse_get_y", {Int(5)})) + Say(">>") +
                                             GameEnd(0)) +
                              R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 1 ctl_begin
end

room first width 640 height 480
    instance ctl 0 0
end
)",
                          b);
    RoomViewDesc whole;
    whole.visible = true;
    RoomViewDesc corner;
    corner.visible = true;
    corner.x = 100;
    corner.y = 50;
    corner.width = 200;
    corner.height = 150;
    corner.portX = 320;
    corner.portY = 240;
    corner.portWidth = 320;
    corner.portHeight = 240;
    b.rooms[0].flags = 1;
    b.rooms[0].views = {whole, corner};
    const RunnerResult r = RunInputBuilder(std::move(b));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "150\n88\n400\n300\n400\n300\n") << r.output;
}

constexpr int kSdlBackspace = 8, kSdlTab = 9, kSdlReturn = 13, kSdlEscape = 27, kSdlDown = 0x40000051;

// A key pressed and let go.
std::string Tap(int sym)
{
    return Key(true, sym, 0) + Key(false, sym, 0);
}

std::string Type(const std::string& text)
{
    return Call("input_text", {Text(text)});
}

// Plays a game of one object "asker" whose create, step and Dialog events
// run the code given.
RunnerResult RunAskerGame(const std::string& name, const std::string& create, const std::string& step,
                          const std::string& answered)
{
    return RunInputGame(GameHeader(name, "debugoff 1") + "code ask_create\n" + create + "    exit.i\nend\n\n" +
                        "code ask_step\n" + step + "    exit.i\nend\n\n" + "code ask_dialog\n" + answered +
                        R"(    exit.i
end

object asker
    event 0 0 ask_create
    event 3 0 ask_step
    event 7 63 ask_dialog
end

room first
    instance asker 0 0
end
)");
}

// The text dialogs are drawn in the game window and read the keys the game
// queued before asking: typed text after the default, Backspace, Return for
// OK, Escape for Cancel, Tab from the user name to the password. The
// asynchronous forms answer through the Dialog event.
TEST(InputEndToEnd, TextDialogsAreAnsweredByTheKeysPressed)
{
    const RunnerResult r = RunAskerGame(
        "Asking",
        Say("<<") + Type("cd") + Tap(kSdlBackspace) + Tap(kSdlReturn) +
            Print(Value("get_string", {Text("Name?"), Text("ab")})) + Call("screen_save", {Text("dialog.png")}) +
            Type("42") + Tap(kSdlReturn) + Print(Value("get_integer", {Text("Number?"), Int(0)})) + Type("zz") +
            Tap(kSdlEscape) + Print(Value("get_string", {Text("Cancelled?"), Text("kept")})) + Type("neo") +
            Tap(kSdlTab) + Type("pa#ss") + Tap(kSdlReturn) + Call("get_login_async", {Text(""), Text("")}) + Say(">>"),
        "", ShowAsync("username") + ShowAsync("password") + ShowAsync("status") + GameEnd(0));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "abc\n42\n\n") << r.output;
    // The screen right after the first dialog: its 460-pixel panel centred in
    // the 640 x 480 window, light grey inside its left padding.
    RgbaImage shot;
    ASSERT_TRUE(r.images.count("dialog.png") && DecodePng(r.images.at("dialog.png"), &shot)) << r.output;
    EXPECT_EQ(shot.At(94, 240), 0xFFF0F0F0u);
    EXPECT_NE(shot.At(80, 240), 0xFFF0F0F0u);
    EXPECT_EQ(LinesAmong(r.output, {"neo", "pa#ss", "4"}), "neo\npa#ss\n4\n") << r.output;
}

// A game whose create event runs `create` (between "<<" and ">>"), played
// with a folder "saves" holding a.sav, b.txt and deep/c.sav beside it.
RunnerResult RunFileDialogGame(const std::string& create)
{
    const std::string game = GameHeader("Files", "debugoff 1") + "code files_create\n" + Say("<<") + create +
                             Say(">>") + GameEnd(0) + R"(    exit.i
end

object chooser
    event 0 0 files_create
end

room first
    instance chooser 0 0
end
)";
    return RunInputGame(game, {{"saves/a.sav", "a"}, {"saves/b.txt", "b"}, {"saves/deep/c.sav", "c"}});
}

// Prints the name of the file a dialog of the folder "saves" gave.
std::string PrintPicked(const char* function, const char* filter, const char* title)
{
    return Print(Value("filename_name", {Value(function, {Text(filter), Text(""), Text("saves"), Text(title)})}));
}

// The file dialogs list the folder's sub-folders and the files the first
// filter admits: Tab reaches the list, Down moves the selection, Return
// enters a folder or takes a file; a save dialog adds the filter's
// extension to a name typed without one.
TEST(InputEndToEnd, FileDialogsBrowseFoldersAndTakeTheChosenFile)
{
    const RunnerResult r = RunFileDialogGame(
        Tap(kSdlTab) + Tap(kSdlDown) + Tap(kSdlDown) + Tap(kSdlReturn) + Tap(kSdlDown) + Tap(kSdlDown) +
        Tap(kSdlReturn) + PrintPicked("get_open_filename_ext", "Saves|*.sav", "Pick") + Type("fresh") +
        Tap(kSdlReturn) + PrintPicked("get_save_filename_ext", "Text|*.txt", "Keep") + Tap(kSdlEscape) +
        Print(Value("get_open_filename", {Text("Saves|*.sav"), Text("")})));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "c.sav\nfresh.txt\n\n") << r.output;
}

// An asynchronous dialog does not hold the game: frames go on while it is
// on screen, drawn over each frame, and it takes the keys meant for it (the
// game's keyboard string stays empty). Its answer arrives as the Dialog
// event in the frame after the player gave it; the question queued behind
// it is shown only then, and Escape answers it No.
TEST(InputEndToEnd, AsyncDialogsLetTheGameRunUntilAnswered)
{
    const auto isRequest = [](const char* global) {
        return Print(Value("ds_map_find_value", {"push.v builtin.async_load\n", Text("id")}) + "push.v global." +
                     global + "\nset.v.v eq\nconv.b.v\n");
    };
    const RunnerResult r = RunAskerGame(
        "Waiting", "    push.i 0\n    pop.v.i global.frames\n",
        CountFrame() +
            AtFrame(1, Say("<<") + Value("get_string_async", {Text("Name?"), Text("ab")}) + "pop.v.v global.input\n" +
                           Value("show_question_async", {Text("Sure?")}) + "pop.v.v global.question\n") +
            AtFrame(3, Call("screen_save", {Text("async.png")})) + AtFrame(4, Type("cd") + Tap(kSdlReturn)) +
            AtFrame(6, Tap(kSdlEscape)) + AtFrame(9, Say(">>") + GameEnd(0)),
        Show("global.frames") + isRequest("input") + isRequest("question") + ShowAsync("result") + ShowAsync("value") +
            ShowAsync("status") + Print("push.v builtin.keyboard_string\n"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "5\n1\n0\nabcd\n0\n1\n\n"
                                 "Finished dialog - IDCANCEL\n7\n0\n1\n\n0\n0\n\n")
        << r.output;
    // Two frames later the dialog is drawn over the running game: its panel
    // centred in the 640 x 480 window, the room around it unshaded.
    RgbaImage shot;
    ASSERT_TRUE(r.images.count("async.png") && DecodePng(r.images.at("async.png"), &shot)) << r.output;
    EXPECT_EQ(shot.At(94, 240), 0xFFF0F0F0u);
    EXPECT_EQ(shot.At(80, 240), shot.At(2, 2));
}

// A file dialog offers every file type of its filter: Up and Down on the
// type (after the name and the list in the Tab order) switch the listed
// files, and a save proposes the chosen type's extension. A save that names
// a file that exists asks first: Escape (No) goes back to the dialog,
// Return (Yes) takes the file.
TEST(InputEndToEnd, FileDialogsOfferEveryTypeAndAskBeforeReplacing)
{
    const RunnerResult r = RunFileDialogGame(
        Tap(kSdlTab) + Tap(kSdlTab) + Tap(kSdlDown) + Tap(kSdlTab) + Tap(kSdlTab) + Tap(kSdlDown) + Tap(kSdlDown) +
        Tap(kSdlDown) + Tap(kSdlReturn) + PrintPicked("get_open_filename_ext", "Saves|*.sav|Text|*.txt", "Pick") +
        Tap(kSdlTab) + Tap(kSdlTab) + Tap(kSdlDown) + Tap(kSdlTab) + Type("notes") + Tap(kSdlReturn) +
        PrintPicked("get_save_filename_ext", "Images|*.png|Text|*.txt", "Write") + Type("b") + Tap(kSdlReturn) +
        Tap(kSdlEscape) + Tap(kSdlBackspace) + Type("new") + Tap(kSdlReturn) +
        PrintPicked("get_save_filename_ext", "Text|*.txt", "Keep") + Type("b") + Tap(kSdlReturn) + Tap(kSdlReturn) +
        PrintPicked("get_save_filename_ext", "Text|*.txt", "Replace"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "b.txt\nnotes.txt\nnew.txt\nb.txt\n") << r.output;
}

// Without a window to draw in ("-headless") a text dialog answers at once
// with its default, and a file dialog names the file types it was offered
// and is cancelled: no file is granted without a player to choose it.
TEST(InputEndToEnd, HeadlessTextDialogsAnswerWithTheirDefault)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("Defaults", "debugoff 1") + R"(
code ask_create
)" + Say("<<") + Print(Value("get_string", {Text("Name?"), Text("dflt")})) +
                              Print(Value("get_open_filename", {Text("Saves|*.sav|All files|*.*"), Text("a.sav")})) +
                              Say(">>") + GameEnd(0) + R"(    exit.i
end

object asker
    event 0 0 ask_create
end

room first
    instance asker 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b, "-headless");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "Defaults: Name? - answered \"dflt\"\ndflt\n"
                                 "File dialog - types Saves (*.sav), All files (*.*) - no file dialog, cancelled\n\n")
        << r.output;
}

// Two pads that are not Xbox controllers take raw slots 4 and 5: the first
// by a Linux row the game adds for the GUID SDL gives it (face 1 on its
// button 3), the second by SDL's own mapping (face 1 on button 0). The first
// connected pad also plays legacy joystick 1, found once it is attached: its
// stick held left and its first mapped button raise the joystick events in
// every frame they are held.
TEST(InputEndToEnd, PadsTakeLinuxRowsOrSdlMappingsAndPlayTheLegacyJoystick)
{
    const RunnerResult r = RunInputGame(
        GameHeader("Pads", "debugoff 1") + R"(
code pads_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code pads_step
)" + CountFrame() +
            AtFrame(1, Say("<<") + Call("input_pad_attach", {Int(1)}) +
                           Call("gamepad_add_hardware_mapping_from_string",
                                {Value("input_pad_guid", {Int(0)}) +
                                 "push.s \",Row Pad,a:b3,leftx:a0,lefty:a1,platform:Linux,\"\nconv.s.v\nadd.v.v\n"}) +
                           Call("input_pad_attach", {Int(2)})) +
            AtFrame(3, Call("input_pad_button", {Int(0), Int(3), Int(1)}) +
                           Call("input_pad_button", {Int(1), Int(0), Int(1)}) +
                           Call("input_pad_axis", {Int(0), Int(0), Int(-32768)})) +
            AtFrame(5, Print(Value("gamepad_get_description", {Int(4)})) +
                           Print(Value("gamepad_button_check", {Int(4), Int(32769)})) +
                           Print(Value("gamepad_get_description", {Int(5)})) +
                           Print(Value("gamepad_button_check", {Int(5), Int(32769)})) + Say(">>") + GameEnd(0)) +
            R"(    exit.i
end

code joy_left
)" + Say("joystick left") + R"(    exit.i
end

code joy_button
)" + Say("joystick button 1") + R"(    exit.i
end

object pads
    event 0 0 pads_create
    event 3 0 pads_step
    event 6 16 joy_left
    event 6 21 joy_button
end

room first
    instance pads 0 0
end
)",
        // SDL drops pad input while no window has the keyboard focus, which a
        // headless window never gets.
        {}, "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "joystick left\njoystick button 1\njoystick left\njoystick button 1\n"
                                 "Row Pad\n1\nVirtual Controller\n1\n")
        << r.output;
}

// A virtual key at (20, 20) of a 320 x 240 GUI, 40 pixels square, is drawn
// white over the 640 x 480 window at twice its size, and a touch at window
// pixel (100, 100), GUI (50, 50), reaches it: the key is pressed in the
// first frame of the touch, down while it lasts and released after it.
// Without the window-to-GUI mapping the touch would miss the key. Deleting
// the key frees its slot: the next key added takes the same handle.
TEST(InputEndToEnd, VirtualKeysAreDrawnAndTouchedInGuiSpace)
{
    const std::string keyState = Print(Value("keyboard_check", {Int(65)})) +
                                 Print(Value("keyboard_check_pressed", {Int(65)})) +
                                 Print(Value("keyboard_check_released", {Int(65)}));
    const RunnerResult r = RunInputGame(GameHeader("Keys", "debugoff 1") + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
)" + Call("display_set_gui_size", {Int(320), Int(240)}) +
                                        Value("virtual_key_add", {Int(20), Int(20), Int(40), Int(40), Int(65)}) +
                                        "pop.v.v global.key\n" + Call("virtual_key_show", {"push.v global.key\n"}) + R"(    exit.i
end

code ctl_step
)" + CountFrame() + AtFrame(2, Say("<<")) +
                                        AtFrame(3, Call("input_mouse_move", {Int(100), Int(100)}) +
                                                      Call("input_mouse_button", {Int(1), Int(1), Int(100), Int(100)})) +
                                        AtFrame(4, keyState) + AtFrame(5, keyState + Call("screen_save", {Text("keys.png")})) +
                                        AtFrame(6, Call("input_mouse_button", {Int(0), Int(1), Int(100), Int(100)})) +
                                        AtFrame(7, keyState + Call("virtual_key_delete", {"push.v global.key\n"}) +
                                                      Print(Value("virtual_key_add",
                                                                  {Int(0), Int(0), Int(8), Int(8), Int(66)}))) +
                                        AtFrame(8, Say(">>") + GameEnd(0)) + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room first width 640 height 480 colour 0x202020
    instance ctl 0 0
end
)");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n1\n0\n1\n0\n0\n0\n0\n1\n1\n") << r.output;
    RgbaImage shot;
    ASSERT_TRUE(r.images.count("keys.png") && DecodePng(r.images.at("keys.png"), &shot)) << r.output;
    const PixelBox key = BoundsOfPixelsUnlike(shot, 0xFF202020u, 0, 0, shot.width, shot.height);
    ASSERT_FALSE(key.empty);
    EXPECT_EQ(key.left, 40);
    EXPECT_EQ(key.top, 40);
    EXPECT_EQ(key.right, 119);
    EXPECT_EQ(key.bottom, 119);
    EXPECT_EQ(shot.At(80, 80), 0xFFFFFFFFu);
}

// Seven taps down the window's left edge, across its bottom, to its middle
// and back to the top-left corner open the debug overlay's panel (a dark
// band over the top 100 pixels with "CLOSE" at its right end, and below the
// runner's line the game's name with the version its options give); a click
// on "CLOSE" hides it again.
TEST(InputEndToEnd, TapsOpenTheDebugPanelAndCloseHidesIt)
{
    const int cells[][2] = {{0, 0}, {0, 4}, {0, 9}, {4, 9}, {9, 9}, {4, 4}, {0, 0}};
    std::string clicks;
    const auto click = [&](int frame, int x, int y) {
        clicks += AtFrame(frame, Call("input_mouse_move", {Int(x), Int(y)}) +
                                     Call("input_mouse_button", {Int(1), Int(1), Int(x), Int(y)}));
        clicks += AtFrame(frame + 1, Call("input_mouse_button", {Int(0), Int(1), Int(x), Int(y)}));
    };
    int frame = 3;
    for (const auto& cell : cells) {
        click(frame, cell[0] * 64 + 32, cell[1] * 48 + 24);
        frame += 2;
    }
    click(20, 600, 88);   // "CLOSE"
    constexpr uint32_t kRoom = 0xFF202020u, kShaded = 0xFF080808u;
    // The width of the game's line, for a short and a long version.
    int32_t gameLineWidth[2] = {};
    const char* const versions[][2] = {{"1", "2"}, {"1234567", "7654321"}};
    for (int v = 0; v < 2; ++v) {
        const RunnerResult r = RunInputGame(GameHeader("Panel", "debugoff 1") + "option constant \"VersionMajor\" \"" +
                                            versions[v][0] + "\"\noption constant \"VersionMinor\" \"" +
                                            versions[v][1] + R"("
code ctl_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ctl_step
)" + CountFrame() + clicks + AtFrame(19, Call("screen_save", {Text("open.png")})) +
                                            AtFrame(24, Call("screen_save", {Text("closed.png")}) + GameEnd(0)) +
                                            R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room first width 640 height 480 colour 0x202020
    instance ctl 0 0
end
)");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        RgbaImage open, closed;
        ASSERT_TRUE(r.images.count("open.png") && DecodePng(r.images.at("open.png"), &open)) << r.output;
        ASSERT_TRUE(r.images.count("closed.png") && DecodePng(r.images.at("closed.png"), &closed)) << r.output;
        EXPECT_EQ(open.At(300, 20), kShaded);
        EXPECT_EQ(open.At(300, 99), kShaded);
        EXPECT_EQ(open.At(300, 100), kRoom);
        EXPECT_FALSE(BoundsOfPixelsUnlike(open, kShaded, 560, 80, 620, 95).empty) << "\"CLOSE\"";
        const PixelBox line = BoundsOfPixelsUnlike(open, kShaded, 0, 54, 640, 66);
        ASSERT_FALSE(line.empty) << "the game's line";
        gameLineWidth[v] = line.right - line.left;
        EXPECT_EQ(closed.At(300, 20), kRoom);
        EXPECT_TRUE(BoundsOfPixelsUnlike(closed, kRoom, 0, 0, 640, 480).empty);
    }
    EXPECT_GT(gameLineWidth[1], gameLineWidth[0] + 50) << "twelve more digits";
}

} // namespace
