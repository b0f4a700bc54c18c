/*
 * Opens SDL audio devices for playback and capture and turns SDL's callbacks, which count bytes,
 * into pull calls that count frames and push calls that count samples. The AudioStream is SDL's
 * user data, so it must outlive its device. Each successful open holds one use of the SDL audio
 * subsystem, which AudioStream_Close gives back; failed opens give it back themselves.
 */
#include "platform/library/sdl_calls.h"

#include "platform/audio/audio_device.h"

// Playback streams set pull and capture streams set push; the other one stays null.
struct AudioStream {
    SDL_AudioDeviceID id = 0;
    AudioPullFn pull = nullptr;
    AudioPushFn push = nullptr;
    void* user = nullptr;
    uint32_t frameBytes = 1;
};

namespace {

void PlaybackCallback(void* userdata, Uint8* stream, int len)
{
    auto* s = static_cast<AudioStream*>(userdata);
    const uint32_t frames = static_cast<uint32_t>(len) / s->frameBytes;
    // Zero is silence for float samples, so whatever the pull leaves unwritten stays quiet.
    Sdl().SDL_memset(stream, 0, static_cast<size_t>(len));
    if (frames > 0) s->pull(s->user, stream, frames);
}

void CaptureCallback(void* userdata, Uint8* stream, int len)
{
    auto* s = static_cast<AudioStream*>(userdata);
    // Samples take two bytes, so 1024 bytes are pushed as 512 samples.
    s->push(s->user, reinterpret_cast<const int16_t*>(stream), static_cast<uint32_t>(len) / 2);
}

bool InitAudio(std::string* error)
{
    // SDL counts these calls, so each success needs one matching SDL_QuitSubSystem.
    if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    if (error != nullptr) *error = Sdl().SDL_GetError();
    return false;
}

bool HasSpeakerLayout(int channels)
{
    return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 7 || channels == 8;
}

}  // namespace

AudioStream* AudioOutput_Open(AudioPullFn pull, void* user, AudioStreamFormat* format, std::string* error)
{
    if (!InitAudio(error)) return nullptr;
    auto* s = new AudioStream();
    s->pull = pull;
    s->user = user;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = PlaybackCallback;
    want.userdata = s;
    SDL_AudioSpec have{};
    // SDL may change the rate and channel count but not the sample format, so samples stay four
    // bytes wide.
    s->id = Sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (s->id != 0 && !HasSpeakerLayout(have.channels)) {
        // An endpoint layout the mixer cannot pan for gets stereo, converted by SDL.
        Sdl().SDL_CloseAudioDevice(s->id);
        s->id = Sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (s->id == 0) {
        // The error text is fetched before the cleanup calls can replace it.
        if (error != nullptr) *error = Sdl().SDL_GetError();
        delete s;
        Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // Six channels give 24 bytes a frame, the divisor in PlaybackCallback.
    s->frameBytes = static_cast<uint32_t>(have.channels) * 4u;
    format->frequency = have.freq;
    format->channels = have.channels;
    format->floatSamples = true;
    return s;
}

void AudioStream_Resume(AudioStream* stream)
{
    if (stream != nullptr) Sdl().SDL_PauseAudioDevice(stream->id, 0);
}

void AudioStream_Pause(AudioStream* stream)
{
    if (stream != nullptr) Sdl().SDL_PauseAudioDevice(stream->id, 1);
}

void AudioStream_Close(AudioStream* stream)
{
    if (stream == nullptr) return;
    // Closing comes first because the callback uses the stream until the device is gone.
    Sdl().SDL_CloseAudioDevice(stream->id);
    delete stream;
    Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::vector<std::string> AudioCapture_List()
{
    std::vector<std::string> names;
    if (!InitAudio(nullptr)) return names;
    // The argument 1 selects capture devices.
    const int count = Sdl().SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = Sdl().SDL_GetAudioDeviceName(i, 1);
        if (name != nullptr) names.emplace_back(name);
    }
    Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

AudioStream* AudioCapture_Open(const char* name, int32_t frequency, AudioPushFn push, void* user)
{
    if (!InitAudio(nullptr)) return nullptr;
    auto* s = new AudioStream();
    s->push = push;
    s->user = user;
    s->frameBytes = 2;
    SDL_AudioSpec want{};
    want.freq = frequency;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = CaptureCallback;
    want.userdata = s;
    SDL_AudioSpec have{};
    // No changes are allowed, so SDL converts to mono 16-bit at the requested rate.
    s->id = Sdl().SDL_OpenAudioDevice(name, 1, &want, &have, 0);
    if (s->id == 0) {
        delete s;
        Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // SDL opens devices paused, so delivery starts here.
    Sdl().SDL_PauseAudioDevice(s->id, 0);
    return s;
}
