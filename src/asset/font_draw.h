// Drawing one line of text in a texture font: every code point's glyph is
// found (CFont::GetGlyph), kerned against the glyph before it and turned
// into one quad cut from the font's texture, six vertices of a triangle list
// in the batch (top-left, top-right, bottom-right, bottom-right,
// bottom-left, top-left). Every quad carries a one-texel border around the
// glyph rectangle, plus the font's quad margin.
//
// The five operations differ in placement (plain, spaced, scaled and
// rotated) and colouring (one colour, or four corner colours blended across
// the line). The text layer chooses the font; quads take the renderer's
// current depth, and in its corner-id mode bits 0 and 16 of each corner's
// colour name the corner (top-left none, top-right bit 0, bottom-right bit
// 16, bottom-left both). Lines are zero-terminated code points; a code point
// without a glyph is skipped. A sprite font draws each glyph's frame of its
// sprite instead (spaces only advance), without kerning.
//
// Lines of a FreeType font with signed-distance-field glyphs draw through
// the game's SDF shader (with linear filtering) unless a shader of the
// game's own is set; without an SDF shader they draw with the default
// pipeline.
#pragma once

#include <cstdint>
#include <vector>

class CFont;

// One glyph quad: corners top-left, top-right, bottom-right, bottom-left in
// screen pixels, the texel rectangle on the font's texture and the colours.
struct FontQuad {
    float x[4], y[4];
    float texLeft, texTop, texRight, texBottom;
    uint32_t colour[4];
};

enum class FontLineStyle { Plain, Spaced, Transformed, Colour, TransformedColour };

struct FontLine {
    FontLineStyle style = FontLineStyle::Plain;
    float x = 0.0f, y = 0.0f;
    const uint32_t* text = nullptr;
    uint32_t colours[4] = {};            // one colour: colours[0]
    float alpha = 1.0f;
    float xscale = 1.0f, yscale = 1.0f;  // transformed styles (font scale included)
    float angle = 0.0f;                  // degrees, transformed styles
    float characterSpacing = 0.0f, wordSpacing = 0.0f;   // spaced style
};

// Finds the SDF shader, the game's shader named "__hv_sdf_shader" (none
// when absent); run once the game's shaders are loaded.
void Font_FindSDFShader();

// The top byte of a vertex colour for an alpha of 0..1.
uint32_t Font_AlphaByte(float alpha);
// The quads of a line in a texture font (glyph lookups included).
void Font_LayoutLine(CFont* font, const FontLine& line, std::vector<FontQuad>* quads);

void Font_DrawLine(CFont* font, float x, float y, const uint32_t* text, uint32_t colour, float alpha);
void Font_DrawLineBlend(CFont* font, float x, float y, const uint32_t* text,
                        uint32_t colour, float alpha, float characterSpacing, float wordSpacing);
void Font_DrawLineTransformed(CFont* font, float x, float y, const uint32_t* text,
                              float xscale, float yscale, float angle, uint32_t colour, float alpha);
void Font_DrawLineColour(CFont* font, float x, float y, const uint32_t* text,
                         uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4, float alpha);
void Font_DrawLineTransformedColour(CFont* font, float x, float y, const uint32_t* text,
                                    float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                                    uint32_t colour3, uint32_t colour4, float alpha);
