/*
 * Runs the life of sequence instances: a table pins each one under an index, and the element
 * functions at the end create and destroy them around the sequence's own event methods. The first
 * start walks a track list with the evaluation stack kept in step, and the path read from that
 * stack keys the records in `trackInstances` and `trackVoices`. Pausing, stopping, releasing and
 * destroying then work from those records alone. Game instances are held by id and looked up on
 * use, so one that no longer exists is skipped.
 */
#include "sequence/sequence_instance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/audio_emitter.h"
#include "audio/audio_voice.h"
#include "core/debug_console.h"
#include "object/instance.h"
#include "sequence/sequence.h"
#include "sequence/sequence_eval_node.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_properties.h"
#include "sequence/sequence_services.h"
#include "sequence/sequence_track.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/property_model.h"

namespace {

// `count` is the number of filled slots, while `entries` also holds null ones. Both must change
// together, since the table grows only when `count` equals the size.
struct InstanceTable {
    int32_t count = 0;
    std::vector<SequenceInstance*> entries;  // size is the capacity
};
InstanceTable g_Instances;

// Destroys an instance a track made (through the room that holds it).
void DestroyTrackInstance(CInstance* instance)
{
    // Without the service nothing is destroyed and the caller carries on.
    if (const auto destroy = SequenceServices_Get().destroyInstance) destroy(instance);
}

// Stops a track instance being driven by a sequence; `taken` also clears
// its belonging to one.
void Unbind(CInstance* instance, bool taken)
{
    // A release keeps `INSTANCE_SEQUENCE_TAKEN`, so a paused sequence's instance still counts as
    // belonging to one; `DestroyTrackInstances` clears both flags.
    instance->m_Instflags &= ~(INSTANCE_IN_SEQUENCE | (taken ? INSTANCE_SEQUENCE_TAKEN : 0u));
    instance->i_sequenceinstance = nullptr;
}

} // namespace

void Sequence_ApplyLoopMode(const Sequence* sequence, float* head, float* direction, bool* finished, bool* wrapped)
{
    *finished = false;
    const float length = sequence->length;
    float h = *head;
    switch (sequence->loopmode) {
    case 0:
        // Both edges clamp, but the head finishes only when it moves outwards: at 0 with direction
        // 1 it is just starting.
        if (h <= 0) {
            h = 0;
            if (*direction < 0) *finished = *wrapped = true;
        } else if (h >= length) {
            h = length;
            if (*direction > 0) *finished = *wrapped = true;
        }
        break;
    case 1:
        if (h >= 0 && h < length) break;
        *wrapped = true;
        // The second `fmod` brings negative heads into range: with length 10, -3 gives -3, then 7,
        // while 13 gives 3. Without a length the head keeps its value, as `fmod` by 0 is not a
        // number.
        if (length > 0) h = std::fmod(std::fmod(h, length) + length, length);
        break;
    case 2: {
        if (h >= 0 && h < length) break;
        // Folding negative heads upwards lets one parity test serve both ends. With length 10, -3
        // becomes 3 on pass 0, direction 1; 13 is 3 into pass 1, so the head is 10 - 3 = 7,
        // direction -1. A head of exactly 10 stays at 10 and turns back.
        h = std::fabs(h);
        // The parity of the whole passes; without a length there are none.
        const bool odd = length > 0 && std::fmod(std::trunc(h / length), 2.0f) != 0;
        if (length > 0) h = std::fmod(std::fmod(h, length) + length, length);
        if (odd) {
            h = length - h;
            *direction = -1.0f;
        } else {
            *direction = 1.0f;
        }
        *wrapped = true;
        break;
    }
    default:
        break;
    }
    *head = h;
}

SequenceInstance::SequenceInstance() : SequenceObject(OBJECT_KIND_SEQUENCE_INSTANCE)
{
    SequenceObject_BindPrototype(this);
}

