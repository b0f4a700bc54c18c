// Sequence tracks: what a sequence animates, in a tree (each track has a
// child list; lists are doubly linked and walked from their first element).
// A track's type decides its keyframe store (graphic, audio, real, colour,
// bool, string, sequence, sprite frames, instance and text tracks have one;
// group, clip-mask and mask/subject tracks do not). Tags mark a track hidden,
// disabled or linked to another track whose keyframes it evaluates.
//
// Every track takes an id from a process-wide counter (never reused) and is
// entered under it in the track registry until it is freed. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sequence/sequence_object.h"

class AnimationCurve;
class SequenceKeyframeStore;

// One channel of a parameter track's cached point list: {time, value}.
struct ChannelPoint {
    float time;
    float value;
};
struct ChannelRow {
    bool built = false;
    std::vector<ChannelPoint> points;
};

enum SequenceTrackType : int32_t {
    TRACK_GRAPHIC = 1,
    TRACK_AUDIO = 2,
    TRACK_REAL = 3,
    TRACK_COLOUR = 4,
    TRACK_BOOL = 5,
    TRACK_STRING = 6,
    TRACK_SEQUENCE = 7,
    TRACK_CLIP_MASK = 8,
    TRACK_CLIP_MASK_MASK = 9,
    TRACK_CLIP_MASK_SUBJECT = 10,
    TRACK_GROUP = 11,
    TRACK_SPRITE_FRAMES = 13,
    TRACK_INSTANCE = 14,
    TRACK_TEXT = 17,
};
bool SequenceTrackType_IsValid(int32_t type);
bool SequenceTrackType_HasKeyframes(int32_t type);
// The type whose stored name is `name` ("RealTrack", "GraphicTrack" ...), 0 for none.
int32_t SequenceTrackType_FromName(const char* name);

enum TrackTagKind : int32_t { TRACK_TAG_LINK = 0, TRACK_TAG_HIDDEN = 1, TRACK_TAG_DISABLED = 2 };

struct TrackTag {
    int32_t kind = TRACK_TAG_LINK;
    int32_t linkedTrackId = -1;               // link tags
    class SequenceTrack* linkedTrack = nullptr;  // resolved on first use
};

class SequenceTrack : public SequenceObject {
public:
    // A track of the given type with the next id, registered, with its
    // keyframe store when the type keeps keyframes.
    explicit SequenceTrack(int32_t type);
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void PreFree() override;

    bool HasTag(int32_t kind) const { return tags.count(kind) != 0; }
    // The track this one is linked to (resolved through the registry and
    // cached), or null.
    SequenceTrack* GetLinkedTrack();
    // The store this track evaluates: the end of its link chain's store, else its own.
    SequenceKeyframeStore* GetKeyframeStore();
    // Appends a curve the track owns (with the collector's barrier).
    void AddOwnedCurve(AnimationCurve* curve);
    // Puts a track at the front of the child list.
    void PushChild(SequenceTrack* child);
    std::vector<SequenceTrack*> Children() const;
    // Sets `subType` to the parameter the track's name names (0 for none).
    void ComputeSubType();

    int32_t id;
    int32_t type;
    bool hasName = false;
    std::string name;
    int32_t subType = 0;
    int32_t traits = 0;
    bool appliesOnce = false;
    std::vector<AnimationCurve*> ownedCurves;
    SequenceTrack* parent = nullptr;
    SequenceTrack* firstChild = nullptr;
    SequenceTrack* lastChild = nullptr;
    std::map<int32_t, TrackTag> tags;
    SequenceTrack* nextSibling = nullptr;
    SequenceTrack* previousSibling = nullptr;
    // The sequence or track whose list this track stands in (kept alive by
    // it); null when it stands in none.
    SequenceObject* listHolder = nullptr;
    SequenceKeyframeStore* keyframeStore = nullptr;
    SequenceTrack* maskTrack = nullptr;     // clip-mask tracks
    SequenceTrack* subjectTrack = nullptr;
    int32_t interpolation = 0;              // real and colour tracks: 1 linear, else held
    std::vector<ChannelRow> channelPoints;  // real and colour tracks: the cached points per channel

private:
    // Gives up the owned curves' table slots and the registry entry.
    void Release();
};

// A doubly linked track list held by its first and last element; its
// tracks name `holder` (the sequence or track whose list it is) as the list
// they stand in. A track stands in one list at a time, as the lists link
// through the tracks' own sibling fields.
struct SequenceTrackList {
    SequenceObject* holder;
    SequenceTrack*& first;
    SequenceTrack*& last;
    // Puts a track at the front (it gets a null previousSibling).
    void PushFront(SequenceTrack* track) const;
    // Empties the list; its tracks stand in no list afterwards.
    void Clear() const;
};

// The track registry: track id -> live track.
SequenceTrack* TrackRegistry_Find(int32_t id);
int32_t TrackRegistry_Count();
// The id the next track will take.
int32_t SequenceTrack_PeekNextId();

// The image index a sprite-frames track shows at `time`: the keyframe's
// image, moving towards the next keyframe's image (or one image on over the
// keyframe's length when there is no next); -1 outside every keyframe.
float SpriteFramesTrack_GetImageIndex(SequenceTrack* track, float time);
