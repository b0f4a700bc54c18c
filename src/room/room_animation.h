// The current room's step animation: once per step its layers move by their
// speeds and their background and sprite elements advance their image index
// (wrapping once at the sprite's frame count); in the draw stage the legacy
// background slots scroll. Sprite elements whose sprite is built on a
// sequence play it; tile animation waits for tile sets.
#pragma once

#include <cstdint>

// Layer motion and element animation; nothing unless rooms have layers.
void Room_UpdateLayers();
// Every legacy background slot of the current room moves by its speed.
void Room_ScrollBackgrounds();
// Frames of a sprite for wrapping: 0 for an index naming no sprite; for a
// skeleton sprite the length in frames of its skeleton's first animation.
int32_t Room_GetSpriteFrameCount(int32_t sprite);
