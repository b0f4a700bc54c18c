// The interaction built-ins: registration order, the keyboard and mouse
// queries and controls over input fed through the window entry points, the
// key map and the highscore table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../value/error_capture.h"
#include "core/debug_console.h"
#include "game/highscore.h"
#include "game/interaction_builtins.h"
#include "input/input_state.h"
#include "input/input_update.h"
#include "value/builtin_function_table.h"
#include "value/rvalue.h"
#include "value/variable_names.h"

namespace {

constexpr int32_t kA = 65, kB = 66;

class InteractionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        ClearBuiltinFunctions();
        RegisterInteractionFunctions();
        // The reset drops keys and buttons of earlier tests, and the update then makes a first
        // frame with nothing pressed.
        IO_Init();
        IO_Update();
    }
    void TearDown() override { IO_Init(); }

    // Calls a built-in with number or text arguments; the result as a number
    // (or text through Text).
    static RValue Call(const char* name, const std::vector<RValue>& given)
    {
        TRoutine fn = nullptr;
        for (int32_t i = 0; i < BuiltinFunctionCount; ++i)
            if (std::strcmp(BuiltinFunctions[i].name, name) == 0) fn = BuiltinFunctions[i].function;
        EXPECT_NE(fn, nullptr) << name;
        // The arguments are released also when the call raises an error.
        struct Args {
            // Callers hand their values over and do not free them; the destructor does so on a
            // normal return and when an error unwinds the call.
            std::vector<RValue> v;
            ~Args()
            {
                for (RValue& a : v) FreeRValue(&a);
            }
        } args{given};
        RValue result;
        InitUndefined(result);
        fn(result, nullptr, nullptr, static_cast<int>(args.v.size()), args.v.data());
        return result;
    }
    static RValue Num(double d)
    {
        RValue v;
        InitReal(v, d);
        return v;
    }
    static RValue Str(const char* text)
    {
        RValue v;
        CreateStringRValue(&v, text);
        return v;
    }
    // A result that is not a number becomes -99, which no test here expects, so a wrong kind of
    // result fails the comparison.
    static double Real(const char* name, std::vector<double> numbers = {})
    {
        std::vector<RValue> args;
        for (const double d : numbers) args.push_back(Num(d));
        RValue r = Call(name, args);
        const double d = KindOf(r) == VALUE_REAL ? r.val : -99;
        FreeRValue(&r);
        return d;
    }
    // A result without text becomes "<not a string>", which sets it apart from the empty string of
    // a place out of range.
    static std::string Text(const char* name, double n)
    {
        RValue r = Call(name, {Num(n)});
        std::string text = KindOf(r) == VALUE_STRING && r.pRefString ? r.pRefString->text : "<not a string>";
        FreeRValue(&r);
        return text;
    }
    // For calls made for their effect; the result is freed inside Real and dropped.
    static void Do(const char* name, std::vector<double> numbers = {}) { Real(name, numbers); }
};

TEST_F(InteractionTest, RegistersTheProvidedEntriesInTableOrder)
{
    // The order is checked together with the argument counts, so a built-in added to the unit
    // needs a row at the same place here.
    const std::vector<std::pair<const char*, int32_t>> expected = {
        {"show_message", 1}, {"show_question", 1}, {"show_message_async", 1}, {"show_question_async", 1},
        {"show_error", 2}, {"show_info", 0}, {"load_info", 1}, {"highscore_clear", 0}, {"highscore_add", 2},
        {"highscore_value", 1}, {"highscore_name", 1}, {"draw_highscore", 4}, {"get_integer", 2},
        {"get_integer_async", 2},
        {"get_string", 2}, {"get_string_async", 2}, {"get_login_async", 2}, {"get_open_filename", 2},
        {"get_save_filename", 2}, {"get_open_filename_ext", 4}, {"get_save_filename_ext", 4},
        {"keyboard_get_numlock", 0}, {"keyboard_set_numlock", 1},
        {"keyboard_key_press", 1}, {"keyboard_key_release", 1}, {"keyboard_set_map", 2}, {"keyboard_get_map", 1},
        {"keyboard_unset_map", 0}, {"keyboard_check", 1}, {"keyboard_check_pressed", 1},
        {"keyboard_check_released", 1}, {"keyboard_check_direct", 1}, {"mouse_check_button", 1},
        {"mouse_check_button_pressed", 1}, {"mouse_check_button_released", 1}, {"mouse_wheel_up", 0},
        {"mouse_wheel_down", 0}, {"keyboard_virtual_show", 4}, {"keyboard_virtual_hide", 0},
        {"keyboard_virtual_status", 0}, {"keyboard_virtual_height", 0}, {"keyboard_clear", 1}, {"mouse_clear", 1},
        {"io_clear", 0}, {"device_mouse_dbclick_enable", 0}, {"browser_input_capture", 1},
    };
    ASSERT_EQ(BuiltinFunctionCount, static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(BuiltinFunctions[i].name, expected[i].first) << i;
        EXPECT_EQ(BuiltinFunctions[i].argCount, expected[i].second) << expected[i].first;
    }
}

