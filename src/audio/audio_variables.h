// The audio built-in variable audio_bus_main: the main bus, undefined
// before the bus registry exists.
#pragma once

void RegisterAudioVariables();
