/*
 * Gives scripts their properties on sequences, tracks, keyframes, keyframe data, sequence
 * instances and keyframe stores. Getters and setters convert between script values and native
 * fields, and the Bind functions near the end put them into tables that
 * SequenceObject_BindPrototype attaches by object kind and, for tracks and keyframe data, by type.
 * A keyframe store gets its one property on the object itself instead. Refused values are reported
 * as a runtime error or a console line and leave the field as it was. Setters of keyframes and
 * keyframe data also stamp the object, which is how evaluation caches learn of the edit.
 */
#include "sequence/sequence_properties.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/debug_console.h"
#include "data/async_event_variables.h"
#include "lib/builtin_support.h"
#include "sequence/animcurve.h"
#include "sequence/event_data_variable.h"
#include "sequence/sequence.h"
#include "sequence/sequence_accessors.h"
#include "sequence/sequence_eval_node.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_services.h"
#include "sequence/sequence_track.h"
#include "value/arg_fetchers.h"
#include "value/gc_barrier.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

namespace {

// The objects of an array when every element holds an object of `kind`;
// false (with `entryError` raised for the first other element, given its
// position when `withPosition`) otherwise.
bool ObjectsOfKind(const RefArray* array, int32_t kind, std::vector<ScriptObject*>& out, const char* entryError,
                   bool withPosition)
{
    // On failure `out` still holds the objects that came before the bad entry, so callers must
    // drop it when this returns false. An empty array succeeds, adds nothing and never reads
    // `items`.
    for (int32_t i = 0; i < array->length; ++i) {
        const RValue& item = array->items[i];
        // The tests run left to right: pObj is looked at only for an object value, and objectKind
        // only once the pointer is known not to be null.
        if (KindOf(item) != VALUE_OBJECT || item.pObj == nullptr || item.pObj->objectKind != kind) {
            if (withPosition)
                RaiseRuntimeError(entryError, i);
            else
                RaiseRuntimeError("%s", entryError);
            return false;
        }
        out.push_back(item.pObj);
    }
    return true;
}

// A keyframe or its data changed: evaluation caches built before are stale.
void Changed(ScriptObject* self)
{
    // The cast is unchecked and holds because the callers are setters bound to keyframes and
    // keyframe data. The new stamp lands on this object alone; its holders see it when their
    // Refresh pulls it up.
    static_cast<SequenceObject*>(self)->MarkChanged();
}

// Casts without looking at the objects, so they must have passed ObjectsOfKind with the kind that
// belongs to T.
template <typename T>
std::vector<T*> As(const std::vector<ScriptObject*>& objects)
{
    std::vector<T*> out;
    for (ScriptObject* o : objects) out.push_back(static_cast<T*>(o));
    return out;
}

// An array of `kind` objects for a list property ("tracks", "channels"):
// false when the value is ignored or refused.
bool ListAssignment(RValue** args, int32_t kind, const char* property, const char* entryError,
                    std::vector<ScriptObject*>& out)
{
    // The native list is replaced as a whole, so a write to one element, such as tracks[2] = t, is
    // turned down before the value is looked at.
    if (SetterIndex(args) != ARRAY_INDEX_WHOLE) {
        RaiseRuntimeError("Can't currently set an individual element of the %s property", property);
        return false;
    }
    const RefArray* array = ArrayOf(args[0]);
    // When ArrayOf finds no array the assignment is dropped without an error, unlike the refusals
    // around it.
    if (!array) return false;
    // Null `items` counts as an error only with a length above 0, so an empty array gets through;
    // for tracks that is how a script empties the list.
    if (array->length > 0 && array->items == nullptr) {
        RaiseRuntimeError("Invalid array passed to %s property", property);
        return false;
    }
    return ObjectsOfKind(array, kind, out, entryError, true);
}

// Whether `track` is the track `holder` or one whose list holds it, directly
// or further up.
bool HoldsOrIs(const SequenceTrack* track, const SequenceObject* holder)
{
    // Climbs from the holder through listHolder and stops at null or at the first object that is
    // not a track. If A holds B and a script puts A into B's tracks, the climb visits B, then A,
    // and reports a match. A sequence as holder ends the loop at once. The climb relies on
    // listHolder chains having no cycle, which this check upholds for script assignments.
    for (const SequenceObject* o = holder; o && o->objectKind == OBJECT_KIND_SEQUENCE_TRACK;
         o = static_cast<const SequenceTrack*>(o)->listHolder)
        if (o == track) return true;
    return false;
}

// A track list for the "tracks" property of `holder`. The lists link through
// the tracks' own sibling fields, so a track stands in one list at a time: a
// track listed twice, one that is or holds `holder` and one that stands in
// another list are refused, as the lists would never end.
bool TrackListAssignment(RValue** args, const SequenceObject* holder, std::vector<ScriptObject*>& out)
{
    // Only checks and collects; no link is touched here. Callers clear the old list after this
    // returns true, so a refused array leaves the current tracks in place.
    if (!ListAssignment(args, OBJECT_KIND_SEQUENCE_TRACK, "tracks",
                        "Entry %d in array passed to tracks property is not a track", out))
        return false;
    std::set<const ScriptObject*> seen;
    for (size_t i = 0; i < out.size(); ++i) {
        const auto* track = static_cast<const SequenceTrack*>(out[i]);
        const int entry = static_cast<int>(i);
        // `second` is false when the pointer was already in the set: [a, b, a] is refused at entry
        // 2.
        if (!seen.insert(track).second) {
            RaiseRuntimeError("Entry %d in array passed to tracks property repeats an earlier track", entry);
            return false;
        }
        if (HoldsOrIs(track, holder)) {
            RaiseRuntimeError("Entry %d in array passed to tracks property holds the track it is given to", entry);
            return false;
        }
        // Tracks that already stand in this holder's own list are accepted, so a script can read
        // the list, reorder it and assign it back.
        if (track->listHolder && track->listHolder != holder) {
            RaiseRuntimeError("Entry %d in array passed to tracks property is already in another track list", entry);
            return false;
        }
    }
    return true;
}

// Keyframe-list assignment to a store; `corrupted` is raised when there is none.
void AssignKeyframes(SequenceKeyframeStore* store, RValue** args, const char* corrupted)
{
    if (SetterIndex(args) != ARRAY_INDEX_WHOLE) {
        RaiseRuntimeError("Can't currently set an individual element of the keyframes property");
        return;
    }
    // Tested after the index but before the array, so a missing store is reported even when the
    // assigned value is no array at all.
    if (!store) {
        RaiseRuntimeError("%s", corrupted);
        return;
    }
    const RefArray* array = ArrayOf(args[0]);
    // A value that is no array, or an array with a length but no items, is ignored here without a
    // message; an empty array goes on and hands the store an empty list.
    if (!array || (array->length > 0 && array->items == nullptr)) return;
    std::vector<ScriptObject*> keyframes;
    if (!ObjectsOfKind(array, OBJECT_KIND_SEQUENCE_KEYFRAME, keyframes,
                       "Invalid value found in keyframe array passed to keyframes property", false))
        return;
    // Reached only when each entry has proved to be a keyframe, so one bad entry leaves the
    // store's old list untouched.
    store->SetKeyframes(As<SequenceKeyframe>(keyframes));
}

// A null from HVGetString empties the text and sets the flag to false, which keeps "no name" apart
// from a name that is an empty string. The characters are copied into `text`, so the pointer need
// not outlive the call. `hasText` may be null, as in DataSetText, and then only the text is
// written.
void SetText(bool* hasText, std::string& text, RValue** args)
{
    const char* value = HVGetString(args[0], 0);
    if (hasText) *hasText = value != nullptr;
    text = value ? value : "";
}

// ---- Sequence ----

Sequence* Seq(ScriptObject* o)
{
    // Unchecked downcast. It holds for `self` because the property tables are bound by object
    // kind; code that starts from a script value has to test objectKind before it calls this.
    // Track, Keyframe, Data and Instance further down follow the same rule.
    return static_cast<Sequence*>(o);
}

GETTER(SequenceGetName)
{
    // When RefuseIndex turns the index down, the getter leaves without writing `result`. The
    // single-value properties below open the same way, getters and setters alike.
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultString(*result, Seq(self)->name);
}

SETTER(SequenceSetName)
{
    if (RefuseIndex(SetterIndex(args))) return;
    SetText(&Seq(self)->hasName, Seq(self)->name, args);
}

GETTER(SequenceGetLoopmode)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Seq(self)->loopmode);
}

