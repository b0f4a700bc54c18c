/*
 * Implements the script functions that read and edit sequences, inspect their tracks and
 * keyframes, and create or destroy them. Functions that check their arguments begin with Start,
 * which stores a fallback result, so a later early return still leaves a defined answer.
 * Sequence_FromValue and TrackArgument resolve arguments to pointers; null mostly ends the call
 * quietly, but sequence_destroy and sequence_get raise an error. Lists go back as arrays through
 * SetResultNumbers, structs through SetResultObject, and a keyframe as a map built by KeyframeMap.
 */
#include "sequence/sequence_builtins.h"

#include <vector>

#include "data/ds_async_maps.h"
#include "lib/builtin_support.h"
#include "sequence/animcurve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_path.h"
#include "sequence/sequence_track.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

// Releases what the result held before overwriting its fields, since the plain assignments below
// would lose that reference. The object pointer is stored as it is, with no copy made, so the
// script works on the same struct.
void SetResultObject(RValue& result, ScriptObject* object)
{
    FreeRValue(&result);
    result.pObj = object;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

void SetResultNumbers(RValue& result, const std::vector<int32_t>& numbers)
{
    RefArray* array = SetResultNewArray(result);
    for (int32_t n : numbers) {
        RValue v;
        InitReal(v, n);
        array->Push(&v);
    }
}

// The null test must come before objectKind is read through the pointer. Callers rely on a true
// result before they downcast pObj.
bool IsObject(const RValue& v, int32_t kind)
{
    return KindOf(v) == VALUE_OBJECT && v.pObj && v.pObj->objectKind == kind;
}


// A track struct or a track id.
SequenceTrack* TrackArgument(RValue* args, int index)
{
    const RValue& v = args[index];
    // An object of another kind ends as null here and is not tried as an id, so a wrong struct
    // cannot select an unrelated track.
    if (KindOf(v) == VALUE_OBJECT)
        return IsObject(v, OBJECT_KIND_SEQUENCE_TRACK) ? static_cast<SequenceTrack*>(v.pObj) : nullptr;
    return TrackRegistry_Find(HVGetInt32(args, index));
}

// The common start of the queries: the default result, then the argument count.
bool Start(RValue& result, double fallback, int argc, int wanted, const char* wrongCount)
{
    // Stored before the count is checked, so the result is defined even when the call is rejected.
    // Callers must return at once on false, because args may then hold fewer values than they
    // read.
    SetResultReal(result, fallback);
    if (argc == wanted) return true;
    RaiseRuntimeError("%s", wrongCount);
    return false;
}

// Lists one level only: siblings are followed, children are not. Top-level tracks 3 and 7 give {3,
// 7} even if track 3 has children, and a null first track gives an empty list.
std::vector<int32_t> TrackIds(SequenceTrack* first)
{
    std::vector<int32_t> ids;
    for (SequenceTrack* t = first; t; t = t->nextSibling) ids.push_back(t->id);
    return ids;
}

// The curve index a real keyframe reports: its curve held by the track, or
// the table's; -1 when it names none.
int32_t CurveIndexOf(const SequenceTrack* track, const SequenceKeyframeData* d)
{
    if (d->curveIndex == -1) return -1;
    // The index is searched for in one of two places. With curveIsObject set it must match a curve
    // in the track's own list, so index 4 against owned curves 2 and 4 reports 4, while 5 reports
    // -1 without trying the table.
    if (d->curveIsObject) {
        for (const AnimationCurve* c : track->ownedCurves)
            if (c && c->index == d->curveIndex) return c->index;
        return -1;
    }
    const AnimationCurve* curve = AnimationCurve_Get(d->curveIndex);
    return curve ? curve->index : -1;
}

// Builds a map describing one keyframe and returns the map's id. Values come from the first
// channel alone, and the track's type decides which of its fields are read; without a channel only
// the four common entries are written.
int32_t KeyframeMap(const SequenceTrack* track, const SequenceKeyframe* k)
{
    const double stretch = k->stretch ? 1 : 0;
    const double disabled = k->disabled ? 1 : 0;
    const SequenceKeyframeData* d = k->FirstChannel();
// Each map entry is a triple of name, number and text, with null text for a numeric entry. The
// leading count given to DsMap_CreateFromTriples must equal the triples that follow: these four
// plus the ones of the case, such as 4 + 3 = 7 for audio.
#define KEYFRAME_HEADER "key", double{k->key}, nullptr, "length", double{k->length}, nullptr, "stretch", stretch, nullptr, \
        "disabled", disabled, nullptr
    if (!d) return DsMap_CreateFromTriples(4, KEYFRAME_HEADER);
    switch (track->type) {
    case TRACK_GRAPHIC:
        return DsMap_CreateFromTriples(5, KEYFRAME_HEADER, "sprite_index", double(d->spriteIndex), nullptr);
    case TRACK_AUDIO:
        return DsMap_CreateFromTriples(7, KEYFRAME_HEADER, "sound_index", double(d->soundIndex), nullptr, "emitter_index",
                                       double(d->emitterIndex), nullptr, "mode", double(d->playbackMode), nullptr);
    case TRACK_REAL:
        return DsMap_CreateFromTriples(6, KEYFRAME_HEADER, "value", double{d->value}, nullptr, "curve_index",
                                       double(CurveIndexOf(track, d)), nullptr);
    case TRACK_COLOUR:
        return DsMap_CreateFromTriples(5, KEYFRAME_HEADER, "value", double(d->colour), nullptr);
    case TRACK_BOOL:
        return DsMap_CreateFromTriples(5, KEYFRAME_HEADER, "value", d->boolValue ? 1.0 : 0.0, nullptr);
    case TRACK_STRING:
        return DsMap_CreateFromTriples(5, KEYFRAME_HEADER, "value", 0.0, d->text.c_str());
    case TRACK_SEQUENCE:
        return DsMap_CreateFromTriples(5, KEYFRAME_HEADER, "sequence_index", double(d->sequence), nullptr);
    case TRACK_INSTANCE:
        return DsMap_CreateFromTriples(5, KEYFRAME_HEADER, "object_index", double(d->objectIndex), nullptr);
    // Text tracks land here, as sequence_track_get_keyframe lets no other type through to this
    // case. The alignment packs two bytes: 0x0201 gives alignmentV 2 from the second byte and
    // alignmentH 1 from the lowest.
    default:
        return DsMap_CreateFromTriples(9, KEYFRAME_HEADER, "text", 0.0, d->text.c_str(), "wrap", d->wrap ? 1.0 : 0.0,
                                       nullptr, "alignmentV", double((d->alignment >> 8) & 0xFF), nullptr,
                                       "alignmentH", double(d->alignment & 0xFF), nullptr, "font_index",
                                       double(d->fontIndex), nullptr);
    }
#undef KEYFRAME_HEADER
}

// Pops what it pushed on every way out, errors included.
struct PushedSequence {
    explicit PushedSequence(const Sequence* s) { SequenceEvalStack_Push(s); }
    ~PushedSequence() { SequenceEvalStack_Pop(); }
    // A copy would pop the stack a second time for a single push, so copying is ruled out.
    PushedSequence(const PushedSequence&) = delete;
    PushedSequence& operator=(const PushedSequence&) = delete;
};

} // namespace

