// Typed access to the arguments of a built-in, with the exact error texts of
// each fetcher (reported through RaiseRuntimeError; CurrentBuiltinName fills
// the first "%s"). Texts converted from non-string arguments are held in the
// per-frame scratch text arena.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

double HVGetReal(RValue* args, int index);
float HVGetFloat(RValue* args, int index);
int32_t HVGetInt32(RValue* args, int index);
uint32_t HVGetUint32(RValue* args, int index);
int64_t HVGetInt64(RValue* args, int index);
bool HVGetBool(RValue* args, int index);
void* HVGetPtr(RValue* args, int index);
int64_t HVGetPtrOrInt(RValue* args, int index);
const char* HVGetString(RValue* args, int index);
RefArray* HVGetArray(RValue* args, int index, bool writable);
ScriptObject* HVGetStruct(RValue* args, int index);
RValue* HVGetMethodOrFunction(RValue* args, int index, bool report);
