// The audio system's life cycle as the runner drives it: set up before the
// game is prepared, prepared once the sounds are loaded, serviced once per
// frame and shut down with the runner. This build plays no sound yet; every
// step succeeds without doing anything.
#pragma once

void Audio_Init();
void Audio_Prepare();
void Audio_Tick();
// Stops every playing voice.
void Audio_StopAllVoices();
void Audio_Shutdown();
