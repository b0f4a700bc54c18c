/*
 * Gives scripts access to the gamepad table through functions registered by name. The usual path
 * is that Pad presets a fallback result and looks up the slot in argument 0, then the pad's answer
 * replaces the fallback, so a slot outside the table yields a plain value rather than an error.
 * Button and axis constants are first converted for that slot. RegisterGamepadFunctions also fills
 * the mapping database and opens the device layer, so it has to run before Gamepads_Start.
 */
#include "input/gamepad_builtins.h"

#include <cstring>
#include <string>

#include "core/debug_console.h"
#include "core/directories.h"
#include "core/memory_manager.h"
#include "input/controller_mapping.h"
#include "input/gamepad.h"
#include "input/gamepad_backends.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

// The instances and the argument count are left unnamed, so bodies index args directly and rely on
// the counts given in kGamepadBuiltins.
#define ZK_GAMEPAD_BUILTIN(name) void F_##name(RValue& result, CInstance*, CInstance*, int, RValue* args)

// Frees what the result holds before writing, so it can be called twice on one result: once by Pad
// for the fallback, then again with the real answer.
void Real(RValue& result, double value)
{
    FreeRValue(&result);
    InitReal(result, value);
}

void Text(RValue& result, const char* text)
{
    SetStringRValue(&result, text);
}

// The pad of argument 0, with the result preset to `fallback`; null for a
// slot outside the table.
CGamepad* Pad(RValue& result, RValue* args, double fallback, bool warn = false)
{
    if (warn) XInput_WarnMissing();
    Real(result, fallback);
    return Gamepad_Get(HVGetInt32(args, 0));
}

// The slot takes part because one constant means different buttons: 32769 is button 12 on slot 0
// but button 0 on slot 4.
int32_t ButtonCode(RValue* args)
{
    return GamepadButtonToIndex(HVGetInt32(args, 0), HVGetInt32(args, 1));
}

ZK_GAMEPAD_BUILTIN(gamepad_is_supported)
{
    (void)args;
    Real(result, XInput_IsLoaded() ? 1 : 0);
}

// Counts table slots, not attached controllers: after Gamepads_Start it is 12 with DirectInput on
// and 4 with it off.
ZK_GAMEPAD_BUILTIN(gamepad_get_device_count)
{
    (void)args;
    Real(result, Gamepad_GetCount());
}

ZK_GAMEPAD_BUILTIN(gamepad_is_connected)
{
    if (CGamepad* pad = Pad(result, args, 0)) Real(result, pad->IsConnected() ? 1 : 0);
}

ZK_GAMEPAD_BUILTIN(gamepad_get_description)
{
    CGamepad* pad = Gamepad_Get(HVGetInt32(args, 0));
    Text(result, pad ? pad->GetDescription() : "");
}

ZK_GAMEPAD_BUILTIN(gamepad_get_button_threshold)
{
    if (CGamepad* pad = Pad(result, args, 0)) Real(result, pad->GetButtonThreshold());
}

ZK_GAMEPAD_BUILTIN(gamepad_set_button_threshold)
{
    CGamepad* pad = Pad(result, args, 0);
    if (!pad) return;
    const float value = HVGetFloat(args, 1);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    // The limits 0 and 1 themselves are accepted.
    if (!(value >= 0.0f && value <= 1.0f)) {
        RaiseRuntimeError("Button threshold is outside the accepted range");
        return;
    }
    pad->SetButtonThreshold(value);
}

ZK_GAMEPAD_BUILTIN(gamepad_get_axis_deadzone)
{
    if (CGamepad* pad = Pad(result, args, 0)) Real(result, pad->GetAxisDeadZone());
}

ZK_GAMEPAD_BUILTIN(gamepad_set_axis_deadzone)
{
    CGamepad* pad = Pad(result, args, 0);
    if (!pad) return;
    const float value = HVGetFloat(args, 1);
    if (!(value >= 0.0f && value <= 1.0f)) {
        RaiseRuntimeError("Axis dead zone is outside the accepted range");
        return;
    }
    pad->SetAxisDeadZone(value);
}

ZK_GAMEPAD_BUILTIN(gamepad_button_count)
{
    if (CGamepad* pad = Pad(result, args, 0)) Real(result, pad->ButtonCount());
}

ZK_GAMEPAD_BUILTIN(gamepad_button_check)
{
    if (CGamepad* pad = Pad(result, args, 0, true)) Real(result, pad->ButtonDown(ButtonCode(args)) ? 1 : 0);
}

ZK_GAMEPAD_BUILTIN(gamepad_button_check_pressed)
{
    if (CGamepad* pad = Pad(result, args, 0, true)) Real(result, pad->ButtonPressed(ButtonCode(args)) ? 1 : 0);
}

