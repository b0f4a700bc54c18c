/*
 * Stores a track's keyframes and finds which of them a time, or a step of the play head, touches.
 * A store lists keyframes, and each keyframe maps channel numbers to data that may name a sequence
 * or a curve. The lookups bisect, so `keyframes` must stay sorted by key: `AddKeyframe` keeps that
 * order, while `SetKeyframes` takes its list as given. A keyframe's extent includes its start but
 * not its end, with exceptions at the ends of the sequence. Refreshing a keyframe also carries
 * serials up from its curves.
 */
#include "sequence/sequence_keyframe.h"

#include <algorithm>
#include <cfloat>

#include "sequence/animcurve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_properties.h"
#include "value/gc_barrier.h"

bool SequenceKeyframeType_IsValid(int32_t type)
{
    return (type >= KEYFRAME_GRAPHIC && type <= KEYFRAME_SEQUENCE) || (type >= KEYFRAME_SPRITE_FRAMES && type <= KEYFRAME_TEXT);
}

// Looks at every level, so a change to one point shows even if the curve's own serial did not
// move: a curve at 4 with a point at 9 gives 9.
int64_t AnimCurve_NewestSerial(const AnimationCurve* curve)
{
    int64_t newest = curve->serial;
    for (const AnimationCurveChannel* channel : curve->channels) {
        if (!channel) continue;
        newest = std::max(newest, channel->serial);
        for (const CurvePoint* point : channel->points)
            if (point) newest = std::max(newest, point->serial);
    }
    return newest;
}

// ---- keyframe data ----

SequenceKeyframeData::SequenceKeyframeData(int32_t type) : SequenceObject(OBJECT_KIND_SEQUENCE_KEYFRAME_DATA), type(type)
{
    SequenceObject_BindPrototype(this);
}

bool SequenceKeyframeData::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    // `sequence` and `curveIndex` are indices, so what they name has to be looked up to be marked.
    if (type == KEYFRAME_SEQUENCE) {
        if (Sequence* s = Sequence_Get(sequence)) s->Mark(bitset, bitCount);
    } else if (type == KEYFRAME_REAL || type == KEYFRAME_COLOUR) {
        if (AnimationCurve* curve = AnimationCurve_Get(curveIndex)) curve->Mark(bitset, bitCount);
        if (curveObject) curveObject->Mark(bitset, bitCount);
    }
    return true;
}

AnimationCurve* SequenceKeyframeData::Curve() const
{
    // The object wins only when both the flag and the pointer are set; otherwise the index
    // decides.
    if (curveIsObject && curveObject) return curveObject;
    return AnimationCurve_Get(curveIndex);
}

// All three fields are reset together, because `Mark` and `Refresh` look at `curveObject` without
// asking `curveIsObject`.
void SequenceKeyframeData::DropCurve()
{
    curveIsObject = false;
    curveIndex = -1;
    curveObject = nullptr;
}

// ---- keyframe ----

SequenceKeyframe::SequenceKeyframe(int32_t type) : SequenceObject(OBJECT_KIND_SEQUENCE_KEYFRAME), type(type)
{
    SequenceObject_BindPrototype(this);
}

bool SequenceKeyframe::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    int32_t cursor = 0;
    while (const auto* slot = channels.Next(cursor))
        if (slot->value) slot->value->Mark(bitset, bitCount);
    return true;
}

void SequenceKeyframe::Refresh()
{
    int32_t cursor = 0;
    while (const auto* slot = channels.Next(cursor)) {
        SequenceKeyframeData* data = slot->value;
        if (!data) continue;
        Pull(data);
        if (type != KEYFRAME_REAL) continue;
        // Real values follow the curves that drive them.
        if (const AnimationCurve* curve = AnimationCurve_Get(data->curveIndex))
            serial = std::max(serial, AnimCurve_NewestSerial(curve));
        // The indexed curve and the curve object both count, whichever of them `Curve` would pick.
        if (data->curveObject) serial = std::max(serial, AnimCurve_NewestSerial(data->curveObject));
    }
}

