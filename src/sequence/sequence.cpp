/*
 * Builds sequences and keeps the table that finds them by index, pointer or name. Creating or
 * storing a sequence fills a slot, sets its index and pins it in the object container; destroying
 * or clearing empties the slot and unpins it. The count follows the filled slots, while the
 * vector's size is the capacity, holes included. During collection a sequence passes the mark on
 * to its two keyframe stores and its top-level tracks.
 */
#include "sequence/sequence.h"

#include <algorithm>

#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_properties.h"
#include "sequence/sequence_track.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"

namespace {

// The position is the event index, so index 3 gives "event_step". Adding a name also means raising
// the bound of 7 in SequenceEventName.
constexpr const char* kEventNames[] = {
    "event_create", "event_destroy", "event_clean_up", "event_step", "event_step_begin", "event_step_end",
    "event_async_system",
};

struct SequenceTable {
    int32_t count = 0;
    std::vector<Sequence*> entries;  // size is the capacity
};
SequenceTable g_Sequences;

} // namespace

const char* SequenceEventName(int32_t event)
{
    return event >= 0 && event < 7 ? kEventNames[event] : nullptr;
}

Sequence::Sequence() : SequenceObject(OBJECT_KIND_SEQUENCE)
{
    messageEventKeyframes = new SequenceKeyframeStore(KEYFRAME_MESSAGE);
    GCWriteBarrier(this, messageEventKeyframes);
    momentKeyframes = new SequenceKeyframeStore(KEYFRAME_MOMENT);
    GCWriteBarrier(this, momentKeyframes);
    SequenceObject_BindPrototype(this);
    // The event properties exist only on an extensible object. Each starts at -1, and the
    // broadcast one is added separately because it has no index in kEventNames.
    if (!IsExtensible()) return;
    for (const char* event : kEventNames) AddReal(event, -1);
    AddReal("event_broadcast_message", -1);
}

bool Sequence::Mark(uint32_t* bitset, int32_t bitCount)
{
    // When the base call returns false, nothing below this sequence is walked.
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    if (messageEventKeyframes) messageEventKeyframes->Mark(bitset, bitCount);
    if (momentKeyframes) momentKeyframes->Mark(bitset, bitCount);
    for (SequenceTrack* track = firstTrack; track; track = track->nextSibling) track->Mark(bitset, bitCount);
    return true;
}

std::vector<SequenceTrack*> Sequence::Tracks() const
{
    std::vector<SequenceTrack*> out;
    for (SequenceTrack* track = firstTrack; track; track = track->nextSibling) out.push_back(track);
    return out;
}

void Sequence::PushTrack(SequenceTrack* track)
{
    // Pushing reverses the order: A and then B leaves B as the first track.
    SequenceTrackList{this, firstTrack, lastTrack}.PushFront(track);
    GCWriteBarrier(this, track);
}

Sequence* Sequence_Create()
{
    auto* sequence = new Sequence();
    // A full table doubles, from 0 to 1, 2, 4 and so on, with null in the new slots. The search
    // below therefore finds a free slot, as long as the count equals the number of filled ones.
    if (g_Sequences.count == static_cast<int32_t>(g_Sequences.entries.size()))
        g_Sequences.entries.resize(g_Sequences.entries.empty() ? 1 : g_Sequences.entries.size() * 2, nullptr);
    const auto free = std::find(g_Sequences.entries.begin(), g_Sequences.entries.end(), nullptr);
    sequence->index = static_cast<int32_t>(free - g_Sequences.entries.begin());
    *free = sequence;
    ++g_Sequences.count;
    AddToObjectContainer(sequence);
    return sequence;
}

void Sequence_Destroy(Sequence* sequence)
{
    if (!sequence) return;
    const auto it = std::find(g_Sequences.entries.begin(), g_Sequences.entries.end(), sequence);
    // A sequence outside the table is left alone, so destroying it twice neither lowers the count
    // again nor unpins it again.
    if (it == g_Sequences.entries.end()) return;
    *it = nullptr;
    --g_Sequences.count;
    RemoveFromObjectContainer(sequence);
}

Sequence* Sequence_Get(int32_t index)
{
    // An index out of range and an empty slot both give null.
    if (index < 0 || index >= static_cast<int32_t>(g_Sequences.entries.size())) return nullptr;
    return g_Sequences.entries[static_cast<size_t>(index)];
}

bool Sequence_Exists(int32_t index)
{
    return Sequence_Get(index) != nullptr;
}

bool Sequence_Contains(const Sequence* sequence)
{
    return sequence && std::find(g_Sequences.entries.begin(), g_Sequences.entries.end(), sequence) !=
                           g_Sequences.entries.end();
}

Sequence* Sequence_Find(const char* name)
{
    if (!name) return nullptr;
    for (Sequence* sequence : g_Sequences.entries)
        if (sequence && sequence->hasName && sequence->name == name) return sequence;
    return nullptr;
}

int32_t Sequence_FindIndex(const char* name)
{
    const Sequence* sequence = Sequence_Find(name);
    return sequence ? sequence->index : -1;
}

const char* Sequence_GetName(int32_t index)
{
    const Sequence* sequence = Sequence_Get(index);
    // The pointer belongs to the sequence's own string and lasts only until that name changes or
    // the sequence goes.
    return sequence && sequence->hasName ? sequence->name.c_str() : nullptr;
}

int32_t Sequence_Count()
{
    return g_Sequences.count;
}

int32_t Sequence_Capacity()
{
    return static_cast<int32_t>(g_Sequences.entries.size());
}

void Sequence_Store(int32_t slot, Sequence* sequence)
{
    // Grows to just reach the slot: slot 5 in an empty table gives capacity 6 with slots 0 to 4
    // null. The slot must not be negative.
    if (slot >= static_cast<int32_t>(g_Sequences.entries.size()))
        g_Sequences.entries.resize(static_cast<size_t>(slot) + 1, nullptr);
    Sequence*& entry = g_Sequences.entries[static_cast<size_t>(slot)];
    // Replacing an occupant unpins it and keeps the count; only filling an empty slot raises it.
    if (entry) RemoveFromObjectContainer(entry);
    else ++g_Sequences.count;
    entry = sequence;
    sequence->index = slot;
    AddToObjectContainer(sequence);
}

void Sequence_ClearTable()
{
    // Unpinning comes before the clear, because the entries are what tells which sequences to
    // unpin.
    for (Sequence* sequence : g_Sequences.entries)
        if (sequence) RemoveFromObjectContainer(sequence);
    g_Sequences.entries.clear();
    g_Sequences.entries.shrink_to_fit();
    g_Sequences.count = 0;
}