TEST_F(InteractionTest, KeyQueriesOverFrames)
{
    struct Row {
        const char* query;
        int32_t key;
        double frame1, frame2, frame3;   // A goes down, is held, goes up
    };
    // Code 1 is true when some key qualifies and code 0 when none does. That is why "pressed" with
    // 0 is 1 in frame 2, where A is held but not newly pressed. Codes outside the key range, 256
    // and -5, give 0.
    const Row rows[] = {
        {"keyboard_check", kA, 1, 1, 0},          {"keyboard_check", kB, 0, 0, 0},
        {"keyboard_check", 0, 0, 0, 1},           {"keyboard_check", 1, 1, 1, 0},
        {"keyboard_check_pressed", kA, 1, 0, 0},  {"keyboard_check_pressed", 1, 1, 0, 0},
        {"keyboard_check_pressed", 0, 0, 1, 1},   {"keyboard_check_released", kA, 0, 0, 1},
        {"keyboard_check_released", 1, 0, 0, 1},  {"keyboard_check_released", 0, 1, 1, 0},
        {"keyboard_check", 256, 0, 0, 0},         {"keyboard_check", -5, 0, 0, 0},
    };
    // Key events wait until IO_Update turns them into the state of the next frame, so each update
    // here makes one frame.
    IO_KeyDown(kA, false);
    IO_Update();
    for (const Row& r : rows) EXPECT_EQ(Real(r.query, {double(r.key)}), r.frame1) << r.query << " " << r.key;
    // Another down event for a key already held is not a new press: keyboard_check stays 1 while
    // keyboard_check_pressed falls to 0.
    IO_KeyDown(kA, true);
    IO_Update();
    for (const Row& r : rows) EXPECT_EQ(Real(r.query, {double(r.key)}), r.frame2) << r.query << " " << r.key;
    IO_KeyUp(kA);
    IO_Update();
    for (const Row& r : rows) EXPECT_EQ(Real(r.query, {double(r.key)}), r.frame3) << r.query << " " << r.key;
}

// The direct check asks for the key the system holds: a key map changes
// what the frame sees, not what is held, and clearing forgets the frame's
// keys while the key stays held.
TEST_F(InteractionTest, DirectCheckSeesTheHeldKeyThroughKeyMapsAndClears)
{
    // The frame sees A as B from here on, while the held key remains A.
    Do("keyboard_set_map", {kA, kB});
    IO_KeyDown(kA, false);
    IO_Update();
    EXPECT_EQ(Real("keyboard_check", {kB}), 1);
    EXPECT_EQ(Real("keyboard_check_direct", {kA}), 1);
    EXPECT_EQ(Real("keyboard_check_direct", {kB}), 0);
    // Clears the one key the frame sees; io_clear then clears the rest of the input.
    Do("keyboard_clear", {kB});
    Do("io_clear");
    EXPECT_EQ(Real("keyboard_check", {kB}), 0);
    EXPECT_EQ(Real("keyboard_check_direct", {kA}), 1);
    IO_KeyUp(kA);
    // No update comes between the release and this check, as the direct query does not wait for
    // the frame.
    EXPECT_EQ(Real("keyboard_check_direct", {kA}), 0);
    EXPECT_EQ(Real("keyboard_check_direct", {1}), 0);
}

