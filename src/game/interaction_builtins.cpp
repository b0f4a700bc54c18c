/*
 * Script functions for dialogs, the highscore table, and direct keyboard and mouse queries. Each
 * handler fetches its arguments, calls the input, dialog or highscore code and, where it has an
 * answer, writes it to the result. Pressed, held and released queries share KeyQuery and
 * MouseQuery and differ only in the check function passed in. Functions that clear input first let
 * waiting window messages through, and the table at the end gives each handler its script name and
 * declared argument count.
 */
#include "game/interaction_builtins.h"

#include "core/debug_console.h"
#include "core/debug_events.h"
#include "game/dialogs.h"
#include "game/dialog_builtins.h"
#include "game/game_header.h"
#include "game/highscore.h"
#include "game/message_pump.h"
#include "input/window_caption.h"
#include "input/gesture_builtins.h"
#include "input/input_state.h"
#include "lib/builtin_support.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

namespace {

constexpr int32_t kNoKey = 0, kAnyKey = 1;
constexpr int32_t kAnyButton = -1, kNoButton = 0;
constexpr int32_t kVkNumLock = 144;
constexpr int32_t kHighscorePlaces = 10;

// The macro leaves self, other and the argument count unnamed, so a handler that needs one of them
// has to be written out in full, as F_device_mouse_dbclick_enable is.
#define ZK_INTERACTION_BUILTIN(name) void F_##name(RValue& result, CInstance*, CInstance*, int, RValue* args)

// Key queries: 0 when no key has the flag, 1 when any has, 2-255 the key.
double KeyQuery(int32_t key, bool (*check)(int32_t))
{
    if (key == kNoKey || key == kAnyKey) {
        bool any = false;
        for (int32_t k = 0; k < kInputKeyCount && !any; ++k) any = check(k);
        // One scan answers both questions. With some key flagged, any is true, so key 1 gives 1
        // and key 0 gives 0; with none flagged the two answers swap.
        return (key == kAnyKey) == any ? 1 : 0;
    }
    // The range is tested before check is called, so a negative or too large code gives 0 without
    // reaching the input state.
    return key >= 2 && key < kInputKeyCount && check(key) ? 1 : 0;
}

// Button queries on one device: -1 any of the five, 0 none of them, 1-5 one.
double MouseQuery(int32_t button, int32_t device, bool (*check)(int32_t, int32_t))
{
    if (button == kAnyButton || button == kNoButton) {
        bool any = false;
        for (int32_t b = 1; b <= kInputButtonCount; ++b) any = any || check(b, device);
        // Works as in KeyQuery: with a button flagged, -1 gives 1 and 0 gives 0, and the other way
        // round with none.
        return (button == kAnyButton) == any ? 1 : 0;
    }
    return check(button, device) ? 1 : 0;
}

// Scripts count places from 1 and the entries array starts at 0, so place 1 is entries[0] and
// place 10 is entries[9]. Callers must ask this before they subtract, or place 0 would index
// entries[-1].
bool ValidPlace(int32_t place)
{
    return place >= 1 && place <= kHighscorePlaces;
}

ZK_INTERACTION_BUILTIN(show_message)
{
    (void)result;
    ValueText text;
    {
        // The inner block ends the modal scope as soon as the box closes and before the input is
        // cleared, so presses noted around the dialog are not taken for game input afterwards.
        const ModalDialogScope modal(true);
        ShowMessageBox(text.Append(&args[0]));
    }
    IO_Clear();
}

// The debugger hears of the error before it is raised: raising it unwinds
// the script.
ZK_INTERACTION_BUILTIN(show_error)
{
    const char* text = HVGetString(args, 0);
    // The value is dropped; the call only puts the argument through its conversion.
    HVGetBool(args, 1);
    Debug_AddMessage(kDebugEventDialog, "Show error");
    // The text is passed through %s, so a percent sign in it is printed and not read as a format.
    RaiseRuntimeError("%s", text);
    (void)result;
}

ZK_INTERACTION_BUILTIN(show_info)
{
    (void)result;
    (void)args;
    MainConsole->Output("show_info(str) not supported\n");
    // Input is cleared as after show_message, although no window was shown.
    IO_Clear();
}

ZK_INTERACTION_BUILTIN(load_info)
{
    (void)args;
    MainConsole->Output("load_info(str) not supported\n");
    SetResultReal(result, 0);
}

ZK_INTERACTION_BUILTIN(highscore_clear)
{
    (void)result;
    (void)args;
    Highscore_Clear(g_Highscores);
}

ZK_INTERACTION_BUILTIN(highscore_add)
{
    (void)result;
    const char* name = HVGetString(args, 0);
    // A null name is swapped for an empty one before it reaches the table.
    Highscore_Add(g_Highscores, name ? name : "", HVGetInt32(args, 1));
}

ZK_INTERACTION_BUILTIN(highscore_value)
{
    const int32_t place = HVGetInt32(args, 0);
    // A place outside the table gives a score of 0, and highscore_name gives an empty name.
    SetResultReal(result, ValidPlace(place) ? g_Highscores.entries[place - 1].score : 0);
}

ZK_INTERACTION_BUILTIN(highscore_name)
{
    const int32_t place = HVGetInt32(args, 0);
    SetResultString(result, ValidPlace(place) ? g_Highscores.entries[place - 1].name : std::string());
}

ZK_INTERACTION_BUILTIN(draw_highscore)
{
    (void)result;
    Highscore_Draw(g_Highscores, HVGetInt32(args, 0), HVGetInt32(args, 1), HVGetInt32(args, 2), HVGetInt32(args, 3));
}

ZK_INTERACTION_BUILTIN(keyboard_get_numlock)
{
    (void)args;
    SetResultReal(result, IO_GetNumLock() ? 1 : 0);
}

ZK_INTERACTION_BUILTIN(keyboard_set_numlock)
{
    (void)result;
    const bool on = HVGetBool(args, 0);
    // Asking for the state that is already set sends no key. Only a real change feeds in a press
    // and a release of the key and then stores the new state.
    if (on == IO_GetNumLock()) return;
    IO_KeyDown(kVkNumLock, false);
    IO_KeyUp(kVkNumLock);
    IO_SetNumLock(on);
}

ZK_INTERACTION_BUILTIN(keyboard_key_press)
{
    (void)result;
    IO_KeyDown(HVGetInt32(args, 0), false);
}

ZK_INTERACTION_BUILTIN(keyboard_key_release)
{
    (void)result;
    IO_KeyUp(HVGetInt32(args, 0));
}

ZK_INTERACTION_BUILTIN(keyboard_set_map)
{
    (void)result;
    // Fetched into a local first because C++ does not fix the order in which the arguments of one
    // call are evaluated; this way argument 0 is converted before argument 1.
    const int32_t code = HVGetInt32(args, 0);
    IO_SetKeyMap(code, HVGetInt32(args, 1));
}

ZK_INTERACTION_BUILTIN(keyboard_get_map)
{
    SetResultReal(result, IO_GetKeyMap(HVGetInt32(args, 0)));
}

ZK_INTERACTION_BUILTIN(keyboard_unset_map)
{
    (void)result;
    (void)args;
    IO_ResetKeyMap();
}

ZK_INTERACTION_BUILTIN(keyboard_check)
{
    SetResultReal(result, KeyQuery(HVGetInt32(args, 0), IO_KeyCheck));
}

ZK_INTERACTION_BUILTIN(keyboard_check_pressed)
{
    SetResultReal(result, KeyQuery(HVGetInt32(args, 0), IO_KeyCheckPressed));
}

ZK_INTERACTION_BUILTIN(keyboard_check_released)
{
    SetResultReal(result, KeyQuery(HVGetInt32(args, 0), IO_KeyCheckReleased));
}

// Key 1 asks whether any key from 8 to 254 is down now.
ZK_INTERACTION_BUILTIN(keyboard_check_direct)
{
    const int32_t key = HVGetInt32(args, 0);
    bool down = false;
    if (key == kAnyKey) {
        // The scan ends at the first key that is down.
        for (int32_t k = 8; k <= 254 && !down; ++k) down = IO_KeyCheckDirect(k);
    } else {
        // Key 0 has no "no key" meaning here, unlike in KeyQuery; it is passed on like other
        // codes.
        down = IO_KeyCheckDirect(key);
    }
    SetResultReal(result, down ? 1 : 0);
}

ZK_INTERACTION_BUILTIN(mouse_check_button)
{
    // The second argument is the device: the three button queries ask about device 0 only.
    SetResultReal(result, MouseQuery(HVGetInt32(args, 0), 0, IO_MouseButtonCheck));
}

ZK_INTERACTION_BUILTIN(mouse_check_button_pressed)
{
    SetResultReal(result, MouseQuery(HVGetInt32(args, 0), 0, IO_MouseButtonCheckPressed));
}

ZK_INTERACTION_BUILTIN(mouse_check_button_released)
{
    SetResultReal(result, MouseQuery(HVGetInt32(args, 0), 0, IO_MouseButtonCheckReleased));
}

ZK_INTERACTION_BUILTIN(mouse_wheel_up)
{
    (void)args;
    SetResultReal(result, IO_WheelUpCheck() ? 1 : 0);
}

ZK_INTERACTION_BUILTIN(mouse_wheel_down)
{
    (void)args;
    SetResultReal(result, IO_WheelDownCheck() ? 1 : 0);
}

// The on-screen system keyboard does not exist on this platform.
ZK_INTERACTION_BUILTIN(keyboard_virtual_none)
{
    (void)result;
    (void)args;
}

ZK_INTERACTION_BUILTIN(keyboard_clear)
{
    (void)result;
    const int32_t key = HVGetInt32(args, 0);
    // Messages still waiting are handled before the clear. In the other order, a press left in the
    // queue would arrive afterwards and set the key again.
    ProcessMessages();
    IO_ClearKey(key);
}

ZK_INTERACTION_BUILTIN(mouse_clear)
{
    (void)result;
    const int32_t button = HVGetInt32(args, 0);
    ProcessMessages();
    // Only -1 clears the whole mouse; other numbers go to the single-button clear.
    if (button == kAnyButton) IO_ClearMouse();
    else IO_ClearMouseButton(button);
}

ZK_INTERACTION_BUILTIN(io_clear)
{
    (void)result;
    (void)args;
    ProcessMessages();
    IO_Clear();
}

// Declared without arguments: the flag is read only when one was passed.
void F_device_mouse_dbclick_enable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The flag is read and dropped, so the call changes no setting.
    if (argc >= 1) HVGetBool(args, 0);
}

