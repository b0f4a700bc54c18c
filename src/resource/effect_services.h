// Connects the effect code of the renderer to the rest of the engine: sprite
// names and textures, effect constructors, the active camera and the running
// draw event. Start-up installs it once before the game data is read.
#pragma once

void Effects_InstallServices();
