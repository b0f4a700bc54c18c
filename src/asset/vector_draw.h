// Drawing a frame of a vector sprite into the vertex batch. Shapes are
// already triangulated: their vertices are transformed on the CPU (twips of
// shape space through the object's matrix and the frame transform), coloured
// by the object's colour transform or textured by a gradient or bitmap fill,
// optionally given anti-aliasing fringes (strips from each boundary edge to
// its offset copy, fading to alpha 0), and clipped by the frame's clip-mask
// objects through the stencil buffer: an object inside k nested masks is
// drawn where the stencil equals k. Every render and sampler state changed
// is put back before a frame draw returns.
//
// Not re-entrant: the scratch point tables and the anti-aliasing settings
// are shared. Main thread only.
#pragma once

#include <cstdint>

#include "core/math3d.h"

class CSprite;
struct D3DTexture;
struct SWFFrameObject;
struct SWFShape;

// Anti-aliasing fringes on or off (initially off), and their width factor
// (initially 1, kept in 0..1).
extern bool SWFAAEnabled;
extern float SWFAALevel;

// Draws frame `image` (wrapped into the frame count) with the origin in
// pixels, at (x, y), scaled and rotated (degrees); colour 0xBBGGRR with a
// 0..1 alpha. Nothing without items, timeline or frames.
void VectorSprite_DrawFrame(CSprite& sprite, int32_t image, float originX, float originY, float x, float y,
                            float xscale, float yscale, float angle, uint32_t colour, float alpha);

// Repeats the frame over a region (left, top, width, height) horizontally
// and/or vertically, aligned so that one copy sits at (x, y).
void VectorSprite_DrawTiled(CSprite& sprite, int32_t image, float x, float y, float xscale, float yscale, bool htile,
                            bool vtile, float regionLeft, float regionTop, float regionWidth, float regionHeight,
                            uint32_t colour, float alpha);

// Draw colours: A = (red, green, blue, alpha byte), B = the same with alpha 0.
struct SWFDrawColours {
    int32_t a[4];
    int32_t b[4];
};

// One placed object with the frame transform M and the gradient base G.
void VectorSprite_DrawObject(CSprite& sprite, const SWFFrameObject& object, const Matrix44& frame,
                             const Matrix44& gradientBase, const SWFDrawColours& colours, bool antiAlias);

// The sub-shapes of a shape through Mo; returns the triangles reserved.
int32_t VectorSprite_DrawShape(CSprite& sprite, const SWFShape& shape, const Matrix44& objectMatrix, float aaScale,
                               bool antiAlias, bool texturedSolids, const Matrix44& gradientBase,
                               const SWFDrawColours& colours, const int32_t mult[4], const int32_t add[4],
                               const int32_t fringeAdd[4], D3DTexture* solidTexture, float u, float v);

// Points the sprite drawing hooks at the functions above.
void VectorSprite_InstallDrawing();