SETTER(SequenceSetLoopmode)
{
    if (RefuseIndex(SetterIndex(args))) return;
    const int32_t mode = RValueToInt32(args[0]);
    // Accepts 0, 1 and 2. A value such as 3 or -1 is reported and the old mode stays.
    if (mode < 0 || mode > 2) {
        // The format uses %f, so the integer has to be widened to double before it goes through
        // the variable arguments.
        OutputConsole->Output("Trying to set loopmode property of sequence to out-of-bounds value %f\n",
                              static_cast<double>(mode));
        return;
    }
    Seq(self)->loopmode = mode;
}

GETTER(SequenceGetSpeed)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Seq(self)->playbackSpeed);
}

SETTER(SequenceSetSpeed)
{
    if (RefuseIndex(SetterIndex(args))) return;
    // Stored without a clamp, so zero and negative speeds are kept, narrowed to float.
    Seq(self)->playbackSpeed = static_cast<float>(RValueToReal(args[0]));
}

GETTER(SequenceGetSpeedType)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Seq(self)->playbackSpeedType);
}

SETTER(SequenceSetSpeedType)
{
    if (RefuseIndex(SetterIndex(args))) return;
    const int32_t type = RValueToInt32(args[0]);
    // Two types exist here, 0 and 1; other values are reported on the console and the old one
    // stays.
    if (type != 0 && type != 1) {
        OutputConsole->Output("Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n",
                              static_cast<double>(type));
        return;
    }
    Seq(self)->playbackSpeedType = type;
}

GETTER(SequenceGetLength)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Seq(self)->length);
}

SETTER(SequenceSetLength)
{
    if (RefuseIndex(SetterIndex(args))) return;
    const float length = static_cast<float>(RValueToReal(args[0]));
    // A negative length becomes 0, so -5 is stored as 0. InstanceSetHead caps the head at this
    // length and would otherwise end up below 0.
    Seq(self)->length = length < 0 ? 0.0f : length;
}

GETTER(SequenceGetXOrigin)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Seq(self)->xorigin);
}

SETTER(SequenceSetXOrigin)
{
    if (RefuseIndex(SetterIndex(args))) return;
    Seq(self)->xorigin = static_cast<float>(RValueToReal(args[0]));
}

GETTER(SequenceGetYOrigin)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Seq(self)->yorigin);
}

SETTER(SequenceSetYOrigin)
{
    if (RefuseIndex(SetterIndex(args))) return;
    Seq(self)->yorigin = static_cast<float>(RValueToReal(args[0]));
}

GETTER(SequenceGetVolume)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Seq(self)->volume);
}

SETTER(SequenceSetVolume)
{
    if (RefuseIndex(SetterIndex(args))) return;
    const float volume = static_cast<float>(RValueToReal(args[0]));
    // The test is for values above 0, so NaN, which fails every comparison, turns into 0 together
    // with the negatives. There is no upper limit: 1.5 is kept.
    Seq(self)->volume = volume > 0 ? volume : 0.0f;
}

// Serves the message and moment lists, which are read whole; an index is refused. A sequence
// without the store reads as -1 and not as an empty array, so a script must be ready for a number.
void GetStoreKeyframes(const SequenceKeyframeStore* store, RValue* result, RValue** args)
{
    if (RefuseIndex(GetterIndex(args))) return;
    if (!store) {
        SetResultReal(*result, -1);
        return;
    }
    SetObjectArray(result, store->keyframes);
}

GETTER(SequenceGetMessages)
{
    GetStoreKeyframes(Seq(self)->messageEventKeyframes, result, args);
}

SETTER(SequenceSetMessages)
{
    AssignKeyframes(Seq(self)->messageEventKeyframes, args, "Sequence data is corrupted");
}

GETTER(SequenceGetMoments)
{
    GetStoreKeyframes(Seq(self)->momentKeyframes, result, args);
}

SETTER(SequenceSetMoments)
{
    AssignKeyframes(Seq(self)->momentKeyframes, args, "Sequence data is corrupted");
}

GETTER(SequenceGetTracks)
{
    // The index goes on to GetList instead of being refused, unlike the message and moment lists
    // above.
    GetList(result, Seq(self)->Tracks(), GetterIndex(args));
}

// The list takes the reverse of the assigned order, as the data reader builds it.
SETTER(SequenceSetTracks)
{
    Sequence* sequence = Seq(self);
    std::vector<ScriptObject*> tracks;
    if (!TrackListAssignment(args, sequence, tracks)) return;
    // The old list must be emptied before the first push: tracks kept from it use the same sibling
    // fields for the new links, and clearing afterwards would undo those.
    SequenceTrackList{sequence, sequence->firstTrack, sequence->lastTrack}.Clear();
    // Pushing in array order makes [a, b, c] come out as c, b, a.
    for (ScriptObject* track : tracks) sequence->PushTrack(static_cast<SequenceTrack*>(track));
}

// ---- tracks ----

SequenceTrack* Track(ScriptObject* o)
{
    return static_cast<SequenceTrack*>(o);
}

