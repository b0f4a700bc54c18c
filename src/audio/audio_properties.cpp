/*
 * Reads and changes playback properties, comparing the id with VOICE_ID_BASE to decide between a
 * sound and a single voice. Setters store the value in the sound or voice first and then send the
 * combined result of ComputeGain or ComputePitch to the OpenAL source. A timed gain change just
 * sets a ramp target here. Length and stream position are worked out when asked for, and a length
 * once found is kept in the sound.
 */
#include "audio/audio_properties.h"

#include <algorithm>
#include <cmath>

#include "audio/al_api.h"
#include "audio/audio_sound.h"
#include "audio/audio_state.h"
#include "audio/audio_voice.h"
#include "audio/ogg_stream.h"
#include "core/debug_console.h"

namespace {

float NonNegative(float value)
{
    // A comparison with NaN is false, so NaN takes the 0 branch too.
    return value > 0.0f ? value : 0.0f;
}

// Source 0 is not an OpenAL source, and a voice with a stop pending is left out so that a gain
// change does not disturb it.
bool VoiceIsLive(const AudioVoice* v)
{
    return v->active && v->pendingStop == 0 && v->Source() != 0;
}

}  // namespace

void Audio_SoundGain(int32_t id, float gain, int32_t milliseconds)
{
    if (!Audio_Running()) return;
    gain = NonNegative(gain);
    if (id < VOICE_ID_BASE) {
        CSound* sound = Audio_GetSound(id);
        if (sound == nullptr) return;
        // Nothing is sent to OpenAL on this path; just a time of exactly 0 applies the gain at
        // once.
        if (milliseconds != 0) sound->gain.SetTarget(gain, milliseconds);
        else Audio_SetSoundGainNow(id, gain);
        return;
    }
    Audio_VoiceGain(Audio_FindVoice(id), gain, milliseconds);
}

void Audio_SetSoundGainNow(int32_t soundId, float gain)
{
    CSound* sound = Audio_GetSound(soundId);
    if (sound == nullptr) return;
    // The target comes before the loop, so that ComputeGain is asked after the sound has its new
    // gain.
    sound->gain.SetTarget(gain, 0);
    for (AudioVoice* v : g_VoicePool.voices)
        if (v->soundId == soundId && VoiceIsLive(v)) alSourcef(v->Source(), AL_GAIN, v->ComputeGain());
}

void Audio_VoiceGain(AudioVoice* voice, float gain, int32_t milliseconds)
{
    if (g_AudioSwitches.noAudio || voice == nullptr) return;
    gain = NonNegative(gain);
    if (milliseconds != 0) voice->gain.SetTarget(gain, milliseconds);
    else Audio_SetVoiceGainNow(voice, gain);
}

// The voice must not be null; Audio_VoiceGain checks that before it calls. A voice that is not
// live still stores the gain.
void Audio_SetVoiceGainNow(AudioVoice* voice, float gain)
{
    voice->gain.SetTarget(gain, 0);
    if (VoiceIsLive(voice)) alSourcef(voice->Source(), AL_GAIN, voice->ComputeGain());
}

float Audio_GetSoundGain(int32_t id)
{
    if (!Audio_Running()) return 0.0f;
    if (id < VOICE_ID_BASE) {
        const CSound* sound = Audio_GetSound(id);
        return sound != nullptr ? sound->gain.Get() : 0.0f;
    }
    const AudioVoice* voice = Audio_FindVoice(id);
    return voice != nullptr ? voice->gain.Get() : 0.0f;
}

// Answers 1 rather than 0 when there is no such sound or no audio, so a caller that multiplies by
// the result is not silenced.
float Audio_GetSoundGainOrOne(int32_t soundId)
{
    if (g_AudioSwitches.noAudio) return 1.0f;
    const CSound* sound = Audio_GetSound(soundId);
    return sound != nullptr ? sound->gain.Get() : 1.0f;
}