// First in the map's own order, which need not be channel 0; null when there are no channels.
SequenceKeyframeData* SequenceKeyframe::FirstChannel() const
{
    int32_t cursor = 0;
    const auto* slot = channels.Next(cursor);
    return slot ? slot->value : nullptr;
}

// Replaces the whole set. It does not call `MarkChanged`; `AddKeyframe` does so after it.
void SequenceKeyframe::SetChannels(const std::vector<SequenceKeyframeData*>& data)
{
    channels.Init(channels.Capacity());
    for (SequenceKeyframeData* d : data) {
        channels.Insert(static_cast<uint32_t>(d->channel), d);
        GCWriteBarrier(this, d);
    }
}

// Returns a copy, so a caller can run code that changes the channel map while it loops.
std::vector<SequenceKeyframeData*> SequenceKeyframe::Channels() const
{
    std::vector<SequenceKeyframeData*> out;
    int32_t cursor = 0;
    while (const auto* slot = channels.Next(cursor)) out.push_back(slot->value);
    return out;
}

// ---- store ----

SequenceKeyframeStore::SequenceKeyframeStore(int32_t type) : SequenceObject(OBJECT_KIND_SEQUENCE_KEYFRAME_STORE), type(type)
{
    SequenceKeyframeStore_InitObject(this);
}

bool SequenceKeyframeStore::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    for (SequenceKeyframe* keyframe : keyframes)
        if (keyframe) keyframe->Mark(bitset, bitCount);
    return true;
}

void SequenceKeyframeStore::Refresh()
{
    for (SequenceKeyframe* keyframe : keyframes) Pull(keyframe);
}

// Keys are compared exactly. With keys 0, 10 and 20, adding 15 inserts before 20, while adding 10
// returns false and changes nothing.
bool SequenceKeyframeStore::AddKeyframe(float key, float length, bool stretch, const std::vector<SequenceKeyframeData*>& data)
{
    for (const SequenceKeyframe* k : keyframes)
        if (k->key == key) return false;
    const auto at = std::find_if(keyframes.begin(), keyframes.end(), [key](const SequenceKeyframe* k) { return k->key > key; });
    auto* keyframe = new SequenceKeyframe(type);
    keyframe->key = key;
    keyframe->length = length;
    keyframe->stretch = stretch;
    keyframe->SetChannels(data);
    keyframes.insert(at, keyframe);
    GCWriteBarrier(this, keyframe);
    keyframe->MarkChanged();
    MarkChanged();
    // The data name their curves by index, so the curves need barriers of their own.
    if (type == KEYFRAME_REAL)
        for (const SequenceKeyframeData* d : data)
            if (AnimationCurve* curve = AnimationCurve_Get(d->curveIndex)) GCWriteBarrier(this, curve);
    return true;
}

// Key 10 with length 5 ends at 15; stretched, with the next key at 30, it ends at 30 whatever its
// length.
float SequenceKeyframeStore::ExtentEnd(size_t i) const
{
    const SequenceKeyframe* k = keyframes[i];
    if (!k->stretch) return k->key + k->length;
    return i + 1 < keyframes.size() ? keyframes[i + 1]->key : FLT_MAX;
}

bool SequenceKeyframeStore::Holds(size_t i, float time) const
{
    return keyframes[i]->key <= time && time < ExtentEnd(i);
}

// Ends on the last keyframe whose key is not above `time`, or on 0 if there is none, and returns
// sooner when a probe holds the time. The loop does not test keyframe 0, so callers ask `Holds`
// again. With keys 0, 10 and 20, each 5 long, time 17 probes 1, then 2, and returns 1, which does
// not hold it. Callers rule out an empty store first.
size_t SequenceKeyframeStore::Bisect(float time) const
{
    size_t lower = 0, upper = keyframes.size(), probe = keyframes.size() / 2;
    while (probe != lower) {
        if (Holds(probe, time)) return probe;
        if (keyframes[probe]->key <= time)
            lower = probe;
        else
            upper = probe;
        probe = (lower + upper) / 2;
    }
    return probe;
}

