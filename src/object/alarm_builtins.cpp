/*
 * Lets scripts set and read an alarm of the instance they run on, by resolving self to an instance
 * and passing index and value to it.
 */
#include "object/alarm_builtins.h"

#include "lib/builtin_support.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/script_object.h"

namespace {

// The alarms belong to instances; code running with a struct as self has none.
void F_AlarmSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t value = HVGetInt32(args, 1);
    const int32_t index = HVGetInt32(args, 0);
    if (CInstance* instance = Instance_SelfOf(self, "alarm_set")) instance->SetAlarm(index, value);
}

void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    const CInstance* instance = Instance_SelfOf(self, "alarm_get");
    // Without an instance the script gets -1 instead of an alarm value.
    SetResultReal(result, instance ? instance->GetAlarm(index) : -1);
}

} // namespace

// The counts must cover the argument positions the functions read: 0 and 1 for setting, 0 for
// getting.
void RegisterAlarmFunctions()
{
    AddBuiltinFunction("alarm_set", F_AlarmSet, 2);
    AddBuiltinFunction("alarm_get", F_AlarmGet, 1);
}