bool SequenceInstance::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    // The sequence and the track instances are held by index and id, so they have to be looked up
    // to be marked.
    if (Sequence* sequence = Sequence_Get(sequenceIndex)) sequence->Mark(bitset, bitCount);
    if (activeTracks) activeTracks->Mark(bitset, bitCount);
    trackInstances.ForEach([&](const SequencePath&, TrackInstanceRecord& r) {
        if (r.instanceId < 0) return;
        if (CInstance* instance = InstanceIdMap_Find(r.instanceId)) AsObject(instance)->Mark(bitset, bitCount);
    });
    return true;
}

void SequenceInstance::PreFree()
{
    // Voices and emitters are integer handles, so dropping the map would neither stop nor free
    // them; this has to come before `Clear`.
    trackVoices.ForEach([](const SequencePath&, TrackVoiceRecord& r) {
        Audio_StopSound(r.voice);
        Audio_FreeEmitter(r.emitter);
    });
    trackVoices.Clear();
    ScriptObject::PreFree();
}

// The track instance records and their ids stay in the map; only the binding of the instances
// goes.
void SequenceInstance::Pause()
{
    if (paused) return;
    paused = true;
    trackVoices.ForEach([](const SequencePath&, TrackVoiceRecord& r) {
        if (r.voice != -1 && !Audio_IsPaused(r.voice)) Audio_PauseSound(r.voice);
    });
    ReleaseTrackInstances();
}

// Does not bind the track instances again. A recorded voice found paused is resumed, whoever
// paused it.
void SequenceInstance::Play()
{
    if (!paused) return;
    paused = false;
    trackVoices.ForEach([](const SequencePath&, TrackVoiceRecord& r) {
        if (r.voice != -1 && Audio_IsPaused(r.voice)) Audio_ResumeSound(r.voice);
    });
}

void SequenceInstance::StopVoices()
{
    trackVoices.ForEach([](const SequencePath&, TrackVoiceRecord& r) {
        Audio_StopSound(r.voice);
        // The record stays with its emitter, ready for another voice.
        r.voice = -1;
    });
}

void SequenceInstance::StopAudio()
{
    trackVoices.ForEach([](const SequencePath&, TrackVoiceRecord& r) {
        // A record whose emitter is already freed is skipped, so a second call does nothing. The
        // records themselves stay in the map.
        if (r.emitter < 0) return;
        Audio_StopSound(r.voice);
        Audio_FreeEmitter(r.emitter);
        r.emitter = r.voice = -1;
    });
}

// The ids are kept, so a later `DestroyTrackInstances` still finds the instances.
void SequenceInstance::ReleaseTrackInstances()
{
    trackInstances.ForEach([](const SequencePath&, TrackInstanceRecord& r) {
        if (r.instanceId < 0) return;
        if (CInstance* instance = InstanceIdMap_Find(r.instanceId)) Unbind(instance, false);
    });
}

void SequenceInstance::DestroyTrackInstances()
{
    trackInstances.ForEach([](const SequencePath&, TrackInstanceRecord& r) {
        if (r.instanceId < 0) return;
        CInstance* instance = InstanceIdMap_Find(r.instanceId);
        if (!instance) return;
        // Unbound before it is destroyed, so code run by the destruction finds no link back to
        // this sequence instance.
        Unbind(instance, true);
        if (r.createdBySequence) DestroyTrackInstance(instance);
        r.instanceId = -1;
    });
}

namespace {

// The walk of the first start over one track list: each track, then its
// children; clip masks through their mask and subject; sequence tracks into
// the sequences their keyframes name. For every keyframe channel of a track
// of `type` that `wanted` accepts, `channel` runs with the track, keyframe
// and data on the evaluation stack.
template <typename Wanted, typename Channel>
struct ChannelWalk {
    int32_t type;
    Wanted wanted;
    Channel channel;

