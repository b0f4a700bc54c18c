// Audio buses: script structs (object kind 24) that each own a block of
// samples, eight effect slots and a gain stage. On the mixing thread every
// voice is mixed into its bus's block; MixBuses then runs each bus's effects
// and gain (only when not bypassed and at least one emitter is routed to
// it), adds every bus into the main bus, runs the main bus's effects and
// gain and adds it into the output block. The registry makes plain buses:
// whoever hands one to scripts binds its struct type.
//
// The registry, the slots and the emitter lists are guarded by the audio
// mixer lock.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_effect.h"
#include "audio/audio_mixer_lock.h"
#include "audio/audio_sample_buffer.h"
#include "audio/effect_processors.h"
#include "value/script_object.h"

constexpr int32_t OBJECT_KIND_AUDIO_BUS = 24;

class AudioBus;

// What a bus knows of a source routed to it (an emitter): the bus it feeds,
// which the registry moves to the main bus when that bus goes.
struct AudioBusRoute {
    AudioBus* bus = nullptr;
};

struct AudioBusSlot {
    AudioEffectProcessor* processor = nullptr;
    AudioEffect* effect = nullptr;
};

class AudioBus : public ScriptObject {
public:
    AudioBus();
    ~AudioBus() override;

    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;

    // Puts the effect (or nothing) in slot index 0-7 with a fresh processor;
    // the slot's old processor leaves its effect and is deleted.
    void SetEffect(int32_t index, AudioEffect* effect);
    void SetBypass(bool on);
    // The gain stage's target, clamped to 0 .. the largest float.
    void SetGain(float gain);

    bool bypass = false;
    GainProcessor gainStage;
    AudioBusSlot slots[8];
    AudioSampleBuffer buffer;
    std::vector<AudioBusRoute*> emitters;
};

// Creates the registry with its main bus (pinned in the object container)
// when none exists, and has every effect destroyed from then on leave the
// slots that hold it.
void AudioBusRegistry_Create();
// Unpins the main bus, forgets every bus (they stay script objects) and
// frees the registry.
void AudioBusRegistry_Destroy();
bool AudioBusRegistry_Exists();
AudioBus* AudioBusRegistry_CreateBus();
AudioBus* AudioBusRegistry_GetMainBus();
// The registered buses other than the main bus (null entries for freed ones).
std::vector<AudioBus*> AudioBusRegistry_Buses();
// Shapes (and clears) the main bus's and every bus's block to (channels, frames).
void AudioBusRegistry_PrepareBuffers(uint64_t channels, uint64_t frames);
// Takes a freed bus out of the registry (the caller holds the mixer lock);
// mixer sources routed to it fall back to the main bus.
void AudioBusRegistry_RemoveBus(AudioBus* bus);
// Empties every slot holding the effect (processors are not deleted here).
void AudioBusRegistry_ClearEffectEverywhere(AudioEffect* effect);
// The mixer's scratch and output block.
AudioSampleBuffer* AudioBusRegistry_MixBuffer();
// Runs the bus graph into `output` (channels x frames, already cleared).
void AudioBusRegistry_MixBuses(AudioSampleBuffer& output, uint64_t channels, uint64_t frames);
