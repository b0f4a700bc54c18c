/*
 * Registers async_load, which yields the index the request dispatch keeps in g_AsyncLoadMapIndex
 * during an event, and iap_data, which yields -1 on each read.
 */
#include "data/async_event_variables.h"

#include "data/async_request.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

namespace {

bool GV_IapData(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, -1);
}

} // namespace

bool GV_AsyncLoad(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_AsyncLoadMapIndex);
}

void RegisterAsyncLoadVariable()
{
    AddBuiltinVariable("async_load", GV_AsyncLoad, nullptr);
}

void RegisterIapDataVariable()
{
    AddBuiltinVariable("iap_data", GV_IapData, nullptr);
}
