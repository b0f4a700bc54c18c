// Sequences and the sequence table. A sequence is a timeline `length` frames
// long played at `playbackSpeed` (frames per second, or per game frame with
// speed type 1) once, looping or ping-ponging; it holds its top-level track
// list (walked from `firstTrack`), a store of broadcast-message keyframes and
// one of moment keyframes, and the script functions its data names for its
// events. Sequences of the game data live in the table for the whole run
// (`createdInIDE`); the table pins every sequence it holds.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/hash_map.h"
#include "sequence/sequence_object.h"

class SequenceKeyframeStore;
class SequenceTrack;

// The names of the sequence's own event properties, by event index (0 to
// 6); null for any other index.
const char* SequenceEventName(int32_t event);

class Sequence : public SequenceObject {
public:
    Sequence();
    bool Mark(uint32_t* bitset, int32_t bitCount) override;

    std::vector<SequenceTrack*> Tracks() const;
    // Puts a track at the front of the top-level list.
    void PushTrack(SequenceTrack* track);

    int32_t index = 0;
    bool hasName = false;
    std::string name;
    int32_t loopmode = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    float length = 0;
    float xorigin = 0, yorigin = 0;
    float volume = 1.0f;
    bool createdInIDE = false;
    SequenceKeyframeStore* messageEventKeyframes;
    SequenceKeyframeStore* momentKeyframes;
    SequenceTrack* firstTrack = nullptr;
    SequenceTrack* lastTrack = nullptr;
    int32_t eventFunctionCount = 0;
    IntHashMap<int32_t> eventFunctions{128};  // event index -> function index
};

// The sequence table.
// A new sequence in the lowest free slot (its index), pinned.
Sequence* Sequence_Create();
// Empties the slot holding the sequence and unpins it; nothing when absent.
void Sequence_Destroy(Sequence* sequence);
Sequence* Sequence_Get(int32_t index);
bool Sequence_Exists(int32_t index);
bool Sequence_Contains(const Sequence* sequence);
// The first named sequence, in slot order, whose name equals `name`.
Sequence* Sequence_Find(const char* name);
int32_t Sequence_FindIndex(const char* name);
const char* Sequence_GetName(int32_t index);
int32_t Sequence_Count();
int32_t Sequence_Capacity();
// Puts a sequence in the given slot (growing the table to reach it) and pins
// it; for the game data reader, which fills an empty table.
void Sequence_Store(int32_t slot, Sequence* sequence);
// Unpins every sequence and empties the table.
void Sequence_ClearTable();
