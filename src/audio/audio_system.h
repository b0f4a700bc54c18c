// The audio system's life cycle as the runner drives it. Audio_Init opens
// the mixer (falling back to the silent null device), creates the main bus,
// the listener and the pool of mixer sources; Audio_Prepare makes the group
// lists and prepares the sounds of the game data; Audio_Tick does the
// per-frame work (group loads, listener, gain fades, soft stops, emitters,
// play queues, streaming); Audio_Shutdown stops everything and frees every
// table. The runner hands in "-noaudio" and the game's audio switch with
// Audio_SetSwitches (audio_state.h) before Audio_Init; while either is off
// the audio system does nothing.
#pragma once

#include <cstdint>
#include <string>

void Audio_Init();
// Returns the sound count, 0 while audio is off.
int32_t Audio_Prepare();
void Audio_Tick();
// Stops every voice at once (the game ends or the room changes).
void Audio_StopAllVoices();
void Audio_Shutdown();

// Rebuilds the source pool for n voices (at least 2, then raised by n mod 4);
// every voice is lost.
void Audio_SetChannelCount(int32_t n);
void Audio_AllocSources(int32_t count);
void Audio_FreeSources();
void Audio_Suspend();
// Whether audio was suspended.
bool Audio_Resume();
bool Audio_SystemIsAvailable();
std::string Audio_GetOutputDeviceName();
// The debug overlay's flags word becomes the audio table's bit, or 0.
void Audio_SetDebug(bool on);
// The flags word becomes 0 for -1, else the sync-group view's bit, and the
// group is the one shown.
void Audio_SetSyncGroupDebugMode(int32_t group);
