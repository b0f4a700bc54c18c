/*
 * Calls the date built-ins by name and compares their results with day numbers worked out by hand
 * or built by date_create_datetime itself. A date is a count of days in which 25569 stands for 1
 * Jan 1970, with half a second added on creation. The fixture switches the shared UTC setting on
 * before each body and off afterwards, so a body that needs local time changes the setting itself
 * and sets TZ through WithTimeZone. Failures show up either as a script error or as a fallback
 * number such as -1 or 0.
 */
#include "misc_test_support.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "lib/date_ops.h"
#include "value/object_free.h"
#include "value/runtime_error.h"

namespace {

class DateTest : public LibTest {
protected:
    void SetUp() override
    {
        LibTest::SetUp();
        Date_SetUtc(true);
    }
    void TearDown() override
    {
        Date_SetUtc(false);
        LibTest::TearDown();
    }

    static double R(const char* name, std::initializer_list<Val> args) { return Call(MiscFn(name), args).Real(); }
    // Builds expected dates with the built-in under test, so both sides of a comparison carry the
    // same half second and EXPECT_EQ can demand exact equality.
    static double Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
    {
        return R("date_create_datetime", {Num(y), Num(mo), Num(d), Num(h), Num(mi), Num(s)});
    }
};

// Runs the body with the process time zone set to tz, restoring the old one.
template <typename F>
void WithTimeZone(const char* tz, F&& body)
{
    const char* old = std::getenv("TZ");
    // setenv may invalidate the pointer from getenv, so the text is copied first. After that, old
    // just tells an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("TZ", tz, 1);
    // tzset makes the C library read TZ again, so it follows both the change and the restore.
    tzset();
    body();
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(DateTest, CreateEncodesWholeSecondsPlusHalfASecond)
{
    EXPECT_DOUBLE_EQ(Make(1970, 1, 1), 25569.0 + 0.5 / 86400.0);
    const double d = Make(2024, 2, 29, 13, 45, 59);
    // 1709214359 is 29 Feb 2024 13:45:59 UTC in Unix seconds: 1709164800 for midnight plus 49559
    // for the time of day.
    EXPECT_DOUBLE_EQ(d, (1709214359.0 + 0.5) / 86400.0 + 25569.0);
    struct { const char* name; double expected; } parts[] = {
        {"date_get_year", 2024}, {"date_get_month", 2}, {"date_get_day", 29}, {"date_get_hour", 13},
        {"date_get_minute", 45}, {"date_get_second", 59}, {"date_get_weekday", 4},
    };
    for (auto& p : parts) EXPECT_EQ(R(p.name, {Num(d)}), p.expected) << p.name;
    // The stored half second must not round up: 00:00:00.5 still reads as second 0.
    EXPECT_EQ(R("date_get_second", {Num(Make(1970, 1, 1))}), 0);
    // Out-of-range parts are normalised: month 13 is January of the next year.
    EXPECT_EQ(Make(2023, 13, 1), Make(2024, 1, 1));
}

TEST_F(DateTest, DatesBefore1970AreRefused)
{
    for (int year : {1969, 1900, 1, -5}) {
        EXPECT_EQ(CallError(MiscFn("date_create_datetime"), {Num(year), Num(6), Num(1), Num(0), Num(0), Num(0)}),
                  "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect")
            << year;
    }
    // Day 25000 falls in June 1968. That was a leap year, yet the answer below is 365, because a
    // date that cannot be broken down gets fixed fallbacks and no script error.
    const double before = 25000.0;
    EXPECT_EQ(R("date_get_year", {Num(before)}), -1);
    EXPECT_EQ(R("date_days_in_year", {Num(before)}), 365);
    EXPECT_EQ(R("date_days_in_month", {Num(before)}), 0);
    EXPECT_EQ(R("date_get_week", {Num(before)}), -1);
    EXPECT_EQ(R("date_get_day_of_year", {Num(before)}), 0);
    EXPECT_EQ(R("date_inc_day", {Num(before), Num(1)}), -1);
    EXPECT_EQ(Call(MiscFn("date_datetime_string"), {Num(before)}).Text(), "invalid time");
    // Values no clock can hold break down to nothing instead of overflowing.
    for (double odd : {double(NAN), double(INFINITY), 1e300, -1e300}) EXPECT_EQ(R("date_get_year", {Num(odd)}), -1);
}

TEST_F(DateTest, ValidityFollowsTheCalendar)
{
    // Nothing is normalised here: month 13 is invalid, although date_create_datetime accepts it.
    // 2100 has no 29 February because a century year must divide by 400, as 2000 does.
    struct { int y, mo, d, h, mi, s; double valid; } rows[] = {
        {2024, 2, 29, 0, 0, 0, 1}, {2023, 2, 29, 0, 0, 0, 0}, {2100, 2, 29, 0, 0, 0, 0}, {2000, 2, 29, 0, 0, 0, 1},
        {2023, 4, 31, 0, 0, 0, 0}, {2023, 12, 31, 23, 59, 59, 1}, {2023, 0, 1, 0, 0, 0, 0},
        {2023, 13, 1, 0, 0, 0, 0}, {2023, 1, 0, 0, 0, 0, 0}, {2023, 1, 1, 24, 0, 0, 0},
        {2023, 1, 1, 0, 60, 0, 0}, {2023, 1, 1, 0, 0, 60, 0}, {1969, 12, 31, 0, 0, 0, 0}, {-1, 1, 1, 0, 0, 0, 0},
    };
    for (auto& r : rows)
        EXPECT_EQ(R("date_valid_datetime", {Num(r.y), Num(r.mo), Num(r.d), Num(r.h), Num(r.mi), Num(r.s)}), r.valid)
            << r.y << "-" << r.mo << "-" << r.d << " " << r.h << ":" << r.mi << ":" << r.s;
}

TEST_F(DateTest, IncrementsNormaliseThroughTheCalendar)
{
    const double jan31 = Make(2023, 1, 31, 10, 0, 0);
    // 31 January plus a month is 31 February, three days past the 28th in 2023 and so 3 March. In
    // 2024 it is two days past the 29th, so 2 March.
    EXPECT_EQ(R("date_inc_month", {Num(jan31), Num(1)}), Make(2023, 3, 3, 10));
    EXPECT_EQ(R("date_inc_month", {Num(Make(2024, 1, 31, 10)), Num(1)}), Make(2024, 3, 2, 10));
    // Each row starts from 31 Jan 2023 10:00. Going back 601 minutes takes 600 to reach midnight
    // and one more to land on 23:59 the day before.
    struct { const char* name; int amount; double expected; } rows[] = {
        {"date_inc_year", 1, Make(2024, 1, 31, 10)},   {"date_inc_week", 2, Make(2023, 2, 14, 10)},
        {"date_inc_day", -31, Make(2022, 12, 31, 10)}, {"date_inc_hour", 14, Make(2023, 2, 1, 0)},
        {"date_inc_minute", -601, Make(2023, 1, 30, 23, 59)}, {"date_inc_second", 86400, Make(2023, 2, 1, 10)},
        {"date_inc_day", 0, jan31},
    };
    for (auto& r : rows) EXPECT_EQ(R(r.name, {Num(jan31), Num(r.amount)}), r.expected) << r.name << " " << r.amount;
    // Amounts that overflow a calendar field, or land before 1970, give -1.
    EXPECT_EQ(R("date_inc_year", {Num(jan31), Num(2147483647)}), -1);
    EXPECT_EQ(R("date_inc_week", {Num(jan31), Num(2147483647)}), -1);
    EXPECT_EQ(R("date_inc_year", {Num(jan31), Num(-100)}), -1);
}

TEST_F(DateTest, PositionsInTheYear)
{
    // Days count from 1 but weeks from 0, with week = day / 7 rounded down: day 6 is in week 0,
    // day 7 in week 1, day 366 in week 52. The hour of the year is (day - 1) * 24 + hour, so 6
    // January 05:00 gives 5 * 24 + 5 = 125.
    struct { int mo, d, h; double dayOfYear, week, hourOfYear; } rows[] = {
        {1, 1, 0, 1, 0, 0}, {1, 6, 5, 6, 0, 125}, {1, 7, 0, 7, 1, 144}, {12, 31, 23, 366, 52, 8783},
        {3, 1, 0, 61, 8, 1440},
    };
    for (auto& r : rows) {
        const double d = Make(2024, r.mo, r.d, r.h);
        EXPECT_EQ(R("date_get_day_of_year", {Num(d)}), r.dayOfYear) << r.mo << "/" << r.d;
        EXPECT_EQ(R("date_get_week", {Num(d)}), r.week) << r.mo << "/" << r.d;
        EXPECT_EQ(R("date_get_hour_of_year", {Num(d)}), r.hourOfYear) << r.mo << "/" << r.d;
    }
    const double t = Make(2023, 1, 2, 3, 4, 5);
    EXPECT_EQ(R("date_get_minute_of_year", {Num(t)}), 1440 + 180 + 4);
    EXPECT_EQ(R("date_get_second_of_year", {Num(t)}), 86400 + 3 * 3600 + 4 * 60 + 5);
}

TEST_F(DateTest, SpansAndComparisons)
{
    const double a = Make(2023, 5, 1, 8);
    const double b = Make(2023, 5, 11, 20);
    // From 1 May 08:00 to 11 May 20:00 is 10 days and 12 hours. Swapping the arguments gives the
    // same span, so it carries no sign.
    EXPECT_DOUBLE_EQ(R("date_day_span", {Num(a), Num(b)}), 10.5);
    EXPECT_DOUBLE_EQ(R("date_day_span", {Num(b), Num(a)}), 10.5);
    EXPECT_DOUBLE_EQ(R("date_hour_span", {Num(a), Num(b)}), 252);
    EXPECT_DOUBLE_EQ(R("date_week_span", {Num(a), Num(b)}), 1.5);
    EXPECT_DOUBLE_EQ(R("date_second_span", {Num(a), Num(b)}), 907200);
    // Spans accept day numbers from before 1970, which the getters refuse. A year counts as 365.25
    // days and a month as a twelfth of that.
    EXPECT_DOUBLE_EQ(R("date_year_span", {Num(0), Num(365.25)}), 1);
    EXPECT_DOUBLE_EQ(R("date_month_span", {Num(0), Num(365.25)}), 12);

    EXPECT_EQ(R("date_compare_datetime", {Num(a), Num(b)}), -1);
    EXPECT_EQ(R("date_compare_datetime", {Num(b), Num(a)}), 1);
    EXPECT_EQ(R("date_compare_datetime", {Num(a), Num(a)}), 0);
    EXPECT_EQ(R("date_compare_date", {Num(a), Num(Make(2023, 5, 1, 23, 59, 59))}), 0);
    EXPECT_EQ(R("date_compare_date", {Num(b), Num(a)}), 1);
    // The day plays no part here: 08:00 in 2023 equals 08:00 in 2020.
    EXPECT_EQ(R("date_compare_time", {Num(a), Num(Make(2020, 1, 1, 8))}), 0);
    EXPECT_EQ(R("date_compare_time", {Num(a), Num(b)}), -1);
}

TEST_F(DateTest, DateOfTimeOfAndYearFacts)
{
    const double d = Make(2024, 7, 4, 15, 30, 20);
    EXPECT_EQ(R("date_date_of", {Num(d)}), Make(2024, 7, 4));
    // The time of day is moved onto 1 Jan 1970, the first day the encoding accepts.
    EXPECT_EQ(R("date_time_of", {Num(d)}), Make(1970, 1, 1, 15, 30, 20));
    EXPECT_EQ(R("date_days_in_month", {Num(Make(2024, 2, 10))}), 29);
    EXPECT_EQ(R("date_days_in_month", {Num(Make(2023, 2, 10))}), 28);
    EXPECT_EQ(R("date_days_in_month", {Num(Make(2023, 9, 10))}), 30);
    EXPECT_EQ(R("date_days_in_year", {Num(d)}), 366);
    EXPECT_EQ(R("date_leap_year", {Num(d)}), 1);
    EXPECT_EQ(R("date_leap_year", {Num(Make(2100, 1, 1))}), 0);
    EXPECT_EQ(R("date_leap_year", {Num(Make(2000, 1, 1))}), 1);
}

TEST_F(DateTest, StringsAndTimezoneSetting)
{
    const double d = Make(2024, 7, 4, 15, 30, 20);
    WithTimeZone("UTC0", [&] {
        const char* lang = std::getenv("LC_ALL");
        const std::string saved = lang ? lang : "";
        // The C locale pins the month/day/year order and the English names, which could otherwise
        // vary with the machine's environment.
        setenv("LC_ALL", "C", 1);
        EXPECT_EQ(Call(MiscFn("date_date_string"), {Num(d)}).Text(), "07/04/24");
        EXPECT_EQ(Call(MiscFn("date_time_string"), {Num(d)}).Text(), "15:30:20");
        EXPECT_EQ(Call(MiscFn("date_datetime_string"), {Num(d)}).Text(), "Thu Jul  4 15:30:20 2024");
        if (lang) setenv("LC_ALL", saved.c_str(), 1); else unsetenv("LC_ALL");
    });
    EXPECT_EQ(R("date_get_timezone", {}), 1);
    EXPECT_EQ(R("date_set_timezone", {Num(0)}), 0);
    EXPECT_EQ(R("date_get_timezone", {}), 0);
    // A setting of 7 reads back as 1. The setter returned 0 above even though the setting had been
    // 1, so its result is not the previous value.
    EXPECT_EQ(R("date_set_timezone", {Num(7)}), 0);
    EXPECT_EQ(R("date_get_timezone", {}), 1);
}

TEST_F(DateTest, LocalSettingUsesTheProcessTimeZone)
{
    WithTimeZone("EST5EDT", [&] {
        Date_SetUtc(false);
        const double d = Make(2023, 3, 1, 9, 15, 0);
        EXPECT_EQ(R("date_get_hour", {Num(d)}), 9);
        EXPECT_EQ(R("date_inc_day", {Num(d), Num(0)}), d);
        const double next = R("date_inc_day", {Num(d), Num(1)});
        EXPECT_EQ(R("date_get_hour", {Num(next)}), 9);
        // The same instant seen in UTC is five hours later.
        Date_SetUtc(true);
        EXPECT_EQ(R("date_get_hour", {Num(d)}), 14);
        Date_SetUtc(false);
        // The break-down's daylight flag goes back into the build, so a day
        // added across the spring change is 24 real hours.
        const double beforeChange = Make(2023, 3, 11, 12);
        // Clocks go forward at 02:00 on 12 March 2023, so noon standard time plus 24 hours shows
        // as 13:00 daylight time.
        const double after = R("date_inc_day", {Num(beforeChange), Num(1)});
        EXPECT_DOUBLE_EQ(R("date_hour_span", {Num(beforeChange), Num(after)}), 24);
        EXPECT_EQ(R("date_get_hour", {Num(after)}), 13);
    });
}

TEST_F(DateTest, CurrentDateIsNowAndToday)
{
    const double before = Date_Encode(std::time(nullptr));
    const double now = R("date_current_datetime", {});
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 5.0 / 86400.0);
    EXPECT_EQ(R("date_is_today", {Num(now)}), 1);
    EXPECT_EQ(R("date_is_today", {Num(now - 1)}), 0);
    // 366 days ahead can be the same day and month of the next year, so the year has to count in
    // the comparison.
    EXPECT_EQ(R("date_is_today", {Num(now + 366)}), 0);
}

TEST_F(DateTest, AlarmsNeedAnInstanceAndAValidIndex)
{
    // Without an instance as self (none, or a struct) both refuse with a script error.
    ScriptObject* plain = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    for (CInstance* self : {static_cast<CInstance*>(nullptr), AsInstance(plain)}) {
        for (const char* name : {"alarm_get", "alarm_set"}) {
            // Stays empty when nothing is thrown, so a call that goes through also fails the
            // comparison below.
            std::string message;
            try {
                CallAs(self, MiscFn(name), {Num(0), Num(5)});
            } catch (const HVQESException& e) {
                message = e.message;
            }
            EXPECT_EQ(message, std::string(name) + " :: self is not an instance");
        }
    }
    FreeScriptObject(plain, false);
}

} // namespace