Sequence* Sequence_FromValue(RValue* args, int index)
{
    const RValue& v = args[index];
    if (IsObject(v, OBJECT_KIND_SEQUENCE)) return static_cast<Sequence*>(v.pObj);
    // Strings are tried as names before the numeric read, so the text "12" looks for a sequence
    // called 12 and not for table index 12.
    if (KindOf(v) == VALUE_STRING) return Sequence_Find(GetStringOrEmpty(&v));
    return Sequence_Get(HVGetInt32(args, index));
}

// ---- sequence setters and queries ----

void F_sequence_length(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 2, "sequence_length() - wrong number of arguments")) return;
    if (Sequence* s = Sequence_FromValue(args, 0)) {
        // The length is read as a whole number and negatives are raised to 0, so -5 stores 0. The
        // function's result stays -1 either way.
        const int32_t length = HVGetInt32(args, 1);
        s->length = static_cast<float>(length > 0 ? length : 0);
    }
}

void F_sequence_fps(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 2, "sequence_fps() - wrong number of arguments")) return;
    if (Sequence* s = Sequence_FromValue(args, 0)) {
        const float fps = HVGetFloat(args, 1);
        // Zero, negative and NaN speeds all fail the comparison and store 0, while fractions such
        // as 0.5 are kept.
        s->playbackSpeed = fps > 0 ? fps : 0.0f;
    }
}

