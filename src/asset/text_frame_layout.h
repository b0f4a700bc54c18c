// Text laid out in a frame, as the text tracks of sequences show it: the
// text is split into paragraphs at line breaks (a run of breaks ends one
// paragraph), each paragraph is one line or, with wrapping, is broken into
// lines of whole words that fit the frame width; lines are placed one line
// height plus the line spacing apart, paragraphs the paragraph spacing
// further, and aligned left, centred, right or justified (against the frame
// width when wrapping, else against the widest line), and with wrapping
// also top, middle or bottom in the frame height. Line heights and the gap
// between words are measured unscaled, words by their scaled advances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFont;

struct TextLayoutLine {
    std::size_t start = 0;          // first code point in the layout's buffer; the line ends at a 0
    float xOffset = 0.0f;      // from the horizontal alignment
    float yOffset = 0.0f;
    float wordGap = 0.0f;      // extra space per word gap of a justified line
    float width = 0.0f;
    bool lastOfParagraph = false;
    int32_t wordCount = 0;
};

struct TextLayout {
    std::vector<uint32_t> codePoints;   // every line's code points, each line zero-terminated
    std::vector<TextLayoutLine> lines;
    float width = 0.0f;                 // the widest line
    float height = 0.0f;

    const uint32_t* Text(const TextLayoutLine& line) const { return codePoints.data() + line.start; }
};

// Alignment: horizontal in the low byte (0 left, 1 centre, 2 right, 3
// justify), vertical in the next (0 top, 1 middle, 2 bottom).
TextLayout GR_Text_Layout(CFont* font, const char* text, float frameWidth, float frameHeight, int32_t alignment,
                          bool wrap, float characterSpacing, float lineSpacing, float paragraphSpacing);
// Every non-empty line at (x, y) plus its offsets, in the draw colour and
// alpha, with the character spacing and the line's word gap.
void GR_Text_DrawLayout(CFont* font, float x, float y, const TextLayout& layout, float characterSpacing);
