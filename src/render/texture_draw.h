// Textured quads: a whole texture (by id), a part of it, or a texture page
// entry, screen-aligned or rotated, written into the current batch as a
// triangle list of 6 vertices of the textured format (the tiled members
// write grids). Members by id draw nothing and return false while the page
// is not loaded; members by entry draw whatever the texture table lends.
// Angles are in radians; a corner at (px, py) from the pivot (x, y) goes to
// (x + cos a px + sin a py, y - sin a px + cos a py).
#pragma once

#include <cstdint>

struct D3DTexture;
struct TexturedVertex;
struct TexturePageEntry;

// Set by camera application while the active camera is not orthographic.
extern bool g_PerspectiveCamera;

bool GR_Texture_Draw(int32_t id, float x, float y);
bool GR_Texture_DrawExt(int32_t id, float originX, float originY, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha);
bool GR_Texture_DrawTiled(int32_t id, float originX, float originY, float x, float y, float xscale, float yscale,
                          bool htile, bool vtile, float regionLeft, float regionTop, float regionWidth,
                          float regionHeight, uint32_t colour, float alpha);

bool GR_Texture_DrawEntry(TexturePageEntry* entry, float x, float y);
bool GR_Texture_DrawEntryStretched(const TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3,
                                   float y3, float x4, float y4, float alpha);
bool GR_Texture_DrawEntryExt(TexturePageEntry* entry, float originX, float originY, float x, float y, float xscale,
                             float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawEntryPart(const TexturePageEntry* entry, float left, float top, float w, float h, float x,
                              float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawEntryGeneral(const TexturePageEntry* entry, float left, float top, float w, float h, float x,
                                 float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                 uint32_t c3, uint32_t c4, float alpha);
bool GR_Texture_DrawEntryTiled(TexturePageEntry* entry, float originX, float originY, float x, float y,
                               float xscale, float yscale, bool htile, bool vtile, uint32_t colour, float alpha);

// The texture of a page entry and its source rectangle in texture
// coordinates {u0, v0, u1, v1}; a target width or height of 0 is stored
// back as 1. False when the entry's page has no texture.
bool GR_Texture_EntrySource(TexturePageEntry* entry, D3DTexture** texture, float uv[4]);
// count vertices of a textured triangle list on the texture in the current
// batch; null when there is nowhere to draw.
TexturedVertex* GR_Texture_ReserveTriangles(D3DTexture* texture, int32_t count);

// Corners top-left, top-right, bottom-right, bottom-left.
bool GR_Draw_TexturedQuad(D3DTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4, float u0, float v0, float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4);
