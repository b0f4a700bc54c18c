// Keyframes, their per-channel data and the keyframe stores of sequences and
// tracks.
//
// A keyframe sits at a key (a frame on the sequence timeline) and covers
// [key, key + length), or with `stretch` [key, next key) (the last stretched
// keyframe never ends). Its channel map gives one keyframe-data object per
// channel number; walks over it go in the map's slot order. A store keeps its
// keyframes sorted by key without duplicates when they are added; scripts may
// replace the whole list in any order. Stores, keyframes and data are
// collected objects: a store keeps its keyframes alive, a keyframe its data,
// sequence data the sequence it names and real or colour data their curve.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/hash_map.h"
#include "sequence/sequence_object.h"

class AnimationCurve;

// Keyframe type codes; a track holding a store uses the same code as type.
enum SequenceKeyframeType : int32_t {
    KEYFRAME_GRAPHIC = 1,
    KEYFRAME_AUDIO = 2,
    KEYFRAME_REAL = 3,
    KEYFRAME_COLOUR = 4,
    KEYFRAME_BOOL = 5,
    KEYFRAME_STRING = 6,
    KEYFRAME_SEQUENCE = 7,
    KEYFRAME_SPRITE_FRAMES = 13,
    KEYFRAME_INSTANCE = 14,
    KEYFRAME_MESSAGE = 15,
    KEYFRAME_MOMENT = 16,
    KEYFRAME_TEXT = 17,
};
bool SequenceKeyframeType_IsValid(int32_t type);

// One channel of a keyframe. `type` is the keyframe type code of the store
// it belongs to; the fields below are those of that type (the others keep
// their defaults).
class SequenceKeyframeData : public SequenceObject {
public:
    explicit SequenceKeyframeData(int32_t type);
    bool Mark(uint32_t* bitset, int32_t bitCount) override;

    // The curve that drives a real or colour value: the held curve, else the
    // table's curve at curveIndex; null when none.
    AnimationCurve* Curve() const;
    // Drops the curve of a real or colour value.
    void DropCurve();

    int32_t type;
    int32_t channel = -1;
    int32_t spriteIndex = -1;   // graphic
    int32_t objectIndex = -1;   // instance
    int32_t sequence = -1;      // sequence: index in the sequence table
    int32_t imageIndex = 0;     // sprite frames
    int32_t soundIndex = -1;    // audio
    int32_t emitterIndex = -1;
    int32_t playbackMode = 0;
    float value = 0;            // real
    uint32_t colour = 0xFFFFFFFFu;  // colour: red in the low byte, alpha in the high byte
    bool curveIsObject = false; // real, colour
    int32_t curveIndex = -1;
    AnimationCurve* curveObject = nullptr;
    bool boolValue = false;     // bool
    std::string text;           // string value, text
    bool wrap = false;          // text
    int32_t alignment = 0;      // text: horizontal in the low byte, vertical above
    int32_t fontIndex = -1;
    std::vector<std::string> events;  // broadcast messages
    bool hasFunctionName = false;     // moments: the function named by the data
    std::string functionName;
};

using SequenceChannelMap = IntHashMap<SequenceKeyframeData*>;

class SequenceKeyframe : public SequenceObject {
public:
    explicit SequenceKeyframe(int32_t type);
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void Refresh() override;

    // The first occupied channel in slot order, or null.
    SequenceKeyframeData* FirstChannel() const;
    // Empties the channel map and fills it from `data` in order (a repeated
    // channel replaces the earlier one), with the collector's barrier.
    void SetChannels(const std::vector<SequenceKeyframeData*>& data);
    // The data of every channel, in slot order.
    std::vector<SequenceKeyframeData*> Channels() const;

    int32_t type;
    float key = 0;
    float length = 0;
    bool stretch = false;
    bool disabled = false;
    SequenceChannelMap channels{1};
};

class SequenceKeyframeStore : public SequenceObject {
public:
    explicit SequenceKeyframeStore(int32_t type);
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void Refresh() override;

    // Inserts a keyframe in key order holding the given channel data; false
    // (nothing changed) when a keyframe already has that key.
    bool AddKeyframe(float key, float length, bool stretch, const std::vector<SequenceKeyframeData*>& data);
    int32_t GetNumKeyframes() const { return static_cast<int32_t>(keyframes.size()); }
    // Index of the keyframe whose extent holds `time`; a keyframe ending
    // exactly at `end` also owns that instant. -1 when none.
    int32_t FindKeyframe(float time, float end) const;
    SequenceKeyframe* GetKeyframeAtTime(float time, float end) const;
    // The keyframe holding `time` and the one after it (null when last);
    // both untouched when none holds the time.
    void FindKeyframeAndNext(float time, SequenceKeyframe** keyframe, SequenceKeyframe** next) const;
    SequenceKeyframe* FindKeyframeWithKey(float key) const;
    // The length used for interpolating within keyframe `index`.
    float GetKeyframeLength(int32_t index, float end) const;
    // Indices of the keyframes passed moving the head from `from` to `to`,
    // first the one met first.
    bool FindKeyframesInRange(float from, float to, int32_t* first, int32_t* last, float direction, bool ends,
                              float length) const;
    // The same over one step of a playing sequence, split in two ranges at a
    // wrap or a bounce.
    bool FindKeyframesCrossed(int32_t loopMode, float stepInverse, float length, float previous, float current,
                              float direction, int32_t firsts[2], int32_t lasts[2], bool ends, bool wrapped) const;
    // Replaces the list (scripts); no order check.
    void SetKeyframes(const std::vector<SequenceKeyframe*>& list);

    int32_t type;
    std::vector<SequenceKeyframe*> keyframes;

private:
    // The end of keyframe i's extent.
    float ExtentEnd(size_t i) const;
    bool Holds(size_t i, float time) const;
    // Probe of the bisection over keys for `time`, before its final check.
    size_t Bisect(float time) const;
};

// The newest change stamp of a curve, its channels and points.
int64_t AnimCurve_NewestSerial(const AnimationCurve* curve);
