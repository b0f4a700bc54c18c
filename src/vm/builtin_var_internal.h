// Entry points shared by the units of the built-in variables.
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

// The background colour, background slot and view slot variables, in order.
void RegisterRoomDisplayVariables();
// The phy_* block of the instance built-ins, in order.
void RegisterPhysicsVariables();
