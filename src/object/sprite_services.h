// Connects instances and the instance built-in variables to the sprite
// table: frame counts and names of sprites, sprite sizes and origins, and the
// bounding-box computation. Start-up calls it once, before the first room.
#pragma once

void SpriteServices_Install();
