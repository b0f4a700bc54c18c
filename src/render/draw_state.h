// Drawing colour and alpha, the white texture of untextured drawing, and
// the corner colours of quads (GR_GetQuadColours). Colours are 0xAABBGGRR
// (red in the low byte); script colours are 0xBBGGRR and take the current
// alpha.
#pragma once

#include <cstdint>

struct D3DTexture;

struct PlainVertex {
    float x, y, z;
    uint32_t colour;
};

struct TexturedVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

extern uint32_t g_DrawColour; // alpha in the top byte
extern int32_t g_DrawAlpha;   // 0..255
// Set by shader_enable_corner_id: corner colours carry the corner number.
extern bool g_CornerIdMode;
extern int32_t g_WhiteTextureId;

void GR_SetColour(uint32_t colour);
void GR_SetAlpha(double alpha);
uint32_t GR_GetColour();
double GR_GetAlpha();
// colour & 0xFFFFFF with the current alpha.
uint32_t GR_WithAlpha(uint32_t colour);
// Alpha byte of a 0..1 value: truncated, 0 below 0, 255 from 256 up.
uint32_t GR_AlphaByte(float alpha);

// Four corner colours (colour -1: white) for the alpha; the array is shared
// and valid until the next call.
const uint32_t* GR_GetQuadColours(uint32_t colour, float alpha);

void GR_CreateWhiteTexture();
void GR_FreeWhiteTexture();
// The white texture's GPU texture (null before it exists).
D3DTexture* GR_WhiteTexture();

// Vertices of the current batch with the white texture, or null when there
// is nowhere to draw.
PlainVertex* GR_ReservePlain(int32_t primitive, int32_t count);
TexturedVertex* GR_ReserveWhiteTextured(int32_t primitive, int32_t count);
