/*
 * Binds the script-visible date functions to the arithmetic in date_ops. A handler fetches its
 * numbers from args, calls date_ops, and turns an empty optional into a fixed number, since
 * scripts have no empty result: -1, 0 or 365, depending on the function. Families that differ in
 * one unit or part share a template, instantiated in the table at the end. Calendar results depend
 * on the zone setting that the timezone setter changes, while the plain number comparison and the
 * spans do not.
 */
#include "lib/date_builtins.h"

#include <optional>

#include "lib/builtin_support.h"
#include "lib/date_ops.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

void F_DateCurrentDatetime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResultReal(result, Date_Now());
}

void F_DateCreateDatetime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::optional<double> date = Date_Create(HVGetInt32(args, 0), HVGetInt32(args, 1), HVGetInt32(args, 2),
                                                   HVGetInt32(args, 3), HVGetInt32(args, 4), HVGetInt32(args, 5));
    // The result is already 0 when the error is raised, so it holds a defined number even if
    // raising does not return here.
    SetResultReal(result, 0.0);
    if (!date) {
        RaiseRuntimeError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    SetResultReal(result, *date);
}

// Checks the fields without building a date, so nothing is normalised: 31 April is refused here,
// while F_DateCreateDatetime rolls it over to 1 May.
void F_DateValidDatetime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const bool valid = Date_IsValid(HVGetInt32(args, 0), HVGetInt32(args, 1), HVGetInt32(args, 2),
                                    HVGetInt32(args, 3), HVGetInt32(args, 4), HVGetInt32(args, 5));
    SetResultReal(result, valid ? 1.0 : 0.0);
}

template <DateField Field>
void F_DateInc(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The date is fetched in its own statement, which fixes the order of the two argument reads;
    // C++ leaves the order inside one call open.
    const double date = HVGetReal(args, 0);
    const std::optional<double> sum = Date_Add(date, Field, HVGetInt32(args, 1));
    // -1 stands for a start date that does not break down, a field that overflows, or a sum before
    // 1970.
    SetResultReal(result, sum ? *sum : -1.0);
}

// Selects the field at compile time. Weekday has no counterpart in DateField, because it can be
// read but not added.
enum class Part { Year, Month, Day, Hour, Minute, Second, Weekday };

template <Part P>
void F_DateGetPart(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::optional<std::tm> f = Date_BreakDown(HVGetReal(args, 0));
    // Stays -1 when the date does not break down; no valid part is negative, so a script can tell
    // the two apart.
    double value = -1.0;
    if (f) {
        switch (P) {
        // The C library counts years from 1900 and months from 0, hence the offsets here and for
        // the month; the other parts pass unchanged.
        case Part::Year: value = f->tm_year + 1900.0; break;
        case Part::Month: value = f->tm_mon + 1.0; break;
        case Part::Day: value = f->tm_mday; break;
        case Part::Hour: value = f->tm_hour; break;
        case Part::Minute: value = f->tm_min; break;
        case Part::Second: value = f->tm_sec; break;
        case Part::Weekday: value = f->tm_wday; break;
        }
    }
    SetResultReal(result, value);
}

// Seconds into the year of a broken-down date, with an extra day added (the
// day of the year counts January 1 as day 1).
int64_t SecondsIntoYear(const std::tm& f, int64_t extraDays)
{
    // The month moves from 0-11 to the 1-12 that Date_SecondsIntoYear expects, and year and day
    // are summed in 64 bits.
    return Date_SecondsIntoYear(f.tm_year + 1900LL, f.tm_mon + 1, f.tm_mday + extraDays, f.tm_hour, f.tm_min,
                                f.tm_sec);
}

// Counts blocks of seven days from the start of the year, whatever the weekday. With the extra
// day, 6 January gives 6 / 7 = 0 and 7 January gives 7 / 7 = 1. A date that does not break down
// gives -1.
void F_DateGetWeek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::optional<std::tm> f = Date_BreakDown(HVGetReal(args, 0));
    SetResultReal(result, f ? static_cast<double>(SecondsIntoYear(*f, 1) / 86400 / 7) : -1.0);
}

