// Sounds: the CSound record shared by every kind of sound, the GainRamp that
// every gain of the audio system uses, and the tables behind the one sound
// id space:
//   0 .. n-1           sound assets (from the game data)
//   100000 + i         buffer sounds
//   200000 + i         play queues
//   300000 + i         streams
//   400000 and above   voices (see audio_voice.h)
// Tables are index-addressed; an empty slot is null. Embedded data is used in
// place inside the file image that holds it; only decoded PCM is copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AudioVoice;

constexpr int32_t SOUND_ID_BUFFER_BASE = 100000;
constexpr int32_t SOUND_ID_QUEUE_BASE = 200000;
constexpr int32_t SOUND_ID_STREAM_BASE = 300000;
constexpr int32_t VOICE_ID_BASE = 400000;

// A value moving linearly from a start to a target over a time span
// (microseconds of Timing_Time).
struct GainRamp {
    float current = 1.0f;
    float start = 1.0f;
    float target = 1.0f;
    float delta = 0.0f;
    int64_t startTime = 0;
    int64_t endTime = 0;
    float inverseDuration = 0.0f;

    void Init(float value);
    float Get() const { return current; }
    // Moves to `value` over `milliseconds`; at once when it is 0 or less.
    void SetTarget(float value, int32_t milliseconds);
    void Update();
};

struct CSound {
    CSound() = default;
    // Deletes the mixer buffer when the mixer still knows it.
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    std::optional<std::string> fileName;
    GainRamp gain;
    float pitch = 1.0f;
    const uint8_t* embedded = nullptr;  // one complete WAVE or Ogg file
    uint32_t embeddedSize = 0;
    int32_t sourceBuffer = 0;
    uint32_t embeddedIndex = 0;
    int32_t mixerBuffer = -1;  // -1 or 0: none
    bool streamed = false;
    bool compressed = false;
    bool decompressOnLoad = false;
    bool destroyed = false;
    const uint8_t* oggData = nullptr;
    int32_t oggSize = 0;
    std::optional<std::string> resolvedPath;
    float length = 0.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t frames = 0;
    float startPosition = 0.0f;
    int32_t group = 0;
    int32_t queueFormat = 0;
    int32_t queueChannelKind = 0;
    AudioVoice* queueVoice = nullptr;
    bool playQueue = false;

    // Played through the streaming player rather than from a mixer buffer.
    bool UsesStreamingPlayer() const { return streamed || compressed; }
};

// A streamed sound's file resolved for reading and kept in the sound once it
// is found; false while the file is not there.
bool CSound_ResolveStreamFile(CSound* sound);
// Fills length, rate, channels and frames of a streamed or compressed sound
// from its file or its embedded data; a streamed sound whose file is not
// there logs where it was looked for. Unreadable data leaves them unchanged.
void CSound_ReadStreamInfo(CSound* sound);

// The sound tables and the parallel table of asset names.
struct SoundTables {
    std::vector<CSound*> assets;
    std::vector<std::optional<std::string>> names;
    std::vector<CSound*> bufferSounds;
    std::vector<CSound*> queues;
    std::vector<CSound*> streams;
};
extern SoundTables g_SoundTables;

// Deletes every sound of every table and empties them.
void Audio_FreeSoundTables();

CSound* Audio_GetSound(int32_t id);
int32_t Audio_FindSoundByName(const char* name);
// The name of sound asset `index`; null when the asset table has no sound there.
const char* Audio_SoundAssetName(int32_t index);
// The asset name of a sound id; "<undefined>" otherwise.
std::string Audio_GetSoundName(int32_t id);
// Deletes the sound's mixer buffer (when the mixer knows it); the sound keeps none.
void Audio_FreeSoundBuffer(CSound* sound);

inline bool Audio_IsQueueId(int32_t id) { return id >= SOUND_ID_QUEUE_BASE && id < SOUND_ID_STREAM_BASE; }
inline bool Audio_IsStreamId(int32_t id) { return id >= SOUND_ID_STREAM_BASE && id < VOICE_ID_BASE; }
