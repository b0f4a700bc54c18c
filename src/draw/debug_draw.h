// The runner's own screen-space drawing layer: filled rectangles and texts
// in the compiled-in bitmap font, in window (back buffer) pixels with y
// downwards, drawn over whatever the frame holds. The debug overlay, its
// audio views and the virtual keys draw with it. Colours are vertex colour words (0xAABBGGRR).
// Drawing happens between DebugDraw_Begin and DebugDraw_End, which save and
// restore the game's matrices, viewport, shader and render states. Main
// thread only.
#pragma once

#include <cstdint>

// Creates the font texture when it does not exist (yet, or any more); the
// line height is the height of '@' plus 2.
void DebugDraw_Init();
float DebugDraw_LineHeight();
// The sum of the characters' advance widths (tabs count nothing).
int32_t DebugDraw_TextWidth(const char* text);

void DebugDraw_Begin();
void DebugDraw_End();

void DebugDraw_Rect(float x, float y, float width, float height, uint32_t colour);
// Up to `maxCharacters` characters from (x, y) at a scale; a tab moves the pen
// to the next multiple of 64. Returns the width drawn.
float DebugDraw_Text(float x, float y, float scaleX, float scaleY, uint32_t colour, const char* text,
                     int32_t maxCharacters);
// The text in the outline colour one pixel off on each diagonal, then in its
// colour at (x, y). Returns the width + 2.
float DebugDraw_TextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...);
// Without outline, at (x, y).
void DebugDraw_TextPrintf(float x, float y, uint32_t colour, const char* format, ...);
// Without outline, centred in a width from x 0.
void DebugDraw_TextCentredIn(float y, float width, uint32_t colour, const char* format, ...);