ZK_GAMEPAD_BUILTIN(gamepad_button_check_released)
{
    if (CGamepad* pad = Pad(result, args, 0, true)) Real(result, pad->ButtonReleased(ButtonCode(args)) ? 1 : 0);
}

// Not limited to 0 and 1: on a standard slot a trigger reading of 64 was stored as 0.25, and this
// is the way to see it.
ZK_GAMEPAD_BUILTIN(gamepad_button_value)
{
    if (CGamepad* pad = Pad(result, args, 0, true)) Real(result, pad->ButtonValue(ButtonCode(args)));
}

ZK_GAMEPAD_BUILTIN(gamepad_axis_count)
{
    if (CGamepad* pad = Pad(result, args, 0)) Real(result, pad->AxisCount());
}

ZK_GAMEPAD_BUILTIN(gamepad_axis_value)
{
    // On slot 0 the constant 32786 becomes 0x8001, axis 1 negated; on a raw slot it becomes plain
    // axis 1.
    if (CGamepad* pad = Pad(result, args, 0, true))
        Real(result, pad->AxisValue(GamepadAxisToIndex(HVGetInt32(args, 0), HVGetInt32(args, 1))));
}

ZK_GAMEPAD_BUILTIN(gamepad_hat_value)
{
    // The index is used without conversion. A mapped raw pad has no hats, so it reads 0 here.
    if (CGamepad* pad = Pad(result, args, 0, true)) Real(result, pad->HatValue(HVGetInt32(args, 1)));
}

ZK_GAMEPAD_BUILTIN(gamepad_hat_count)
{
    if (CGamepad* pad = Pad(result, args, 0)) Real(result, pad->HatCount());
}

// Takes effect at the next poll: PollRawDevice asks for the mapping each time and, without one,
// passes the raw layout on. Standard pads are polled without a mapping.
ZK_GAMEPAD_BUILTIN(gamepad_remove_mapping)
{
    (void)result;
    if (CGamepad* pad = Gamepad_Get(HVGetInt32(args, 0))) pad->ClearMapping();
}

// Changes this pad alone, not the database. A line that does not parse leaves the pad with no
// mapping, and the description GivePad chose is not updated.
ZK_GAMEPAD_BUILTIN(gamepad_test_mapping)
{
    (void)result;
    CGamepad* pad = Gamepad_Get(HVGetInt32(args, 0));
    if (pad) pad->SetMappingFromString(HVGetString(args, 1));
}

ZK_GAMEPAD_BUILTIN(gamepad_get_mapping)
{
    const CGamepad* pad = Gamepad_Get(HVGetInt32(args, 0));
    std::string text;
    if (!pad) Text(result, "device index out of range");
    else if (pad->GetMappingString(&text)) Text(result, text.c_str());
    else Text(result, "no mapping");
}

ZK_GAMEPAD_BUILTIN(gamepad_get_guid)
{
    const CGamepad* pad = Gamepad_Get(HVGetInt32(args, 0));
    if (!pad) Text(result, "device index out of range");
    else Text(result, pad->GetGUIDText() ? pad->GetGUIDText() : "none");
}

// Only stores the levels on the pad; for a standard controller XInput_Poll sends them on.
ZK_GAMEPAD_BUILTIN(gamepad_set_vibration)
{
    if (CGamepad* pad = Pad(result, args, 0, true)) pad->SetVibration(HVGetFloat(args, 1), HVGetFloat(args, 2));
}

ZK_GAMEPAD_BUILTIN(gamepad_add_hardware_mapping_from_string)
{
    (void)result;
    const char* line = HVGetString(args, 0);
    // GivePad searches the database when a device takes a pad. Nothing here repeats that search
    // for pads already handed out.
    if (ControllerMapping* entry = ControllerMapping_Parse(line)) ControllerMapping_Add(entry);
    else MainConsole->Output("Unable to parse mapping string - %s\n", line);
}

ZK_GAMEPAD_BUILTIN(gamepad_add_hardware_mapping_from_file)
{
    Real(result, ControllerMapping_LoadFile(HVGetString(args, 0)));
}

ZK_GAMEPAD_BUILTIN(gamepad_get_hardware_mappings)
{
    (void)args;
    std::string text;
    // Each entry ends in a newline, the last included; an empty database gives an empty string.
    for (const ControllerMapping* e = ControllerMappingDb_Head(); e; e = e->next)
        text += ControllerMapping_ToString(*e) + "\n";
    Text(result, text.c_str());
}

ZK_GAMEPAD_BUILTIN(gamepad_set_color)
{
    Pad(result, args, 0, true);
}

