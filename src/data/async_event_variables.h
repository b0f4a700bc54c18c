// async_load and iap_data: the maps an asynchronous event hands its handler
// (-1 outside one), read-only built-in variables that are registered among
// the instance built-ins, before the phy_* block, with event_data between
// them.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

bool GV_AsyncLoad(CInstance* self, int32_t arrayIndex, RValue* result);
void RegisterAsyncLoadVariable();
void RegisterIapDataVariable();
