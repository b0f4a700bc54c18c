// Small helpers shared by the drawing built-ins: the render target that
// drawing goes to now, one pixel read back from a texture, and the script
// values the built-ins hand out (number arrays, texture values).
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CSprite;
struct D3DTexture;
struct TexturePageEntry;

// The colour target of slot 0 now bound, or the screen target.
D3DTexture* Draw_CurrentTarget();
// The pixel at (x, y) as 0xAABBGGRR; 0 when nothing could be read.
uint32_t Draw_ReadPixel(D3DTexture* texture, int32_t x, int32_t y);
void Draw_RealArray(RValue& result, const double* values, int32_t count);
// 0, 0, 1, 1, 0, 0, 1, 1 (the first count of them).
void Draw_DefaultUVs(RValue& result, int32_t count);
// A texture value counts as a page entry's address when it is above the
// number of textures and is neither -1 nor 0.
bool Draw_IsEntryValue(int64_t value);
// Whether a value is the address of a page entry the game knows: one the
// game data lists, or the entry of a sprite frame, a font or a tileset.
bool Draw_IsKnownEntry(int64_t value);
// UVs of a page entry named by a texture value on its texture (GPU size):
// left, top, right, bottom, x offset, y offset, width and height ratios; the
// defaults when the value is no entry or its texture does not exist.
void Draw_EntryUVs(RValue& result, int64_t value, int32_t count);
