// Input devices as a running game reads them: gamepad slots with nothing
// plugged in and with a virtual pad whose buttons and stick the extension
// moves, the gesture settings, a mouse click read through the pointer
// device built-ins (also under their older names), recognised as a tap
// gesture and turned into a key by a virtual key, and the fixed answers of
// the tilt and keypad queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "input_extension.h"
#include "runner_process.h"

namespace {

// Prints the result of a built-in.
std::string Out(const std::string& name, const std::vector<std::string>& args = {})
{
    return Print(Value(name, args));
}

const int kFace1 = 32769;
const int kAxisLh = 32785;

TEST(InputDevicesEndToEnd, GamepadsWithoutAndWithADeviceAttached)
{
    const std::string empty =
        Out("gamepad_is_supported") + Out("gamepad_get_device_count") + Out("gamepad_axis_count", {Int(0)}) +
        Out("gamepad_button_count", {Int(0)}) + Out("gamepad_hat_count", {Int(0)}) +
        Out("gamepad_axis_value", {Int(0), Int(kAxisLh)}) + Out("gamepad_button_value", {Int(0), Int(kFace1)}) +
        Out("gamepad_button_check_pressed", {Int(0), Int(kFace1)}) +
        Out("gamepad_button_check_released", {Int(0), Int(kFace1)}) + Out("gamepad_hat_value", {Int(0), Int(0)}) +
        Out("gamepad_get_guid", {Int(0)}) + Out("gamepad_get_guid", {Int(99)}) +
        Out("gamepad_get_mapping", {Int(0)}) + Out("gamepad_get_mapping", {Int(99)}) +
        Out("gamepad_get_axis_deadzone", {Int(0)}) + Call("gamepad_set_axis_deadzone", {Int(0), Real("0.3")}) +
        Out("gamepad_get_axis_deadzone", {Int(0)}) + Out("gamepad_get_button_threshold", {Int(0)}) +
        Call("gamepad_set_button_threshold", {Int(0), Real("0.25")}) +
        Out("gamepad_get_button_threshold", {Int(0)}) + Out("gamepad_set_vibration", {Int(0), Real("0.5"), Int(2)}) +
        Out("gamepad_set_colour", {Int(0), Int(255)}) + Out("gamepad_set_color", {Int(0), Int(255)}) +
        Out("gamepad_set_option", {Int(0), Text("rumble"), Int(1)}) +
        Out("gamepad_get_option", {Int(0), Text("rumble")}) +
        Out("gamepad_add_hardware_mapping_from_file", {Text("missing.txt")}) +
        Out("gamepad_add_hardware_mapping_from_file", {Text("pads.txt")}) +
        Out("string_pos", {Text("File Pad"), Value("gamepad_get_hardware_mappings")}) +
        Call("input_pad_attach", {Int(1)});
    const std::string pad = "push.i 4\nconv.i.v\n";
    const std::string attached =
        Out("gamepad_is_connected", {pad}) + Out("gamepad_axis_count", {pad}) + Out("gamepad_button_count", {pad}) +
        Out("gamepad_hat_count", {pad}) +
        Out("string_pos", {Text("File Pad"), Value("gamepad_get_mapping", {pad})}) + Out("gamepad_get_guid", {pad}) +
        Out("gamepad_get_description", {pad}) +
        Call("input_pad_button", {Int(0), Int(0), Int(1)}) + Call("input_pad_axis", {Int(0), Int(0), Int(16384)});
    const std::string pressed =
        Out("gamepad_button_check_pressed", {pad, Int(kFace1)}) + Out("gamepad_button_value", {pad, Int(kFace1)}) +
        Out("gamepad_axis_value", {pad, Int(kAxisLh)}) + Call("gamepad_set_axis_deadzone", {pad, Real("0.6")});
    const std::string held = Out("gamepad_button_check_pressed", {pad, Int(kFace1)}) +
                             Out("gamepad_button_check", {pad, Int(kFace1)}) +
                             Out("gamepad_axis_value", {pad, Int(kAxisLh)}) +
                             Call("input_pad_button", {Int(0), Int(0), Int(0)});
    const std::string released =
        Out("gamepad_button_check_released", {pad, Int(kFace1)}) + Out("gamepad_button_check", {pad, Int(kFace1)}) +
        Call("gamepad_remove_mapping", {pad}) + Out("gamepad_get_mapping", {pad}) +
        Call("gamepad_test_mapping", {pad, Value("gamepad_get_guid", {pad}) +
                                               "push.s \",Test Pad,a:b1,platform:Linux,\"\nconv.s.v\nadd.v.v\n"}) +
        Out("string_pos", {Text("Test Pad"), Value("gamepad_get_mapping", {pad})});
    GameBuilder b;
    GameDescription_Parse(GameHeader("PadsRead", "debugoff 1") + R"(
code pads_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code pads_step
)" + CountFrame() + AtFrame(1, Say("<<") + empty) + AtFrame(4, attached) + AtFrame(5, pressed) +
                              AtFrame(6, held) + AtFrame(7, released + Say(">>") + GameEnd(0)) + R"(    exit.i
end

object pads
    event 0 0 pads_create
    event 3 0 pads_step
end

room first
    instance pads 0 0
end
)",
                          b);
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    // A row for the virtual pad (vendor 0x1234, product 1) in the database's GUID form.
    files.push_back({"pads.txt", "03000000341200000100000000000000,File Pad,a:b0,leftx:a0,lefty:a1,\n"});
    const RunnerResult r = RunGameWithFiles(b, "", files, "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output),
              // slot 0 has nothing plugged in: zeros, no GUID or mapping; slot 99 is out of range
              "1\n12\n0\n0\n0\n0\n0\n0\n0\n0\nnone\ndevice index out of range\n"
              "no mapping\ndevice index out of range\n"
              // dead zone and threshold read back; vibration, colour and options
              "0\n0.30\n0.50\n0.25\n0\n0\n0\nFailed to set option 'rumble' for gamepad 0.\n0\n"
              "Could not get option 'rumble' for gamepad 0.\nundefined\n"
              // a missing mapping file adds nothing, pads.txt one row at the head
              "0\n1\n34\n"
              // the pad on slot 4 found the row by its GUID: 17 + 14 unnamed buttons,
              // 4 + 4 unnamed axes, the row's name as description
              "1\n8\n31\n0\n34\n03000000341200000100000000000000\nFile Pad\n"
              // face 1 pressed for one frame, then held; the stick at half is inside a 0.6 dead zone
              "1\n1\n0.50\n0\n1\n0\n"
              // released; the mapping removed, then one tested on the pad
              "1\n0\nno mapping\n34\n")
        << r.output;
}