GETTER(TrackGetType)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Track(self)->type);
}

GETTER(TrackGetName)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultString(*result, Track(self)->name);
}

SETTER(TrackSetName)
{
    if (RefuseIndex(SetterIndex(args))) return;
    SetText(&Track(self)->hasName, Track(self)->name, args);
    // Has to run after the new name is stored. Scripts cannot write subType, so this call is what
    // brings it up to date after a rename.
    Track(self)->ComputeSubType();
}

GETTER(TrackGetSubType)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Track(self)->subType);
}

GETTER(TrackGetTraits)
{
    if (RefuseIndex(GetterIndex(args))) return;
    // InitInt32 overwrites the value without regard to what was there, so the old content is
    // released first. The script gets an integer here, where most numeric properties hand out a
    // real.
    FreeRValue(result);
    InitInt32(*result, Track(self)->traits);
}

SETTER(TrackSetTraits)
{
    if (RefuseIndex(SetterIndex(args))) return;
    Track(self)->traits = RValueToInt32(args[0]);
}

GETTER(TrackGetTracks)
{
    GetList(result, Track(self)->Children(), GetterIndex(args));
}

SETTER(TrackSetTracks)
{
    SequenceTrack* track = Track(self);
    std::vector<ScriptObject*> tracks;
    if (!TrackListAssignment(args, track, tracks)) return;
    // Cleared only after the checks have passed and before the pushes, for the same reason as in
    // SequenceSetTracks: old and new list share the sibling fields.
    SequenceTrackList{track, track->firstChild, track->lastChild}.Clear();
    // Runs from the back, the opposite way to SequenceSetTracks: for [a, b, c] the pushes are c,
    // then b, then a.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) track->PushChild(static_cast<SequenceTrack*>(*it));
}

// "visible" and "enabled": true unless the track holds a tag of the kind.
void SetTagFlag(SequenceTrack* track, RValue** args, int32_t kind)
{
    // The flag is the reverse of the tag: visible = false adds TRACK_TAG_HIDDEN, visible = true
    // erases it, and enabled does the same with TRACK_TAG_DISABLED.
    if (RefuseIndex(SetterIndex(args))) return;
    const bool flag = RValueToBool(args[0]);
    // Equal means the track is already in the wanted state. Leaving here keeps an existing tag
    // entry as it is, where going on would replace it with a fresh one.
    if (flag == !track->HasTag(kind)) return;
    if (flag) {
        track->tags.erase(kind);
    } else {
        TrackTag tag;
        tag.kind = kind;
        track->tags[kind] = tag;
    }
}

GETTER(TrackGetVisible)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Track(self)->HasTag(TRACK_TAG_HIDDEN) ? 0.0 : 1.0);
}

SETTER(TrackSetVisible)
{
    SetTagFlag(Track(self), args, TRACK_TAG_HIDDEN);
}

GETTER(TrackGetEnabled)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Track(self)->HasTag(TRACK_TAG_DISABLED) ? 0.0 : 1.0);
}

SETTER(TrackSetEnabled)
{
    SetTagFlag(Track(self), args, TRACK_TAG_DISABLED);
}

GETTER(TrackGetLinked)
{
    if (RefuseIndex(GetterIndex(args))) return;
    // Asks the same function as linkedTrack, so the two properties cannot disagree. Neither has a
    // setter.
    SetResultReal(*result, Track(self)->GetLinkedTrack() ? 1.0 : 0.0);
}

GETTER(TrackGetLinkedTrack)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetObject(result, Track(self)->GetLinkedTrack());
}

GETTER(TrackGetKeyframes)
{
    const SequenceKeyframeStore* store = Track(self)->GetKeyframeStore();
    // The store is tested before the index is read, so a track without one answers -1 to an
    // indexed read as well.
    if (!store) {
        SetResultReal(*result, -1);
        return;
    }
    GetList(result, store->keyframes, GetterIndex(args));
}

SETTER(TrackSetKeyframes)
{
    AssignKeyframes(Track(self)->GetKeyframeStore(), args, "Track data is corrupted");
}

// One body for both clip mask links: `field` picks the member to write and `wantedType` the track
// type the value must have. A refused value, a null object included, leaves the old link, so a
// script can swap a link but not clear it this way.
void SetMaskOrSubject(SequenceTrack* track, RValue** args, int32_t wantedType, SequenceTrack* SequenceTrack::*field,
                      const char* refusal)
{
    const RValue* value = args[0];
    // The order matters: Track() casts without a check, so `type` may be read only after
    // objectKind has shown the object to be a track.
    if (KindOf(*value) != VALUE_OBJECT || value->pObj == nullptr ||
        value->pObj->objectKind != OBJECT_KIND_SEQUENCE_TRACK || Track(value->pObj)->type != wantedType) {
        RaiseRuntimeError("%s", refusal);
        return;
    }
    track->*field = Track(value->pObj);
    // Tells the collector that `track` now refers to the other track. Without it a collection
    // could miss the new reference and free a track that is still linked.
    GCWriteBarrier(track, value->pObj);
}

GETTER(TrackGetMask)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetObject(result, Track(self)->maskTrack);
}

SETTER(TrackSetMask)
{
    if (RefuseIndex(SetterIndex(args))) return;
    SetMaskOrSubject(Track(self), args, TRACK_CLIP_MASK_MASK, &SequenceTrack::maskTrack,
                     "Attempting to set mask track to an invalid value");
}

GETTER(TrackGetSubject)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetObject(result, Track(self)->subjectTrack);
}

SETTER(TrackSetSubject)
{
    if (RefuseIndex(SetterIndex(args))) return;
    SetMaskOrSubject(Track(self), args, TRACK_CLIP_MASK_SUBJECT, &SequenceTrack::subjectTrack,
                     "Attempting to set subject track to an invalid value");
}

GETTER(TrackGetInterpolation)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Track(self)->interpolation);
}

SETTER(TrackSetInterpolation)
{
    if (RefuseIndex(SetterIndex(args))) return;
    const int32_t interpolation = RValueToInt32(args[0]);
    // Only 0 and 1 are taken; for other values the console gets a line and the old interpolation
    // stays.
    if (interpolation != 0 && interpolation != 1) {
        OutputConsole->Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                              static_cast<double>(interpolation));
        return;
    }
    Track(self)->interpolation = interpolation;
}

// ---- keyframes ----

SequenceKeyframe* Keyframe(ScriptObject* o)
{
    return static_cast<SequenceKeyframe*>(o);
}

GETTER(KeyframeGetFrame)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Keyframe(self)->key);
}

