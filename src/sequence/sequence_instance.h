// Sequence instances: what plays a sequence. Each sequence layer element of a
// room owns one; it holds the play head (position, direction, speed scale),
// its volume, pause and finish state, the evaluation nodes of the tracks it
// drives, the game instances it made or was handed for instance-track
// channels and the emitters and voices of its audio-track channels (both
// keyed by the path of the channel's occurrence). The instance table pins
// every instance it holds. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "sequence/sequence_path.h"
#include "sequence/sequence_object.h"

class Sequence;
class SequenceEvalNode;
class SequenceKeyframeData;
class SequenceTrack;

// The game instance that represents one instance-track channel occurrence.
struct TrackInstanceRecord {
    SequenceKeyframeData* keyframeData = nullptr;
    int32_t objectOverride = -1;     // object to create instead of the data's own
    int32_t instanceId = -1;         // -1: none
    bool createdBySequence = false;  // the sequence made it, and destroys it
};

// The emitter and the playing voice of one audio-track channel occurrence.
struct TrackVoiceRecord {
    int32_t voice = -1;           // -1: none
    int32_t startDirection = 1;   // the head's direction when the voice started
    int32_t emitter = -1;         // -1: freed
};

// Instance ids start above this value; smaller override values are object indices.
constexpr int32_t SEQUENCE_OVERRIDE_INSTANCE_ID_MIN = 10000;

class SequenceInstance : public SequenceObject {
public:
    SequenceInstance();
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    // Stops the voices and frees the emitters still recorded.
    void PreFree() override;

    // Pausing pauses the voices and releases the track instances; playing
    // resumes the voices.
    void Pause();
    void Play();
    // Creates or overrides the game instances of the instance tracks in the
    // list (children after each track; clip masks through their mask and
    // subject; sequence tracks through the sequences their keyframes name).
    // `objectFilter` -1: create what is missing; -3 or an object index:
    // record `override` (an instance id above 9999, else an object index) for
    // every matching channel, destroying what the sequence made there.
    // Instances go on layer `layerId`, or at depth 0 for -1.
    void CreateTrackInstances(SequenceTrack* first, int32_t objectFilter, int32_t override, int32_t layerId);
    // Makes an emitter for every audio-track channel of the list that has a
    // sound and none yet (walked as CreateTrackInstances walks).
    void CreateTrackEmitters(SequenceTrack* first);
    // Stops every voice; the emitters stay.
    void StopVoices();
    // Stops every voice and frees every emitter.
    void StopAudio();
    // Stops driving the track instances (they stay alive).
    void ReleaseTrackInstances();
    // Destroys the track instances the sequence made and releases the others.
    void DestroyTrackInstances();
    // Runs the sequence's own event method of `event` (0 create, 1 destroy,
    // 3 step, 12 clean-up) with this instance as self.
    void PerformEvent(int32_t event);
    // Runs the sequence's own method property `name` (an "event_..." name)
    // with this instance as self, when it holds a method.
    void CallSequenceMethod(const char* name);

    int32_t index = -1;
    SequenceEvalNode* activeTracks = nullptr;
    int32_t sequenceIndex = -1;
    float headPosition = 0;
    float previousHeadPosition = 0;
    float headDirection = 1.0f;
    float speedScale = 1.0f;
    float volume = 1.0f;
    bool paused = false;
    bool finished = false;
    bool started = false;
    bool wrapped = false;
    int32_t elementID = -1;
    SequencePathMap<TrackVoiceRecord> trackVoices;
    SequencePathMap<TrackInstanceRecord> trackInstances;
};

// Applies a sequence's loop mode to a head: play-once clamps to [0, length]
// and finishes when the head runs out in its direction; loop wraps into
// [0, length); ping-pong reflects, reversing the direction on odd passes.
// `wrapped` is only ever set.
void Sequence_ApplyLoopMode(const Sequence* sequence, float* head, float* direction, bool* finished, bool* wrapped);

// The distinct object indices the sequence's instance tracks name, in the
// order they are found (children after each track, clip masks through their
// mask and subject, nested sequences through sequence tracks).
std::vector<int32_t> Sequence_GetObjects(Sequence* sequence);

// The instance table.
SequenceInstance* SequenceInstance_Create();
SequenceInstance* SequenceInstance_Get(int32_t index);
// Destroys the track instances, stops the audio, empties the slot and unpins
// the instance.
void SequenceInstance_Destroy(SequenceInstance* instance);
int32_t SequenceInstance_Count();
int32_t SequenceInstance_Capacity();
// Unpins every instance and empties the table.
void SequenceInstance_ClearTable();

// A sequence layer element's instance, made for the element's sequence,
// head and speed scale, with its create event run: its index.
int32_t SequenceInstance_CreateForElement(int32_t sequenceIndex, float headPosition, float speedScale);
// The end of an element's instance: its clean-up event, its track instances
// destroyed, its table slot freed.
void SequenceInstance_DestroyForElement(int32_t instanceIndex);
