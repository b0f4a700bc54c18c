// Loading and unloading audio groups. A load reads the group's file on the
// calling thread and prepares its sounds on a loader thread; the next tick
// after the loader ends marks the group Loaded and posts the
// "audiogroup_load" event. Unloading stops the group's voices and waits for
// them to stop before the group's data goes.
#pragma once

#include <cstdint>

bool AudioGroup_BeginLoad(int32_t index);
void AudioGroup_LoadSounds(int32_t index);
bool AudioGroup_Unload(int32_t index);
// Finishes loads and unloads that are due and moves every group's gain fade.
void AudioGroup_Tick();
void AudioGroup_StopAll(int32_t index);
bool AudioGroup_NoVoices(int32_t index);
