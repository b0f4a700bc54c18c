// The clock and the calendar as global built-in variables: current_time
// (milliseconds of the run) and the parts of the present date in the date
// functions' time zone.
#pragma once

// current_time, current_year, current_month, current_day, current_weekday,
// current_hour, current_minute, current_second, in order.
void RegisterClockVariables();