void F_sequence_loopmode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 2, "sequence_loopmode() - wrong number of arguments")) return;
    if (Sequence* s = Sequence_FromValue(args, 0)) s->loopmode = HVGetInt32(args, 1);
}

void F_sequence_name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 2, "sequence_name() - wrong number of arguments")) return;
    if (Sequence* s = Sequence_FromValue(args, 0)) {
        const char* name = HVGetString(args, 1);
        // hasName tells a missing name from an empty one: null clears the flag and stores empty
        // text, while an empty string sets the flag.
        s->hasName = name != nullptr;
        s->name = name ? name : "";
    }
}

void F_sequence_get_length(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_get_length() - wrong number of arguments")) return;
    if (const Sequence* s = Sequence_FromValue(args, 0)) SetResultReal(result, s->length);
}

void F_sequence_get_fps(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_get_fps() - wrong number of arguments")) return;
    if (const Sequence* s = Sequence_FromValue(args, 0)) SetResultReal(result, s->playbackSpeed);
}

void F_sequence_get_loopmode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_get_loopmode() - wrong number of arguments")) return;
    if (const Sequence* s = Sequence_FromValue(args, 0)) SetResultReal(result, s->loopmode);
}

void F_sequence_get_name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_get_name() - wrong number of arguments")) return;
    if (const Sequence* s = Sequence_FromValue(args, 0)) SetResultString(result, s->name);
}

void F_sequence_get_tracks(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_get_tracks() - wrong number of arguments")) return;
    if (const Sequence* s = Sequence_FromValue(args, 0)) SetResultNumbers(result, TrackIds(s->firstTrack));
}

// ---- track queries ----

void F_sequence_track_get_name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_track_get_name() - wrong number of arguments")) return;
    if (const SequenceTrack* t = TrackArgument(args, 0)) SetResultString(result, t->name);
}

void F_sequence_track_get_type(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_track_get_type() - wrong number of arguments")) return;
    if (const SequenceTrack* t = TrackArgument(args, 0)) SetResultReal(result, t->type);
}

void F_sequence_track_get_animcurves(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_track_get_animcurves() - wrong number of arguments")) return;
    const SequenceTrack* t = TrackArgument(args, 0);
    if (!t) return;
    std::vector<int32_t> indices;
    // An empty slot is reported as -1 instead of being dropped, so array positions still match
    // those in ownedCurves.
    for (const AnimationCurve* c : t->ownedCurves) indices.push_back(c ? c->index : -1);
    SetResultNumbers(result, indices);
}

void F_sequence_track_get_numkeyframes(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The fallback is 0 here, so an unresolved track or one without a keyframe store reports no
    // keyframes.
    if (!Start(result, 0, argc, 1, "sequence_track_get_numkeyframes() - wrong number of arguments")) return;
    if (SequenceTrack* t = TrackArgument(args, 0))
        if (const SequenceKeyframeStore* store = t->GetKeyframeStore()) SetResultReal(result, store->GetNumKeyframes());
}

void F_sequence_track_get_tracks(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, 0, argc, 1, "sequence_track_get_tracks() - wrong number of arguments")) return;
    // A track without children gives an empty array, while an unresolved track leaves the number
    // 0.
    if (const SequenceTrack* t = TrackArgument(args, 0)) SetResultNumbers(result, TrackIds(t->firstChild));
}

void F_sequence_track_get_keyframe(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 2, "sequence_track_get_keyframe() - wrong number of arguments")) return;
    const int32_t index = HVGetInt32(args, 1);
    // Negative indices are rejected here and large ones once the store is known; both checks are
    // needed before the cast to size_t, which would turn -1 into a huge index.
    if (index < 0) return;
    SequenceTrack* t = TrackArgument(args, 0);
    if (!t) return;
    // KeyframeMap treats every type it does not list as text, so only known types may pass.
    switch (t->type) {
    case TRACK_GRAPHIC: case TRACK_AUDIO: case TRACK_REAL: case TRACK_COLOUR: case TRACK_BOOL: case TRACK_STRING:
    case TRACK_SEQUENCE: case TRACK_INSTANCE: case TRACK_TEXT:
        break;
    default:
        return;
    }
    const SequenceKeyframeStore* store = t->GetKeyframeStore();
    if (!store || index >= store->GetNumKeyframes()) return;
    const SequenceKeyframe* k = store->keyframes[static_cast<size_t>(index)];
    if (!k) return;
    SetResultReal(result, KeyframeMap(t, k));
}

