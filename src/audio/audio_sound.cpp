/*
 * Owns the sound records and finds them by id, name or asset index. The tables hold CSound objects
 * by pointer, and emptying them deletes the sounds, whose destructor may still call the mixer, so
 * that has to happen while the mixer is alive. A streamed sound's path is resolved first and its
 * file then read for length and format. GainRamp works from the clock: a timed SetTarget only
 * records the move, and current follows when Update is called.
 */
#include "audio/audio_sound.h"

#include <algorithm>

#include "audio/al_api.h"
#include "audio/audio_state.h"
#include "audio/ogg_decode.h"
#include "core/debug_console.h"
#include "core/directories.h"
#include "core/load_save.h"
#include "core/timing.h"

SoundTables g_SoundTables;

bool CSound_ResolveStreamFile(CSound* sound)
{
    if (sound->resolvedPath) return true;
    if (!sound->fileName) return false;
    std::string path = LoadSave_ReadPath(sound->fileName->c_str());
    // Nothing is stored on failure, so the next call looks again and finds a file that has arrived
    // since; a path once stored is not checked again.
    if (path.empty() || !FileExists(path.c_str())) return false;
    sound->resolvedPath = std::move(path);
    return true;
}

void CSound_ReadStreamInfo(CSound* sound)
{
    OggStreamInfo info;
    bool read = false;
    if (sound->streamed) {
        if (!CSound_ResolveStreamFile(sound)) {
            const char* name = sound->fileName ? sound->fileName->c_str() : "";
            OutputConsole->Output("can't find file for %s at %s\n", name, LoadSave_ReadPath(name).c_str());
            return;
        }
        read = Ogg_ReadFileInfo(sound->resolvedPath->c_str(), &info);
    } else if (sound->oggData != nullptr) {
        read = Ogg_ReadSoundInfo(sound->oggData, static_cast<uint64_t>(sound->oggSize), &info);
    }
    if (!read) return;
    sound->length = info.length;
    sound->sampleRate = info.rate;
    sound->channels = info.channels;
    sound->frames = info.totalSamples;
}

void GainRamp::Init(float value)
{
    current = start = target = value;
    delta = 0.0f;
    startTime = endTime = 0;
    inverseDuration = 0.0f;
}

// A timed move starts from current, so a new target set halfway through a ramp causes no jump.
// From 1.0 to 0.0 over 500 ms, delta is -1 and the duration 500000 microseconds; an Update 125000
// microseconds later has t = 0.25 and sets current to 0.75.
void GainRamp::SetTarget(float value, int32_t milliseconds)
{
    target = value;
    if (milliseconds > 0) {
        start = current;
        delta = value - start;
        startTime = Timing_Time();
        const int64_t duration = static_cast<int64_t>(milliseconds) * 1000;
        inverseDuration = 1.0f / static_cast<float>(duration);
        endTime = startTime + duration;
    } else {
        // Start and delta keep their old values here; ending the ramp now makes Update take the
        // target directly and ignore them.
        current = value;
        endTime = Timing_Time();
    }
}

void GainRamp::Update()
{
    const int64_t now = Timing_Time();
    if (now < endTime) {
        const float t = std::clamp(static_cast<float>(now - startTime) * inverseDuration, 0.0f, 1.0f);
        current = start + delta * t;
    } else {
        current = target;
    }
}

CSound::~CSound()
{
    if (mixerBuffer > 0 && alIsBuffer(static_cast<uint32_t>(mixerBuffer))) {
        const auto id = static_cast<uint32_t>(mixerBuffer);
        alDeleteBuffers(1, &id);
    }
    queueVoice = nullptr;
}

namespace {

void FreeTable(std::vector<CSound*>& table)
{
    for (CSound* sound : table) delete sound;
    table.clear();
}

CSound* Slot(const std::vector<CSound*>& table, int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return nullptr;
    return table[static_cast<size_t>(index)];
}

}  // namespace

void Audio_FreeSoundTables()
{
    FreeTable(g_SoundTables.assets);
    FreeTable(g_SoundTables.bufferSounds);
    FreeTable(g_SoundTables.queues);
    FreeTable(g_SoundTables.streams);
    g_SoundTables.names.clear();
}

// Tries the tables in turn, relying on Slot to reject negative and too large indexes. For 200003
// with small tables, the buffer index 100003 is out of range and queue slot 3 answers. A destroyed
// stream counts as absent even while its record is still in the table.
CSound* Audio_GetSound(int32_t id)
{
    const auto assetCount = static_cast<int32_t>(g_SoundTables.assets.size());
    if (id >= 0 && id < assetCount) return g_SoundTables.assets[static_cast<size_t>(id)];
    if (id == assetCount) return nullptr;
    if (CSound* s = Slot(g_SoundTables.bufferSounds, id - SOUND_ID_BUFFER_BASE)) return s;
    if (CSound* s = Slot(g_SoundTables.queues, id - SOUND_ID_QUEUE_BASE)) return s;
    if (CSound* s = Slot(g_SoundTables.streams, id - SOUND_ID_STREAM_BASE)) return s->destroyed ? nullptr : s;
    return nullptr;
}

int32_t Audio_FindSoundByName(const char* name)
{
    int32_t found = -1;
    // The loop does not stop at a match, so of several sounds with the same name the last one is
    // returned.
    for (size_t i = 0; i < g_SoundTables.names.size(); ++i)
        if (g_SoundTables.names[i] && *g_SoundTables.names[i] == name) found = static_cast<int32_t>(i);
    return found;
}

const char* Audio_SoundAssetName(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_SoundTables.assets.size()) return nullptr;
    const auto i = static_cast<size_t>(index);
    if (!g_SoundTables.assets[i] || i >= g_SoundTables.names.size() || !g_SoundTables.names[i]) return nullptr;
    // The pointer belongs to the name table and is valid only until that entry changes or the
    // tables are freed.
    return g_SoundTables.names[i]->c_str();
}

std::string Audio_GetSoundName(int32_t id)
{
    if (!Audio_Running()) return "<undefined>";
    if (id >= 0 && static_cast<size_t>(id) < g_SoundTables.names.size() && g_SoundTables.names[static_cast<size_t>(id)])
        return *g_SoundTables.names[static_cast<size_t>(id)];
    return "<undefined>";
}

void Audio_FreeSoundBuffer(CSound* sound)
{
    if (sound == nullptr) return;
    if (sound->mixerBuffer > 0 && alIsBuffer(static_cast<uint32_t>(sound->mixerBuffer))) {
        const auto id = static_cast<uint32_t>(sound->mixerBuffer);
        alDeleteBuffers(1, &id);
    }
    // Cleared even if the mixer did not know the buffer, so the destructor will not try to delete
    // the same id again.
    sound->mixerBuffer = -1;
}
