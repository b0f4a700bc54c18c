/*
 * Answers reads of event_data with the map of the first active source, and holds the sequence's
 * share of that state.
 */
#include "sequence/event_data_variable.h"

#include "input/gesture_events.h"
#include "skeleton/skeleton_engine.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

namespace {

int32_t g_SequenceEventDataMap = -1;

} // namespace

int32_t Sequence_EventDataMap()
{
    return g_SequenceEventDataMap;
}

void Sequence_SetEventDataMap(int32_t map)
{
    g_SequenceEventDataMap = map;
}

bool GV_EventData(CInstance*, int32_t, RValue* result)
{
    // Map 0 is valid, hence the test against zero. A sequence map wins over a skeleton one; the
    // gesture map is returned unchecked.
    for (int32_t map : {Sequence_EventDataMap(), Skeleton_EventDataMap()})
        if (map >= 0) return VarSetReal(result, map);
    return VarSetReal(result, Gesture_EventDataMap());
}

void RegisterEventDataVariable()
{
    AddBuiltinVariable("event_data", GV_EventData, nullptr);
}
