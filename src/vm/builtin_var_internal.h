// The registrars of the global-state built-in variables, and the getters
// other units share.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// Global-state variables registered among the instance built-ins.
bool GV_AsyncLoad(CInstance* self, int32_t arrayIndex, RValue* result);
bool GV_EventData(CInstance* self, int32_t arrayIndex, RValue* result);
bool GV_IapData(CInstance* self, int32_t arrayIndex, RValue* result);
bool GV_DisplayAA(CInstance* self, int32_t arrayIndex, RValue* result);
bool GV_DeltaTime(CInstance* self, int32_t arrayIndex, RValue* result);
bool GV_WebGLEnabled(CInstance* self, int32_t arrayIndex, RValue* result);
// instance_id; the instance_id_get built-in serves from it too.
bool GV_InstanceId(CInstance* self, int32_t arrayIndex, RValue* result);

// async_load, event_data, iap_data: registered among the instance
// built-ins, before the phy_* block.
void RegisterAsyncDataVariables();
// display_aa, delta_time, webgl_enabled: registered among the instance
// built-ins, after the phy_* block.
void RegisterDisplayStateVariables();
// The globals from the argument block to room_persistent, in order: the
// first registrar of the global built-ins.
void RegisterGlobalVariables();
// The globals after the room's display variables, from mouse_x to the
// platform and rollback variables, in order.
void RegisterInputAndGameVariables();