// The eleven gesture settings: their defaults and the values set; then the
// defaults again, but a drag time of 2 seconds, so that the click below is
// a tap however slowly the frames run.
std::string GestureSettings()
{
    const std::vector<std::pair<const char*, const char*>> settings = {
        {"drag_time", "0.5"},       {"drag_distance", "0.25"},      {"flick_speed", "3"},
        {"double_tap_time", "0.3"}, {"double_tap_distance", "0.2"}, {"pinch_distance", "0.4"},
        {"pinch_angle_towards", "30"}, {"pinch_angle_away", "60"},  {"rotate_time", "0.25"},
        {"rotate_angle", "10"},     {"tap_count", "0"}};
    const std::vector<const char*> defaults = {"2", "0.1", "2", "0.1", "0.1", "0.1", "45", "45", "0.16", "5", "1"};
    std::string code;
    for (const auto& setting : settings) code += Out(std::string("gesture_get_") + setting.first);
    for (const auto& setting : settings) code += Call(std::string("gesture_") + setting.first, {Real(setting.second)});
    for (const auto& setting : settings) code += Out(std::string("gesture_get_") + setting.first);
    for (size_t i = 0; i < settings.size(); ++i)
        code += Call(std::string("gesture_") + settings[i].first, {Real(defaults[i])});
    return code;
}