SETTER(KeyframeSetFrame)
{
    if (RefuseIndex(SetterIndex(args))) return;
    // The script's "frame" is the native `key`. It is held as a float, so 0.1 reads back as the
    // nearest float and not as the exact double that was assigned.
    Keyframe(self)->key = static_cast<float>(RValueToReal(args[0]));
    // Every keyframe setter ends like this. Skipping it would let a cache built from the old
    // position go on passing for current.
    Changed(self);
}

GETTER(KeyframeGetLength)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Keyframe(self)->length);
}

SETTER(KeyframeSetLength)
{
    if (RefuseIndex(SetterIndex(args))) return;
    Keyframe(self)->length = static_cast<float>(RValueToReal(args[0]));
    Changed(self);
}

GETTER(KeyframeGetStretch)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Keyframe(self)->stretch ? 1.0 : 0.0);
}

SETTER(KeyframeSetStretch)
{
    if (RefuseIndex(SetterIndex(args))) return;
    Keyframe(self)->stretch = RValueToBool(args[0]);
    Changed(self);
}

GETTER(KeyframeGetDisabled)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Keyframe(self)->disabled ? 1.0 : 0.0);
}

SETTER(KeyframeSetDisabled)
{
    if (RefuseIndex(SetterIndex(args))) return;
    Keyframe(self)->disabled = RValueToBool(args[0]);
    Changed(self);
}

// Whole: sorted by channel number; with an index: the entry in slot order.
GETTER(KeyframeGetChannels)
{
    // This is a local copy, so the sort below never disturbs the keyframe's own order.
    std::vector<SequenceKeyframeData*> channels = Keyframe(self)->Channels();
    const int64_t index = GetterIndex(args);
    // Slots with channels 2, 0, 1 read as 0, 1, 2 when taken whole, while index 0 alone gives the
    // entry of channel 2. A position in the whole array is therefore no index for a single read.
    // The stable sort keeps entries with equal channel numbers in slot order.
    if (index == ARRAY_INDEX_WHOLE)
        std::stable_sort(channels.begin(), channels.end(),
                         [](const SequenceKeyframeData* a, const SequenceKeyframeData* b) { return a->channel < b->channel; });
    GetList(result, channels, index);
}

SETTER(KeyframeSetChannels)
{
    std::vector<ScriptObject*> data;
    if (!ListAssignment(args, OBJECT_KIND_SEQUENCE_KEYFRAME_DATA, "channels",
                        "Entry %d in array passed to channels property is not an keyframe channel", data))
        return;
    // The whole array has been checked by now, so a wrong entry costs neither the old channels nor
    // a new stamp.
    Keyframe(self)->SetChannels(As<SequenceKeyframeData>(data));
    Changed(self);
}

// ---- keyframe data ----

SequenceKeyframeData* Data(ScriptObject* o)
{
    return static_cast<SequenceKeyframeData*>(o);
}

// The member pointer chooses the field, so one body serves all properties that INT_PROPERTY
// defines.
void GetInt(ScriptObject* self, RValue* result, RValue** args, int32_t SequenceKeyframeData::*field)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Data(self)->*field);
}

void SetInt(ScriptObject* self, RValue** args, int32_t SequenceKeyframeData::*field)
{
    if (RefuseIndex(SetterIndex(args))) return;
    // Stored as converted, with no range test and no lookup of the resource the index may name.
    Data(self)->*field = RValueToInt32(args[0]);
    Changed(self);
}

// Makes a getter and setter pair for one int32_t field: INT_PROPERTY(Channel, channel) defines
// DataGetChannel and DataSetChannel. BindData refers to the generated names, so renaming an entry
// means changing its table as well.
#define INT_PROPERTY(Name, field)                                                                                    \
    GETTER(DataGet##Name) { GetInt(self, result, args, &SequenceKeyframeData::field); }                               \
    SETTER(DataSet##Name) { SetInt(self, args, &SequenceKeyframeData::field); }

INT_PROPERTY(Channel, channel)
INT_PROPERTY(SpriteIndex, spriteIndex)
INT_PROPERTY(ObjectIndex, objectIndex)
INT_PROPERTY(SoundIndex, soundIndex)
INT_PROPERTY(EmitterIndex, emitterIndex)
INT_PROPERTY(PlaybackMode, playbackMode)
INT_PROPERTY(FontIndex, fontIndex)
INT_PROPERTY(ImageIndex, imageIndex)

#undef INT_PROPERTY

GETTER(DataGetSequence)
{
    if (RefuseIndex(GetterIndex(args))) return;
    // The keyframe data holds an index, so the object is looked up anew on each read.
    SetObject(result, Sequence_Get(Data(self)->sequence));
}

SETTER(DataSetSequence)
{
    if (RefuseIndex(SetterIndex(args))) return;
    const RValue* value = args[0];
    Sequence* sequence = nullptr;
    // Takes a sequence object or a number that Sequence_Get can resolve. An object of another kind
    // is not turned down here but goes the numeric way too.
    if (KindOf(*value) == VALUE_OBJECT && value->pObj && value->pObj->objectKind == OBJECT_KIND_SEQUENCE)
        sequence = Seq(value->pObj);
    else
        sequence = Sequence_Get(RValueToInt32(value));
    if (!sequence) {
        RaiseRuntimeError("Invalid sequence passed to sequence property of keyframe channel");
        return;
    }
    // Only the index is kept. Later reads find whichever sequence Sequence_Get returns for it at
    // that time.
    Data(self)->sequence = sequence->index;
    Changed(self);
}

GETTER(DataGetText)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultString(*result, Data(self)->text);
}

SETTER(DataSetText)
{
    if (RefuseIndex(SetterIndex(args))) return;
    SetText(nullptr, Data(self)->text, args);
    Changed(self);
}

GETTER(DataGetWrap)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Data(self)->wrap ? 1.0 : 0.0);
}

SETTER(DataSetWrap)
{
    if (RefuseIndex(SetterIndex(args))) return;
    Data(self)->wrap = RValueToBool(args[0]);
    Changed(self);
}

GETTER(DataGetAlignmentV)
{
    if (RefuseIndex(GetterIndex(args))) return;
    FreeRValue(result);
    // One integer packs both alignments: the horizontal one in the low byte, the vertical one from
    // bit 8 up. 0x0201 reads as 2 here and as 1 through alignmentH.
    InitInt32(*result, Data(self)->alignment >> 8);
}

SETTER(DataSetAlignmentV)
{
    if (RefuseIndex(SetterIndex(args))) return;
    int32_t& alignment = Data(self)->alignment;
    const uint32_t v = static_cast<uint32_t>(RValueToInt32(args[0])) & 0xFF;
    // Keeps the low byte and replaces everything above it: with 0x0201 and v = 1 the result is
    // 0x0101. The work is done unsigned so that the shift and masks do not depend on a sign bit.
    alignment = static_cast<int32_t>((static_cast<uint32_t>(alignment) & 0xFF) | (v << 8));
    Changed(self);
}

