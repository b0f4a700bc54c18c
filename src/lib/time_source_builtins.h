// The time-source built-ins: creation, destruction, state changes,
// reconfiguration and queries by index, the deferred calls call_later and
// call_cancel, and the tempo conversions time_seconds_to_bpm and
// time_bpm_to_seconds.
#pragma once

void RegisterTimeSourceFunctions();