// A name that is not a string gives null instead of being converted: the number 5 does not become
// "5". Callers print "" for null, since %s needs a real string.
const char* OptionName(RValue* args)
{
    return KindOf(args[1]) == VALUE_STRING ? HVGetString(args, 1) : nullptr;
}

ZK_GAMEPAD_BUILTIN(gamepad_set_option)
{
    XInput_WarnMissing();
    FreeRValue(&result);
    InitBool(result, false);
    const int32_t slot = HVGetInt32(args, 0);
    CGamepad* pad = Gamepad_Get(slot);
    if (!pad) return;
    const char* name = OptionName(args);
    // The false set above owns no memory, so it can be overwritten without being freed.
    if (pad->SetOption(name, &args[2])) InitBool(result, true);
    else MainConsole->Output("Failed to set option '%s' for gamepad %d.\n", name ? name : "", slot);
}

ZK_GAMEPAD_BUILTIN(gamepad_get_option)
{
    XInput_WarnMissing();
    FreeRValue(&result);
    InitUndefined(result);
    const int32_t slot = HVGetInt32(args, 0);
    CGamepad* pad = Gamepad_Get(slot);
    if (!pad) return;
    const char* name = OptionName(args);
    if (const GamepadOption* option = pad->FindOption(name)) CopyRValue(&result, &option->value);
    else MainConsole->Output("Could not get option '%s' for gamepad %d.\n", name ? name : "", slot);
}

// The last number is the argument count, and it must cover the highest index the function reads:
// gamepad_set_vibration reads args[2], so it needs 3. Both spellings of colour share one function.
const BuiltinEntry kGamepadBuiltins[] = {
    {"gamepad_is_supported", F_gamepad_is_supported, 0},
    {"gamepad_get_device_count", F_gamepad_get_device_count, 0},
    {"gamepad_is_connected", F_gamepad_is_connected, 1},
    {"gamepad_get_description", F_gamepad_get_description, 1},
    {"gamepad_get_button_threshold", F_gamepad_get_button_threshold, 1},
    {"gamepad_set_button_threshold", F_gamepad_set_button_threshold, 2},
    {"gamepad_get_axis_deadzone", F_gamepad_get_axis_deadzone, 1},
    {"gamepad_set_axis_deadzone", F_gamepad_set_axis_deadzone, 2},
    {"gamepad_button_count", F_gamepad_button_count, 1},
    {"gamepad_button_check", F_gamepad_button_check, 2},
    {"gamepad_button_check_pressed", F_gamepad_button_check_pressed, 2},
    {"gamepad_button_check_released", F_gamepad_button_check_released, 2},
    {"gamepad_button_value", F_gamepad_button_value, 2},
    {"gamepad_axis_count", F_gamepad_axis_count, 1},
    {"gamepad_axis_value", F_gamepad_axis_value, 2},
    {"gamepad_hat_value", F_gamepad_hat_value, 2},
    {"gamepad_hat_count", F_gamepad_hat_count, 1},
    {"gamepad_remove_mapping", F_gamepad_remove_mapping, 1},
    {"gamepad_test_mapping", F_gamepad_test_mapping, 2},
    {"gamepad_get_mapping", F_gamepad_get_mapping, 1},
    {"gamepad_get_guid", F_gamepad_get_guid, 1},
    {"gamepad_set_vibration", F_gamepad_set_vibration, 3},
    {"gamepad_add_hardware_mapping_from_string", F_gamepad_add_hardware_mapping_from_string, 1},
    {"gamepad_add_hardware_mapping_from_file", F_gamepad_add_hardware_mapping_from_file, 1},
    {"gamepad_get_hardware_mappings", F_gamepad_get_hardware_mappings, 0},
    {"gamepad_set_color", F_gamepad_set_color, 2},
    {"gamepad_set_colour", F_gamepad_set_color, 2},
    {"gamepad_set_option", F_gamepad_set_option, 3},
    {"gamepad_get_option", F_gamepad_get_option, 2},
};

} // namespace

void RegisterGamepadFunctions()
{
    AddBuiltinFunctions(kGamepadBuiltins);
    // The database is filled from three sources, built-in text, file and environment, before any
    // raw pad can search it.
    ControllerMapping_ParseBlock(kBuiltinControllerMappings, std::strlen(kBuiltinControllerMappings));
    ControllerMapping_LoadFile("gamecontrollerdb.txt");
    // The variable's text is freed here whether or not it parsed. Unlike the script function, a
    // line that fails to parse is passed over without a message.
    if (char* line = GetEnvironmentVariableUTF8("SDL_GAMECONTROLLERCONFIG")) {
        if (ControllerMapping* entry = ControllerMapping_Parse(line)) ControllerMapping_Add(entry);
        MemoryManager::Free(line);
    }
    XInput_Load();
}