void F_sequence_get_objects(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_get_objects() - wrong number of arguments")) return;
    if (Sequence* s = Sequence_FromValue(args, 0)) SetResultNumbers(result, Sequence_GetObjects(s));
}

// ---- life cycle and constructors ----

void F_sequence_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResultReal(result, -1);
    SetResultObject(result, Sequence_Create());
}

void F_sequence_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_destroy() - requires a sequence ID or object")) return;
    Sequence* s = Sequence_FromValue(args, 0);
    if (!s) {
        RaiseRuntimeError("sequence_destroy() - specified sequence not valid");
        return;
    }
    // Sequences made in the IDE are refused before anything is destroyed. The -1 result does not
    // signal failure, since a successful destroy also leaves it.
    if (s->createdInIDE) {
        RaiseRuntimeError("sequence_destroy() - can't delete a sequence created in the IDE");
        return;
    }
    Sequence_Destroy(s);
}

void F_sequence_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_get() - requires a sequence ID")) return;
    Sequence* s = Sequence_FromValue(args, 0);
    if (!s) {
        RaiseRuntimeError("sequence_get() - specified sequence not valid");
        return;
    }
    SetResultObject(result, s);
}

void F_sequence_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequence_exists() - requires a sequence ID or struct")) return;
    const RValue& v = args[0];
    if (KindOf(v) == VALUE_OBJECT) {
        // The kind test must come before the cast. A sequence struct can still answer 0 when
        // Sequence_Contains does not find it, and any other struct answers 0 without that lookup.
        SetResultReal(result, IsObject(v, OBJECT_KIND_SEQUENCE) && Sequence_Contains(static_cast<Sequence*>(v.pObj)) ? 1 : 0);
        return;
    }
    SetResultReal(result, Sequence_Exists(HVGetInt32(args, 0)) ? 1 : 0);
}

void F_sequence_track_new(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequencetrack_new() - requires a type parameter")) return;
    const int32_t type = HVGetInt32(args, 0);
    // The type code is checked before construction, so an unsupported code raises an error and the
    // result stays -1 with no track allocated.
    if (!SequenceTrackType_IsValid(type)) {
        RaiseRuntimeError("Unsupported track type");
        return;
    }
    SetResultObject(result, new SequenceTrack(type));
}

void F_sequence_keyframe_new(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequencekeyframe_new() - requires a type parameter")) return;
    const int32_t type = HVGetInt32(args, 0);
    if (!SequenceKeyframeType_IsValid(type)) {
        RaiseRuntimeError("Unsupported keyframe type");
        return;
    }
    SetResultObject(result, new SequenceKeyframe(type));
}

void F_sequence_keyframedata_new(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 1, "sequencekeyframedata_new() - requires a type parameter")) return;
    const int32_t type = HVGetInt32(args, 0);
    // Keyframe data accepts the same type codes as keyframes, because both constructors use this
    // one check.
    if (!SequenceKeyframeType_IsValid(type)) {
        RaiseRuntimeError("Unsupported keyframe type");
        return;
    }
    SetResultObject(result, new SequenceKeyframeData(type));
}

void F_sequence_instance_override_object(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Start(result, -1, argc, 3, "sequence_instance_override_object() - wrong number of arguments")) return;
    if (!IsObject(args[0], OBJECT_KIND_SEQUENCE_INSTANCE)) {
        RaiseRuntimeError("sequence_instance_override_object() - specified sequence instance is not valid");
        return;
    }
    auto* instance = static_cast<SequenceInstance*>(args[0].pObj);
    // The instance stores a table index, so its sequence is looked up afresh; if none is found the
    // call ends quietly with -1.
    Sequence* s = Sequence_Get(instance->sequenceIndex);
    if (!s) return;
    const int32_t object = HVGetInt32(args, 1);
    const int32_t replacement = HVGetInt32(args, 2);
    // Must be a named local: a temporary would pop the sequence at the end of this statement,
    // before CreateTrackInstances has run with it on the evaluation stack.
    const PushedSequence pushed(s);
    instance->CreateTrackInstances(s->firstTrack, object, replacement, -1);
}