GETTER(DataGetAlignmentH)
{
    if (RefuseIndex(GetterIndex(args))) return;
    FreeRValue(result);
    InitInt32(*result, Data(self)->alignment & 0xFF);
}

SETTER(DataSetAlignmentH)
{
    if (RefuseIndex(SetterIndex(args))) return;
    int32_t& alignment = Data(self)->alignment;
    const uint32_t h = static_cast<uint32_t>(RValueToInt32(args[0])) & 0xFF;
    // The counterpart of the vertical setter: everything above the low byte survives, so 0x0201
    // with h = 2 becomes 0x0202. The mask on `h` keeps a large or negative input out of the
    // vertical part.
    alignment = static_cast<int32_t>((static_cast<uint32_t>(alignment) & ~0xFFu) | h);
    Changed(self);
}

GETTER(DataGetBool)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Data(self)->boolValue ? 1.0 : 0.0);
}

SETTER(DataSetBool)
{
    if (RefuseIndex(SetterIndex(args))) return;
    Data(self)->boolValue = RValueToBool(args[0]);
    Changed(self);
}

GETTER(DataGetReal)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Data(self)->value);
}

SETTER(DataSetReal)
{
    if (RefuseIndex(SetterIndex(args))) return;
    Data(self)->value = static_cast<float>(RValueToReal(args[0]));
    // A fixed value and a curve exclude each other here, so assigning the value drops the curve;
    // the colour setter does likewise.
    Data(self)->DropCurve();
    Changed(self);
}

// Colours read as [alpha, red, green, blue], each component in 0..1.
GETTER(DataGetColour)
{
    // In the stored word the bytes run alpha, blue, green, red from the high end, so red comes
    // from the lowest byte. 0x80FF0000 reads as about [0.502, 0, 0, 1].
    const uint32_t colour = Data(self)->colour;
    const double components[4] = {
        static_cast<float>((colour >> 24) / 255.0), static_cast<float>((colour & 0xFF) / 255.0),
        static_cast<float>(((colour >> 8) & 0xFF) / 255.0), static_cast<float>(((colour >> 16) & 0xFF) / 255.0)};
    const int64_t index = GetterIndex(args);
    if (index == ARRAY_INDEX_WHOLE) {
        CreateArrayOfReals(result, 4, components[0], components[1], components[2], components[3]);
        return;
    }
    // The unsigned cast covers both bounds at once: a negative index turns into a huge number and
    // fails together with 4 and above. ARRAY_INDEX_WHOLE has to be handled before this test.
    if (static_cast<uint64_t>(index) > 3) {
        RaiseRuntimeError("trying to access index %d from an array with 4 elements", static_cast<int32_t>(index));
        return;
    }
    SetResultReal(*result, components[index]);
}

SETTER(DataSetColour)
{
    // Single components can be read by index but not written; a script assigns the whole colour.
    if (RefuseIndex(SetterIndex(args))) return;
    const RValue* value = args[0];
    uint32_t colour;
    if (KindOf(*value) == VALUE_ARRAY) {
        const RefArray* array = ArrayOf(value);
        // Exactly four components are needed. A three-part colour without alpha is refused, and
        // the old colour and curve stay.
        if (!array || array->items == nullptr || array->length != 4) {
            RaiseRuntimeError("Invalid array passed to color property");
            return;
        }
        // Bytes from the high end: alpha, red, green, blue.
        const int shifts[4] = {24, 0, 8, 16};
        colour = 0;
        for (int i = 0; i < 4; ++i) {
            // Scales and cuts off the fraction: 0.5 gives 127.5 and then 127. [1, 0.5, 0, 0] thus
            // becomes 0xFF00007F, and its red reads back as about 0.498. The byte mask on the next
            // line keeps a component from spilling into its neighbours.
            const double scaled = std::trunc(RValueToReal(&array->items[i]) * 255.0);
            colour |= (static_cast<uint32_t>(DoubleToInt64Trunc(scaled)) & 0xFF) << shifts[i];
        }
    } else {
        // Colours with an alpha byte above 127 exceed the 32-bit signed range as numbers.
        colour = static_cast<uint32_t>(RValueToInt64(value));
    }
    Data(self)->colour = colour;
    Data(self)->DropCurve();
    Changed(self);
}

GETTER(DataGetCurve)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetObject(result, Data(self)->Curve());
}

SETTER(DataSetCurve)
{
    if (RefuseIndex(SetterIndex(args))) return;
    SequenceKeyframeData* data = Data(self);
    const RValue* value = args[0];
    // Set by both branches below before the barrier uses it, or the function has already returned.
    AnimationCurve* curve;
    if (KindOf(*value) == VALUE_OBJECT && value->pObj && value->pObj->objectKind == OBJECT_KIND_ANIMCURVE) {
        curve = static_cast<AnimationCurve*>(value->pObj);
        // Decides how the curve is kept. One from the curve table is stored by index with a null
        // object; any other is stored as an object with index -1. curveIsObject tells which form
        // applies, so the three fields must change together.
        const bool inTable = AnimationCurve_IsInTable(curve);
        data->curveIndex = inTable ? curve->index : -1;
        data->curveIsObject = !inTable;
        data->curveObject = inTable ? nullptr : curve;
    } else {
        // A number can only name a curve that AnimationCurve_Get finds, so this branch always
        // stores the index form. An unknown number is refused before any field is written.
        curve = AnimationCurve_Get(RValueToInt32(value));
        if (!curve) {
            RaiseRuntimeError("Invalid curve passed to curve property of keyframe channel");
            return;
        }
        data->curveIndex = curve->index;
        data->curveIsObject = false;
        data->curveObject = nullptr;
    }
    // Runs for both forms, but the object form depends on it: there curveObject is a direct
    // reference that the collector has to know about.
    GCWriteBarrier(data, curve);
    Changed(self);
}

GETTER(DataGetString)
{
    if (RefuseIndex(GetterIndex(args))) return;
    // String keyframes share the `text` field with text keyframes. BindData pairs this getter with
    // DataSetText under the name "value".
    SetResultString(*result, Data(self)->text);
}

GETTER(DataGetEvents)
{
    const std::vector<std::string>& events = Data(self)->events;
    const int64_t index = GetterIndex(args);
    if (index == ARRAY_INDEX_WHOLE) {
        // The script gets a new array of the names. Changing it does not alter the keyframe data;
        // the changed array has to be assigned back whole.
        RefArray* array = SetResultNewArray(*result);
        for (const std::string& e : events) {
            RValue v;
            // SetResultString writes over an existing value, so `v` must be a valid one first. The
            // free at the end of each round gives up the loop's own hold on the string.
            InitUndefined(v);
            SetResultString(v, e);
            array->Push(&v);
            FreeRValue(&v);
        }
        return;
    }
    // Comes after the whole-array case. With three events the valid indices are 0 to 2, and with
    // none any index is an error.
    if (index < 0 || index >= static_cast<int64_t>(events.size())) {
        RaiseRuntimeError("Trying to access entry %d in an array with %d elements", static_cast<int32_t>(index),
                          static_cast<int32_t>(events.size()));
        return;
    }
    SetResultString(*result, events[static_cast<size_t>(index)]);
}

