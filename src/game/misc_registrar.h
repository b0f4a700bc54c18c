// The miscellaneous unit's registrar: appends events, external calls, debug
// output, debug_event, the call stack, GIF recording, alarms, variables by name, collector
// control, dates, game speed and extension options to the built-in function
// table, in that fixed order.
#pragma once

void RegisterMiscFunctions();
