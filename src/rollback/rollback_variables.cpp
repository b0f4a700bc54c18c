/*
 * Answers reads of the rollback built-ins from one shared record, g_RollbackVariables.
 * RegisterRollbackVariables ties each name to a getter, and a read runs that getter, which puts
 * the record's present value into the result and ignores its other two arguments.
 */
#include "rollback/rollback_variables.h"

#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

RollbackVariableState g_RollbackVariables;

namespace {

bool GV_RollbackCurrentFrame(CInstance*, int32_t, RValue* result)
{
    // Both frame numbers go out as 64-bit integers, while the event id and the running flag go out
    // as reals.
    InitInt64(*result, g_RollbackVariables.currentFrame);
    return true;
}

bool GV_RollbackConfirmedFrame(CInstance*, int32_t, RValue* result)
{
    InitInt64(*result, g_RollbackVariables.confirmedFrame);
    return true;
}

bool GV_RollbackEventId(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RollbackVariables.eventId);
}

bool GV_RollbackEventParam(CInstance*, int32_t, RValue* result)
{
    CopyRValueWhole(result, &g_RollbackVariables.eventParam);
    return true;
}

bool GV_RollbackGameRunning(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RollbackVariables.gameRunning ? 1.0 : 0.0);
}

bool GV_RollbackApiServer(CInstance*, int32_t, RValue* result)
{
    // A null apiServer reads as an empty string, so the variable yields a string either way.
    CreateStringRValue(result, g_RollbackVariables.apiServer != nullptr ? g_RollbackVariables.apiServer : "");
    return true;
}

} // namespace

void RegisterRollbackVariables()
{
    AddBuiltinVariable("rollback_current_frame", GV_RollbackCurrentFrame, nullptr);
    AddBuiltinVariable("rollback_confirmed_frame", GV_RollbackConfirmedFrame, nullptr);
    AddBuiltinVariable("rollback_event_id", GV_RollbackEventId, nullptr);
    AddBuiltinVariable("rollback_event_param", GV_RollbackEventParam, nullptr);
    AddBuiltinVariable("rollback_game_running", GV_RollbackGameRunning, nullptr);
    AddBuiltinVariable("rollback_api_server", GV_RollbackApiServer, nullptr);
}