void Audio_SoundPitch(int32_t id, float pitch)
{
    if (!Audio_Running()) return;
    // NaN is tested first because std::clamp would hand it back unchanged.
    pitch = std::isnan(pitch) ? 0.0039f : std::clamp(pitch, 0.0039f, 256.0f);
    if (id < VOICE_ID_BASE) {
        CSound* sound = Audio_GetSound(id);
        if (sound == nullptr) return;
        sound->pitch = pitch;
        for (AudioVoice* v : g_VoicePool.voices)
            if (v->soundId == id && v->active && v->pendingStop == 0)
                alSourcef(v->Source(), AL_PITCH, v->ComputePitch());
        return;
    }
    AudioVoice* voice = Audio_FindVoice(id);
    if (voice == nullptr) return;
    // The pitch is stored even when the voice has no source yet.
    voice->pitch = pitch;
    if (voice->Source() != 0) alSourcef(voice->Source(), AL_PITCH, voice->ComputePitch());
}

float Audio_GetSoundPitch(int32_t id)
{
    if (!Audio_Running()) return 1.0f;
    if (id < VOICE_ID_BASE) {
        const CSound* sound = Audio_GetSound(id);
        return sound != nullptr ? sound->pitch : 1.0f;
    }
    const AudioVoice* voice = Audio_FindVoice(id);
    return voice != nullptr ? voice->pitch : 1.0f;
}

// Gives seconds, or -1 when the id names nothing, audio is not running or the buffer cannot be
// queried. For a voice id it is the length of the voice's sound.
float Audio_SoundLength(int32_t id)
{
    if (!Audio_Running()) return -1.0f;
    CSound* sound = nullptr;
    if (id < VOICE_ID_BASE) {
        sound = Audio_GetSound(id);
    } else if (const AudioVoice* voice = Audio_FindVoice(id)) {
        sound = Audio_GetSound(voice->soundId);
    }
    if (sound == nullptr) return -1.0f;
    // A length of 0 counts as not yet known, so a sound whose length could not be found is tried
    // again on the next call.
    if (sound->length > 0.0f) return sound->length;
    if (sound->UsesStreamingPlayer()) {
        CSound_ReadStreamInfo(sound);
    } else if (sound->mixerBuffer > 0) {
        const auto buffer = static_cast<uint32_t>(sound->mixerBuffer);
        int32_t size = 0, bits = 0, channels = 0, frequency = 0;
        alGetBufferi(buffer, AL_SIZE, &size);
        alGetBufferi(buffer, AL_BITS, &bits);
        alGetBufferi(buffer, AL_CHANNELS, &channels);
        alGetBufferi(buffer, AL_FREQUENCY, &frequency);
        if (alGetError() != 0) return -1.0f;
        // Guards against a buffer whose format gives no sample size.
        if (channels > 0 && bits >= 8 && frequency > 0)
            sound->length = static_cast<float>((size / channels) / (bits / 8)) / static_cast<float>(frequency);
    }
    return sound->length;
}

