// The text layer: the current font and the two text alignments, and drawing
// a whole text (broken into lines at CR, LF and, with a wrap width of 0 or
// more, at spaces) in one of four ways: plain, four-coloured, scaled and
// rotated, or both. A negative wrap width means no wrapping; a negative
// separation stands for the font's line height.
#pragma once

#include <cstdint>

class CFont;

extern int32_t g_TextHAlign; // 0 left, 1 centre, 2 right
extern int32_t g_TextVAlign; // 0 top, 1 middle, 2 bottom

// A valid font index becomes current; anything else selects the built-in
// default font (-1), made here when it does not exist yet.
void GR_Text_SetFont(int32_t font);
int32_t GR_Text_GetFont();
// The drawing state a game starts with: font -1, both alignments 0, the
// game's default draw colour and alpha 255.
void GR_Text_ResetState(uint32_t defaultColour);
// The current font, or the built-in one for -1 and invalid indices; null
// when not even that can be made.
CFont* GR_Text_SelectCurrentFont();

int32_t GR_Text_MeasureWidth(const char* text, int32_t wrapWidth);
int32_t GR_Text_MeasureHeight(const char* text, int32_t separation, int32_t wrapWidth);

// Separation 0 or less: the line height. In the draw colour and alpha.
void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth);
void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
// Angle in degrees; in the draw colour and alpha.
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                             float xscale, float yscale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha);
