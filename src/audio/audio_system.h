// The audio system's life cycle as the runner drives it: set up before the
// game is prepared, prepared once the sounds are loaded, serviced once per
// frame and shut down with the runner. The life cycle does not start the
// mixer yet: the steps succeed without playing anything.
//
// The queries below serve the mixer and the effects: the tick time (stamped
// on a source when it starts playing) and the output device's rate and
// channel count (48000 Hz and 2 channels when no device is open).
#pragma once

#include <cstdint>

void Audio_Init();
void Audio_Prepare();
void Audio_Tick();
// Stops every playing voice.
void Audio_StopAllVoices();
void Audio_Shutdown();

// Timing_Time at the start of the current Audio_Tick.
int64_t Audio_GetTickTime();
int32_t Audio_GetOutputSampleRate();
int32_t Audio_GetOutputChannels();
