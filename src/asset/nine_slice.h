// Drawing a bitmap sprite's frame through its nine-slice: the borders cut the
// frame into a 3 x 3 grid; corners keep their pixel size, edges and centre
// fill the rest of the target by their tile modes (0 stretch, 1 repeat,
// 2 mirror, 3 once, 4 hide; other values act as 3; corners always stretch).
// A negative width or height mirrors on that axis with the winding kept.
// With every mode 0 the 54 vertices go straight into the batch; otherwise
// the tiled geometry is kept in the sprite's cache and rebuilt only when the
// size, frame, sprite, a border or a mode changes.
#pragma once

#include <cstdint>

class CSprite;

// Angle in degrees; colour 0xBBGGRR (-1 white), alpha 0..1. stretched draws
// from the frame's top-left instead of placing the sprite's origin at (x, y).
void NineSlice_Draw(CSprite& sprite, float x, float y, float width, float height, float angle, uint32_t colour,
                    float alpha, int32_t frame, bool stretched);
