// The switches that decide whether the audio system runs, and the small
// shared state of the audio core. "-noaudio" and the game's audio switch
// are handed in by the runner before Audio_Init; while either is off every
// audio operation does nothing and answers its neutral value.
#pragma once

#include <cstdint>

struct AudioSwitches {
    bool noAudio = false;      // the "-noaudio" command-line switch
    bool active = true;        // the game's audio switch; cleared by Audio_Init under -noaudio
    bool suspended = false;
};
extern AudioSwitches g_AudioSwitches;

// The runner hands both switches in before Audio_Init.
void Audio_SetSwitches(bool noAudio, bool audioActive);
// Neither -noaudio nor the audio switch stops the audio core.
inline bool Audio_Running() { return !g_AudioSwitches.noAudio && g_AudioSwitches.active; }
bool Audio_IsActive();

// Takes and clears the mixer's last error; a non-zero code is logged with
// the label ("OpenAL error: %d (%s)\n", or without a label "OpenAL error: %d\n").
uint32_t Audio_CheckALError(const char* label);

// The listener mask given to every new voice and to every emitter when it is
// created or reset (1 at start).
uint32_t Audio_GetListenerMask();
void Audio_SetListenerMask(uint32_t mask);

// Timing_Time at the start of the current Audio_Tick (0 before the first
// tick and after shutdown); a voice that starts playing takes it as its start.
int64_t Audio_GetTickTime();
void Audio_SetTickTime(int64_t time);

// The output device's rate and channel count, which the effects are built
// for (48000 Hz and 2 channels when no device is open).
int32_t Audio_GetOutputSampleRate();
int32_t Audio_GetOutputChannels();
