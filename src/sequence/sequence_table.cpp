/*
 * Turns the function indices and names kept in loaded sequences into method values, and passes the
 * dispatch calls on to the sequence code. Sequence_Prepare handles one sequence at a time, event
 * functions before moments. Both steps build a method with UnboundMethod, store it as a property
 * and then free their own copy.
 */
#include "sequence/sequence_table.h"

#include <vector>

#include "lib/type_builtins.h"
#include "sequence/sequence.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_keyframe.h"
#include "value/builtin_function_table.h"
#include "value/gc_barrier.h"

namespace {

// An unbound method of function `function`; not an object when the function
// cannot be made into one.
RValue UnboundMethod(int32_t function)
{
    // A null object as the first argument leaves the method without a bound self; the second
    // carries the function index as a real.
    RValue args[2];
    args[0].pObj = nullptr;
    args[0].flags = 0;
    args[0].kind = VALUE_OBJECT;
    InitReal(args[1], function);
    RValue result;
    InitUndefined(result);
    F_method(result, nullptr, nullptr, 2, args);
    return result;
}

void BindEventFunctions(Sequence* sequence)
{
    int32_t cursor = 0;
    while (const auto* slot = sequence->eventFunctions.Next(cursor)) {
        const char* name = SequenceEventName(static_cast<int32_t>(slot->key));
        if (!name) continue;
        RValue method = UnboundMethod(slot->value);
        // A sequence closed to new properties is left as it is, but the method is still freed
        // below.
        if (KindOf(method) == VALUE_OBJECT && sequence->IsExtensible()) sequence->AddRValue(name, &method, 0);
        FreeRValue(&method);
    }
}

void BindMoments(Sequence* sequence)
{
    for (SequenceKeyframe* keyframe : sequence->momentKeyframes->keyframes) {
        SequenceKeyframeData* data = keyframe->FirstChannel();
        if (!data || !data->hasFunctionName) continue;
        int32_t function = -1;
        if (FindFunctionIndex(data->functionName.c_str(), &function)) {
            data->AddReal("event", -1);
            RValue method = UnboundMethod(function);
            data->AddRValue("event", &method, 0);
            if (KindOf(method) == VALUE_OBJECT && method.pObj) GCWriteBarrier(data, method.pObj);
            FreeRValue(&method);
        }
        // The name is dropped even when no function matched, so each moment is tried once and a
        // second Sequence_Prepare passes over it.
        data->hasFunctionName = false;
        data->functionName.clear();
    }
}

} // namespace

bool Sequence_Prepare()
{
    // The capacity counts slots, not sequences, so empty slots turn up as null and are skipped.
    for (int32_t i = 0; i < Sequence_Capacity(); ++i) {
        Sequence* sequence = Sequence_Get(i);
        if (!sequence) continue;
        BindEventFunctions(sequence);
        BindMoments(sequence);
    }
    return true;
}

void Sequence_DispatchMoments()
{
    Sequence_CallQueuedMoments();
}

void Sprite_DispatchBroadcasts()
{
    Sequence_DispatchSpriteMessages();
}
