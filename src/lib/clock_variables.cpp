/*
 * Answers script reads of the clock and the calendar. The calendar getters take a fresh reading
 * through Now(), which asks the date functions whether UTC or local time is in force, so a change
 * of that setting shows in the next read. The millisecond counter comes from the timing module and
 * ignores the zone. Nothing is cached, so two variables read one after the other may come from
 * different seconds.
 */
#include "lib/clock_variables.h"

#include <ctime>

#include "core/timing.h"
#include "lib/date_ops.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

namespace {

bool GV_CurrentTime(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, static_cast<double>(Timing_Time() / 1000));
}

std::tm Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (Date_IsUtc()) gmtime_r(&now, &parts);
    else localtime_r(&now, &parts);
    return parts;
}

bool GV_CurrentYear(CInstance*, int32_t, RValue* result)
{
    // tm_year counts from 1900, so 124 is reported as 2024.
    return VarSetReal(result, Now().tm_year + 1900);
}

bool GV_CurrentMonth(CInstance*, int32_t, RValue* result)
{
    // tm_mon runs from 0 to 11; scripts see 1 to 12.
    return VarSetReal(result, Now().tm_mon + 1);
}

bool GV_CurrentDay(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Now().tm_mday);
}

bool GV_CurrentWeekday(CInstance*, int32_t, RValue* result)
{
    // Sunday is 0 and Saturday is 6, passed on without a shift.
    return VarSetReal(result, Now().tm_wday);
}

bool GV_CurrentHour(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Now().tm_hour);
}

bool GV_CurrentMinute(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Now().tm_min);
}

bool GV_CurrentSecond(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Now().tm_sec);
}

} // namespace

void RegisterClockVariables()
{
    AddBuiltinVariable("current_time", GV_CurrentTime, nullptr);
    AddBuiltinVariable("current_year", GV_CurrentYear, nullptr);
    AddBuiltinVariable("current_month", GV_CurrentMonth, nullptr);
    AddBuiltinVariable("current_day", GV_CurrentDay, nullptr);
    AddBuiltinVariable("current_weekday", GV_CurrentWeekday, nullptr);
    AddBuiltinVariable("current_hour", GV_CurrentHour, nullptr);
    AddBuiltinVariable("current_minute", GV_CurrentMinute, nullptr);
    AddBuiltinVariable("current_second", GV_CurrentSecond, nullptr);
}
