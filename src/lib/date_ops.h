// Dates as script numbers: days since 1899-12-30 00:00 UTC, the fraction
// being the time of day. A date is encoded from whole seconds since 1970 with
// half a second added, so truncating back lands on the encoded second.
//
// Calendar fields come from breaking a time down in the current zone setting
// (local time by default, UTC after Date_SetUtc(true)). Times before 1970 and
// times the C library cannot break down or build are failures; callers turn
// them into their fixed results. Field arithmetic is checked, so no amount
// overflows the fields.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

constexpr double DATE_UNIX_EPOCH_DAYS = 25569.0;
constexpr double DATE_SECONDS_PER_DAY = 86400.0;

void Date_SetUtc(bool utc);
bool Date_IsUtc();

double Date_Encode(int64_t seconds);
// The whole seconds since 1970 of a date; none for NaN or values too far out.
std::optional<int64_t> Date_Decode(double date);

// Break-down of a date in the current setting; none before 1970 or out of range.
std::optional<std::tm> Date_BreakDown(double date);
// Build of fields in the current setting (normalising them); none when the
// result is before 1970 or cannot be represented.
std::optional<int64_t> Date_Build(std::tm fields);

bool Date_IsLeapYear(int64_t year);
int32_t Date_DaysInMonth(int64_t year, int32_t month); // month 1-12
// Seconds from January 1 00:00:00 to the given moment of the year; 0 for a negative year.
int64_t Date_SecondsIntoYear(int64_t year, int32_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);
bool Date_IsValid(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);

double Date_Now();
std::optional<double> Date_Create(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

enum class DateField { Year, Month, Week, Day, Hour, Minute, Second };
// The date plus amount units of field; none when the date breaks down or the sum cannot be built.
std::optional<double> Date_Add(double date, DateField field, int32_t amount);

// Spans: |a - b| in the unit of field (years of 365.25 days, months of a twelfth of that).
double Date_Span(double a, double b, DateField field);

int32_t Date_CompareNumbers(double a, double b);
// Compares the calendar days (or the times of day) of two dates; none when either fails to break down.
std::optional<int32_t> Date_CompareDays(double a, double b);
std::optional<int32_t> Date_CompareTimes(double a, double b);

std::optional<double> Date_DateOf(double date);
std::optional<double> Date_TimeOf(double date);

enum class DateTextForm { DateTime, Date, Time };
// The date as text in the user's locale ("invalid time" when it does not break down).
std::string Date_ToText(double date, DateTextForm form);
