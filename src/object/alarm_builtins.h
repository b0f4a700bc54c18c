// The alarm built-ins alarm_set and alarm_get on the calling instance.
#pragma once

// Appends alarm_set and alarm_get.
void RegisterAlarmFunctions();
