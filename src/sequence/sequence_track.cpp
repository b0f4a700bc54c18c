/*
 * Creates sequence tracks, links them into trees and resolves tracks that borrow another track's
 * keyframes. The constructor registers each track under a fresh id, and links find their target
 * through that registry, so Release has to take the entry out before the track goes away. Child
 * lists are threaded through the tracks' own sibling pointers and edited by SequenceTrackList.
 * Evaluation starts by choosing a keyframe store, the track's own or the one at the end of its
 * link chain.
 */
#include "sequence/sequence_track.h"

#include <cstring>
#include <strings.h>

#include "core/hash_map.h"
#include "sequence/animcurve.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_properties.h"
#include "value/gc_barrier.h"

namespace {

// Moves on by one per constructed track and is not wound back when a track is released.
int32_t g_NextTrackId = 0;

// Built on the first call, so it is ready even for a track constructed during static
// initialisation. It holds plain pointers and does not keep its tracks alive.
IntHashMap<SequenceTrack*>& Registry()
{
    static IntHashMap<SequenceTrack*> registry(128);
    return registry;
}

struct TypeName {
    const char* name;
    int32_t type;
};
// In the order the stored names are compared.
constexpr TypeName kTypeNames[] = {
    {"RealTrack", TRACK_REAL},
    {"GraphicTrack", TRACK_GRAPHIC},
    {"InstanceTrack", TRACK_INSTANCE},
    {"ColourTrack", TRACK_COLOUR},
    {"SpriteFramesTrack", TRACK_SPRITE_FRAMES},
    {"SequenceTrack", TRACK_SEQUENCE},
    {"AudioTrack", TRACK_AUDIO},
    {"TextTrack", TRACK_TEXT},
    {"GroupTrack", TRACK_GROUP},
    {"ClipMaskTrack", TRACK_CLIP_MASK},
    {"ClipMask_Mask", TRACK_CLIP_MASK_MASK},
    {"ClipMask_Subject", TRACK_CLIP_MASK_SUBJECT},
    {"StringTrack", TRACK_STRING},
    {"BoolTrack", TRACK_BOOL},
};

// The parameters a track drives, by name (compared without case).
struct ParameterName {
    const char* name;
    int32_t subType;
};
// Several spellings may share one number, as "rotation" and "image_angle" both give 8.
constexpr ParameterName kParameterNames[] = {
    {"position", 14},         {"scale", 15},
    {"gain", 5},              {"pitch", 6},
    {"falloff", 7},           {"rotation", 8},
    {"image_angle", 8},       {"blend_add", 9},
    {"blend_multiply", 10},   {"image_blend", 10},
    {"mask", 12},             {"subject", 13},
    {"origin", 16},           {"image_speed", 17},
    {"image_index", 18},      {"frameSize", 20},
    {"frame_size", 20},       {"characterSpacing", 21},
    {"character_spacing", 21}, {"lineSpacing", 22},
    {"line_spacing", 22},     {"paragraphSpacing", 23},
    {"paragraph_spacing", 23},
};

} // namespace

bool SequenceTrackType_IsValid(int32_t type)
{
    for (const TypeName& t : kTypeNames)
        if (t.type == type) return true;
    return false;
}

// Groups, clip masks and their mask and subject parts are valid types without keyframes; the
// constructor makes no store for them.
bool SequenceTrackType_HasKeyframes(int32_t type)
{
    return SequenceTrackType_IsValid(type) && type != TRACK_CLIP_MASK && type != TRACK_CLIP_MASK_MASK &&
           type != TRACK_CLIP_MASK_SUBJECT && type != TRACK_GROUP;
}

// Case counts here, unlike in ComputeSubType: "RealTrack" matches, "realtrack" gives 0.
int32_t SequenceTrackType_FromName(const char* name)
{
    for (const TypeName& t : kTypeNames)
        if (std::strcmp(t.name, name) == 0) return t.type;
    return 0;
}

SequenceTrack* TrackRegistry_Find(int32_t id)
{
    const auto* slot = Registry().Find(static_cast<uint32_t>(id));
    return slot ? slot->value : nullptr;
}

int32_t TrackRegistry_Count()
{
    return Registry().Count();
}

// Reading the id does not use it up; the next constructed track still receives it.
int32_t SequenceTrack_PeekNextId()
{
    return g_NextTrackId;
}

SequenceTrack::SequenceTrack(int32_t type) : SequenceObject(OBJECT_KIND_SEQUENCE_TRACK), id(g_NextTrackId++), type(type)
{
    Registry().Insert(static_cast<uint32_t>(id), this);
    if (SequenceTrackType_HasKeyframes(type)) {
        keyframeStore = new SequenceKeyframeStore(type);
        GCWriteBarrier(this, keyframeStore);
    }
    SequenceObject_BindPrototype(this);
}

bool SequenceTrack::Mark(uint32_t* bitset, int32_t bitCount)
{
    // Parents, children and siblings mark one another, so the recursion relies on this early
    // return to come to an end.
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    for (AnimationCurve* curve : ownedCurves)
        if (curve) curve->Mark(bitset, bitCount);
    if (parent) parent->Mark(bitset, bitCount);
    if (listHolder) listHolder->Mark(bitset, bitCount);
    for (SequenceTrack* child = firstChild; child; child = child->nextSibling) child->Mark(bitset, bitCount);
    for (SequenceTrack* after = nextSibling; after; after = after->nextSibling) after->Mark(bitset, bitCount);
    SequenceTrack* linked = GetLinkedTrack();
    if (SequenceKeyframeStore* store = linked ? linked->GetKeyframeStore() : keyframeStore)
        store->Mark(bitset, bitCount);
    if (linked) {
        linked->Mark(bitset, bitCount);
    } else if (type == TRACK_CLIP_MASK) {
        if (maskTrack) maskTrack->Mark(bitset, bitCount);
        if (subjectTrack) subjectTrack->Mark(bitset, bitCount);
    }
    return true;
}

