#include "audio/audio_system.h"

void Audio_Init() {}

void Audio_Prepare() {}

void Audio_Tick() {}

void Audio_StopAllVoices() {}

void Audio_Shutdown() {}
