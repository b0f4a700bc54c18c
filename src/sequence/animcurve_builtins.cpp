/*
 * Script functions over the curve table and over channel and point objects. Those that can fail
 * set a default result first, so an early return leaves that value for the script. A curve
 * argument may be a curve object or a table index, told apart by IsObjectValue and turned into a
 * pointer by ObjectOfKind or AnimationCurve_Get, both of which give null on failure. Curves,
 * channels and points go back to the script as objects through SetResultObject.
 */
#include "sequence/animcurve_builtins.h"

#include <cstring>

#include "lib/builtin_support.h"
#include "sequence/animcurve.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

bool IsObjectValue(const RValue& v)
{
    return KindOf(v) == VALUE_OBJECT;
}

// objectKind is the check that makes the static_cast valid, so kind must be the constant that
// belongs to T. Null for a non-object, a null object or another kind.
template <typename T>
T* ObjectOfKind(const RValue& v, int32_t kind)
{
    if (!IsObjectValue(v) || !v.pObj || v.pObj->objectKind != kind) return nullptr;
    return static_cast<T*>(v.pObj);
}

void SetResultObject(RValue& result, ScriptObject* object)
{
    FreeRValue(&result);
    result.pObj = object;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

} // namespace

void F_animcurve_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetResultReal(result, -1);
    if (argc != 1) {
        RaiseRuntimeError("animcurve_get() - requires a curve ID");
        return;
    }
    // A curve object comes back as it is, even when it is no longer in the table.
    if (AnimationCurve* curve = ObjectOfKind<AnimationCurve>(args[0], OBJECT_KIND_ANIMCURVE)) {
        SetResultObject(result, curve);
        return;
    }
    AnimationCurve* curve = IsObjectValue(args[0]) ? nullptr : AnimationCurve_Get(HVGetInt32(args, 0));
    if (!curve) {
        RaiseRuntimeError("animcurve_get() - specified curve not valid");
        return;
    }
    SetResultObject(result, curve);
}

void F_animcurve_get_channel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetResultReal(result, -1);
    if (argc != 2) {
        RaiseRuntimeError("animcurve_get_channel() - wrong number of arguments");
        return;
    }
    AnimationCurve* curve = nullptr;
    if (IsObjectValue(args[0])) {
        curve = ObjectOfKind<AnimationCurve>(args[0], OBJECT_KIND_ANIMCURVE);
        if (!curve) {
            RaiseRuntimeError(
                "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
            return;
        }
    } else {
        curve = AnimationCurve_Get(HVGetInt32(args, 0));
        if (!curve) return;
    }
    if (KindOf(args[1]) == VALUE_STRING) {
        const char* name = HVGetString(args, 1);
        for (AnimationCurveChannel* channel : curve->channels)
            if (channel && channel->hasName && channel->name == name) {
                SetResultObject(result, channel);
                return;
            }
        // No channel has that name: the result stays -1 without an error, unlike an index out of
        // range.
        return;
    }
    const int32_t index = HVGetInt32(args, 1);
    if (index < 0 || index >= static_cast<int32_t>(curve->channels.size())) {
        RaiseRuntimeError("animcurve_get_channel() - specified channel index out of range");
        return;
    }
    AnimationCurveChannel* channel = curve->channels[static_cast<size_t>(index)];
    if (!channel) {
        RaiseRuntimeError("animcurve_get_channel() - specified channel is invalid");
        return;
    }
    SetResultObject(result, channel);
}

// Takes names only. The first match in list order wins, and a name that is not found leaves the -1
// set at the start, with no error.
void F_animcurve_get_channel_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetResultReal(result, -1);
    if (argc != 2) {
        RaiseRuntimeError("animcurve_get_channel_index() - wrong number of arguments");
        return;
    }
    AnimationCurve* curve = IsObjectValue(args[0]) ? ObjectOfKind<AnimationCurve>(args[0], OBJECT_KIND_ANIMCURVE)
                                                   : AnimationCurve_Get(HVGetInt32(args, 0));
    if (!curve) {
        RaiseRuntimeError("animcurve_get_channel_index() - specified curve not valid");
        return;
    }
    if (KindOf(args[1]) != VALUE_STRING) {
        RaiseRuntimeError("animcurve_get_channel_index() - channel name must be a string");
        return;
    }
    const char* name = HVGetString(args, 1);
    for (size_t i = 0; i < curve->channels.size(); ++i) {
        const AnimationCurveChannel* channel = curve->channels[i];
        if (channel && channel->hasName && channel->name == name) {
            SetResultReal(result, static_cast<double>(i));
            return;
        }
    }
}

void F_animcurve_channel_evaluate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetResultReal(result, 0);
    if (argc != 2) {
        RaiseRuntimeError("animcurvechannel_evaluate() - wrong number of arguments");
        return;
    }
    AnimationCurveChannel* channel = ObjectOfKind<AnimationCurveChannel>(args[0], OBJECT_KIND_ANIMCURVE_CHANNEL);
    if (!channel) {
        RaiseRuntimeError("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    SetResultReal(result, channel->Evaluate(HVGetFloat(args, 1)));
}

// Arguments are ignored. The result is the curve object, not its index; the curve has no name or
// channels yet, but is already in the table and pinned.
void F_animcurve_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResultReal(result, -1);
    AnimationCurve* curve = AnimationCurve_Create();
    if (!curve) {
        RaiseRuntimeError("animcurve_create() - could not create new curve");
        return;
    }
    SetResultObject(result, curve);
}

void F_animcurve_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetResultReal(result, -1);
    if (argc != 1) {
        RaiseRuntimeError("animcurve_destroy() - requires a curve ID or object");
        return;
    }
    AnimationCurve* curve = IsObjectValue(args[0]) ? ObjectOfKind<AnimationCurve>(args[0], OBJECT_KIND_ANIMCURVE)
                                                   : AnimationCurve_Get(HVGetInt32(args, 0));
    if (!curve) {
        RaiseRuntimeError("animcurve_destroy() - specified curve not valid");
        return;
    }
    if (curve->createdInIDE) {
        RaiseRuntimeError("animcurve_destroy() - can't delete a curve created in the IDE");
        return;
    }
    // Only takes the curve out of the table: a script that still holds the object can go on using
    // it. For an object that is not in the table nothing happens and no error is raised. The
    // result is -1 on success too.
    AnimationCurve_Free(curve);
}

void F_animcurve_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetResultReal(result, -1);
    if (argc != 1) {
        RaiseRuntimeError("animcurve_exists() - requires an animcurve ID or struct");
        return;
    }
    bool exists;
    // An object is looked up by pointer, so a destroyed curve that the script still holds gives 0.
    // An object of another kind becomes null and gives 0 too.
    if (IsObjectValue(args[0]))
        exists = AnimationCurve_IsInTable(ObjectOfKind<AnimationCurve>(args[0], OBJECT_KIND_ANIMCURVE));
    else
        exists = AnimationCurve_Exists(HVGetInt32(args, 0));
    SetResultReal(result, exists ? 1 : 0);
}

// The channel is in no table and is not pinned here, so it lives only as long as something the
// collector can reach refers to it. It starts linear, with 16 iterations and no points.
void F_animcurve_channel_new(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResultObject(result, new AnimationCurveChannel());
}

// Starts at position 0 with value 0 and serial 0 and, like a new channel, is not pinned here.
void F_animcurve_point_new(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResultObject(result, new CurvePoint());
}