    // Each push needs its pop, because `channel` builds its key from the whole stack. A stray
    // entry would give the same channel another path, and so a second record.
    void Track(SequenceTrack* track) const
    {
        SequenceEvalStack_Push(track);
        if (track->type == type && track->keyframeStore) {
            for (SequenceKeyframe* keyframe : track->keyframeStore->keyframes) {
                SequenceEvalStack_Push(keyframe);
                for (SequenceKeyframeData* data : keyframe->Channels()) {
                    if (!wanted(data)) continue;
                    SequenceEvalStack_Push(data);
                    channel(data);
                    SequenceEvalStack_Pop();
                }
                SequenceEvalStack_Pop();
            }
        } else if (track->type == TRACK_CLIP_MASK) {
            // Mask and subject are walked as single tracks: their children are visited, their
            // siblings are not.
            if (track->maskTrack) Track(track->maskTrack);
            if (track->subjectTrack) Track(track->subjectTrack);
        } else if (track->type == TRACK_SEQUENCE && track->keyframeStore) {
            // The keyframe is on the stack too, as when the nested sequence is evaluated.
            for (SequenceKeyframe* keyframe : track->keyframeStore->keyframes) {
                SequenceEvalStack_Push(keyframe);
                for (SequenceKeyframeData* data : keyframe->Channels()) {
                    Sequence* nested = Sequence_Get(data->sequence);
                    // Skipping a sequence already on the stack ends the recursion when sequences
                    // contain each other. One named by two keyframes is still walked twice, each
                    // time under its own path.
                    if (!nested || SequenceEvalStack_Contains(nested)) continue;
                    SequenceEvalStack_Push(data);
                    SequenceEvalStack_Push(nested);
                    List(nested->firstTrack);
                    SequenceEvalStack_Pop();
                    SequenceEvalStack_Pop();
                }
                SequenceEvalStack_Pop();
            }
        }
        // Children are walked while their parent is still on the stack, so their paths contain it.
        List(track->firstChild);
        SequenceEvalStack_Pop();
    }

    void List(SequenceTrack* first) const
    {
        for (SequenceTrack* track = first; track; track = track->nextSibling) Track(track);
    }
};

template <typename Wanted, typename Channel>
void WalkChannels(SequenceTrack* first, int32_t type, Wanted wanted, Channel channel)
{
    ChannelWalk<Wanted, Channel>{type, wanted, channel}.List(first);
}

// What the first start does with one instance-track channel.
struct TrackInstanceChannel {
    SequenceInstance* owner;
    int32_t objectFilter;
    int32_t override;
    int32_t layerId;

    int32_t Create(int32_t objectIndex) const
    {
        const SequenceServices& services = SequenceServices_Get();
        CInstance* made = services.createInstance ? services.createInstance(objectIndex, layerId, owner) : nullptr;
        if (!made) return -1;
        // The owner holds the new instance only by id and reaches it in `Mark`, so the collector
        // is told of the link here.
        GCWriteBarrier(owner, AsObject(made));
        return made->i_id;
    }

    void operator()(SequenceKeyframeData* data) const
    {
        const SequencePath path = SequencePath::FromEvalStack();
        const int32_t at = owner->trackInstances.FindIndex(path);
        // A filter of -1 matches nothing, because `wanted` has already dropped channels whose
        // object is -1; such a call goes on to the creating branches.
        if (objectFilter == -3 || objectFilter == data->objectIndex) {
            if (at >= 0) {
                // Copied, as a pointer into the map might not survive the destruction below.
                const TrackInstanceRecord old = *owner->trackInstances.Find(path);
                if (old.createdBySequence && old.instanceId >= 0)
                    if (CInstance* instance = InstanceIdMap_Find(old.instanceId)) DestroyTrackInstance(instance);
                // Destroy events may have changed the map.
                const int32_t still = owner->trackInstances.FindIndex(path);
                if (still >= 0) owner->trackInstances.RemoveAt(still);
            }
            TrackInstanceRecord r;
            r.keyframeData = data;
            // Override 10005 names an existing instance, which the sequence will not destroy.
            // Override 7 names an object: the record waits with `instanceId` -1 until a call with
            // filter -1 creates object 7.
            if (override >= SEQUENCE_OVERRIDE_INSTANCE_ID_MIN) {
                r.instanceId = override;
            } else {
                r.objectOverride = override;
                r.createdBySequence = true;
            }
            owner->trackInstances.Insert(path, r);
        } else if (at >= 0) {
            TrackInstanceRecord* r = owner->trackInstances.Find(path);
            // Only a waiting object override is created here; a record that has an id is left
            // alone. If creation fails the id stays -1, so the next call tries again.
            if (r->objectOverride != -1 && r->instanceId == -1) r->instanceId = Create(r->objectOverride);
        } else {
            const int32_t id = Create(data->objectIndex);
            // A failed creation leaves no record, so the next call tries again.
            if (id >= 0) owner->trackInstances.Insert(path, TrackInstanceRecord{data, -1, id, true});
        }
    }
};

} // namespace