int32_t SequenceKeyframeStore::FindKeyframe(float time, float end) const
{
    if (keyframes.empty()) return -1;
    const size_t probe = Bisect(time);
    if (Holds(probe, time)) return static_cast<int32_t>(probe);
    // A head resting on the end lies just outside the last extent. Key 50 with length 10 and `end`
    // 60 is still found at time 60.
    if (probe + 1 == keyframes.size() && time == end && ExtentEnd(probe) == end) return static_cast<int32_t>(probe);
    return -1;
}

SequenceKeyframe* SequenceKeyframeStore::GetKeyframeAtTime(float time, float end) const
{
    const int32_t i = FindKeyframe(time, end);
    return i < 0 ? nullptr : keyframes[static_cast<size_t>(i)];
}

// Leaves both outputs untouched when no keyframe holds the time, and `next` untouched at the last
// keyframe, so the caller sets them beforehand. Unlike `FindKeyframe`, it makes no exception for
// the end.
void SequenceKeyframeStore::FindKeyframeAndNext(float time, SequenceKeyframe** keyframe, SequenceKeyframe** next) const
{
    if (keyframes.empty()) return;
    const size_t probe = Bisect(time);
    if (!Holds(probe, time)) return;
    *keyframe = keyframes[probe];
    if (probe + 1 < keyframes.size()) *next = keyframes[probe + 1];
}

SequenceKeyframe* SequenceKeyframeStore::FindKeyframeWithKey(float key) const
{
    for (SequenceKeyframe* k : keyframes)
        if (k->key == key) return k;
    return nullptr;
}

float SequenceKeyframeStore::GetKeyframeLength(int32_t index, float end) const
{
    if (index < 0 || index >= GetNumKeyframes()) return 0;
    const SequenceKeyframe* k = keyframes[static_cast<size_t>(index)];
    if (!k->stretch) return k->length;
    // A stretched keyframe's length is one less than the distance to the next key: 10 to 30 gives
    // 19. For the last keyframe, `end` serves as the next key.
    const float next = index + 1 < GetNumKeyframes() ? keyframes[static_cast<size_t>(index) + 1]->key : end;
    return next - k->key - 1.0f;
}

bool SequenceKeyframeStore::FindKeyframesInRange(float from, float to, int32_t* first, int32_t* last, float direction,
                                                 bool ends, float length) const
{
    if (keyframes.empty()) return false;
    const float lo = std::min(from, to);
    const float hi = std::max(from, to);
    bool loInclusive, hiInclusive;
    // The edge the head leaves is included and the one it reaches is not, so a key at 5 counts
    // once over the steps 0 to 5 and 5 to 10. With `ends`, reaching the end of the sequence
    // includes that edge too.
    if (direction > 0) {
        loInclusive = true;
        hiInclusive = ends && hi == length;
    } else {
        hiInclusive = true;
        loInclusive = ends && lo == 0;
    }
    const SequenceKeyframe* front = keyframes.front();
    const SequenceKeyframe* back = keyframes.back();
    // Needed before the search, because `bisect` returns 0 even when no key passes.
    if (front->key > hi || (front->key == hi && !hiInclusive)) return false;
    if (!back->stretch) {
        const float backEnd = back->key + back->length;
        if (backEnd < lo || (backEnd == lo && !loInclusive)) return false;
    }
    // The last keyframe whose key passes the test (0 when none does).
    const auto bisect = [this](auto passes) {
        size_t lower = 0, upper = keyframes.size(), probe = keyframes.size() / 2;
        while (probe != lower) {
            if (passes(keyframes[probe]->key))
                lower = probe;
            else
                upper = probe;
            probe = (lower + upper) / 2;
        }
        return static_cast<int32_t>(probe);
    };
    // Starts with the keyframe under way at `lo`, unless its extent is over. With keys 0, 10 and
    // 20, each 5 long, a forward step from 3 to 12 gives 0 to 1, and one from 7 to 12 gives only
    // 1.
    int32_t firstIndex = bisect([lo](float key) { return key <= lo; });
    const SequenceKeyframe* k = keyframes[static_cast<size_t>(firstIndex)];
    const float kEnd = k->key + k->length;
    if (lo > kEnd || (lo == kEnd && !loInclusive)) ++firstIndex;
    const int32_t lastIndex =
        hiInclusive ? bisect([hi](float key) { return key <= hi; }) : bisect([hi](float key) { return key < hi; });
    // The step fell into a gap: with those keys, 6 to 9 gives first 1 and last 0.
    if (lastIndex < firstIndex) return false;
    // The outputs follow the travel, so `first` can be larger than `last`.
    if (from > to) {
        *first = lastIndex;
        *last = firstIndex;
    } else {
        *first = firstIndex;
        *last = lastIndex;
    }
    return true;
}

