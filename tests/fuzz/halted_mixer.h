// The audio mixer opened on the dummy output with its device's thread
// stopped, for targets that drive channels or mix blocks themselves. A
// target cannot run without it: it aborts when the mixer does not open.
#pragma once

#include <cstdlib>

#include "audio/al_api.h"
#include "audio/alc_device.h"
#include "core/thread.h"
#include "core/timing.h"
#include "value/variable_names.h"

// The mixer's device, halted; the caller creates the bus registry once it
// has set the device up.
inline ALCdevice* HaltedMixer_Open()
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Timing_Init();
    Variable_InitNameTables(0, 64);
    if (!alutInit(nullptr, nullptr)) std::abort();
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    device->Stop();
    if (device->thread != nullptr) device->thread->Wait();
    return device;
}
