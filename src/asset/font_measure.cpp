/*
 * Turns UTF-8 text into zero-terminated lines of code points and adds up glyph advances over them.
 * The width and the height of a whole text both run the line breaker again, so they agree with it
 * on where lines end. Breaking compares unscaled advances with the wrap width, while the measured
 * widths include the font's x scale. The two single-line functions do not use the breaker and add
 * a separation between characters.
 */
#include "asset/font_measure.h"

#include <algorithm>

#include "asset/font.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "lib/utf8.h"
#include "vm/debug_lines.h"

namespace {

float UnscaledAdvance(CFont* font, uint32_t c)
{
    const FontGlyph* g = font->GetGlyph(c);
    return g ? static_cast<float>(g->shift) : 0.0f;
}

float Advance(CFont* font, uint32_t c)
{
    return UnscaledAdvance(font, c) * font->scaleX;
}

bool IsBreak(uint32_t c)
{
    return c == '\r' || c == '\n';
}

// The white space dropped from the end of a wrapped line.
bool IsTrailingSpace(uint32_t c)
{
    // U+00A0 and U+2007, both no-break spaces, are absent, so they stay at the end of a wrapped
    // line.
    return c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200D) || c == 0x2028 || c == 0x2029 ||
           c == 0x205F || c == 0x3000;
}

// Past the line break at `at` (a CR LF or LF CR pair is one break); `at`
// itself when no break is there.
size_t SkipBreak(const std::vector<uint32_t>& cps, size_t at)
{
    if (at >= cps.size() || !IsBreak(cps[at])) return at;
    const uint32_t breakChar = cps[at++];
    // Only a differing second character joins the pair: CR LF is passed whole, while LF LF is
    // passed one at a time and yields an empty line.
    if (at < cps.size() && IsBreak(cps[at]) && cps[at] != breakChar) ++at;
    return at;
}

TextLine MakeLine(const std::vector<uint32_t>& cps, size_t begin, size_t end)
{
    TextLine line(cps.begin() + static_cast<ptrdiff_t>(begin), cps.begin() + static_cast<ptrdiff_t>(end));
    line.push_back(0);
    return line;
}

void ReportUnfit(const char* text, int32_t wrapWidth)
{
    char* stack = GetCallstackText();
    OutputConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, wrapWidth,
                          stack ? stack : "");
    MemoryManager::Free(stack);
}

} // namespace

int32_t CFont_TextWidth(CFont* font, const uint32_t* line, float separation)
{
    int32_t w = 0;
    if (!font || !line) return 0;
    for (const uint32_t* p = line; *p; ++p) {
        const FontGlyph* g = font->GetGlyph(*p);
        const float shift = g ? static_cast<float>(g->shift) : 0.0f;
        // Truncating at every step loses fractions: without separation, two glyphs of shift 5 at
        // scale 0.5 give 2, then 4, where Font_TextWidthN gives 5.
        w = static_cast<int32_t>(shift * font->scaleX + static_cast<float>(w));
        if (p[1] != 0) w = static_cast<int32_t>(static_cast<float>(w) + separation);
    }
    return w;
}

float Font_TextWidthN(CFont* font, const uint32_t* line, int32_t n, float separation)
{
    float w = 0.0f;
    if (!font || !line || n <= 0) return 0.0f;
    for (int32_t i = 0; i < n && line[i] != 0; ++i) {
        w += Advance(font, line[i]);
        if (line[i + 1] != 0) w += separation;
    }
    return w;
}

std::vector<TextLine> GR_Text_BreakLines(CFont* font, const char* text, int32_t wrapWidth)
{
    std::vector<uint32_t> cps;
    for (const char* p = text ? text : ""; *p;) cps.push_back(Utf8NextChar(p));

    std::vector<TextLine> lines;
    const size_t n = cps.size();
    size_t i = 0;
    while (i < n) {
        const size_t start = i;
        size_t j = i;
        // The value n means that no character has been counted yet. Leading spaces stay in the
        // line but add nothing to its sum.
        size_t firstCounted = n;
        float sum = 0.0f;
        bool overflow = false;
        for (; j < n && !IsBreak(cps[j]); ++j) {
            if (wrapWidth < 0 || !font) continue;
            if (firstCounted == n) {
                if (cps[j] == ' ') continue;
                firstCounted = j;
            }
            sum += UnscaledAdvance(font, cps[j]);
            if (sum > static_cast<float>(wrapWidth)) {
                overflow = true;
                break;
            }
        }
        if (!overflow) {
            lines.push_back(MakeLine(cps, start, j));
            i = SkipBreak(cps, j);
            continue;
        }
        // The first counted character alone is too wide, so no cut could move forward; leaving the
        // loop drops the rest of the text.
        if (j == firstCounted) {
            ReportUnfit(text, wrapWidth);
            break;
        }
        // An overflow leaves j below n, so cps[end] exists. With advances of 10 and a width of 30,
        // "ab cd" overflows at c, end moves back to the space at 2, and the next line starts at 3.
        size_t end = j, next;
        while (end > firstCounted && cps[end] != ' ') --end;
        if (cps[end] == ' ' && end > firstCounted) {
            next = end + 1;
        } else {
            end = j;
            while (end < n && cps[end] != ' ' && !IsBreak(cps[end])) ++end;
            next = end < n && cps[end] == ' ' ? end + 1 : end;
        }
        while (end > start && IsTrailingSpace(cps[end - 1])) --end;
        lines.push_back(MakeLine(cps, start, end));
        // A break right after the cut belongs to this line; passing it here keeps it from making
        // an extra empty line.
        i = SkipBreak(cps, next);
    }
    return lines;
}

int32_t GR_Text_Width(CFont* font, const char* text, int32_t wrapWidth)
{
    int32_t widest = 0;
    if (!font) return 0;
    for (const TextLine& line : GR_Text_BreakLines(font, text, wrapWidth)) {
        int32_t w = 0;
        for (const uint32_t* p = line.data(); *p; ++p) w = static_cast<int32_t>(Advance(font, *p) + static_cast<float>(w));
        widest = std::max(widest, w);
    }
    return widest;
}

int32_t GR_Text_Height(CFont* font, const char* text, int32_t separation, int32_t wrapWidth)
{
    if (!font) return 0;
    const auto lines = static_cast<int32_t>(GR_Text_BreakLines(font, text, wrapWidth).size());
    if (lines == 0) return 0;
    // Truncated before it is multiplied: height 15 at scale 1.5 gives 22, so three lines with a
    // negative separation measure 66.
    const auto lineHeight = static_cast<int32_t>(static_cast<float>(font->lineHeight) * font->scaleY);
    return lineHeight + (separation < 0 ? lineHeight : separation) * (lines - 1);
}
