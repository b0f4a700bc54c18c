// Display names of events, keys, mouse events, other events and
// asynchronous events, as the runtime error text and the debugger show them.
// The formatting functions return a process-wide buffer that the next call
// of the same function overwrites.
#pragma once

#include <cstdint>

const char* GetStepKindName(int32_t subtype);
const char* GetKeyName(int32_t key);
const char* GetMouseEventName(int32_t subtype);
const char* GetOtherEventName(int32_t subtype);
const char* GetAsyncEventName(int32_t subtype);
// Full name of the current event (Current_Event_Type, Current_Event_Number).
const char* GetEventName();
const char* GetEventShortName(int32_t type, int32_t subtype);