// Divides the seconds into the year by the length of the unit, dropping the remainder. The day of
// the year uses 86400 with one extra day, so 1 February gives 31 + 1 = 32. Hours, minutes and
// seconds count from 0: 2 January 03:00 is hour 27. Failure gives 0 here, not -1 as for the week.
template <int64_t Divisor, int64_t ExtraDays>
void F_DatePositionInYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::optional<std::tm> f = Date_BreakDown(HVGetReal(args, 0));
    SetResultReal(result, f ? static_cast<double>(SecondsIntoYear(*f, ExtraDays) / Divisor) : 0.0);
}

template <DateField Field>
void F_DateSpan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Read first, so the two arguments are converted from left to right.
    const double a = HVGetReal(args, 0);
    SetResultReal(result, Date_Span(a, HVGetReal(args, 1), Field));
}

void F_DateCompareDatetime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double a = HVGetReal(args, 0);
    // Compares the raw numbers, fractions included, so it needs no break-down and also orders
    // dates before 1970.
    SetResultReal(result, Date_CompareNumbers(a, HVGetReal(args, 1)));
}

void F_DateCompareDate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double a = HVGetReal(args, 0);
    const std::optional<int32_t> order = Date_CompareDays(a, HVGetReal(args, 1));
    // Dates that cannot be compared give 0, the same answer as equal days.
    SetResultReal(result, order ? *order : 0);
}

void F_DateCompareTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double a = HVGetReal(args, 0);
    const std::optional<int32_t> order = Date_CompareTimes(a, HVGetReal(args, 1));
    // As for days, a failed break-down reads as equal.
    SetResultReal(result, order ? *order : 0);
}

void F_DateDateOf(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::optional<double> date = Date_DateOf(HVGetReal(args, 0));
    // The date keeps its day and loses its time; -1 marks a date that fails to break down or to
    // build.
    SetResultReal(result, date ? *date : -1.0);
}

void F_DateTimeOf(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::optional<double> date = Date_TimeOf(HVGetReal(args, 0));
    // The -1 appears when the break-down fails; a time that lands before the epoch is still
    // returned as a date number.
    SetResultReal(result, date ? *date : -1.0);
}

template <DateTextForm Form>
void F_DateText(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The temporary string lives until SetResultString has copied it. A date that does not break
    // down gives the text "invalid time" rather than an error.
    SetResultString(result, Date_ToText(HVGetReal(args, 0), Form));
}

void F_DateDaysInMonth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::optional<std::tm> f = Date_BreakDown(HVGetReal(args, 0));
    // Failure gives 0, which no real month has.
    SetResultReal(result, f ? Date_DaysInMonth(f->tm_year + 1900LL, f->tm_mon + 1) : 0);
}

void F_DateDaysInYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::optional<std::tm> f = Date_BreakDown(HVGetReal(args, 0));
    // The && binds tighter than the ?:, so a date that does not break down counts as a common year
    // and gives 365.
    SetResultReal(result, f && Date_IsLeapYear(f->tm_year + 1900LL) ? 366 : 365);
}

void F_DateLeapYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::optional<std::tm> f = Date_BreakDown(HVGetReal(args, 0));
    // A date that does not break down answers 0, like a common year.
    SetResultReal(result, f && Date_IsLeapYear(f->tm_year + 1900LL) ? 1 : 0);
}

void F_DateIsToday(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::optional<std::tm> f = Date_BreakDown(HVGetReal(args, 0));
    // Both dates are broken down under the same zone setting, so "today" means the calendar day in
    // that zone.
    const std::optional<std::tm> now = Date_BreakDown(Date_Now());
    const bool today = f && now && f->tm_year == now->tm_year && f->tm_mon == now->tm_mon &&
                       f->tm_yday == now->tm_yday;
    SetResultReal(result, today ? 1 : 0);
}

