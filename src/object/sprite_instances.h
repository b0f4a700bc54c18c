// What instances follow of the sprites they use: after a sprite's origin,
// box, frames or masks change, every instance of the running room (active
// and deactivated) that shows the sprite or collides with it as its mask is
// marked for a new bounding box and queued for the collision tree.
#pragma once

#include <cstdint>

void MarkSpriteInstancesDirty(int32_t sprite);
