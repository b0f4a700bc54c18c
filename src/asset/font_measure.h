// Measuring text in a font: the width of one line, the width of its first n
// code points, and the text layer's breaking of a UTF-8 text into lines
// (at CR, LF and their pairs, and at spaces to fit a wrap width) with the
// width and height of the whole text.
//
// A line is a zero-terminated array of code points. A code point without a
// glyph (not even U+25AF) measures 0.
#pragma once

#include <cstdint>
#include <vector>

class CFont;

using TextLine = std::vector<uint32_t>;   // code points, ending with 0

// Width of a line: w = (int)(shift x scale x + w) per code point, and
// w = (int)(w + separation) between code points.
int32_t CFont_TextWidth(CFont* font, const uint32_t* line, float separation);
// Sum of shift x scale x over at most n code points, with the separation
// after each counted code point that another follows; 0 for a null line or
// n <= 0.
float Font_TextWidthN(CFont* font, const uint32_t* line, int32_t n, float separation);

// The lines of a UTF-8 text; a negative wrap width means no wrapping. Lines
// are measured for wrapping by the glyphs' unscaled advances. A line that
// passes the width is cut back to its last space, or else runs to the
// end of its word; white space at the end of a wrapped line is dropped. When
// not one character fits, the console gets a message and the lines found so
// far are kept.
std::vector<TextLine> GR_Text_BreakLines(CFont* font, const char* text, int32_t wrapWidth);
// The widest line: advances times scale x, the running sum truncated after
// every glyph; 0 for an empty text.
int32_t GR_Text_Width(CFont* font, const char* text, int32_t wrapWidth);
// 0 for no lines, else (int)(line height x scale y) + separation x (lines - 1);
// a negative separation stands for that line height.
int32_t GR_Text_Height(CFont* font, const char* text, int32_t separation, int32_t wrapWidth);
