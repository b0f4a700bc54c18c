// The two fonts the runner builds itself: the monospaced default font of
// layer-format games and the legacy "debug" font of older ones, each over a
// compiled-in 256 x 128 picture.
#include "asset/font_builtin.h"

#include <algorithm>
#include <memory>

#include "asset/font.h"
#include "asset/font_builtin_data.h"
#include "render/graphics_device.h"

namespace {

constexpr int32_t kPageSide[2] = {256, 128};

std::unique_ptr<CFont> g_BuiltinFont;

// The entry starts at 0, 0 and repeats one size throughout, so glyph coordinates are picture
// coordinates as they stand. Sizes and texture id are cut to 16 bits and must fit in them.
TexturePageEntry WholePage(int32_t width, int32_t height, int32_t texture)
{
    const auto w = static_cast<int16_t>(width), h = static_cast<int16_t>(height);
    return TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(texture)};
}

} // namespace

void CFont::InitLegacyDebugFont(int32_t textureId)
{
    Clear();
    name = "debug";
    hasName = true;
    size = 10.0f;
    first = 32;
    last = 136;
    antialias = 3;
    quadMargin = 0.5f;
    ownedEntry = WholePage(kPageSide[0], kPageSide[1], textureId);
    pageEntry = &ownedEntry;
    pageWidth = kPageSide[0];
    pageHeight = kPageSide[1];
    // Sized once, before any pointer is taken: glyphs points into this vector, and a later resize
    // could move the records.
    ownedRecords.resize(105);
    for (size_t i = 0; i < ownedRecords.size(); ++i) {
        const uint8_t* cell = kLegacyFontCells[i];
        FontGlyph& g = ownedRecords[i];
        // The cell width also serves as the advance, with no offset or kerning; i = 33 gives
        // character 65.
        g = FontGlyph{static_cast<uint16_t>(32 + i), cell[0], cell[1], cell[2], cell[3], cell[2], 0, 0};
        glyphs.push_back(&g);
        lineHeight = std::max<int32_t>(lineHeight, g.h);
    }
}

void CFont::InitDefaultFont()
{
    Clear();
    texture = GR_D3D_CreateTextureFromImage(kDefaultFontPng, kDefaultFontPngSize);
    int32_t width = 0, height = 0;
    GR_Texture_GetSize(texture, &width, &height);
    ownedEntry = WholePage(width, height, texture);
    pageEntry = &ownedEntry;
    size = 11.0f;
    bold = true;
    italic = false;
    SetFirstWord(32 | 1u << 16 | 3u << 24);
    last = 127;
    pageWidth = width;
    pageHeight = height;
    // One block: each record followed by its kerning pairs.
    size_t records = 0;
    // Four pairs fit in one record, rounded up: 5 pairs take 1 + (5 + 3) / 4 = 3 records.
    for (const BuiltinGlyph& b : kDefaultFontGlyphs) records += 1 + (static_cast<size_t>(b.kerningCount) + 3) / 4;
    ownedRecords.resize(records);
    size_t at = 0;
    for (const BuiltinGlyph& b : kDefaultFontGlyphs) {
        FontGlyph& g = ownedRecords[at];
        g = FontGlyph{b.character, b.x, b.y, b.w, b.h, b.shift, b.offset, b.kerningCount};
        // The pairs fill the records straight after g, so the step below must use the same formula
        // as the sizing above.
        std::copy(b.pairs, b.pairs + b.kerningCount, g.Pairs());
        glyphs.push_back(&g);
        lineHeight = std::max<int32_t>(lineHeight, g.h);
        at += 1 + (static_cast<size_t>(b.kerningCount) + 3) / 4;
    }
    name = "Roboto Mono";
    hasName = true;
}

// layerFormat counts only when the font is made; later calls return the existing font, whatever
// they pass.
CFont* GR_Text_EnsureDefaultFont(bool layerFormat)
{
    if (g_BuiltinFont) return g_BuiltinFont.get();
    g_BuiltinFont = std::make_unique<CFont>();
    if (layerFormat) {
        g_BuiltinFont->InitDefaultFont();
    } else {
        const int32_t image = GR_D3D_CreateTextureFromImage(kLegacyFontPng, kLegacyFontPngSize);
        g_BuiltinFont->InitLegacyDebugFont(image);
        g_BuiltinFont->texture = image;
    }
    return g_BuiltinFont.get();
}

// Pointers handed out earlier dangle after this, and a later GR_Text_EnsureDefaultFont makes a new
// font.
void GR_Text_FreeDefaultFont()
{
    g_BuiltinFont.reset();
}
