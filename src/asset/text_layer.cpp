/*
 * Measures and draws whole texts in the current font. Each public call gets its font from
 * GR_Text_SelectCurrentFont; without one, nothing is drawn and sizes are 0. Drawing breaks the
 * text into lines, moves the start back for the vertical alignment, then steps from line to line
 * and shifts each by its own width. Both transformed calls go through DrawTransformedLines, while
 * the other two step straight down the screen themselves. The alignment globals are read during
 * the call, so they must be set beforehand.
 */
#include "asset/text_layer.h"

#include <cmath>
#include <vector>

#include "asset/font.h"
#include "asset/font_draw.h"
#include "asset/font_measure.h"
#include "core/debug_time_bars.h"
#include "render/draw_state.h"

int32_t g_TextHAlign = 0;
int32_t g_TextVAlign = 0;

namespace {

// Cut to whole pixels after scaling: 15 at a scale of 1.5 gives 22.
int32_t LineHeight(const CFont* font)
{
    return static_cast<int32_t>(static_cast<float>(font->lineHeight) * font->scaleY);
}

// How far a line of this width moves left for the horizontal alignment.
int32_t AlignShift(int32_t width)
{
    // Whole-pixel halving, so a width of 25 moves by 12. Values other than 1 and 2 act as left.
    if (g_TextHAlign == 1) return width / 2;
    if (g_TextHAlign == 2) return width;
    return 0;
}

bool Empty(const TextLine& line)
{
    return line.empty() || line[0] == 0;
}

// The colours and alpha count when coloured is set; otherwise the current draw colour and alpha
// are used.
struct TransformedStyle {
    float xscale, yscale, angle;
    bool coloured;
    uint32_t colours[4];
    float alpha;
};

void DrawTransformedLines(CFont* font, float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                          const TransformedStyle& style)
{
    const std::vector<TextLine> lines = GR_Text_BreakLines(font, text, wrapWidth);
    if (lines.empty()) return;
    // A separation of 0 is kept, which puts all lines on the same spot.
    if (separation < 0) separation = LineHeight(font);
    const double radians = static_cast<double>(style.angle) * 3.14159265358979323846 / 180.0;
    const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
    const float advance = static_cast<float>(separation) * style.yscale;
    // The step from one line to the next, turned with the text. At angle 0 it is (0, advance); at
    // 90 degrees it is (advance, 0), as the text then runs up the screen and its lines follow to
    // the right.
    const float stepX = s * advance, stepY = c * advance;
    const float count = static_cast<float>(lines.size());
    // The block counts as one full step per line: three lines with an advance of 20 move back by
    // 30 when centred.
    if (g_TextVAlign == 1) {
        x -= stepX * count / 2;
        y -= stepY * count / 2;
    } else if (g_TextVAlign == 2) {
        x -= stepX * count;
        y -= stepY * count;
    }
    const float sx = style.xscale * font->scaleX, sy = style.yscale * font->scaleY;
    for (const TextLine& line : lines) {
        if (!Empty(line)) {
            // The shift is cut to whole pixels before xscale applies: a centred width of 25 at
            // xscale 2 moves by 24, not 25. It is then taken along the text direction, (c, -s).
            const float shift = static_cast<float>(AlignShift(CFont_TextWidth(font, line.data(), 0.0f))) *
                                style.xscale;
            const float lx = x - c * shift, ly = y + s * shift;
            if (style.coloured)
                Font_DrawLineTransformedColour(font, lx, ly, line.data(), sx, sy, style.angle, style.colours[0],
                                               style.colours[1], style.colours[2], style.colours[3], style.alpha);
            else
                Font_DrawLineTransformed(font, lx, ly, line.data(), sx, sy, style.angle, g_DrawColour,
                                         static_cast<float>(g_DrawAlpha) / 255.0f);
        }
        // Empty lines take their step too, so blank lines in the text keep their room.
        x += stepX;
        y += stepY;
    }
}

} // namespace

int32_t GR_Text_MeasureWidth(const char* text, int32_t wrapWidth)
{
    CFont* font = GR_Text_SelectCurrentFont();
    return font ? GR_Text_Width(font, text, wrapWidth) : 0;
}

int32_t GR_Text_MeasureHeight(const char* text, int32_t separation, int32_t wrapWidth)
{
    CFont* font = GR_Text_SelectCurrentFont();
    return font ? GR_Text_Height(font, text, separation, wrapWidth) : 0;
}

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth)
{
    // Declared first so that its lifetime spans the whole call, early returns included.
    const DebugTimeBarText bar;
    CFont* font = GR_Text_SelectCurrentFont();
    if (!font) return;
    const std::vector<TextLine> lines = GR_Text_BreakLines(font, text, wrapWidth);
    if (lines.empty()) return;
    const int32_t h = LineHeight(font);
    const int32_t a = separation > 0 ? separation : h;
    // The block is one line height plus a separation for each further line. With h 20, a 30 and
    // three lines that is 80, so centring moves up by 10 + 30 = 40.
    const int32_t rest = static_cast<int32_t>(lines.size()) - 1;
    if (g_TextVAlign == 1)
        y -= static_cast<float>(h / 2 + a * rest / 2);
    else if (g_TextVAlign == 2)
        y -= static_cast<float>(h + a * rest);
    const float alpha = static_cast<float>(g_DrawAlpha) / 255.0f;
    for (const TextLine& line : lines) {
        if (!Empty(line)) {
            const float shift = static_cast<float>(AlignShift(CFont_TextWidth(font, line.data(), 0.0f)));
            Font_DrawLine(font, x - shift, y, line.data(), g_DrawColour, alpha);
        }
        y += static_cast<float>(a);
    }
}

void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    CFont* font = GR_Text_SelectCurrentFont();
    if (!font) return;
    const std::vector<TextLine> lines = GR_Text_BreakLines(font, text, wrapWidth);
    if (lines.empty()) return;
    if (separation < 0) separation = LineHeight(font);
    const int32_t count = static_cast<int32_t>(lines.size());
    // Here each line counts as one separation, the first included, unlike in GR_Text_Draw: three
    // lines at 20 move up by 30 when centred.
    if (g_TextVAlign == 1)
        y -= static_cast<float>(separation * count / 2);
    else if (g_TextVAlign == 2)
        y -= static_cast<float>(separation * count);
    for (const TextLine& line : lines) {
        if (!Empty(line)) {
            const float shift = static_cast<float>(AlignShift(CFont_TextWidth(font, line.data(), 0.0f)));
            Font_DrawLineColour(font, x - shift, y, line.data(), c1, c2, c3, c4, alpha);
        }
        y += static_cast<float>(separation);
    }
}

void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                             float xscale, float yscale, float angle)
{
    const DebugTimeBarText bar;
    CFont* font = GR_Text_SelectCurrentFont();
    if (!font) return;
    DrawTransformedLines(font, x, y, text, separation, wrapWidth, {xscale, yscale, angle, false, {}, 1.0f});
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha)
{
    CFont* font = GR_Text_SelectCurrentFont();
    if (!font) return;
    DrawTransformedLines(font, x, y, text, separation, wrapWidth,
                         {xscale, yscale, angle, true, {c1, c2, c3, c4}, alpha});
}
