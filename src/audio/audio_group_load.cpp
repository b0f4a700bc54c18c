/*
 * Takes a group through Unloaded, Loading, Loaded and Unloading. AudioGroup_BeginLoad reads and
 * checks the file and starts the loader thread, which runs AudioGroup_LoadSounds; AudioGroup_Tick
 * sees the thread end and moves the state on. AudioGroup_Unload changes the state and asks the
 * voices to stop, and a later tick frees the data. The group's sounds point into its image, so the
 * image has to stay in place from parsing until those pointers are cleared.
 */
#include "audio/audio_group_load.h"

#include <cstdio>
#include <cstring>

#include "audio/audio_group.h"
#include "audio/audio_state.h"
#include "audio/audio_voice.h"
#include "audio/sound_load.h"
#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/thread.h"
#include "data/async_request.h"
#include "data/ds_async_maps.h"

namespace {

constexpr int32_t kAsyncEventSaveLoad = 72;

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    if (path.empty()) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    // ftell answers -1 on failure, so this range test catches that as well as sizes that do not
    // fit in an int32_t.
    ok = ok && size >= 0 && size <= 0x7FFFFFFF && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes->resize(static_cast<size_t>(size));
        // An empty file counts as read, without calling fread on a vector that has no storage.
        ok = size == 0 || std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
    }
    std::fclose(file);
    return ok;
}

uint32_t LoaderThread(Thread* thread)
{
    auto* group = static_cast<AudioGroup*>(thread->Argument());
    AudioGroup_LoadSounds(group->index);
    return 0;
}

}  // namespace

bool AudioGroup_BeginLoad(int32_t index)
{
    AudioGroup* group = AudioGroup_Get(index);
    // Group 0 and groups without sounds are refused, and so is a second call while a load or
    // unload is under way.
    if (index <= 0 || group == nullptr || group->soundCount <= 0 || group->state != AUDIO_GROUP_UNLOADED) return false;
    char name[128];
    std::snprintf(name, sizeof name, "audiogroup%d.dat", index);
    std::vector<uint8_t> image;
    if (!ReadWholeFile(LoadSave_ReadPath(name), &image)) {
        OutputConsole->Output("Failed to load %s\n", name);
        return false;
    }
    uint32_t length = 0;
    if (image.size() >= 16) std::memcpy(&length, image.data() + 12, 4);
    // The tag sits at byte 8, the length at 12 and the data at 16, so a 100-byte file may declare
    // 84 bytes at most. Testing the size first keeps the subtraction from wrapping below zero.
    if (image.size() < 16 || std::memcmp(image.data() + 8, "AUDO", 4) != 0 || length == 0 ||
        length > image.size() - 16) {
        OutputConsole->Output("Format error loading %s\n", name);
        return false;
    }
    std::string error;
    // The entries point into the group's image, which must not move from here on.
    group->image = std::move(image);
    if (!Sound_LoadAUDO(group->image.data(), static_cast<uint32_t>(group->image.size()), 16, length, index, &error)) {
        OutputConsole->Output("Format error loading %s: %s\n", name, error.c_str());
        group->image.clear();
        return false;
    }
    AudioGroup_SetState(group, AUDIO_GROUP_LOADING);
    // Without this reset a reload would count on from the last load and report more than 100
    // percent.
    group->prepared = 0;
    // A thread object runs once: a reload takes a fresh one.
    if (group->loader != nullptr) Thread::Delete(group->loader);
    group->loader = new Thread();
    group->loaderStarted = group->loader->Start(LoaderThread, group, 1);
    // With no thread to do it, the sounds are prepared here before the call returns, and the
    // caller still gets true.
    if (!group->loaderStarted) AudioGroup_LoadSounds(index);
    return true;
}

// Picks the group's sounds out of the whole asset table by their group number. Progress is in
// whole percent rounded down: 3 of 8 sounds gives 300 / 8 = 37.
void AudioGroup_LoadSounds(int32_t index)
{
    AudioGroup* group = AudioGroup_Get(index);
    if (group == nullptr) return;
    for (CSound* sound : g_SoundTables.assets) {
        if (sound == nullptr || sound->group != index) continue;
        Audio_PrepareSound(sound, index);
        ++group->prepared;
        MutexScope<Mutex> scope(group->progressLock);
        group->progress = group->soundCount > 0 ? group->prepared * 100 / group->soundCount : 100;
    }
}

bool AudioGroup_Unload(int32_t index)
{
    AudioGroup* group = AudioGroup_Get(index);
    // A group that is still loading cannot be unloaded; the caller has to try again once it is
    // Loaded.
    if (index <= 0 || group == nullptr || group->state != AUDIO_GROUP_LOADED) return false;
    AudioGroup_SetState(group, AUDIO_GROUP_UNLOADING);
    AudioGroup_StopAll(index);
    return true;
}

void AudioGroup_Tick()
{
    for (size_t i = 1; i < g_AudioGroups.size(); ++i) {
        AudioGroup* group = g_AudioGroups[i];
        if (group == nullptr) continue;
        const auto index = static_cast<int32_t>(i);
        if (group->state == AUDIO_GROUP_UNLOADING) {
            // Voices may take several ticks to stop, and the buffers and the image stay until none
            // is left.
            if (!AudioGroup_NoVoices(index)) continue;
            for (CSound* sound : group->sounds) {
                Audio_FreeSoundBuffer(sound);
                // The entries pointed into the image that goes now.
                sound->embedded = nullptr;
                sound->embeddedSize = 0;
                sound->oggData = nullptr;
                sound->oggSize = 0;
            }
            group->image.clear();
            // clear keeps the vector's capacity, so the memory is given up by this separate
            // request.
            group->image.shrink_to_fit();
            AudioGroup_SetState(group, AUDIO_GROUP_UNLOADED);
        } else if (group->state == AUDIO_GROUP_LOADING) {
            if (group->loader == nullptr || group->loader->IsRunning()) continue;
            // The state changes before the event is posted, so whoever handles the event finds the
            // group Loaded.
            AudioGroup_SetState(group, AUDIO_GROUP_LOADED);
            const int32_t map = DsMap_CreateFromTriples(2, "type", 0.0, "audiogroup_load", "group_id",
                                                        static_cast<double>(index), nullptr);
            PostAsyncMapEvent(map, kAsyncEventSaveLoad);
        }
    }
    // This second loop takes in group 0, which the first one skips, and runs whatever state a
    // group is in.
    for (AudioGroup* group : g_AudioGroups)
        if (group != nullptr) group->gain.Update();
}

void AudioGroup_StopAll(int32_t index)
{
    if (!Audio_Running()) return;
    for (AudioVoice* v : g_VoicePool.voices) {
        if (!v->active) continue;
        const CSound* sound = Audio_GetSound(v->soundId);
        if (sound != nullptr && sound->group == index) Audio_StopVoice(v, false);
    }
}

bool AudioGroup_NoVoices(int32_t index)
{
    for (const AudioVoice* v : g_VoicePool.voices) {
        if (!v->active) continue;
        const CSound* sound = Audio_GetSound(v->soundId);
        // A voice whose sound can no longer be found does not hold up the unload.
        if (sound != nullptr && sound->group == index) return false;
    }
    return true;
}