// A left click at (30, 40) of a 200 x 150 room: the pointer device built-ins
// read its position and buttons, the gesture recogniser reports a tap there
// in the global Tap event, and a virtual key under it is pressed, held and
// released like the A key.
TEST(InputDevicesEndToEnd, AClickReachesPointerDevicesGesturesAndVirtualKeys)
{
    const std::string fixed =
        Out("device_get_tilt_x") + Out("device_get_tilt_y") + Out("device_get_tilt_z") + Out("Halvenor_GetTiltX") +
        Out("Halvenor_GetTiltY") + Out("Halvenor_GetTiltZ") + Out("device_is_keypad_open") +
        Out("Halvenor_IsKeypadOpen") + Out("Halvenor_GetPlatform") + Out("Halvenor_GetCPUDetails") +
        Out("Halvenor_GetSessionKey") + Out("Halvenor_GetConfig") +
        Print(Value("Halvenor_GetTimer") + Int(0) + "set.v.v gt\nconv.b.v\n");
    const std::string keys =
        Out("virtual_key_add", {Int(0), Int(0), Int(100), Int(100), Int(65)}) +
        Call("Halvenor_ShowVirtualKey", {Int(1)}) + Call("Halvenor_HideVirtualKey", {Int(1)}) +
        Out("Halvenor_AddVirtualKey", {Int(150), Int(0), Int(20), Int(20), Int(66)}) +
        Call("Halvenor_DeleteVirtualKey", {Int(2)}) +
        Out("Halvenor_AddVirtualKey", {Int(150), Int(0), Int(20), Int(20), Int(66)}) +
        Call("input_mouse_move", {Int(30), Int(40)});
    const std::string position =
        Out("device_mouse_x", {Int(0)}) + Out("device_mouse_y", {Int(0)}) + Out("Halvenor_MouseX", {Int(0)}) +
        Out("Halvenor_MouseY", {Int(0)}) + Out("Halvenor_MouseXRaw", {Int(0)}) + Out("Halvenor_MouseYRaw", {Int(0)}) +
        Out("device_mouse_x_to_gui", {Int(0)}) + Out("device_mouse_y_to_gui", {Int(0)}) +
        Call("input_mouse_button", {Int(1), Int(1), Int(30), Int(40)});
    auto buttons = [](const char* device, const char* halvenor) {
        return Out(device, {Int(0), Int(1)}) + Out(halvenor, {Int(0), Int(1)});
    };
    const std::string down = Say("down") +
                             buttons("device_mouse_check_button_pressed", "Halvenor_MouseCheckButtonPressed") +
                             buttons("device_mouse_check_button", "Halvenor_MouseCheckButton") +
                             Out("keyboard_check_pressed", {Int(65)}) + Out("keyboard_check", {Int(65)}) +
                             Out("keyboard_check", {Int(66)});
    const std::string held = Say("held") + Out("keyboard_check_pressed", {Int(65)}) + Out("keyboard_check", {Int(65)}) +
                             Call("input_mouse_button", {Int(0), Int(1), Int(30), Int(40)});
    const std::string up = Say("up") +
                           buttons("device_mouse_check_button_released", "Halvenor_MouseCheckButtonReleased") +
                           buttons("device_mouse_check_button", "Halvenor_MouseCheckButton") +
                           Out("keyboard_check_released", {Int(65)}) + Out("keyboard_check", {Int(65)});
    const std::string data = "push.v builtin.event_data\n";
    auto entry = [&](const char* key) { return Out("ds_map_find_value", {data, Text(key)}); };
    GameBuilder b;
    GameDescription_Parse(GameHeader("Pointer", "debugoff 1") + R"(
code ptr_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ptr_step
)" + CountFrame() + AtFrame(1, Say("<<") + GestureSettings() + fixed + keys) + AtFrame(3, position) +
                              AtFrame(4, down) + AtFrame(5, held) + AtFrame(6, up) +
                              AtFrame(20, Say(">>") + GameEnd(0)) + R"(    exit.i
end

code ptr_tap
)" + Say("tap") + entry("touch") + entry("posX") + entry("posY") + entry("rawposX") + entry("guiposY") +
                              entry("tapcount") + R"(    exit.i
end

object ptr
    event 0 0 ptr_create
    event 3 0 ptr_step
    event 13 64 ptr_tap
end

room first width 200 height 150
    instance ptr 0 0
end
)",
                          b);
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    const RunnerResult r = RunGameWithFiles(b, "", files);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output),
              // gesture settings: defaults, then the values set
              "0.16\n0.10\n2\n0.10\n0.10\n0.10\n45\n45\n0.16\n5\n1\n"
              "0.50\n0.25\n3\n0.30\n0.20\n0.40\n30\n60\n0.25\n10\n0\n"
              // no tilt, no keypad, the fixed platform answers, the timer runs
              "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\nDefault\n1\n"
              // virtual keys 1 and 2; 2 deleted and made again
              "1\n2\n2\n"
              // (30, 40) in the window is (9, 12) in the room and on the GUI layer
              "9\n12\n9\n12\n30\n40\n9\n12\n"
              // the click's first frame: the virtual key A is pressed, not yet down
              "down\n1\n1\n1\n1\n1\n0\n0\n"
              "held\n0\n1\n"
              // released: a tap where it was, then the released flags
              "tap\n0\n9\n12\n30\n12.50\n1\n"
              "up\n1\n1\n0\n0\n1\n0\n")
        << r.output;
}

} // namespace