// Handlers not defined above, such as the question, text and file dialogs, come from the included
// headers. F_keyboard_virtual_none serves several names and leaves the result as it was handed in.
const BuiltinEntry kInteractionBuiltins[] = {
    {"show_message", F_show_message, 1},
    {"show_question", F_show_question, 1},
    {"show_message_async", F_show_message_async, 1},
    {"show_question_async", F_show_question_async, 1},
    {"show_error", F_show_error, 2},
    {"show_info", F_show_info, 0},
    {"load_info", F_load_info, 1},
    {"highscore_clear", F_highscore_clear, 0},
    {"highscore_add", F_highscore_add, 2},
    {"highscore_value", F_highscore_value, 1},
    {"highscore_name", F_highscore_name, 1},
    {"draw_highscore", F_draw_highscore, 4},
    {"get_integer", F_get_integer, 2},
    {"get_integer_async", F_get_integer_async, 2},
    {"get_string", F_get_string, 2},
    {"get_string_async", F_get_string_async, 2},
    {"get_login_async", F_get_login_async, 2},
    {"get_open_filename", F_get_open_filename, 2},
    {"get_save_filename", F_get_save_filename, 2},
    {"get_open_filename_ext", F_get_open_filename_ext, 4},
    {"get_save_filename_ext", F_get_save_filename_ext, 4},
    {"keyboard_get_numlock", F_keyboard_get_numlock, 0},
    {"keyboard_set_numlock", F_keyboard_set_numlock, 1},
    {"keyboard_key_press", F_keyboard_key_press, 1},
    {"keyboard_key_release", F_keyboard_key_release, 1},
    {"keyboard_set_map", F_keyboard_set_map, 2},
    {"keyboard_get_map", F_keyboard_get_map, 1},
    {"keyboard_unset_map", F_keyboard_unset_map, 0},
    {"keyboard_check", F_keyboard_check, 1},
    {"keyboard_check_pressed", F_keyboard_check_pressed, 1},
    {"keyboard_check_released", F_keyboard_check_released, 1},
    {"keyboard_check_direct", F_keyboard_check_direct, 1},
    {"mouse_check_button", F_mouse_check_button, 1},
    {"mouse_check_button_pressed", F_mouse_check_button_pressed, 1},
    {"mouse_check_button_released", F_mouse_check_button_released, 1},
    {"mouse_wheel_up", F_mouse_wheel_up, 0},
    {"mouse_wheel_down", F_mouse_wheel_down, 0},
    {"keyboard_virtual_show", F_keyboard_virtual_none, 4},
    {"keyboard_virtual_hide", F_keyboard_virtual_none, 0},
    {"keyboard_virtual_status", F_keyboard_virtual_none, 0},
    {"keyboard_virtual_height", F_keyboard_virtual_none, 0},
    {"keyboard_clear", F_keyboard_clear, 1},
    {"mouse_clear", F_mouse_clear, 1},
    {"io_clear", F_io_clear, 0},
    {"device_mouse_dbclick_enable", F_device_mouse_dbclick_enable, 0},
    {"browser_input_capture", F_keyboard_virtual_none, 1},
};

} // namespace

void RegisterInteractionFunctions()
{
    // The name is read from g_GameHeader at this moment, so the header must be filled before
    // registration runs.
    Window_SetCaption(g_GameHeader.gameName.c_str());
    AddBuiltinFunctions(kInteractionBuiltins);
    // The gesture functions get their script names only when the layer model is in use.
    if (UseLayerModel) RegisterGestureFunctions();
}
