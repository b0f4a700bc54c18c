/*
 * Holds the table of audio groups, each with a load state, an optional loader thread, a gain that
 * can ramp and a list of its sounds. The table is created first, then the sound lists are filled
 * from the sound assets, and state changes go through one function that logs them. Lookups by
 * index accept bad values and give a default answer.
 */
#include "audio/audio_group.h"

#include "audio/audio_state.h"
#include "core/debug_console.h"
#include "core/thread.h"

std::vector<AudioGroup*> g_AudioGroups;

namespace {

const char* StateName(int32_t state)
{
    switch (state) {
    case AUDIO_GROUP_LOADING: return "Loading...";
    case AUDIO_GROUP_LOADED: return "Loaded";
    case AUDIO_GROUP_UNLOADING: return "Unloading...";
    default: return "Unloaded";
    }
}

}  // namespace

AudioGroup::~AudioGroup()
{
    if (loader != nullptr) Thread::Delete(loader);
}

AudioGroup* AudioGroup_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_AudioGroups.size()) return nullptr;
    return g_AudioGroups[static_cast<size_t>(index)];
}

void AudioGroup_CreateTable(int32_t count)
{
    // Any earlier table is dropped first, so pointers to old groups do not survive this call. Each
    // group's index equals its place in the table.
    AudioGroup_FreeTable();
    for (int32_t i = 0; i < count; ++i) {
        auto* group = new AudioGroup();
        group->index = i;
        group->gain.Init(1.0f);
        g_AudioGroups.push_back(group);
    }
}

void AudioGroup_FreeTable()
{
    for (AudioGroup* group : g_AudioGroups) delete group;
    g_AudioGroups.clear();
}

void AudioGroup_FillSoundLists()
{
    // Both count and list start from empty, so the lists can be refilled without duplicates.
    // Sounds whose group is outside the table are left out of both.
    for (AudioGroup* group : g_AudioGroups) {
        if (group == nullptr) continue;
        group->soundCount = 0;
        group->sounds.clear();
    }
    for (CSound* sound : g_SoundTables.assets)
        if (sound != nullptr)
            if (AudioGroup* group = AudioGroup_Get(sound->group)) ++group->soundCount;
    for (CSound* sound : g_SoundTables.assets)
        if (sound != nullptr)
            if (AudioGroup* group = AudioGroup_Get(sound->group)) group->sounds.push_back(sound);
}

void AudioGroup_SetState(AudioGroup* group, int32_t state)
{
    // Repeating the current state does nothing, so neither the message nor the wait below happens
    // twice.
    if (group->state == state) return;
    group->state = state;
    MainConsole->Output("Audio group %d -> %s\n", group->index, StateName(state));
    // The state is already stored by the time this waits for the loader thread, so other threads
    // may see the group as loaded before the wait ends.
    if (state == AUDIO_GROUP_LOADED && group->loaderStarted && group->loader != nullptr) group->loader->Wait();
}

bool AudioGroup_IsLoaded(int32_t index)
{
    // Group 0 counts as loaded even when no table exists.
    if (index == 0) return true;
    const AudioGroup* group = AudioGroup_Get(index);
    return group != nullptr && group->state == AUDIO_GROUP_LOADED;
}

double AudioGroup_LoadProgress(int32_t index)
{
    if (index == 0) return 100.0;
    AudioGroup* group = AudioGroup_Get(index);
    if (group == nullptr) return 0.0;
    if (group->state == AUDIO_GROUP_LOADED) return 100.0;
    if (group->state == AUDIO_GROUP_LOADING && group->loader != nullptr) {
        // Taken only while loading, when the progress may still be changing.
        MutexScope<Mutex> scope(group->progressLock);
        return group->progress;
    }
    return 0.0;
}

void AudioGroup_SetGain(int32_t index, float gain, int32_t milliseconds)
{
    AudioGroup* group = AudioGroup_Get(index);
    if (group == nullptr) return;
    // A negative or NaN gain becomes 0, and a negative time becomes 0.
    group->gain.SetTarget(gain > 0.0f ? gain : 0.0f, milliseconds > 0 ? milliseconds : 0);
}

float AudioGroup_GetGain(int32_t index)
{
    const AudioGroup* group = AudioGroup_Get(index);
    return group != nullptr ? group->gain.Get() : 1.0f;
}

std::string AudioGroup_Name(int32_t index)
{
    const AudioGroup* group = AudioGroup_Get(index);
    if (group == nullptr || !group->hasName) return "<undefined>";
    return group->name;
}