bool SequenceKeyframeStore::FindKeyframesCrossed(int32_t loopMode, float stepInverse, float length, float previous,
                                                 float current, float direction, int32_t firsts[2], int32_t lasts[2],
                                                 bool ends, bool wrapped) const
{
    // A step that wraps or turns is split into two spans, in order of travel; a span without
    // keyframes keeps -1 in both arrays.
    firsts[0] = firsts[1] = lasts[0] = lasts[1] = -1;
    const auto range = [&](float a, float b, int k, float d, bool e, float l) {
        return FindKeyframesInRange(a, b, &firsts[k], &lasts[k], d, e, l);
    };
    bool found = false;
    switch (loopMode) {
    case 0:
        return range(previous, current, 0, direction, ends, length);
    case 1:
        // With length 60, a step from 55 to 5 becomes 55 to 60 and 0 to 5. `wrapped` tells a full
        // lap, such as 10 round to 12, from a short step. With `ends`, a head that already stood
        // on the edge has no first span.
        if (direction > 0) {
            if (!wrapped && previous <= current) return range(previous, current, 0, direction, ends, length);
            if (!(ends && previous == length)) found = range(previous, length, 0, direction, ends, length);
            found |= range(0, current, 1, direction, ends, length);
        } else {
            if (!wrapped && current <= previous) return range(previous, current, 0, direction, ends, length);
            if (!(ends && previous == 0)) found = range(previous, 0, 0, direction, ends, length);
            found |= range(length, current, 1, direction, ends, length);
        }
        return found;
    case 2: {
        // A turn can leave the head ahead of `previous`: with a step of 1, going from 0.2 down to
        // 0 and up to 0.8 gains only 0.6. A gain below 0.99 of a step therefore counts as a turn
        // even without `wrapped`.
        const float minimumStep = (stepInverse > 0 ? 1.0f / stepInverse : 0.0f) * 0.99f;
        if (direction > 0) {
            if (!wrapped && previous <= current && current - previous >= minimumStep)
                return range(previous, current, 0, direction, false, -1.0f);
            // The span before the turn ran the other way. It leaves out the turning point, which
            // the next span includes, so a key there counts once. The length of -1 is not read
            // while `ends` is false.
            if (!(ends && previous <= 0)) found = range(previous, 0, 0, direction * -1.0f, false, -1.0f);
            found |= range(0, current, 1, direction, ends, length);
        } else {
            if (!wrapped && current <= previous && previous - current >= minimumStep)
                return range(previous, current, 0, direction, false, -1.0f);
            if (!(ends && length <= previous)) found = range(previous, length, 0, direction * -1.0f, false, -1.0f);
            found |= range(length, current, 1, direction, ends, length);
        }
        return found;
    }
    default:
        return false;
    }
}

// The list must already be sorted by key and hold no nulls, as the lookups rely on both.
void SequenceKeyframeStore::SetKeyframes(const std::vector<SequenceKeyframe*>& list)
{
    keyframes = list;
    for (SequenceKeyframe* k : keyframes) GCWriteBarrier(this, k);
    MarkChanged();
}