// The walk starts from the stack as the caller left it, and what is already there becomes part of
// each path.
void SequenceInstance::CreateTrackInstances(SequenceTrack* first, int32_t objectFilter, int32_t override, int32_t layerId)
{
    WalkChannels(first, TRACK_INSTANCE, [](const SequenceKeyframeData* d) { return d->objectIndex != -1; },
                 TrackInstanceChannel{this, objectFilter, override, layerId});
}

void SequenceInstance::CreateTrackEmitters(SequenceTrack* first)
{
    WalkChannels(first, TRACK_AUDIO, [](const SequenceKeyframeData* d) { return d->soundIndex != -1; },
                 [this](SequenceKeyframeData*) {
                     const SequencePath path = SequencePath::FromEvalStack();
                     // A path that has a record is left alone, so repeated calls do not pile up
                     // emitters. A failed emitter is not recorded and is tried again on the next
                     // call.
                     if (trackVoices.FindIndex(path) >= 0) return;
                     TrackVoiceRecord r;
                     r.emitter = Audio_CreateEmitter();
                     if (r.emitter != -1) trackVoices.Insert(path, r);
                 });
}

namespace {

void CollectObjects(SequenceTrack* first, std::vector<int32_t>& out);

// Visits tracks in the same order as `ChannelWalk`, but needs the stack only to stop recursion,
// not for paths, so keyframes and data are not pushed.
void CollectTrackObjects(SequenceTrack* track, std::vector<int32_t>& out)
{
    SequenceEvalStack_Push(track);
    if ((track->type == TRACK_INSTANCE || track->type == TRACK_SEQUENCE) && track->keyframeStore) {
        for (SequenceKeyframe* keyframe : track->keyframeStore->keyframes)
            for (SequenceKeyframeData* data : keyframe->Channels()) {
                if (track->type == TRACK_INSTANCE) {
                    // The linear search keeps the order of discovery: objects 5, 3, 5 give 5, 3.
                    if (data->objectIndex != -1 && std::find(out.begin(), out.end(), data->objectIndex) == out.end())
                        out.push_back(data->objectIndex);
                    continue;
                }
                Sequence* nested = Sequence_Get(data->sequence);
                if (!nested || SequenceEvalStack_Contains(nested)) continue;
                SequenceEvalStack_Push(nested);
                CollectObjects(nested->firstTrack, out);
                SequenceEvalStack_Pop();
            }
    } else if (track->type == TRACK_CLIP_MASK) {
        if (track->maskTrack) CollectTrackObjects(track->maskTrack, out);
        if (track->subjectTrack) CollectTrackObjects(track->subjectTrack, out);
    }
    CollectObjects(track->firstChild, out);
    SequenceEvalStack_Pop();
}

void CollectObjects(SequenceTrack* first, std::vector<int32_t>& out)
{
    for (SequenceTrack* track = first; track; track = track->nextSibling) CollectTrackObjects(track, out);
}

} // namespace

std::vector<int32_t> Sequence_GetObjects(Sequence* sequence)
{
    std::vector<int32_t> out;
    // The sequence must not be null. Pushing it first means that a nested track naming it again is
    // skipped instead of recursing without end.
    SequenceEvalStack_Push(sequence);
    CollectObjects(sequence->firstTrack, out);
    SequenceEvalStack_Pop();
    return out;
}

void SequenceInstance::PerformEvent(int32_t event)
{
    const char* name = event == 0    ? "event_create"
                       : event == 1  ? "event_destroy"
                       : event == 3  ? "event_step"
                       : event == 12 ? "event_clean_up"
                                     : nullptr;
    // Event numbers without a name do nothing.
    if (name) CallSequenceMethod(name);
}