void Audio_SetTrackPos(int32_t id, float seconds)
{
    if (!Audio_Running()) return;
    // Written as a negated comparison so that NaN becomes 0 as well.
    if (!(seconds > 0.0f)) seconds = 0.0f;
    if (Audio_IsQueueId(id)) {
        OutputConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (id >= 0 && id < VOICE_ID_BASE) {
        CSound* sound = Audio_GetSound(id);
        // For a sound this sets the stored start position and moves no playing voice. A position
        // at or past the end is ignored, and with an unknown length of -1 every position is.
        if (sound != nullptr && seconds < Audio_SoundLength(id)) sound->startPosition = seconds;
        return;
    }
    AudioVoice* voice = Audio_FindVoice(id);
    if (voice == nullptr) return;
    const CSound* sound = Audio_GetSound(voice->soundId);
    if (sound == nullptr) return;
    // A stream's source holds just the buffers queued so far, so the seek goes to the stream
    // player instead of the source offset.
    if (sound->UsesStreamingPlayer()) {
        g_OggAudio.SeekSound(voice->slot, seconds);
        return;
    }
    if (!Audio_VoiceIsPlaying(voice)) return;
    alSourcef(voice->Source(), AL_SEC_OFFSET, seconds);
    Audio_CheckALError("Set track position failed");
}

// A sound id gives back its stored start position, while a voice or queue id gives the position of
// the playing voice. Streams need their own sum, since their data passes through the source in
// pieces.
float Audio_GetTrackPos(int32_t id)
{
    if (!Audio_Running()) return 0.0f;
    AudioVoice* voice = nullptr;
    if (id >= VOICE_ID_BASE) {
        voice = Audio_FindVoice(id);
    } else if (Audio_IsQueueId(id)) {
        voice = Audio_FindVoiceOfSound(id);
    } else if (id >= 0) {
        const CSound* sound = Audio_GetSound(id);
        return sound != nullptr ? sound->startPosition : 0.0f;
    }
    if (voice == nullptr) return 0.0f;
    CSound* sound = Audio_GetSound(voice->soundId);
    if (sound == nullptr) return 0.0f;
    if (!sound->UsesStreamingPlayer()) {
        float offset = 0.0f;
        alGetSourcef(voice->Source(), AL_SEC_OFFSET, &offset);
        return offset;
    }
    if (voice->stopped) return 0.0f;
    if (sound->sampleRate <= 0) CSound_ReadStreamInfo(sound);
    int32_t sampleOffset = 0;
    alGetSourcei(voice->Source(), AL_SAMPLE_OFFSET, &sampleOffset);
    Audio_CheckALError("Audio_GetTrackPos");
    const SOggChannel* channel = g_OggAudio.FindChannel(voice->slot);
    if (channel == nullptr || sound->sampleRate <= 0) return 0.0f;
    int32_t processed = 0;
    alGetSourcei(static_cast<uint32_t>(channel->source), AL_BUFFERS_PROCESSED, &processed);
    // Buffers the source has finished but still holds are added to those already counted as done.
    const int64_t played = channel->buffersDone.load() + processed;
    const int32_t channels = std::max(1, sound->channels);
    // Samples take 2 bytes, so a stereo buffer holds OGG_HALF_BYTES / 4 frames. The sum is 64-bit
    // so that long playback does not overflow it.
    const int64_t frames = static_cast<int64_t>(OGG_HALF_BYTES / (2 * channels)) * played + sampleOffset;
    float position = static_cast<float>(frames) / static_cast<float>(sound->sampleRate) + channel->seekSeconds;
    if (sound->length > 0.0f && position > sound->length)
        position = voice->loop ? std::fmod(position, sound->length) : sound->length;
    return position;
}

uint32_t Audio_GetVoiceListenerMask(int32_t id)
{
    if (!Audio_Running() || id < VOICE_ID_BASE) return 1;
    const AudioVoice* voice = Audio_FindVoice(id);
    return voice != nullptr ? voice->listenerMask : 1;
}

// The mask is kept in the voice as well as sent to the source, because the getter reads the voice.
// Sound ids are ignored.
void Audio_SetVoiceListenerMask(int32_t id, uint32_t mask)
{
    if (!Audio_Running() || id < VOICE_ID_BASE) return;
    AudioVoice* voice = Audio_FindVoice(id);
    if (voice == nullptr) return;
    voice->listenerMask = mask;
    alSourceSetListenerMask(voice->Source(), mask);
}

// Answers 1 for a streamed sound, 0 for another sound and -1 when there is none or audio is
// switched off.
int32_t Audio_GetType(int32_t id)
{
    if (g_AudioSwitches.noAudio) return -1;
    const CSound* sound = Audio_GetSound(id);
    if (sound == nullptr) return -1;
    return sound->streamed ? 1 : 0;
}
