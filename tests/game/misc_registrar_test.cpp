/*
 * Exercises the built-ins that RegisterMiscFunctions puts in the global function table, reaching
 * them by name through that table. The fixture clears and refills the table before each test; Run
 * and Event then build argument values, look up the routine with Fn and hand its result back. The
 * tests cover the table's order and argument counts, the conversion between frame rate and frame
 * time, and the structs debug_event returns. Frame rate, trace flags and the map table are
 * process-wide, so a test first sets a known value or takes a baseline count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../value/error_capture.h"
#include "core/frame_timing.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "game/debug_event.h"
#include "game/main_loop.h"
#include "game/misc_registrar.h"
#include "value/builtin_function_table.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "vm/gc_collector.h"
#include "vm/vm_context.h"

namespace {

class MiscUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Name tables that already exist are kept, so they are initialised only when no earlier
        // test in the process has done it.
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        // Registration appends, so entries left from an earlier setup would push the count past
        // the exact number the table test expects.
        ClearBuiltinFunctions();
        RegisterMiscFunctions();
        // A target of 0 makes game_get_speed report 0 in both units. It is set before and after
        // each test so that no rate carries over.
        SetTargetFrameRate(0);
    }
    void TearDown() override { SetTargetFrameRate(0); }

    // Linear search by exact name in which the first match wins; an unknown name gives nullptr.
    // Run and Event call the returned pointer directly, so the names passed to them must be
    // registered.
    static TRoutine Fn(const char* name)
    {
        for (int32_t i = 0; i < BuiltinFunctionCount; ++i)
            if (std::strcmp(BuiltinFunctions[i].name, name) == 0) return BuiltinFunctions[i].function;
        return nullptr;
    }

    // Calls a built-in with number arguments; the result is owned by the caller.
    static RValue Run(const char* name, std::vector<double> numbers)
    {
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) InitReal(args[i], numbers[i]);
        RValue result;
        InitUndefined(result);
        // Both pointers ahead of the argument count are null, so Run suits only built-ins that can
        // work without them.
        Fn(name)(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result;
    }

    // debug_event with a keyword (and a quiet flag when given); the result struct.
    static RValue Event(const char* keyword, int quiet = -1)
    {
        RValue args[2];
        CreateStringRValue(&args[0], keyword);
        // quiet has three states: -1 passes the keyword alone, 0 adds false and 1 adds true. The
        // second value is built in each case, but the count of 1 or 2 decides whether debug_event
        // is given it.
        InitBool(args[1], quiet == 1);
        RValue result;
        InitUndefined(result);
        Fn("debug_event")(result, nullptr, nullptr, quiet < 0 ? 1 : 2, args);
        // The keyword's string is released once the call is over. The result passes to the caller,
        // who has to free it.
        FreeRValue(&args[0]);
        return result;
    }
};

TEST_F(MiscUnit, RegistrarAppendsTheUnitInTableOrder)
{
    // The table's entries, in order.
    const std::vector<std::pair<const char*, int32_t>> expected = {
        {"event_inherited", 0}, {"event_perform", 2}, {"event_perform_async", 2}, {"event_user", 1},
        {"event_perform_object", 3}, {"external_define", -1}, {"external_call", -1}, {"external_free", 1},
        {"window_handle", 0}, {"window_device", 0}, {"show_debug_message", -1}, {"show_debug_message_ext", 2}, {"show_debug_overlay", 1},
        {"debug_event", -1}, {"debug_get_callstack", 0}, {"gif_add_surface", 3}, {"gif_save", 2},
        {"gif_save_buffer", 1}, {"gif_open", -1}, {"alarm_set", 2}, {"alarm_get", 1},
        {"variable_global_exists", 1}, {"variable_global_get", 1}, {"variable_global_set", 2},
        {"variable_instance_exists", 2}, {"variable_instance_get", 2}, {"variable_instance_set", 3},
        {"variable_instance_get_names", 1}, {"variable_instance_names_count", 1}, {"variable_struct_exists", 2},
        {"variable_struct_get", 2}, {"variable_struct_set", 3}, {"variable_struct_set_pre", 3},
        {"variable_struct_set_post", 3}, {"variable_struct_get_names", 1}, {"variable_struct_names_count", 1},
        {"variable_struct_remove", 2}, {"static_get", 1}, {"static_set", 2}, {"gc_collect", 0}, {"gc_enable", 1},
        {"gc_is_enabled", 0}, {"gc_get_stats", 0}, {"gc_target_frame_time", 1}, {"gc_get_target_frame_time", 1},
        {"clipboard_has_text", 0}, {"clipboard_set_text", 1}, {"clipboard_get_text", 0},
        {"date_current_datetime", 0}, {"date_create_datetime", 6}, {"date_valid_datetime", 6},
        {"date_inc_year", 2}, {"date_inc_month", 2}, {"date_inc_week", 2}, {"date_inc_day", 2},
        {"date_inc_hour", 2}, {"date_inc_minute", 2}, {"date_inc_second", 2}, {"date_get_year", 1},
        {"date_get_month", 1}, {"date_get_week", 1}, {"date_get_day", 1}, {"date_get_hour", 1},
        {"date_get_minute", 1}, {"date_get_second", 1}, {"date_get_weekday", 1}, {"date_get_day_of_year", 1},
        {"date_get_hour_of_year", 1}, {"date_get_minute_of_year", 1}, {"date_get_second_of_year", 1},
        {"date_year_span", 2}, {"date_month_span", 2}, {"date_week_span", 2}, {"date_day_span", 2},
        {"date_hour_span", 2}, {"date_minute_span", 2}, {"date_second_span", 2}, {"date_compare_datetime", 2},
        {"date_compare_date", 2}, {"date_compare_time", 2}, {"date_date_of", 1}, {"date_time_of", 1},
        {"date_datetime_string", 1}, {"date_date_string", 1}, {"date_time_string", 1}, {"date_days_in_month", 1},
        {"date_days_in_year", 1}, {"date_leap_year", 1}, {"date_is_today", 1}, {"date_set_timezone", 1},
        {"date_get_timezone", 0}, {"game_set_speed", 2}, {"game_get_speed", 2}, {"extension_exists", 1},
        {"extension_get_options", 1}, {"extension_get_option_count", 1}, {"extension_get_option_names", 1},
        {"extension_get_option_value", 2},
    };
    // This has to be an ASSERT: the loop below indexes the table up to expected.size(), so a
    // shorter table must end the test here.
    ASSERT_EQ(BuiltinFunctionCount, static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(BuiltinFunctions[i].name, expected[i].first) << i;
        // An expected count of -1 stands for a variable number of arguments; debug_event, for
        // example, is called by Event with one or two.
        EXPECT_EQ(BuiltinFunctions[i].argCount, expected[i].second) << expected[i].first;
        EXPECT_NE(BuiltinFunctions[i].function, nullptr) << expected[i].first;
    }
    // Instance and struct names share their implementations.
    EXPECT_EQ(Fn("variable_instance_get"), Fn("variable_struct_get"));
    EXPECT_EQ(Fn("variable_instance_get_names"), Fn("variable_struct_get_names"));
    // Both setters take 3 arguments, so naming the same routine twice in the table would pass the
    // loop above; only this check tells them apart.
    EXPECT_NE(Fn("variable_struct_set_pre"), Fn("variable_struct_set_post"));
}

TEST_F(MiscUnit, GameSpeedInFramesOrMicroseconds)
{
    // Each row sets a speed in one unit and reads it back in both. Type 0 is frames per second and
    // type 1 microseconds per frame, so 20000 with type 1 gives 1000000 / 20000 = 50 frames per
    // second. A speed of 0 gives 0 in both units whatever the type, even the unknown 7.
    struct { double speed; int type; double fps; double micros; } rows[] = {
        {30, 0, 30, 1000000.0 / 30}, {20000, 1, 50, 20000}, {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 7, 0, 0},
        {60, 0, 60, 1000000.0 / 60},
    };
    for (auto& r : rows) {
        // No row expects 25, so a call that changed nothing would show up, also in the rows that
        // expect 0.
        SetTargetFrameRate(25);
        Run("game_set_speed", {r.speed, double(r.type)});
        EXPECT_DOUBLE_EQ(Run("game_get_speed", {0}).val, r.fps) << r.speed << "/" << r.type;
        EXPECT_DOUBLE_EQ(Run("game_get_speed", {1}).val, r.micros) << r.speed << "/" << r.type;
    }
    // An unknown type, a negative speed or no number leaves the target alone.
    SetTargetFrameRate(40);
    // Type 2 is ignored here because the speed is not zero; the row {0, 7} above shows that a zero
    // speed takes effect even with an unknown type.
    Run("game_set_speed", {90, 2});
    EXPECT_EQ(Run("game_get_speed", {0}).val, 40);
    EXPECT_EQ(ErrorOf([] { Run("game_set_speed", {-1, 0}); }), "game_set_speed() - game time can't run backwards");
    EXPECT_EQ(Run("game_get_speed", {0}).val, 40);
    // NaN compares false with every number, so a check for speeds below 0 does not catch it; it
    // must still leave the target at 40.
    Run("game_set_speed", {NAN, 0});
    EXPECT_EQ(Run("game_get_speed", {0}).val, 40);
}

TEST_F(MiscUnit, DebugEventKeywordsMatchByPrefix)
{
    g_VMTrace = false;
    // The extra X does not matter: text that begins with a known keyword matches it.
    RValue r = Event("VMTraceOnX");
    EXPECT_TRUE(g_VMTrace);
    FreeRValue(&r);
    r = Event("VMTraceOff");
    EXPECT_FALSE(g_VMTrace);
    FreeRValue(&r);
    r = Event("VMBadRefsIgnore");
    EXPECT_TRUE(g_VMBadRefsIgnore);
    FreeRValue(&r);
    r = Event("VMBadRefsCrash");
    EXPECT_FALSE(g_VMBadRefsIgnore);
    FreeRValue(&r);

    // A keyword outside the table gives an empty struct.
    r = Event("NoSuchKeyword");
    ASSERT_EQ(KindOf(r), VALUE_OBJECT);
    // An empty struct may have no property map at all, so the pointer is tested before Count is
    // called.
    EXPECT_TRUE(r.pObj->propertyMap == nullptr || r.pObj->propertyMap->Count() == 0);
    FreeRValue(&r);

    r = Event("DumpMe", 1);
    ASSERT_EQ(KindOf(r), VALUE_OBJECT);
    EXPECT_TRUE(r.pObj->HasOwnPropertyByName("totalUsed"));
    EXPECT_EQ(KindOf(*r.pObj->GetPropertyByName("totalUsed")), VALUE_INT64);
    FreeRValue(&r);

    r = Event("GetUsedMem");
    const RValue* used = r.pObj->GetPropertyByName("usedMem");
    ASSERT_NE(used, nullptr);
    // The kind is checked first because v64 is the member to read only for a 64-bit integer.
    EXPECT_EQ(KindOf(*used), VALUE_INT64);
    EXPECT_GT(used->v64, 0);
    FreeRValue(&r);
}

TEST_F(MiscUnit, DebugEventResourceCounts)
{
    RValue r = Event("ResourceCounts", 1);
    ASSERT_EQ(KindOf(r), VALUE_OBJECT);
    for (const char* member : {"listCount", "listMaxIndex", "listArrayAllocatedSize", "mapCount", "bufferCount",
                               "partSystemCount", "partEmitterCount", "partTypeCount", "timeSourceCount",
                               "spriteCount", "pathCount", "roomCount", "timelineCount"})
        EXPECT_TRUE(r.pObj->HasOwnPropertyByName(member)) << member;
    EXPECT_FALSE(r.pObj->HasOwnPropertyByName("instanceCount"));
    // Maps made elsewhere in the process may still exist, so the later check is relative to this
    // count, copied out before the struct is freed.
    const double mapsBefore = r.pObj->GetPropertyByName("mapCount")->val;
    FreeRValue(&r);

    // Three maps made and the middle one destroyed: two more in use, the last the highest.
    int32_t a, b, c;
    {
        // The inner block gives up the lock before debug_event runs. The ids are declared outside
        // it because the checks and the clean-up need them.
        DsLockGuard hold;
        a = DsMapTable.Insert(new DsMap());
        b = DsMapTable.Insert(new DsMap());
        c = DsMapTable.Insert(new DsMap());
        DsMap_Destroy(b);
    }
    r = Event("ResourceCounts", 1);
    EXPECT_EQ(r.pObj->GetPropertyByName("mapCount")->val, mapsBefore + 2);
    EXPECT_EQ(r.pObj->GetPropertyByName("mapMaxIndex")->val, c);
    // c is an index counted from 0, so an array that contains it has at least c + 1 slots.
    EXPECT_GT(r.pObj->GetPropertyByName("mapArrayAllocatedSize")->val, c);
    FreeRValue(&r);
    // b is already destroyed, so only a and c remain; leaving them would raise the counts for
    // later tests.
    DsLockGuard hold;
    DsMap_Destroy(a);
    DsMap_Destroy(c);
}

} // namespace
