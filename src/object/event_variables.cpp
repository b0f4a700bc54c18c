/*
 * Lets scripts read the dispatcher's current-event globals through getters that ignore their
 * instance and index arguments. The globals are read at each access, so nested events are seen as
 * the dispatcher sets them.
 */
#include "object/event_variables.h"

#include "object/event_dispatch.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

namespace {

bool GV_EventType(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Current_Event_Type);
}

bool GV_EventNumber(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Current_Event_Number);
}

bool GV_EventObject(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Current_Event_Object);
}

bool GV_EventAction(CInstance*, int32_t, RValue* result)
{
    // No action number is tracked; scripts read a constant 0.
    return VarSetReal(result, 0);
}

} // namespace

void RegisterEventVariables()
{
    AddBuiltinVariable("event_type", GV_EventType, nullptr);
    AddBuiltinVariable("event_number", GV_EventNumber, nullptr);
    AddBuiltinVariable("event_object", GV_EventObject, nullptr);
    AddBuiltinVariable("event_action", GV_EventAction, nullptr);
}
