// event_data: the map that the broadcast message being sent, the skeleton
// animation event or the gesture event running hands its handlers (-1
// outside one); a read-only built-in variable registered among the instance
// built-ins, between async_load and iap_data.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// The map of the sequence broadcast message being sent, -1 when none; the
// sequence events set it around each send.
int32_t Sequence_EventDataMap();
void Sequence_SetEventDataMap(int32_t map);

bool GV_EventData(CInstance* self, int32_t arrayIndex, RValue* result);
void RegisterEventDataVariable();
