/*
 * Turns a text into placed lines inside a frame and draws them. GR_Text_Layout decodes the text
 * into one buffer of code points, splits it into paragraphs and, when wrapping, breaks those into
 * lines; line ends are zeros written into that buffer, so a line is just a start offset.
 * LayoutState carries the growing y position and the widest line through the paragraphs. Alignment
 * comes last because it needs the final height and widths. GR_Text_DrawLayout reads the finished
 * layout and has to be given the same font and character spacing for the widths to hold.
 */
#include "asset/text_frame_layout.h"

#include <algorithm>
#include <cstddef>

#include "asset/font.h"
#include "asset/font_draw.h"
#include "asset/font_measure.h"
#include "lib/utf8.h"
#include "render/draw_state.h"

namespace {

constexpr uint32_t kSpace = 32;

bool IsBreak(uint32_t c)
{
    return c == '\r' || c == '\n';
}

// A code point without a glyph counts as zero wide.
float UnscaledAdvance(CFont* font, uint32_t c)
{
    const FontGlyph* g = font->GetGlyph(c);
    return g ? static_cast<float>(g->shift) : 0.0f;
}

// Half-open span of indices into the code point buffer.
struct Range {
    size_t start, end;
};

// Decodes the text and writes a 0 over every line break; a run of breaks
// ends one paragraph, a break at the start makes an empty first one.
std::vector<Range> SplitParagraphs(const char* text, std::vector<uint32_t>* codePoints)
{
    std::vector<uint32_t>& cp = *codePoints;
    for (const char* p = text ? text : ""; *p;) cp.push_back(Utf8NextChar(p));
    const size_t n = cp.size();
    // This 0 ends the last line and keeps the cp[p + 1] look-ahead in WrapParagraph inside the
    // buffer.
    cp.push_back(0);
    std::vector<Range> paragraphs;
    size_t start = 0;
    for (size_t i = 0; i < n;) {
        if (!IsBreak(cp[i])) {
            ++i;
            continue;
        }
        // For "a", CR, LF, LF, "b" this gives {0, 1} and later {4, 5}. Breaks at the very end of
        // the text add no empty paragraph.
        paragraphs.push_back({start, i});
        while (i < n && IsBreak(cp[i])) cp[i++] = 0;
        start = i;
    }
    if (start < n) paragraphs.push_back({start, n});
    return paragraphs;
}

struct LayoutState {
    CFont* font;
    TextLayout* out;
    float lineHeight, lineSpacing, characterSpacing;
    float y = 0.0f;

    // Moves y past the new line including the line spacing, so after the last line y is one
    // spacing too far; GR_Text_Layout takes that off again.
    void Add(size_t start, float width, int32_t words)
    {
        TextLayoutLine line;
        line.start = start;
        line.yOffset = y;
        line.width = width;
        line.wordCount = words;
        out->lines.push_back(line);
        out->width = std::max(out->width, width);
        y += lineHeight + lineSpacing;
    }
};

// Breaks one paragraph [start, end) into lines of whole words; a word wider
// than the frame stands on a line of its own. Runs of spaces after a word
// are closed up to one.
void WrapParagraph(LayoutState& s, std::vector<uint32_t>& cp, size_t start, size_t end, float frameWidth, float gap,
                   float paragraphSpacing)
{
    size_t p = start;
    while (p < end && cp[p] == kSpace) ++p;
    // A paragraph that is empty or all spaces adds no line but still takes up the height of one.
    if (p == end) {
        s.y += s.lineHeight + s.lineSpacing + paragraphSpacing;
        return;
    }
    const size_t linesBefore = s.out->lines.size();
    size_t lineStart = p, lineEnd = p;
    float lineWidth = 0.0f;
    int32_t words = 0;
    while (p < end) {
        const size_t wordStart = p;
        float wordWidth = 0.0f;
        for (; p < end && cp[p] != kSpace; ++p) {
            wordWidth += UnscaledAdvance(s.font, cp[p]) * s.font->scaleX;
            // Spacing follows each character except the paragraph's last, which has a 0 after it.
            // With advances of 10 and spacing 2, "ab cd" gives 24 + 12 for the gap + 22 = 58.
            if (cp[p + 1] != 0) wordWidth += s.characterSpacing;
        }
        const size_t wordEnd = p;
        if (p < end) {
            size_t q = p + 1;
            while (q < end && cp[q] == kSpace) ++q;
            if (q > p + 1) {
                // The rest of the paragraph moves left over the surplus spaces, the freed tail
                // becomes zeros and the end shrinks: "a", two spaces, "b" with end 4 becomes "a b"
                // with end 3. Later paragraphs keep their offsets, as nothing from the old end
                // onwards is touched.
                const size_t removed = q - p - 1;
                std::copy(cp.begin() + static_cast<std::ptrdiff_t>(q), cp.begin() + static_cast<std::ptrdiff_t>(end),
                          cp.begin() + static_cast<std::ptrdiff_t>(p + 1));
                std::fill(cp.begin() + static_cast<std::ptrdiff_t>(end - removed), cp.begin() + static_cast<std::ptrdiff_t>(end),
                          0u);
                end -= removed;
            }
            ++p;
        }
        if (lineWidth + wordWidth > frameWidth) {
            // The word is too wide and the line holds nothing yet. The line stays empty
            // afterwards, so words and lineWidth remain 0 for the next word.
            if (words == 0) {
                cp[wordEnd] = 0;
                s.Add(lineStart, wordWidth, 1);
                lineStart = p;
                continue;
            }
            // The space after the last word that fitted becomes the terminator, so it is not
            // drawn. With 10 per character and a frame of 50, "ab cd ef" ends its first line here
            // with width 50 and 2 words, and "ef" opens the next.
            cp[lineEnd] = 0;
            s.Add(lineStart, lineWidth, words);
            lineStart = wordStart;
            lineWidth = wordWidth;
            words = 1;
        } else {
            lineWidth += (words > 0 ? gap : 0.0f) + wordWidth;
            ++words;
        }
        lineEnd = wordEnd;
    }
    // Nothing is left over when a too wide word closed the paragraph. Otherwise the remainder is
    // measured afresh from its code points, including a single trailing space if there is one.
    if (lineStart < end) {
        const float width = Font_TextWidthN(s.font, cp.data() + lineStart, static_cast<int32_t>(end - lineStart),
                                            s.characterSpacing);
        s.Add(lineStart, width, words);
    }
    if (s.out->lines.size() > linesBefore) s.out->lines.back().lastOfParagraph = true;
    s.y += paragraphSpacing;
}

} // namespace

