// The compiled-in pictures and glyph tables of the two built-in fonts
// (written by tools/fontgen): 256 x 128 PNG pages, white glyphs with their
// coverage as alpha.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asset/font.h"

// A glyph of a compiled-in table: the eight FontGlyph fields and its pairs.
struct BuiltinGlyph {
    uint16_t character;
    int16_t x, y, w, h, shift, offset, kerningCount;
    const KerningPair* pairs;
};

// The default font: characters 32 to 127.
extern const uint8_t kDefaultFontPng[];
extern const size_t kDefaultFontPngSize;
extern const BuiltinGlyph kDefaultFontGlyphs[96];

// The legacy debug font's picture and its cells {x, y, w, h} for characters
// 32 to 136.
extern const uint8_t kLegacyFontPng[];
extern const size_t kLegacyFontPngSize;
extern const uint8_t kLegacyFontCells[105][4];
