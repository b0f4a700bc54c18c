/*
 * Converts between date numbers, whole seconds since 1970 and the C library's calendar fields.
 * Most calendar operations follow one path: Date_BreakDown decodes the number and splits it into
 * fields, the fields are changed, Date_Build normalises them back into seconds, and Date_Encode
 * makes the number. Both directions read the same zone flag, so it must not change between the two
 * halves of an operation. Failures travel as empty optionals; spans and the plain comparison work
 * on the numbers alone.
 */
#include "lib/date_ops.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <locale.h>

namespace {

// Process-wide zone choice, local time until set; read by Date_BreakDown and BuildRaw.
bool g_DateUtc = false;

// Days of a common year; Date_DaysInMonth puts in the 29 for leap years.
constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Raw build of fields in the current setting (the C library's result, -1 on failure).
int64_t BuildRaw(std::tm fields)
{
    // Both library calls normalise the fields they are given, so the struct is taken by value and
    // the caller's copy stays as it was.
    return g_DateUtc ? static_cast<int64_t>(timegm(&fields)) : static_cast<int64_t>(mktime(&fields));
}

// Adds amount to an int field; false when the sum leaves the range of int.
bool AddToField(int& field, int64_t amount)
{
    // Summed in 64 bits, so the range test sees the true sum; on failure the field is left
    // untouched.
    const int64_t sum = static_cast<int64_t>(field) + amount;
    if (sum < std::numeric_limits<int>::min() || sum > std::numeric_limits<int>::max()) return false;
    field = static_cast<int>(sum);
    return true;
}

int32_t Sign(int64_t a, int64_t b) { return a == b ? 0 : (a > b ? 1 : -1); }

} // namespace

void Date_SetUtc(bool utc) { g_DateUtc = utc; }
bool Date_IsUtc() { return g_DateUtc; }

double Date_Encode(int64_t seconds)
{
    // The half second absorbs rounding in the division: without it a second could decode as
    // 41.9999 and truncate to 41. Second 0 becomes 25569 plus 0.5 / 86400.
    return (static_cast<double>(seconds) + 0.5) / DATE_SECONDS_PER_DAY + DATE_UNIX_EPOCH_DAYS;
}

std::optional<int64_t> Date_Decode(double date)
{
    const double seconds = (date - DATE_UNIX_EPOCH_DAYS) * DATE_SECONDS_PER_DAY;
    // Converting a double outside the int64_t range is undefined. NaN and infinities fail the
    // first test, and 9.0e18 lies below the type's limit of about 9.22e18.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.0e18) return std::nullopt;
    return static_cast<int64_t>(seconds);
}

std::optional<std::tm> Date_BreakDown(double date)
{
    const std::optional<int64_t> seconds = Date_Decode(date);
    // Decoding truncates towards zero, so a date less than one second before 1970 still counts as
    // second 0.
    if (!seconds || *seconds < 0) return std::nullopt;
    const time_t t = static_cast<time_t>(*seconds);
    std::tm fields{};
    const std::tm* ok = g_DateUtc ? gmtime_r(&t, &fields) : localtime_r(&t, &fields);
    if (!ok) return std::nullopt;
    return fields;
}

std::optional<int64_t> Date_Build(std::tm fields)
{
    const int64_t t = BuildRaw(fields);
    // One test covers both the library's -1 for failure and real times before 1970.
    if (t < 0) return std::nullopt;
    return t;
}

bool Date_IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t Date_DaysInMonth(int64_t year, int32_t month)
{
    // Tested before the table is indexed; 0 days also makes Date_IsValid's day check fail for such
    // a month.
    if (month < 1 || month > 12) return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

int64_t Date_SecondsIntoYear(int64_t year, int32_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    if (year < 0) return 0;
    int64_t days = 0;
    // Adds the full months before this one. For 1 March 2024, 31 + 29 = 60 days, and with day 1
    // the result is 60 * 86400 = 5184000.
    for (int32_t m = 1; m < month && m <= 12; ++m) days += Date_DaysInMonth(year, m);
    return ((days + day - 1) * 24 + hour) * 3600 + minute * 60 + second;
}

bool Date_IsValid(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    // The month is checked in 64 bits first, so narrowing it on the next line cannot change its
    // value.
    if (year < 1970 || month < 1 || month > 12) return false;
    if (day < 1 || day > Date_DaysInMonth(year, static_cast<int32_t>(month))) return false;
    // Second 60 is refused, so leap seconds are not accepted.
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

double Date_Now() { return Date_Encode(static_cast<int64_t>(std::time(nullptr))); }

std::optional<double> Date_Create(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    std::tm fields{};
    const int64_t yearField = static_cast<int64_t>(year) - 1900;
    // Years before 1900 are clamped to 1900. Date_Build then refuses the date, unless other large
    // fields carry it past 1970.
    fields.tm_year = yearField < 0 ? 0 : static_cast<int>(yearField);
    fields.tm_mon = 0;
    // Subtracting 1 from the smallest int32_t would overflow, so the checked helper does it and
    // reports failure.
    if (!AddToField(fields.tm_mon, static_cast<int64_t>(month) - 1)) return std::nullopt;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Lets mktime work out whether daylight saving applies on that date.
    fields.tm_isdst = -1;
    const std::optional<int64_t> t = Date_Build(fields);
    if (!t) return std::nullopt;
    return Date_Encode(*t);
}

std::optional<double> Date_Add(double date, DateField field, int32_t amount)
{
    // Adds to a single field and leaves the carrying to Date_Build. 31 January plus one month is
    // first 31 February, which normalises to 3 March, or 2 March in a leap year.
    std::optional<std::tm> fields = Date_BreakDown(date);
    if (!fields) return std::nullopt;
    bool ok = true;
    switch (field) {
    case DateField::Year: ok = AddToField(fields->tm_year, amount); break;
    case DateField::Month: ok = AddToField(fields->tm_mon, amount); break;
    // Widened before multiplying: 400,000,000 weeks are 2,800,000,000 days, too many for int, and
    // AddToField then refuses the sum.
    case DateField::Week: ok = AddToField(fields->tm_mday, static_cast<int64_t>(amount) * 7); break;
    case DateField::Day: ok = AddToField(fields->tm_mday, amount); break;
    case DateField::Hour: ok = AddToField(fields->tm_hour, amount); break;
    case DateField::Minute: ok = AddToField(fields->tm_min, amount); break;
    case DateField::Second: ok = AddToField(fields->tm_sec, amount); break;
    }
    if (!ok) return std::nullopt;
    const std::optional<int64_t> t = Date_Build(*fields);
    if (!t) return std::nullopt;
    return Date_Encode(*t);
}

double Date_Span(double a, double b, DateField field)
{
    // The order of the dates does not matter. Units are averages rather than calendar steps: 1461
    // days give exactly 4 years, and a month is 30.4375 days.
    const double days = std::fabs(a - b);
    switch (field) {
    case DateField::Year: return days * (1.0 / 365.25);
    case DateField::Month: return days * (12.0 / 365.25);
    case DateField::Week: return days * (1.0 / 7.0);
    case DateField::Day: return days;
    case DateField::Hour: return days * 24.0;
    case DateField::Minute: return days * 1440.0;
    case DateField::Second: return days * 86400.0;
    }
    return days;
}

// Exact comparison without tolerance, so two numbers within the same second can still differ. With
// a NaN both tests fail and the result is -1.
int32_t Date_CompareNumbers(double a, double b)
{
    if (a == b) return 0;
    return a > b ? 1 : -1;
}

std::optional<int32_t> Date_CompareDays(double a, double b)
{
    const std::optional<std::tm> fa = Date_BreakDown(a);
    const std::optional<std::tm> fb = Date_BreakDown(b);
    if (!fa || !fb) return std::nullopt;
    const auto key = [](const std::tm& f) {
        return static_cast<int64_t>(f.tm_year) * 366 + f.tm_mon * 31 + f.tm_mday;
    };
    return Sign(key(*fa), key(*fb));
}

std::optional<int32_t> Date_CompareTimes(double a, double b)
{
    const std::optional<std::tm> fa = Date_BreakDown(a);
    const std::optional<std::tm> fb = Date_BreakDown(b);
    if (!fa || !fb) return std::nullopt;
    // Seconds since midnight, so 01:00:00 gives 3600 and sorts after 00:59:59 with 3599. The
    // calendar day plays no part.
    const auto key = [](const std::tm& f) { return static_cast<int64_t>(f.tm_hour) * 3600 + f.tm_min * 60 + f.tm_sec; };
    return Sign(key(*fa), key(*fb));
}

std::optional<double> Date_DateOf(double date)
{
    std::optional<std::tm> fields = Date_BreakDown(date);
    if (!fields) return std::nullopt;
    // The cleared time is midnight in the current zone, so in local time the encoded number need
    // not be a whole number of days.
    fields->tm_hour = 0;
    fields->tm_min = 0;
    fields->tm_sec = 0;
    const std::optional<int64_t> t = Date_Build(*fields);
    if (!t) return std::nullopt;
    return Date_Encode(*t);
}

std::optional<double> Date_TimeOf(double date)
{
    std::optional<std::tm> fields = Date_BreakDown(date);
    if (!fields) return std::nullopt;
    // Moves the time of day to 1 January 1970, a Thursday, hence weekday 4. Daylight saving is
    // reset to unknown, because the flag belonged to the original date.
    fields->tm_year = 70;
    fields->tm_mon = 0;
    fields->tm_mday = 1;
    fields->tm_wday = 4;
    fields->tm_yday = 0;
    fields->tm_isdst = -1;
    // East of Greenwich the local time of day on 1970-01-01 may lie before
    // the epoch: it is kept as a time of day, so the build is not refused.
    return Date_Encode(BuildRaw(*fields));
}

std::string Date_ToText(double date, DateTextForm form)
{
    const std::optional<std::tm> fields = Date_BreakDown(date);
    if (!fields) return "invalid time";
    // The user's locale is used for this one formatting only, never made the
    // process locale, so other threads keep formatting numbers with "C".
    locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    // Falls back to the "C" locale when the environment names one that cannot be loaded.
    if (!user) user = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char* format = form == DateTextForm::DateTime ? "%c" : (form == DateTextForm::Date ? "%x" : "%X");
    char text[1024];
    // strftime_l returns 0 when the text does not fit the buffer, so such a text comes out empty.
    // The returned length is used, as the buffer is unspecified in that case.
    const size_t length = user ? strftime_l(text, sizeof text, format, &*fields, user) : 0;
    if (user) freelocale(user);
    return std::string(text, length);
}
