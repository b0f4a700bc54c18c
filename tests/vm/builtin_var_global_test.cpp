/*
 * Checks the built-in variables whose values belong to the whole run instead of one instance:
 * scores, captions, input values, call arguments, paths and constants. The tests mostly go by name
 * through the fixture's helpers, which look up an id and call its getter or setter, and some then
 * look straight into g_RunGlobals, g_InputVariables or the argument array. The argument test also
 * installs its own call context in g_CurrentContext and has to take it out again, because the
 * fixture does not do so.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_var_test_util.h"
#include "core/load_save.h"
#include "input/input_state.h"
#include "platform/process/process.h"
#include "rollback/rollback_variables.h"
#include "value/ref_array.h"
#include "vm/vm_context.h"

namespace {

using GlobalVars = BuiltinVarTest;

TEST_F(GlobalVars, NumericRunGlobalsRoundHalvesToEven)
{
    struct Case {
        const char* name;
        double written;
        double read;
    };
    // Ties go to the even neighbour, so 2.5 reads 2 while 3.5 reads 4, and -1.5 reads -2. health
    // is stored unrounded, and transition_steps reads 0 even after 9 was written.
    const Case cases[] = {
        {"score", 2.5, 2},         {"score", 3.5, 4},          {"score", -1.5, -2},
        {"cursor_sprite", 4.5, 4}, {"transition_steps", 9, 0}, {"font_texture_page_size", 2048.7, 2048},
        {"health", 12.25, 12.25},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SetReal(c.name, c.written)) << c.name;
        EXPECT_EQ(Real(c.name), c.read) << c.name << " = " << c.written;
    }
    // The page size comes back as a 64-bit integer, which Real() had turned into a double for the
    // comparison above.
    EXPECT_EQ(KindOf(Get("font_texture_page_size")), VALUE_INT64);
}

TEST_F(GlobalVars, RunGlobalsStartWithTheirDefaults)
{
    EXPECT_EQ(Real("score"), 0);
    EXPECT_EQ(Real("lives"), -1);
    EXPECT_EQ(Real("health"), 100);
    EXPECT_EQ(Real("show_score"), 1);
    EXPECT_EQ(Real("show_lives"), 0);
    EXPECT_EQ(Real("cursor_sprite"), -1);
    EXPECT_EQ(Real("application_surface"), -17899859);
    EXPECT_EQ(Real("font_texture_page_size"), 1024);
    EXPECT_EQ(Text("caption_health"), "Health: ");
    EXPECT_EQ(Text("caption_score"), "");
}

TEST_F(GlobalVars, FlagsAreSetWhenTheRoundedValueIsAtLeastOne)
{
    // 0.6 rounds to 1 and sets the flag. 0.5 is a tie that goes to the even 0, so it clears the
    // flag again.
    SetReal("show_lives", 0.6);
    EXPECT_EQ(Real("show_lives"), 1);
    SetReal("show_lives", 0.5);
    EXPECT_EQ(Real("show_lives"), 0);
    // showScoreSet records that show_score was written, not its value: it is still false here and
    // turns true below after a write of 0.
    EXPECT_FALSE(g_RunGlobals.showScoreSet);
    SetReal("show_score", 0);
    EXPECT_EQ(Real("show_score"), 0);
    EXPECT_TRUE(g_RunGlobals.showScoreSet);
    // error_occurred does not share that rounding: 0.5, which cleared show_lives, reads back as 1
    // here.
    SetReal("error_occurred", 0.5);
    EXPECT_EQ(Real("error_occurred"), 1);
}

TEST_F(GlobalVars, InputValuesOutsideTheirRangeAreIgnored)
{
    SetReal("mouse_button", 2);
    // An out-of-range write leaves the earlier value in place instead of clamping it: 6 leaves
    // button 2, and 256 below leaves key 65.
    SetReal("mouse_button", 6);
    EXPECT_EQ(Real("mouse_button"), 2);
    SetReal("keyboard_key", 65);
    SetReal("keyboard_key", 256);
    EXPECT_EQ(Real("keyboard_key"), 65);
    // A nonzero keyDown is planted first, to show that writing keyboard_lastkey also clears it.
    g_InputVariables.keyDown = 40;
    SetReal("keyboard_lastkey", 38);
    EXPECT_EQ(g_InputVariables.lastKeyCopy, 38);
    EXPECT_EQ(g_InputVariables.keyDown, 0);
    Set("keyboard_lastchar", Str("Zebra"));
    EXPECT_EQ(Text("keyboard_lastchar"), "Z");
    // Neither an empty string nor a number replaces the stored character, so the "Z" taken from
    // "Zebra" survives both writes.
    Set("keyboard_lastchar", Str(""));
    SetReal("keyboard_lastchar", 66);
    EXPECT_EQ(Text("keyboard_lastchar"), "Z");
}

TEST_F(GlobalVars, KeyboardStringKeepsAtMost1024CodePoints)
{
    std::string text;
    // The text has 2000 code points in 3000 bytes. The first 1024 code points are 1000 two-byte
    // ones and 24 of "a", which gives the 2000 + 24 bytes expected on reading.
    for (int i = 0; i < 1000; ++i) text += "\xC3\xA9";   // é
    for (int i = 0; i < 1000; ++i) text += "a";
    Set("keyboard_string", Str(text.c_str()));
    EXPECT_EQ(g_InputVariables.keyboardStringLength, 1024);
    const std::string read = Text("keyboard_string");
    EXPECT_EQ(read.size(), 2000u + 24u);
    EXPECT_EQ(read.substr(0, 2), "\xC3\xA9");
    EXPECT_EQ(g_InputVariables.keyboardStringCopy[1023], static_cast<uint32_t>('a'));
    // A number written here empties the string, whereas keyboard_lastchar keeps its old value in
    // that case.
    SetReal("keyboard_string", 5);
    EXPECT_EQ(Text("keyboard_string"), "");
}

TEST_F(GlobalVars, TransitionKindAlwaysReadsZero)
{
    SetReal("transition_kind", 5);
    EXPECT_EQ(Real("transition_kind"), 0);
}

TEST_F(GlobalVars, ConstantValues)
{
    RValue nan = Get("NaN");
    // The bits are compared because a NaN is unequal to everything, itself included.
    EXPECT_EQ(static_cast<uint64_t>(nan.v64), 0x7FF8000000000000ULL);
    EXPECT_TRUE(std::isinf(Real("infinity")));
    RValue invalid = Get("pointer_invalid");
    EXPECT_EQ(KindOf(invalid), VALUE_PTR);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(invalid.ptr), ~uintptr_t{0});
    EXPECT_EQ(KindOf(Get("pointer_null")), VALUE_PTR);
    EXPECT_EQ(KindOf(Get("undefined")), VALUE_UNDEFINED);
    EXPECT_EQ(Real("iap_data"), -1);
    EXPECT_EQ(Real("webgl_enabled"), 1);
    EXPECT_EQ(Real("event_action"), 0);
}

TEST_F(GlobalVars, ArgumentsOfTheRunningCall)
{
    RValue args[2];
    InitReal(args[0], 7);
    CreateArrayOfReals(&args[1], 3, 10.0, 11.0, 12.0);
    VMExecContext call;
    call.args = args;
    call.argCount = 2;
    // The getters and setters find the arguments through this pointer. Both the context and the
    // array are locals, so it must be cleared before the test returns or it would dangle.
    g_CurrentContext = &call;

    EXPECT_EQ(Real("argument_count"), 2);
    EXPECT_EQ(Real("argument0"), 7);
    // Only two arguments were passed. Reading the named argument3 gives undefined, while reading
    // "argument" with index 3 raises an error.
    EXPECT_EQ(KindOf(Get("argument3")), VALUE_UNDEFINED);
    // An index on a named argument selects an element of the array it holds: element 1 of {10, 11,
    // 12} is 11.
    EXPECT_EQ(Real("argument1", nullptr, 1), 11);
    RValue whole = Get("argument1");
    EXPECT_EQ(KindOf(whole), VALUE_ARRAY);
    // The array read back holds a reference of its own, released here apart from the one in
    // args[1].
    FreeRValue(&whole);
    EXPECT_EQ(Real("argument", nullptr, 0), 7);
    EXPECT_EQ(ErrorOf([] { Get("argument", nullptr, 3); }),
              "illegal access of argument, argument is not provided to script");
    EXPECT_EQ(ErrorOf([] { Get("argument"); }), "illegal access of argument, argument is not provided to script");

    SetReal("argument0", 9);
    EXPECT_EQ(args[0].val, 9);
    SetReal("argument", 8, nullptr, 40);   // an index above 15 stores into argument 0
    EXPECT_EQ(args[0].val, 8);
    // Writing is stricter than reading: a named argument past the count raises the error instead
    // of being ignored.
    EXPECT_EQ(ErrorOf([] { SetReal("argument5", 1); }), "illegal access of argument, argument is not provided to script");

    g_CurrentContext = nullptr;
    FreeRValue(&args[1]);
}

TEST_F(GlobalVars, DirectoriesEndInASeparator)
{
    LoadSave_SetGameFile("/games/demo/data.win");
    EXPECT_EQ(Text("working_directory"), "/games/demo/");
    const std::string program = Process_ExecutablePath();
    // Taking one character past the last slash keeps the separator, and with no slash at all the
    // sum is 0 and gives an empty string.
    EXPECT_EQ(Text("program_directory"), program.substr(0, program.find_last_of('/') + 1));
}

TEST_F(GlobalVars, CaptionsShareTheHeldText)
{
    RValue text = Str("Points: ");
    RefString* holder = text.pRefString;
    // The setter is called directly because Set() would free the value, and `text` must stay alive
    // to be counted.
    ASSERT_TRUE(CallBuiltinSetter(nullptr, Id("caption_score"), BUILTIN_NO_INDEX, &text));
    RValue read = Get("caption_score");
    EXPECT_EQ(read.pRefString, holder);
    // The three references are `text`, the stored caption and `read`, so neither the write nor the
    // read copied the characters.
    EXPECT_EQ(holder->refCount.load(), 3);
    FreeRValue(&read);
    FreeRValue(&text);
    // A number is not converted to text here; the earlier caption stays.
    SetReal("caption_score", 3);
    EXPECT_EQ(Text("caption_score"), "Points: ");
}

TEST_F(GlobalVars, PlatformAndRollbackValuesAreReadOnly)
{
    g_RollbackVariables.currentFrame = 12;
    RValue frame = Get("rollback_current_frame");
    EXPECT_EQ(KindOf(frame), VALUE_INT64);
    EXPECT_EQ(frame.v64, 12);
    EXPECT_EQ(Real("os_browser"), -1);
    EXPECT_FALSE(SetReal("os_type", 3));
    // CallBuiltinSetter only reports false for a read-only variable, as with os_type above,
    // whereas SetGlobalBuiltin raises an error that names it.
    EXPECT_EQ(ErrorOf([] {
                  RValue v;
                  InitReal(v, 1);
                  SetGlobalBuiltin(nullptr, FindBuiltinVariable("rollback_current_frame"), BUILTIN_NO_INDEX, &v);
              }),
              "unable to set built in variable rollback_current_frame\n");
}

} // namespace