SETTER(DataSetEvents)
{
    if (SetterIndex(args) != ARRAY_INDEX_WHOLE) {
        RaiseRuntimeError("Can't currently set an individual element of the events property");
        return;
    }
    const RefArray* array = ArrayOf(args[0]);
    if (!array) return;
    if (array->length > 0 && array->items == nullptr) {
        RaiseRuntimeError("Invalid array passed to events property");
        return;
    }
    // Names are gathered here and moved over only when each entry has passed. A number at entry 2
    // therefore leaves the old events and the stamp alone, while an empty array clears the events.
    std::vector<std::string> events;
    for (int32_t i = 0; i < array->length; ++i) {
        const RValue& item = array->items[i];
        if (KindOf(item) != VALUE_STRING || item.pRefString == nullptr) {
            RaiseRuntimeError("Entry %d in array passed to events property is not a string", i);
            return;
        }
        events.push_back(GetStringOrEmpty(&item));
    }
    Data(self)->events = std::move(events);
    Changed(self);
}

// ---- sequence instances ----

SequenceInstance* Instance(ScriptObject* o)
{
    return static_cast<SequenceInstance*>(o);
}

GETTER(InstanceGetSequence)
{
    if (RefuseIndex(GetterIndex(args))) return;
    const SequenceInstance* instance = Instance(self);
    // If no sequence answers to the stored index, the script receives the bare number in place of
    // an object.
    if (Sequence* sequence = Sequence_Get(instance->sequenceIndex))
        SetObject(result, sequence);
    else
        SetResultReal(*result, instance->sequenceIndex);
}

SETTER(InstanceSetSequence)
{
    if (RefuseIndex(SetterIndex(args))) return;
    SequenceInstance* instance = Instance(self);
    const RValue* value = args[0];
    Sequence* sequence;
    // Stricter about objects than DataSetSequence: one that is not a sequence is refused and never
    // tried as a number. Refusals go to the console and raise no runtime error, so the script runs
    // on with the old sequence.
    if (KindOf(*value) == VALUE_OBJECT) {
        if (!value->pObj) {
            OutputConsole->Output("sequence property - invalid sequence specified\n");
            return;
        }
        if (value->pObj->objectKind != OBJECT_KIND_SEQUENCE) {
            OutputConsole->Output("sequence property - specified object is not a sequence\n");
            return;
        }
        sequence = Seq(value->pObj);
    } else {
        sequence = Sequence_Get(RValueToInt32(value));
        if (!sequence) {
            OutputConsole->Output("sequence property - specified sequence does not exist\n");
            return;
        }
    }
    instance->sequenceIndex = sequence->index;
    GCWriteBarrier(instance, sequence);
    OutputConsole->Output("setting sequence ID %d!!!\n", RValueToInt32(value));
}

GETTER(InstanceGetHead)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Instance(self)->headPosition);
}

SETTER(InstanceSetHead)
{
    if (RefuseIndex(SetterIndex(args))) return;
    SequenceInstance* instance = Instance(self);
    float head = static_cast<float>(RValueToReal(args[0]));
    // Written as a negated test so that NaN goes to 0 as well as the negatives.
    if (!(head > 0)) head = 0;
    // Caps the head at the sequence length: with length 60, an assigned 75 becomes 60. When the
    // index finds no sequence there is no upper limit to apply.
    if (const Sequence* sequence = Sequence_Get(instance->sequenceIndex))
        if (!(head < sequence->length)) head = sequence->length;
    // Both positions move together, so a jump by script leaves no distance between the previous
    // head and the current one.
    instance->headPosition = instance->previousHeadPosition = head;
}

GETTER(InstanceGetDirection)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Instance(self)->headDirection);
}

SETTER(InstanceSetDirection)
{
    if (RefuseIndex(SetterIndex(args))) return;
    const double direction = RValueToReal(args[0]);
    // Only the sign counts: 2.5 gives 1 and -0.1 gives -1. Zero and NaN match neither test and
    // leave the direction as it was.
    if (direction > 0) Instance(self)->headDirection = 1.0f;
    else if (direction < 0) Instance(self)->headDirection = -1.0f;
}

GETTER(InstanceGetSpeedScale)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Instance(self)->speedScale);
}

SETTER(InstanceSetSpeedScale)
{
    if (RefuseIndex(SetterIndex(args))) return;
    Instance(self)->speedScale = static_cast<float>(RValueToReal(args[0]));
}

GETTER(InstanceGetVolume)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Instance(self)->volume);
}

SETTER(InstanceSetVolume)
{
    if (RefuseIndex(SetterIndex(args))) return;
    const float volume = static_cast<float>(RValueToReal(args[0]));
    // Follows the rule of the sequence's own volume: negatives and NaN become 0, with no upper
    // limit. The two volumes are separate fields.
    Instance(self)->volume = volume > 0 ? volume : 0.0f;
}

GETTER(InstanceGetPaused)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Instance(self)->paused ? 1.0 : 0.0);
}

GETTER(InstanceGetFinished)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, Instance(self)->finished ? 1.0 : 0.0);
}

GETTER(InstanceGetActiveTracks)
{
    std::vector<SequenceEvalNode*> nodes;
    // Follows the chain from activeTracks through `next` into a vector for GetList. With no active
    // track the vector is simply empty.
    for (SequenceEvalNode* node = Instance(self)->activeTracks; node; node = node->next) nodes.push_back(node);
    GetList(result, nodes, GetterIndex(args));
}

// The id of the room element that plays the instance, cached; -1 when none.
GETTER(InstanceGetElementID)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SequenceInstance* instance = Instance(self);
    // The hook may be unset, and then the answer is -1. Otherwise it is given the last known id,
    // and its reply replaces that id, so merely reading the property updates the instance.
    const auto playing = SequenceServices_Get().playingElementId;
    instance->elementID = playing ? playing(instance->index, instance->elementID) : -1;
    SetResultReal(*result, instance->elementID);
}

GETTER(InstanceGetAsyncLoad)
{
    if (RefuseIndex(GetterIndex(args))) return;
    // No object is passed on, so the value does not depend on which instance is asked. event_data
    // below works the same way.
    GV_AsyncLoad(nullptr, ARRAY_INDEX_WHOLE, result);
}

GETTER(InstanceGetEventData)
{
    if (RefuseIndex(GetterIndex(args))) return;
    GV_EventData(nullptr, ARRAY_INDEX_WHOLE, result);
}

