// Date built-ins (date_*) over the date arithmetic of date_ops, and the
// alarm built-ins alarm_set and alarm_get on the calling instance.
#pragma once

// Appends date_current_datetime ... date_get_timezone in their table order.
void RegisterDateFunctions();
// Appends alarm_set and alarm_get.
void RegisterAlarmFunctions();
