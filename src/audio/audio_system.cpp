#include "audio/audio_system.h"

#include <atomic>

#include "audio/al_api.h"
#include "audio/alc_device.h"
#include "core/timing.h"

namespace {

std::atomic<int64_t> g_TickTime{0};

}  // namespace

void Audio_Init() {}

void Audio_Prepare() {}

void Audio_Tick()
{
    g_TickTime.store(Timing_Time(), std::memory_order_relaxed);
}

void Audio_StopAllVoices() {}

void Audio_Shutdown() {}

int64_t Audio_GetTickTime()
{
    return g_TickTime.load(std::memory_order_relaxed);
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