// ---- the store's "keyframes" ----

GETTER(StoreGetKeyframes)
{
    GetList(result, static_cast<SequenceKeyframeStore*>(self)->keyframes, GetterIndex(args));
}

SETTER(StoreSetKeyframes)
{
    // The store is the object itself, so the branch for a missing store in AssignKeyframes does
    // not come into play.
    AssignKeyframes(static_cast<SequenceKeyframeStore*>(self), args, "");
}

// ---- prototypes ----

#define TRACK_PROPERTIES                                                                                             \
    {"type", Fn(TrackGetType), nullptr}, {"name", Fn(TrackGetName), Fn(TrackSetName)},                               \
        {"subType", Fn(TrackGetSubType), nullptr}, {"traits", Fn(TrackGetTraits), Fn(TrackSetTraits)},               \
        {"tracks", Fn(TrackGetTracks), Fn(TrackSetTracks)}, {"visible", Fn(TrackGetVisible), Fn(TrackSetVisible)},   \
        {"enabled", Fn(TrackGetEnabled), Fn(TrackSetEnabled)}, {"linked", Fn(TrackGetLinked), nullptr},              \
        {"linkedTrack", Fn(TrackGetLinkedTrack), nullptr}, {"keyframes", Fn(TrackGetKeyframes), Fn(TrackSetKeyframes)}

// N is deduced from the table, so the count handed on cannot drift from the entries. `cache` must
// outlive the call; callers pass a function-local static, one for each class name.
template <size_t N>
void Bind(ScriptObject* object, ScriptObject** cache, const char* className, const char* prototypeName,
          const StructTypeProperty (&properties)[N])
{
    InitStructType(object, cache, className, prototypeName, properties, static_cast<int32_t>(N));
}

void BindSequence(ScriptObject* object)
{
    static ScriptObject* prototype = nullptr;
    // Each entry holds the script name, the getter and the setter. The table is static like the
    // prototype pointer, so it is built once and stays valid after the call.
    static const StructTypeProperty properties[] = {
        {"name", Fn(SequenceGetName), Fn(SequenceSetName)},
        {"loopmode", Fn(SequenceGetLoopmode), Fn(SequenceSetLoopmode)},
        {"playbackSpeed", Fn(SequenceGetSpeed), Fn(SequenceSetSpeed)},
        {"playbackSpeedType", Fn(SequenceGetSpeedType), Fn(SequenceSetSpeedType)},
        {"length", Fn(SequenceGetLength), Fn(SequenceSetLength)},
        {"xorigin", Fn(SequenceGetXOrigin), Fn(SequenceSetXOrigin)},
        {"yorigin", Fn(SequenceGetYOrigin), Fn(SequenceSetYOrigin)},
        {"volume", Fn(SequenceGetVolume), Fn(SequenceSetVolume)},
        {"messageEventKeyframes", Fn(SequenceGetMessages), Fn(SequenceSetMessages)},
        {"momentKeyframes", Fn(SequenceGetMoments), Fn(SequenceSetMoments)},
        {"tracks", Fn(SequenceGetTracks), Fn(SequenceSetTracks)},
    };
    Bind(object, &prototype, "Sequence", "SequencePrototype", properties);
}

void BindInstance(ScriptObject* object)
{
    static ScriptObject* prototype = nullptr;
    // A null setter marks a property that scripts can only read: paused, finished and the entries
    // after them.
    static const StructTypeProperty properties[] = {
        {"sequence", Fn(InstanceGetSequence), Fn(InstanceSetSequence)},
        {"headPosition", Fn(InstanceGetHead), Fn(InstanceSetHead)},
        {"headDirection", Fn(InstanceGetDirection), Fn(InstanceSetDirection)},
        {"speedScale", Fn(InstanceGetSpeedScale), Fn(InstanceSetSpeedScale)},
        {"volume", Fn(InstanceGetVolume), Fn(InstanceSetVolume)},
        {"paused", Fn(InstanceGetPaused), nullptr},
        {"finished", Fn(InstanceGetFinished), nullptr},
        {"activeTracks", Fn(InstanceGetActiveTracks), nullptr},
        {"elementID", Fn(InstanceGetElementID), nullptr},
        {"async_load", Fn(InstanceGetAsyncLoad), nullptr},
        {"event_data", Fn(InstanceGetEventData), nullptr},
    };
    Bind(object, &prototype, "SequenceInstance", "SequenceInstancePrototype", properties);
}

void BindTrack(SequenceTrack* track)
{
    // The class is chosen from `type`, so the track must have its type before it is bound. Types
    // without a case of their own get the common table alone.
    switch (track->type) {
    case TRACK_CLIP_MASK: {
        static ScriptObject* prototype = nullptr;
        static const StructTypeProperty properties[] = {
            TRACK_PROPERTIES,
            {"mask", Fn(TrackGetMask), Fn(TrackSetMask)},
            {"subject", Fn(TrackGetSubject), Fn(TrackSetSubject)},
        };
        Bind(track, &prototype, "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", properties);
        break;
    }
    case TRACK_REAL:
    case TRACK_COLOUR: {
        // Real and colour tracks share one table but carry different class names, so each needs a
        // prototype slot of its own.
        static ScriptObject* realPrototype = nullptr;
        static ScriptObject* colourPrototype = nullptr;
        static const StructTypeProperty properties[] = {
            TRACK_PROPERTIES,
            {"interpolation", Fn(TrackGetInterpolation), Fn(TrackSetInterpolation)},
        };
        if (track->type == TRACK_REAL)
            Bind(track, &realPrototype, "SequenceRealTrack", "SequenceRealTrackPrototype", properties);
        else
            Bind(track, &colourPrototype, "SequenceColourTrack", "SequenceColourPrototype", properties);
        break;
    }
    default: {
        static ScriptObject* prototype = nullptr;
        static const StructTypeProperty properties[] = {TRACK_PROPERTIES};
        Bind(track, &prototype, "SequenceTrack", "SequenceTrackPrototype", properties);
        break;
    }
    }
}

void BindKeyframe(ScriptObject* object)
{
    static ScriptObject* prototype = nullptr;
    static const StructTypeProperty properties[] = {
        {"frame", Fn(KeyframeGetFrame), Fn(KeyframeSetFrame)},
        {"length", Fn(KeyframeGetLength), Fn(KeyframeSetLength)},
        {"stretch", Fn(KeyframeGetStretch), Fn(KeyframeSetStretch)},
        {"disabled", Fn(KeyframeGetDisabled), Fn(KeyframeSetDisabled)},
        {"channels", Fn(KeyframeGetChannels), Fn(KeyframeSetChannels)},
    };
    Bind(object, &prototype, "SequenceKeyframe", "SequenceKeyframePrototype", properties);
}