TEST_F(InteractionTest, DirectCheckSeesTheKeyBeforeTheFrameAndSyntheticKeysArriveAsEvents)
{
    // A synthetic press counts as held at once, but the frame queries see it only after the next
    // update.
    Do("keyboard_key_press", {kB});
    EXPECT_EQ(Real("keyboard_check", {kB}), 0);
    EXPECT_EQ(Real("keyboard_check_direct", {kB}), 1);
    EXPECT_EQ(Real("keyboard_check_direct", {1}), 1);
    EXPECT_EQ(Real("keyboard_check_direct", {0}), 0);
    IO_Update();
    EXPECT_EQ(Real("keyboard_check_pressed", {kB}), 1);
    Do("keyboard_key_release", {kB});
    IO_Update();
    EXPECT_EQ(Real("keyboard_check_released", {kB}), 1);
    EXPECT_EQ(Real("keyboard_check_direct", {1}), 0);

    // Num Lock already in the wanted state sends nothing.
    IO_SetNumLock(true);
    // The lock is already on, so asking for it must not produce a press of key 144.
    Do("keyboard_set_numlock", {1});
    IO_Update();
    EXPECT_EQ(Real("keyboard_check_pressed", {144}), 0);
    // The state differs now, so a press of key 144 is sent. It reaches the frame with the update
    // and turns the lock off.
    Do("keyboard_set_numlock", {0});
    IO_Update();
    EXPECT_EQ(Real("keyboard_check_pressed", {144}), 1);
    EXPECT_EQ(Real("keyboard_get_numlock"), 0);
}

TEST_F(InteractionTest, KeyMapBuiltins)
{
    Do("keyboard_set_map", {kA, kB});
    EXPECT_EQ(Real("keyboard_get_map", {kA}), kB);
    // A key outside the table maps to itself.
    EXPECT_EQ(Real("keyboard_get_map", {300}), 300);
    // Must be ignored: the checks below show that A still arrives as B.
    Do("keyboard_set_map", {300, kA});
    IO_KeyDown(kA, false);
    IO_Update();
    EXPECT_EQ(Real("keyboard_check", {kB}), 1);
    EXPECT_EQ(Real("keyboard_check", {kA}), 0);
    Do("keyboard_unset_map");
    // After the unset a key maps to itself again.
    EXPECT_EQ(Real("keyboard_get_map", {kA}), kA);
}