void F_DateSetTimezone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Any non-zero number selects UTC. Date numbers held by scripts stay as they are; what changes
    // is how later calls break them down and build them, and what the calendar variables report.
    Date_SetUtc(HVGetInt32(args, 0) != 0);
    SetResultReal(result, 0);
}

void F_DateGetTimezone(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResultReal(result, Date_IsUtc() ? 1 : 0);
}

// Name, handler and argument count. The handlers index args without looking at the count they are
// passed, so the number must cover the highest index read: date_create_datetime reads args[5] and
// needs 6. The order of the rows is the order of registration.
const BuiltinEntry kDateEntries[] = {
    {"date_current_datetime", F_DateCurrentDatetime, 0},
    {"date_create_datetime", F_DateCreateDatetime, 6},
    {"date_valid_datetime", F_DateValidDatetime, 6},
    {"date_inc_year", F_DateInc<DateField::Year>, 2},
    {"date_inc_month", F_DateInc<DateField::Month>, 2},
    {"date_inc_week", F_DateInc<DateField::Week>, 2},
    {"date_inc_day", F_DateInc<DateField::Day>, 2},
    {"date_inc_hour", F_DateInc<DateField::Hour>, 2},
    {"date_inc_minute", F_DateInc<DateField::Minute>, 2},
    {"date_inc_second", F_DateInc<DateField::Second>, 2},
    {"date_get_year", F_DateGetPart<Part::Year>, 1},
    {"date_get_month", F_DateGetPart<Part::Month>, 1},
    {"date_get_week", F_DateGetWeek, 1},
    {"date_get_day", F_DateGetPart<Part::Day>, 1},
    {"date_get_hour", F_DateGetPart<Part::Hour>, 1},
    {"date_get_minute", F_DateGetPart<Part::Minute>, 1},
    {"date_get_second", F_DateGetPart<Part::Second>, 1},
    {"date_get_weekday", F_DateGetPart<Part::Weekday>, 1},
    {"date_get_day_of_year", F_DatePositionInYear<86400, 1>, 1},
    {"date_get_hour_of_year", F_DatePositionInYear<3600, 0>, 1},
    {"date_get_minute_of_year", F_DatePositionInYear<60, 0>, 1},
    {"date_get_second_of_year", F_DatePositionInYear<1, 0>, 1},
    {"date_year_span", F_DateSpan<DateField::Year>, 2},
    {"date_month_span", F_DateSpan<DateField::Month>, 2},
    {"date_week_span", F_DateSpan<DateField::Week>, 2},
    {"date_day_span", F_DateSpan<DateField::Day>, 2},
    {"date_hour_span", F_DateSpan<DateField::Hour>, 2},
    {"date_minute_span", F_DateSpan<DateField::Minute>, 2},
    {"date_second_span", F_DateSpan<DateField::Second>, 2},
    {"date_compare_datetime", F_DateCompareDatetime, 2},
    {"date_compare_date", F_DateCompareDate, 2},
    {"date_compare_time", F_DateCompareTime, 2},
    {"date_date_of", F_DateDateOf, 1},
    {"date_time_of", F_DateTimeOf, 1},
    {"date_datetime_string", F_DateText<DateTextForm::DateTime>, 1},
    {"date_date_string", F_DateText<DateTextForm::Date>, 1},
    {"date_time_string", F_DateText<DateTextForm::Time>, 1},
    {"date_days_in_month", F_DateDaysInMonth, 1},
    {"date_days_in_year", F_DateDaysInYear, 1},
    {"date_leap_year", F_DateLeapYear, 1},
    {"date_is_today", F_DateIsToday, 1},
    {"date_set_timezone", F_DateSetTimezone, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
};

} // namespace

void RegisterDateFunctions()
{
    AddBuiltinFunctions(kDateEntries);
}
