// Audio groups: sets of sounds whose data is loaded and unloaded together.
// Group 0 lives in the game data and is always loaded; group i keeps its
// audio in "audiogroup<i>.dat" beside the game data. This is the table of
// groups with each group's state, load progress, sounds and gain; loading
// and unloading them is audio_group_load.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_sound.h"
#include "core/mutex.h"

class Thread;

enum AudioGroupState : int32_t {
    AUDIO_GROUP_UNLOADED = 0,
    AUDIO_GROUP_LOADING = 1,
    AUDIO_GROUP_LOADED = 2,
    AUDIO_GROUP_UNLOADING = 3,
};

struct AudioGroup {
    AudioGroup() = default;
    ~AudioGroup();
    AudioGroup(const AudioGroup&) = delete;
    AudioGroup& operator=(const AudioGroup&) = delete;

    int32_t state = AUDIO_GROUP_UNLOADED;
    int32_t index = 0;
    int32_t soundCount = 0;
    int32_t prepared = 0;
    int32_t progress = 0;  // percent, under progressLock
    bool loaderStarted = false;
    std::vector<uint8_t> image;
    std::string name;
    bool hasName = false;
    Thread* loader = nullptr;
    Mutex progressLock;
    std::vector<CSound*> sounds;
    GainRamp gain;
};

extern std::vector<AudioGroup*> g_AudioGroups;

void AudioGroup_CreateTable(int32_t count);
void AudioGroup_FreeTable();
void AudioGroup_FillSoundLists();
bool AudioGroup_IsLoaded(int32_t index);
double AudioGroup_LoadProgress(int32_t index);
void AudioGroup_SetGain(int32_t index, float gain, int32_t milliseconds);
float AudioGroup_GetGain(int32_t index);
std::string AudioGroup_Name(int32_t index);
AudioGroup* AudioGroup_Get(int32_t index);
void AudioGroup_SetState(AudioGroup* group, int32_t state);