TEST_F(InteractionTest, MouseQueriesWheelAndClears)
{
    IO_MouseButtonDown(1, 0, 0);
    IO_MouseButtonDown(3, 0, 0);
    // A positive amount counts as a turn upwards.
    IO_MouseWheel(120);
    IO_Update();
    struct Row {
        const char* query;
        int32_t button;
        double value;
    };
    // Button -1 asks for some button and 0 for none, so "released" with 0 is 1 while nothing has
    // been let go. Button 6 is out of range and gives 0.
    const Row rows[] = {
        {"mouse_check_button", 1, 1},          {"mouse_check_button", 2, 0},
        {"mouse_check_button", 3, 1},          {"mouse_check_button", -1, 1},
        {"mouse_check_button", 0, 0},          {"mouse_check_button", 6, 0},
        {"mouse_check_button_pressed", 1, 1},  {"mouse_check_button_pressed", -1, 1},
        {"mouse_check_button_released", -1, 0}, {"mouse_check_button_released", 0, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(Real(r.query, {double(r.button)}), r.value) << r.query << " " << r.button;
    EXPECT_EQ(Real("mouse_wheel_up"), 1);
    EXPECT_EQ(Real("mouse_wheel_down"), 0);

    Do("mouse_clear", {1});
    EXPECT_EQ(Real("mouse_check_button", {1}), 0);
    EXPECT_EQ(Real("mouse_check_button", {3}), 1);
    // Button 7 does not exist, so the call changes nothing and button 3 stays down.
    Do("mouse_clear", {7});
    EXPECT_EQ(Real("mouse_check_button", {3}), 1);
    // Clears the buttons together and the wheel with them.
    Do("mouse_clear", {-1});
    EXPECT_EQ(Real("mouse_check_button", {-1}), 0);
    EXPECT_EQ(Real("mouse_wheel_up"), 0);
    IO_Update();
    EXPECT_EQ(Real("mouse_check_button", {0}), 1) << "the event side was cleared too";

    IO_KeyDown(kA, false);
    IO_KeyDown(kB, false);
    IO_Update();
    Do("keyboard_clear", {kA});
    // B must survive the clearing of A, also in the frame built after it.
    IO_Update();
    EXPECT_EQ(Real("keyboard_check", {kA}), 0);
    EXPECT_EQ(Real("keyboard_check", {kB}), 1);
    Do("io_clear");
    EXPECT_EQ(Real("keyboard_check", {0}), 1);
    IO_Update();
    // The keys are still physically down, yet the next frame must not bring them back.
    EXPECT_EQ(Real("keyboard_check", {1}), 0);
}

// Stands outside the test because the handler's lambda captures nothing and so cannot reach a
// local variable.
std::string shownMessage;

TEST_F(InteractionTest, ShowMessageShowsTheValueAsTextThenClearsTheInput)
{
    ShowMessageBox_SetHandler([](const char* text) {
        shownMessage = text;
        return 1;
    });
    IO_KeyDown(kA, false);
    IO_Update();
    RValue r = Call("show_message", {Num(2.5)});
    FreeRValue(&r);
    // Taken out again so that later tests do not end up in this handler.
    ShowMessageBox_SetHandler(nullptr);
    // Numbers become text with two decimals, so 2.5 is shown as "2.50".
    EXPECT_EQ(shownMessage, "2.50");
    EXPECT_EQ(Real("keyboard_check", {kA}), 0);
}

TEST_F(InteractionTest, ShowErrorRaisesTheTextAsGivenAndInfoCallsOnlyLog)
{
    // Conversion directives in the script's text are not interpreted.
    const std::string error = ErrorOf([] {
        // The error leaves Call before it returns, so FreeRValue runs only if nothing was raised;
        // the arguments are released by Call itself.
        RValue r = Call("show_error", {Str("bad %s %d 100%"), Num(1)});
        FreeRValue(&r);
    });
    // Searched for and not compared as a whole, because the error may carry text around the
    // script's own.
    EXPECT_NE(error.find("bad %s %d 100%"), std::string::npos) << error;

    IO_KeyDown(kA, false);
    IO_Update();
    RValue r = Call("show_info", {});
    FreeRValue(&r);
    // show_info opens nothing that the test answers, yet it clears the input as the message box
    // does.
    EXPECT_EQ(Real("keyboard_check", {kA}), 0);
    r = Call("load_info", {Str("x")});
    EXPECT_EQ(KindOf(r), VALUE_REAL);
    FreeRValue(&r);
    Do("device_mouse_dbclick_enable");
}

TEST_F(InteractionTest, HighscoreTable)
{
    // The built-ins work on the one global table, so it is copied here and put back at the end.
    const HighscoreTable saved = g_Highscores;
    Do("highscore_clear");
    EXPECT_EQ(Text("highscore_name", 1), "<nobody>");
    RValue r = Call("highscore_add", {Str("ann"), Num(50)});
    FreeRValue(&r);
    r = Call("highscore_add", {Str("bob"), Num(40)});
    FreeRValue(&r);
    r = Call("highscore_add", {Str("cy"), Num(30)});
    FreeRValue(&r);
    r = Call("highscore_add", {Str("dee"), Num(30)});   // equal to place 3: goes to place 4
    FreeRValue(&r);
    // Places count from 1 here, so place 3 is entries[2] of the table.
    EXPECT_EQ(Text("highscore_name", 3), "cy");
    EXPECT_EQ(Text("highscore_name", 4), "dee");
    EXPECT_EQ(Real("highscore_value", {4}), 30);
    EXPECT_EQ(Real("highscore_value", {1}), 50);
    EXPECT_TRUE(g_Highscores.changed);
    // Places run from 1 to 10; 0 and 11 give the value 0, and the name asked for below is empty.
    EXPECT_EQ(Real("highscore_value", {0}), 0);
    EXPECT_EQ(Real("highscore_value", {11}), 0);
    EXPECT_EQ(Text("highscore_name", 11), "");
    g_Highscores = saved;
}

} // namespace