// Stands first in each table of BindData, so every kind of keyframe data has "channel".
#define CHANNEL_PROPERTY {"channel", Fn(DataGetChannel), Fn(DataSetChannel)}

void BindData(SequenceKeyframeData* data)
{
    // As with tracks, `type` has to be set before binding. Each case opens its own block, so each
    // `p` is a separate static and no two classes share a prototype slot.
    switch (data->type) {
    case KEYFRAME_GRAPHIC: {
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {CHANNEL_PROPERTY,
                                                        {"spriteIndex", Fn(DataGetSpriteIndex), Fn(DataSetSpriteIndex)}};
        Bind(data, &p, "SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype", properties);
        break;
    }
    case KEYFRAME_INSTANCE: {
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {CHANNEL_PROPERTY,
                                                        {"objectIndex", Fn(DataGetObjectIndex), Fn(DataSetObjectIndex)}};
        Bind(data, &p, "SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype", properties);
        break;
    }
    case KEYFRAME_SEQUENCE: {
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {CHANNEL_PROPERTY,
                                                        {"sequence", Fn(DataGetSequence), Fn(DataSetSequence)}};
        Bind(data, &p, "SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype", properties);
        break;
    }
    case KEYFRAME_AUDIO: {
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {
            CHANNEL_PROPERTY,
            {"soundIndex", Fn(DataGetSoundIndex), Fn(DataSetSoundIndex)},
            {"emitterIndex", Fn(DataGetEmitterIndex), Fn(DataSetEmitterIndex)},
            {"playbackMode", Fn(DataGetPlaybackMode), Fn(DataSetPlaybackMode)},
        };
        Bind(data, &p, "SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype", properties);
        break;
    }
    case KEYFRAME_TEXT: {
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {
            CHANNEL_PROPERTY,
            {"text", Fn(DataGetText), Fn(DataSetText)},
            {"wrap", Fn(DataGetWrap), Fn(DataSetWrap)},
            {"alignmentV", Fn(DataGetAlignmentV), Fn(DataSetAlignmentV)},
            {"alignmentH", Fn(DataGetAlignmentH), Fn(DataSetAlignmentH)},
            {"fontIndex", Fn(DataGetFontIndex), Fn(DataSetFontIndex)},
        };
        Bind(data, &p, "SequenceTextKeyframeData", "SequenceTextKeyframeDataPrototype", properties);
        break;
    }
    case KEYFRAME_SPRITE_FRAMES: {
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {CHANNEL_PROPERTY,
                                                        {"imageIndex", Fn(DataGetImageIndex), Fn(DataSetImageIndex)}};
        Bind(data, &p, "SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype", properties);
        break;
    }
    // The name "value" leads to a different field by type: boolValue here, `text` for string
    // keyframes and `value` for real ones.
    case KEYFRAME_BOOL: {
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {CHANNEL_PROPERTY, {"value", Fn(DataGetBool), Fn(DataSetBool)}};
        Bind(data, &p, "SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype", properties);
        break;
    }
    case KEYFRAME_STRING: {
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {CHANNEL_PROPERTY, {"value", Fn(DataGetString), Fn(DataSetText)}};
        Bind(data, &p, "SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype", properties);
        break;
    }
    // Both spellings of the colour property reach the same two functions. Assigning either drops
    // the curve, so a script that wants both must set the curve last.
    case KEYFRAME_COLOUR: {
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {
            CHANNEL_PROPERTY,
            {"color", Fn(DataGetColour), Fn(DataSetColour)},
            {"colour", Fn(DataGetColour), Fn(DataSetColour)},
            {"curve", Fn(DataGetCurve), Fn(DataSetCurve)},
        };
        Bind(data, &p, "SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype", properties);
        break;
    }
    case KEYFRAME_REAL: {
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {
            CHANNEL_PROPERTY,
            {"value", Fn(DataGetReal), Fn(DataSetReal)},
            {"curve", Fn(DataGetCurve), Fn(DataSetCurve)},
        };
        Bind(data, &p, "SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype", properties);
        break;
    }
    case KEYFRAME_MESSAGE: {
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {CHANNEL_PROPERTY,
                                                        {"events", Fn(DataGetEvents), Fn(DataSetEvents)}};
        Bind(data, &p, "SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype", properties);
        break;
    }
    default: {
        // Moments: the base class with an own "event" property.
        static ScriptObject* p = nullptr;
        static const StructTypeProperty properties[] = {CHANNEL_PROPERTY};
        Bind(data, &p, "SequenceKeyframeData", "SequenceKeyframeDataPrototype", properties);
        // Added to the object and not to the shared table, so each one holds its own value,
        // starting at -1. An object that takes no new properties goes without it.
        if (data->IsExtensible()) data->AddReal("event", -1);
        break;
    }
    }
}

} // namespace

void SequenceObject_BindPrototype(ScriptObject* object)
{
    // Tracks and keyframe data are cast because their binders go on to read `type`. A keyframe
    // store has no case here, as SequenceKeyframeStore_InitObject sets it up; kinds not listed are
    // left as they are.
    switch (object->objectKind) {
    case OBJECT_KIND_SEQUENCE: BindSequence(object); break;
    case OBJECT_KIND_SEQUENCE_INSTANCE: BindInstance(object); break;
    case OBJECT_KIND_SEQUENCE_TRACK: BindTrack(static_cast<SequenceTrack*>(object)); break;
    case OBJECT_KIND_SEQUENCE_KEYFRAME: BindKeyframe(object); break;
    case OBJECT_KIND_SEQUENCE_KEYFRAME_DATA: BindData(static_cast<SequenceKeyframeData*>(object)); break;
    case OBJECT_KIND_SEQUENCE_EVAL_NODE: SequenceEvalNode_BindPrototype(object); break;
    default: break;
    }
}

void SequenceKeyframeStore_InitObject(SequenceKeyframeStore* store)
{
    // A temporary script value around the store, built by hand because InitPlainObject is given a
    // value and not an object pointer.
    RValue self;
    self.pObj = store;
    self.flags = 0;
    self.kind = VALUE_OBJECT;
    InitPlainObject(&self);
    // Set after InitPlainObject, so this is the name that stays.
    store->className = "SequenceKeyframeStore";
    if (!store->IsExtensible()) return;
    RValue* slot = store->GetPropertyByNameAdd("keyframes");
    // The slot may already hold a value, which is released before the getter and setter pair takes
    // its place.
    FreeRValue(slot);
    CreatePropertyObjectValue(slot, store, Fn(StoreGetKeyframes), Fn(StoreSetKeyframes));
    // The store now refers to the object just created in the slot, so the collector has to be
    // told, as with other stored references.
    GCWriteBarrier(store, slot->pObj);
}
