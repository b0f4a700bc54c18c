/*
 * Keeps the audio switches, the default listener mask and the tick time, and reads errors and
 * output format from the mixer. Only the tick time is atomic, because the mixer thread reads it
 * while Audio_Tick writes it.
 */
#include "audio/audio_state.h"

#include <atomic>

#include "audio/al_api.h"
#include "audio/alc_device.h"
#include "core/debug_console.h"

AudioSwitches g_AudioSwitches;

namespace {

uint32_t g_DefaultListenerMask = 1;
// Read by the mixer thread as voices start.
std::atomic<int64_t> g_TickTime{0};

}  // namespace

void Audio_SetSwitches(bool noAudio, bool audioActive)
{
    g_AudioSwitches.noAudio = noAudio;
    g_AudioSwitches.active = audioActive;
}

bool Audio_IsActive()
{
    return g_AudioSwitches.active;
}

uint32_t Audio_CheckALError(const char* label)
{
    // The code may stem from any mixer call since the last check, so the label tells where the
    // check was made, not which call failed.
    const uint32_t code = alGetError();
    if (code != 0) {
        if (label != nullptr) OutputConsole->Output("OpenAL error: %d (%s)\n", static_cast<int>(code), label);
        else OutputConsole->Output("OpenAL error: %d\n", static_cast<int>(code));
    }
    return code;
}

uint32_t Audio_GetListenerMask()
{
    return g_DefaultListenerMask;
}

void Audio_SetListenerMask(uint32_t mask)
{
    g_DefaultListenerMask = mask;
}

int64_t Audio_GetTickTime()
{
    // Relaxed order gives a whole value but no ordering of other data, so a reader must not infer
    // from the time that other writes are visible.
    return g_TickTime.load(std::memory_order_relaxed);
}

void Audio_SetTickTime(int64_t time)
{
    g_TickTime.store(time, std::memory_order_relaxed);
}

int32_t Audio_GetOutputSampleRate()
{
    const ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    return device != nullptr ? device->frequency : 48000;
}

int32_t Audio_GetOutputChannels()
{
    const ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    return device != nullptr ? Al_FormatChannels(device->format) : 2;
}