void SequenceInstance::CallSequenceMethod(const char* name)
{
    Sequence* sequence = Sequence_Get(sequenceIndex);
    if (!sequence) return;
    RValue* slot = sequence->GetPropertyByName(name);
    // The property may hold something other than a method, so its kind is checked before the cast.
    if (!slot || KindOf(*slot) != VALUE_OBJECT || !slot->pObj || slot->pObj->objectKind != OBJECT_KIND_METHOD) return;
    auto* method = static_cast<MethodObject*>(slot->pObj);
    // Drops the self the method was bound to, so that the instance passed to `CallMethod` serves
    // as self. This changes the method object itself, and the old binding is not put back.
    FreeRValue(&method->boundSelf);
    InitUnset(method->boundSelf);
    RValue result;
    InitUndefined(result);
    CallMethod(AsInstance(this), AsInstance(this), &result, method, 0, nullptr);
    FreeRValue(&result);
}

SequenceInstance* SequenceInstance_Create()
{
    auto* instance = new SequenceInstance();
    // A full table doubles, from 0 to 1, 2, 4, so the search below always finds a null slot.
    // Emptied slots are reused lowest first, so an old index can later name another instance.
    if (g_Instances.count == static_cast<int32_t>(g_Instances.entries.size()))
        g_Instances.entries.resize(g_Instances.entries.empty() ? 1 : g_Instances.entries.size() * 2, nullptr);
    const auto free = std::find(g_Instances.entries.begin(), g_Instances.entries.end(), nullptr);
    instance->index = static_cast<int32_t>(free - g_Instances.entries.begin());
    *free = instance;
    ++g_Instances.count;
    AddToObjectContainer(instance);
    return instance;
}

SequenceInstance* SequenceInstance_Get(int32_t index)
{
    // The bound is the capacity, not the count, and an emptied slot gives null as well.
    if (index < 0 || index >= static_cast<int32_t>(g_Instances.entries.size())) return nullptr;
    return g_Instances.entries[static_cast<size_t>(index)];
}

void SequenceInstance_Destroy(SequenceInstance* instance)
{
    if (!instance) return;
    instance->DestroyTrackInstances();
    instance->StopAudio();
    const auto it = std::find(g_Instances.entries.begin(), g_Instances.entries.end(), instance);
    // An instance that is not in the table stops here, so `count` does not drop twice for it.
    if (it == g_Instances.entries.end()) return;
    *it = nullptr;
    --g_Instances.count;
    RemoveFromObjectContainer(instance);
}

int32_t SequenceInstance_Count()
{
    return g_Instances.count;
}

// Loops over indices must run to this value: with slots 1 and 2 filled out of 4, the count is 2
// but index 2 is in use.
int32_t SequenceInstance_Capacity()
{
    return static_cast<int32_t>(g_Instances.entries.size());
}

// Only lets go of the instances: no events run and no track instances are destroyed here. Voices
// and emitters stay recorded until `PreFree` ends them.
void SequenceInstance_ClearTable()
{
    for (SequenceInstance* instance : g_Instances.entries)
        if (instance) RemoveFromObjectContainer(instance);
    g_Instances.entries.clear();
    g_Instances.entries.shrink_to_fit();
    g_Instances.count = 0;
}

int32_t SequenceInstance_CreateForElement(int32_t sequenceIndex, float headPosition, float speedScale)
{
    SequenceInstance* instance = SequenceInstance_Create();
    instance->sequenceIndex = sequenceIndex;
    instance->headPosition = headPosition;
    // Without a sequence at that index, `speedScale` keeps its default of 1.
    if (Sequence* sequence = Sequence_Get(sequenceIndex)) {
        GCWriteBarrier(instance, sequence);
        instance->speedScale = speedScale;
    }
    // Comes after the fields are set, so the create event sees the head and speed scale.
    instance->PerformEvent(0);
    return instance->index;
}

void SequenceInstance_DestroyForElement(int32_t instanceIndex)
{
    SequenceInstance* instance = SequenceInstance_Get(instanceIndex);
    if (!instance) return;
    // Comes first, so the clean-up event runs while the track instances and audio still exist.
    instance->PerformEvent(12);
    SequenceInstance_Destroy(instance);
}