TextLayout GR_Text_Layout(CFont* font, const char* text, float frameWidth, float frameHeight, int32_t alignment,
                          bool wrap, float characterSpacing, float lineSpacing, float paragraphSpacing)
{
    TextLayout layout;
    if (!font) return layout;
    const std::vector<Range> paragraphs = SplitParagraphs(text, &layout.codePoints);
    if (paragraphs.empty()) return layout;
    LayoutState s{font, &layout, static_cast<float>(font->lineHeight), lineSpacing, characterSpacing};
    if (wrap) {
        const float gap = UnscaledAdvance(font, kSpace) + characterSpacing;
        for (const Range& r : paragraphs)
            WrapParagraph(s, layout.codePoints, r.start, r.end, frameWidth, gap, paragraphSpacing);
    } else {
        // The word count of 0 keeps unwrapped lines out of justification.
        for (const Range& r : paragraphs)
            s.Add(r.start, static_cast<float>(CFont_TextWidth(font, layout.codePoints.data() + r.start, characterSpacing)),
                  0);
        layout.lines.back().lastOfParagraph = true;
        s.y += paragraphSpacing;
    }
    // Three wrapped lines of height 20 with spacing 4 leave y at 72 plus the paragraph spacing,
    // which gives 68 here.
    layout.height = s.y - lineSpacing - paragraphSpacing;

    const int32_t vertical = (alignment >> 8) & 0xFF, horizontal = alignment & 0xFF;
    // Goes negative when the text is taller than the frame; centred text then sticks out equally
    // at top and bottom.
    const float drop = vertical == 1 ? (frameHeight - layout.height) * 0.5f
                                     : vertical == 2 ? frameHeight - layout.height : 0.0f;
    const float reference = wrap ? frameWidth : layout.width;
    for (TextLayoutLine& line : layout.lines) {
        if (wrap) line.yOffset += drop;
        if (horizontal == 1)
            line.xOffset = (reference - line.width) * 0.5f;
        else if (horizontal == 2)
            line.xOffset = reference - line.width;
        else if (horizontal == 3 && !line.lastOfParagraph && line.wordCount > 1)
            line.wordGap = (reference - line.width) / static_cast<float>(line.wordCount - 1);
    }
    return layout;
}

void GR_Text_DrawLayout(CFont* font, float x, float y, const TextLayout& layout, float characterSpacing)
{
    if (!font) return;
    const float alpha = static_cast<float>(g_DrawAlpha) / 255.0f;
    for (const TextLayoutLine& line : layout.lines) {
        const uint32_t* text = layout.Text(line);
        if (text[0] == 0) continue;
        Font_DrawLineBlend(font, x + line.xOffset, y + line.yOffset, text, g_DrawColour, alpha, characterSpacing,
                           line.wordGap);
    }
}