void SequenceTrack::Release()
{
    for (AnimationCurve* curve : ownedCurves) AnimationCurve_Free(curve);
    const auto* slot = Registry().Find(static_cast<uint32_t>(id));
    // The entry goes only if it still points at this track, so another track registered under the
    // same id keeps its place.
    if (slot && slot->value == this) Registry().Remove(static_cast<uint32_t>(id));
}

void SequenceTrack::PreFree()
{
    Release();
    ScriptObject::PreFree();
}

SequenceTrack* SequenceTrack::GetLinkedTrack()
{
    const auto it = tags.find(TRACK_TAG_LINK);
    if (it == tags.end()) return nullptr;
    TrackTag& tag = it->second;
    // The cached pointer is only compared with what the registry holds for the id, not followed,
    // so a released target is noticed without touching its memory. The lookup then stores the
    // current track or null, and a null is looked up again on the next call.
    if (!tag.linkedTrack || TrackRegistry_Find(tag.linkedTrackId) != tag.linkedTrack)
        tag.linkedTrack = TrackRegistry_Find(tag.linkedTrackId);
    return tag.linkedTrack;
}

SequenceKeyframeStore* SequenceTrack::GetKeyframeStore()
{
    // A chain of links ends at a track without a link; a chain that comes
    // back on itself has no end and evaluates nothing.
    SequenceTrack* track = this;
    // A chain without repeats visits no more tracks than are registered, so running past that
    // count means a loop. With two tracks linked to each other, steps 0, 1 and 2 all find a next
    // track and the result is null.
    for (int32_t steps = 0; steps <= TrackRegistry_Count(); ++steps) {
        SequenceTrack* next = track->GetLinkedTrack();
        if (!next) return track->keyframeStore;
        track = next;
    }
    return nullptr;
}

void SequenceTrack::AddOwnedCurve(AnimationCurve* curve)
{
    ownedCurves.push_back(curve);
    GCWriteBarrier(this, curve);
}

// The child goes in front of its siblings: pushing A and then B gives B, A. It must not be in
// another list at the time, because its sibling pointers are overwritten without unlinking it. The
// temporary list works directly on this track's firstChild and lastChild.
void SequenceTrack::PushChild(SequenceTrack* child)
{
    child->parent = this;
    SequenceTrackList{this, firstChild, lastChild}.PushFront(child);
    GCWriteBarrier(this, child);
}

std::vector<SequenceTrack*> SequenceTrack::Children() const
{
    std::vector<SequenceTrack*> out;
    for (SequenceTrack* child = firstChild; child; child = child->nextSibling) out.push_back(child);
    return out;
}

void SequenceTrackList::PushFront(SequenceTrack* track) const
{
    track->nextSibling = first;
    track->previousSibling = nullptr;
    track->listHolder = holder;
    GCWriteBarrier(track, holder);
    // Only the first track put into an empty list becomes last; later ones go in front and leave
    // last alone.
    if (first) first->previousSibling = track;
    else last = track;
    first = track;
}

void SequenceTrackList::Clear() const
{
    // The sibling pointers are needed for this walk and stay set afterwards; the tracks are
    // neither freed nor separated from their parent.
    for (SequenceTrack* track = first; track; track = track->nextSibling) track->listHolder = nullptr;
    first = last = nullptr;
}

// Works from the current name, so it has to run again after a rename for subType to follow.
// "Image_Angle" gives 8; a missing or unknown name gives 0.
void SequenceTrack::ComputeSubType()
{
    subType = 0;
    if (!hasName) return;
    for (const ParameterName& p : kParameterNames)
        if (strcasecmp(p.name, name.c_str()) == 0) {
            subType = p.subType;
            return;
        }
}

float SpriteFramesTrack_GetImageIndex(SequenceTrack* track, float time)
{
    // A linked track takes its images from the end of the chain; a chain that loops has no store
    // and gives -1.
    SequenceKeyframeStore* store = track->GetLinkedTrack() ? track->GetKeyframeStore() : track->keyframeStore;
    if (!store) return -1;
    SequenceKeyframe* k = nullptr;
    SequenceKeyframe* next = nullptr;
    store->FindKeyframeAndNext(time, &k, &next);
    if (!k) return -1;
    const SequenceKeyframeData* kd = k->FirstChannel();
    const SequenceKeyframeData* nd = next ? next->FirstChannel() : nullptr;
    if (kd && nd) {
        const float c = static_cast<float>(kd->imageIndex);
        // Linear blend by time: image 2 at key 10 and image 6 at key 20 give 2 + 0.5 * 4 = 4 at
        // time 15.
        return c + (time - k->key) / (next->key - k->key) * (static_cast<float>(nd->imageIndex) - c);
    }
    if (kd) {
        // Without a next image the index climbs by one over the length: image 3 at key 10 with
        // length 4 gives 3.5 at time 12.
        const float end = k->key + (k->length == 0 ? 1.0f : k->length);
        return static_cast<float>(kd->imageIndex) + (time - k->key) / (end - k->key);
    }
    // Reached when the current keyframe has no first channel; the next keyframe's image is then
    // used unblended.
    return nd ? static_cast<float>(nd->imageIndex) : -1.0f;
}
