// Date built-ins (date_*) over the date arithmetic of date_ops.
#pragma once

// Appends date_current_datetime ... date_get_timezone in their table order.
void RegisterDateFunctions();
