/*
 * Lets scripts read and write curves, channels and points through native getter and setter pairs.
 * Binding picks a property table by object kind and hands it to InitStructType with the cached
 * prototype pointer of that class. Accessors then cast self to the class whose table lists them,
 * without a further check. Scalar accessors refuse an array index, while the list properties share
 * one reader and one writer. A setter that changes something calls MarkChanged on its object, and
 * the channel setters for type, iterations and points also clear its samples.
 */
#include "sequence/animcurve_properties.h"

#include <vector>

#include "lib/builtin_support.h"
#include "sequence/animcurve.h"
#include "value/arg_fetchers.h"
#include "value/gc_barrier.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

namespace {

// One cache per class, null at the start; binding passes its address to InitStructType, so the
// three must not be shared between classes.
ScriptObject* g_CurvePrototype = nullptr;
ScriptObject* g_ChannelPrototype = nullptr;
ScriptObject* g_PointPrototype = nullptr;

// Reads the index as a raw 64-bit integer without conversion. Getters carry it in slot 0; setters
// carry the new value in slot 0 and the index in slot 1.
int64_t IndexOf(RValue** args, int slot)
{
    return args[slot]->v64;
}

// True means the error has been raised, and the caller must return at once, before it touches the
// object or the result.
bool RefuseIndex(RValue** args, int slot)
{
    if (IndexOf(args, slot) == ARRAY_INDEX_WHOLE) return false;
    RaiseRuntimeError("trying to index a property which is not an array");
    return true;
}

void SetObject(RValue* result, ScriptObject* object)
{
    // The old content has to be released first, because the fields are overwritten directly below.
    FreeRValue(result);
    result->pObj = object;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

// A list property read: the whole list as a new array, or one entry.
template <typename T>
void GetList(const std::vector<T*>& list, RValue* result, RValue** args)
{
    // Without an index the script gets a new array of the same objects: adding to that array
    // leaves the list alone, but changing an entry changes the object the list holds.
    const int64_t index = IndexOf(args, 0);
    if (index == ARRAY_INDEX_WHOLE) {
        RefArray* array = CreateRefArray();
        for (T* item : list) {
            RValue v;
            v.pObj = item;
            v.flags = 0;
            v.kind = VALUE_OBJECT;
            array->Push(&v);
        }
        CreateArrayRValue(result, array);
        return;
    }
    // The test runs on the 64-bit index, before it is narrowed for the message. With 3 entries, 0
    // to 2 pass, while -1 and 3 raise the error and leave the result as it was.
    if (index < 0 || index >= static_cast<int64_t>(list.size())) {
        RaiseRuntimeError("Trying to access entry %d in an array with %d elements", static_cast<int32_t>(index),
                          static_cast<int32_t>(list.size()));
        return;
    }
    SetObject(result, list[static_cast<size_t>(index)]);
}

// A list property write: the whole list from an array of objects of one
// kind; false (nothing changed) when the value is refused or ignored.
template <typename T>
bool SetList(ScriptObject* owner, std::vector<T*>& list, RValue** args, int32_t kind, const char* property,
             const char* entryError)
{
    if (IndexOf(args, 1) != ARRAY_INDEX_WHOLE) {
        RaiseRuntimeError("Can't currently set an individual element of the %s property", property);
        return false;
    }
    const RValue* value = args[0];
    // A value that is not an array is ignored without an error, unlike a bad entry inside an
    // array, which raises one.
    if (KindOf(*value) != VALUE_ARRAY || value->pObj == nullptr) return false;
    const auto* array = static_cast<const RefArray*>(value->pObj);
    // Entries are gathered apart from the live list, so a wrong entry at position 2 leaves the old
    // list whole. An array of length 0 skips the loop and empties the list.
    std::vector<T*> fresh;
    if (array->length > 0) {
        if (array->items == nullptr) {
            RaiseRuntimeError("Invalid array passed to %s property", property);
            return false;
        }
        for (int32_t i = 0; i < array->length; ++i) {
            const RValue& item = array->items[i];
            // The kind test is what makes the static_cast below valid, so the kind passed by the
            // caller must match T.
            if (KindOf(item) != VALUE_OBJECT || item.pObj == nullptr || item.pObj->objectKind != kind) {
                RaiseRuntimeError(entryError, i);
                return false;
            }
            fresh.push_back(static_cast<T*>(item.pObj));
        }
    }
    list = std::move(fresh);
    // Storing pointers in the vector does not tell the collector about them, so each new reference
    // from the owner is reported here, once the list is final.
    for (T* item : list) GCWriteBarrier(owner, item);
    return true;
}

void SetName(bool& hasName, std::string& name, RValue** args)
{
    // The conversion comes before the flag is set. The flag is set whatever the text is, so an
    // empty string written by a script still counts as a name.
    name = HVGetString(args[0], 0);
    hasName = true;
}

// ---- AnimationCurve ----

void CurveGetName(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    if (RefuseIndex(args, 0)) return;
    const auto* curve = static_cast<AnimationCurve*>(self);
    // An unnamed curve reads as an empty string, so a script cannot tell it from a curve whose
    // name was set to empty.
    SetResultString(*result, curve->hasName ? curve->name : std::string());
}

void CurveSetName(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    if (RefuseIndex(args, 1)) return;
    auto* curve = static_cast<AnimationCurve*>(self);
    SetName(curve->hasName, curve->name, args);
    curve->MarkChanged();
}

void CurveGetChannels(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    GetList(static_cast<AnimationCurve*>(self)->channels, result, args);
}

void CurveSetChannels(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    auto* curve = static_cast<AnimationCurve*>(self);
    // The curve counts as changed only when the list was really replaced; a refused or ignored
    // value leaves it unmarked.
    if (SetList(curve, curve->channels, args, OBJECT_KIND_ANIMCURVE_CHANNEL, "channels",
                "Entry %d in array passed to channels property is not an animation curve channel"))
        curve->MarkChanged();
}

// ---- AnimationCurveChannel ----

void ChannelGetName(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    if (RefuseIndex(args, 0)) return;
    const auto* channel = static_cast<AnimationCurveChannel*>(self);
    SetResultString(*result, channel->hasName ? channel->name : std::string());
}

void ChannelSetName(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    if (RefuseIndex(args, 1)) return;
    auto* channel = static_cast<AnimationCurveChannel*>(self);
    SetName(channel->hasName, channel->name, args);
    channel->MarkChanged();
}

void ChannelGetType(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    if (RefuseIndex(args, 0)) return;
    SetResultReal(*result, static_cast<AnimationCurveChannel*>(self)->type);
}

void ChannelGetIterations(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    if (RefuseIndex(args, 0)) return;
    SetResultReal(*result, static_cast<AnimationCurveChannel*>(self)->iterations);
}

// Serves both integer properties of a channel, with the member pointer choosing the field. The
// samples are cleared so that none made under the old number outlives it.
void ChannelSetNumber(ScriptObject* self, RValue** args, int32_t AnimationCurveChannel::*field)
{
    if (RefuseIndex(args, 1)) return;
    auto* channel = static_cast<AnimationCurveChannel*>(self);
    channel->*field = RValueToInt32(args[0]);
    channel->samples.clear();
    channel->MarkChanged();
}

void ChannelSetType(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    ChannelSetNumber(self, args, &AnimationCurveChannel::type);
}

void ChannelSetIterations(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    ChannelSetNumber(self, args, &AnimationCurveChannel::iterations);
}

void ChannelGetPoints(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    GetList(static_cast<AnimationCurveChannel*>(self)->points, result, args);
}

void ChannelSetPoints(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    auto* channel = static_cast<AnimationCurveChannel*>(self);
    if (SetList(channel, channel->points, args, OBJECT_KIND_ANIMCURVE_POINT, "points",
                "Entry %d in array passed to points property is not a point")) {
        // Samples taken from the old points must go with them; a refused write returns false and
        // keeps both.
        channel->samples.clear();
        channel->MarkChanged();
    }
}

// ---- CurvePoint ----

void PointGet(ScriptObject* self, RValue* result, RValue** args, float CurvePoint::*field)
{
    if (RefuseIndex(args, 0)) return;
    SetResultReal(*result, static_cast<CurvePoint*>(self)->*field);
}

void PointSet(ScriptObject* self, RValue** args, float CurvePoint::*field)
{
    if (RefuseIndex(args, 1)) return;
    auto* point = static_cast<CurvePoint*>(self);
    // The script's number is narrowed to float, so writing 0.1 reads back as about 0.1000000015.
    point->*field = static_cast<float>(RValueToReal(args[0]));
    point->MarkChanged();
}

void PointGetPosX(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    PointGet(self, result, args, &CurvePoint::posx);
}

void PointSetPosX(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    PointSet(self, args, &CurvePoint::posx);
}

void PointGetValue(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    PointGet(self, result, args, &CurvePoint::value);
}

void PointSetValue(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    PointSet(self, args, &CurvePoint::value);
}

// The property table holds untyped pointers, so the compiler no longer checks signatures. Every
// accessor put in a table must keep the parameter order self, other, result, argument count,
// arguments.
template <typename F>
void* Fn(F f)
{
    return reinterpret_cast<void*>(f);
}

} // namespace

// The object's kind must be set before this call, since it alone decides which properties and
// which cached prototype are used.
void AnimCurve_BindPrototype(ScriptObject* object)
{
    switch (object->objectKind) {
    case OBJECT_KIND_ANIMCURVE: {
        const StructTypeProperty properties[] = {
            {"name", Fn(CurveGetName), Fn(CurveSetName)},
            {"channels", Fn(CurveGetChannels), Fn(CurveSetChannels)},
        };
        // The last argument is the number of rows in the table above and has to change whenever a
        // row is added or removed.
        InitStructType(object, &g_CurvePrototype, "AnimationCurve", "AnimationCurvePrototype", properties, 2);
        break;
    }
    case OBJECT_KIND_ANIMCURVE_CHANNEL: {
        const StructTypeProperty properties[] = {
            {"name", Fn(ChannelGetName), Fn(ChannelSetName)},
            {"type", Fn(ChannelGetType), Fn(ChannelSetType)},
            {"iterations", Fn(ChannelGetIterations), Fn(ChannelSetIterations)},
            {"points", Fn(ChannelGetPoints), Fn(ChannelSetPoints)},
        };
        InitStructType(object, &g_ChannelPrototype, "AnimationCurveChannel", "AnimationCurveChannelPrototype",
                       properties, 4);
        break;
    }
    // Every kind other than curve and channel lands here and is treated as a point. The bezier
    // handles are not in the table, so only posx and value get accessors.
    default: {
        const StructTypeProperty properties[] = {
            {"posx", Fn(PointGetPosX), Fn(PointSetPosX)},
            {"value", Fn(PointGetValue), Fn(PointSetValue)},
        };
        InitStructType(object, &g_PointPrototype, "CurvePoint", "CurvePointPrototype", properties, 2);
        break;
    }
    }
}
