// fontgen: renders the runner's two built-in font pictures and writes them,
// with their glyph tables, as a C++ source file.
//
//   fontgen <output.cpp> <monospaced bold font file> <proportional font file>
//
// The default font is a monospaced 9-pixel-advance font on a 256 x 128 page
// (characters 32 to 127, line height 21); the legacy debug font is a
// proportional font on a second 256 x 128 page (characters 32 to 136, cells
// 13 pixels high, every glyph advancing by its width). Glyph images are
// white with their coverage as alpha. A few glyphs sit at fixed places of
// the pages; the rest are packed in rows around them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

namespace {

constexpr int kPageWidth = 256, kPageHeight = 128;

struct Rect {
    int x, y, w, h;
};

struct Glyph {
    int character;
    int x = 0, y = 0, w = 0, h = 0, shift = 0, offset = 0;
    bool fixed = false;
};

struct Page {
    std::vector<uint8_t> alpha = std::vector<uint8_t>(kPageWidth * kPageHeight, 0);
    std::vector<Rect> used;

    bool Free(const Rect& r) const
    {
        if (r.x < 0 || r.y < 0 || r.x + r.w > kPageWidth || r.y + r.h > kPageHeight) return false;
        for (const Rect& u : used)
            if (r.x < u.x + u.w + 1 && u.x < r.x + r.w + 1 && r.y < u.y + u.h + 1 && u.y < r.y + r.h + 1) return false;
        return true;
    }
    // The first free place in rows of `rowHeight` (gap 2), left to right.
    bool Place(int w, int h, int rowHeight, int* x, int* y)
    {
        for (int row = 2; row + h <= kPageHeight; row += rowHeight + 2)
            for (int col = 2; col + w <= kPageWidth; ++col)
                if (Free({col, row, w, h})) {
                    *x = col;
                    *y = row;
                    used.push_back({col, row, w, h});
                    return true;
                }
        return false;
    }
};

// Renders a character into the glyph's rectangle: the rectangle's top is the
// line's top; the image starts `ascender - bearing y` rows below it.
void Render(FT_Face face, uint32_t character, const Glyph& g, int ascender, Page* page)
{
    if (FT_Load_Char(face, character, FT_LOAD_RENDER) != 0) return;
    const FT_GlyphSlot slot = face->glyph;
    const int top = std::max(0, ascender - slot->bitmap_top);
    for (unsigned r = 0; r < slot->bitmap.rows; ++r)
        for (unsigned c = 0; c < slot->bitmap.width; ++c) {
            const int x = static_cast<int>(c) + std::max(0, slot->bitmap_left - g.offset);
            const int y = top + static_cast<int>(r);
            if (x >= g.w || y >= g.h) continue;
            page->alpha[static_cast<size_t>((g.y + y) * kPageWidth + g.x + x)] =
                slot->bitmap.buffer[static_cast<ptrdiff_t>(r) * slot->bitmap.pitch + c];
        }
}

std::vector<uint8_t> EncodePng(const Page& page)
{
    std::vector<uint8_t> out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kPageWidth;
    image.height = kPageHeight;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(static_cast<size_t>(kPageWidth * kPageHeight * 4));
    for (size_t i = 0; i < page.alpha.size(); ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = page.alpha[i];
    }
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) out.clear();
    out.resize(size);
    return out;
}

void WriteBytes(FILE* f, const char* name, const std::vector<uint8_t>& bytes)
{
    std::fprintf(f, "extern const uint8_t %s[%zu] = {", name, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(f, "%s%u,", i % 24 == 0 ? "\n    " : "", bytes[i]);
    std::fprintf(f, "\n};\nextern const size_t %sSize = sizeof %s;\n\n", name, name);
}

FT_Face Open(FT_Library library, const char* path, int pixels)
{
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, 0, &face) != 0) {
        std::fprintf(stderr, "fontgen: cannot open %s\n", path);
        return nullptr;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    return face;
}

// The monospaced default font: advance 9, line height 21.
bool BuildDefault(FT_Face face, Page* page, std::vector<Glyph>* glyphs)
{
    const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6) + 3;
    const Glyph fixed[] = {{32, 2, 2, 9, 20, 9, 0, true},
                           {33, 117, 65, 3, 17, 9, 3, true},
                           {35, 186, 2, 9, 17, 9, 0, true},
                           {127, 11, 65, 9, 13, 9, 0, true}};
    for (const Glyph& g : fixed) page->used.push_back({g.x, g.y, g.w, g.h});
    for (int c = 32; c <= 127; ++c) {
        Glyph g{c};
        const auto* f = std::find_if(std::begin(fixed), std::end(fixed), [&](const Glyph& x) { return x.character == c; });
        const uint32_t shown = c == 127 ? 0x25AF : static_cast<uint32_t>(c);
        if (f != std::end(fixed)) {
            g = *f;
        } else {
            if (FT_Load_Char(face, shown, FT_LOAD_DEFAULT) != 0) return false;
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            g.w = std::max(1, static_cast<int>((m.width + 63) >> 6));
            g.h = std::min(21, std::max(1, ascender + static_cast<int>((m.height - m.horiBearingY + 63) >> 6)));
            g.offset = static_cast<int>(m.horiBearingX >> 6);
            g.shift = 9;
            if (!page->Place(g.w, g.h, 21, &g.x, &g.y)) return false;
        }
        if (c != 32) Render(face, shown, g, ascender, page);
        glyphs->push_back(g);
    }
    return true;
}

// The proportional legacy debug font: cells 13 high (15 for the box), the
// advance is the cell width.
bool BuildLegacy(FT_Face face, Page* page, std::vector<Glyph>* glyphs)
{
    const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    const Glyph fixed[] = {{32, 255, 2, 7, 13, 7, 0, true},   {33, 7, 2, 7, 13, 7, 0, true},
                           {34, 16, 2, 7, 13, 7, 0, true},    {35, 24, 2, 12, 13, 12, 0, true},
                           {127, 152, 81, 14, 15, 14, 0, true}, {136, 134, 103, 13, 13, 13, 0, true}};
    for (const Glyph& g : fixed)
        if (g.character != 32) page->used.push_back({g.x, g.y, g.w, g.h});
    // Characters 128 to 136 show the Windows-1252 characters of those codes.
    const uint32_t upper[] = {0x20AC, 0x25AF, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6};
    for (int c = 32; c <= 136; ++c) {
        Glyph g{c};
        const uint32_t shown = c == 127 ? 0x25AF : c >= 128 ? upper[c - 128] : static_cast<uint32_t>(c);
        const auto* f = std::find_if(std::begin(fixed), std::end(fixed), [&](const Glyph& x) { return x.character == c; });
        if (f != std::end(fixed)) {
            g = *f;
        } else {
            if (FT_Load_Char(face, shown, FT_LOAD_DEFAULT) != 0) return false;
            g.w = std::max(3, static_cast<int>((face->glyph->metrics.horiAdvance + 63) >> 6));
            g.h = 13;
            g.shift = g.w;
            if (!page->Place(g.w, g.h, 20, &g.x, &g.y)) return false;
        }
        if (c != 32) Render(face, shown, g, ascender, page);
        glyphs->push_back(g);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: fontgen <output.cpp> <monospaced bold font> <proportional font>\n");
        return 2;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return 1;
    FT_Face mono = Open(library, argv[2], 15);
    FT_Face proportional = Open(library, argv[3], 11);
    if (!mono || !proportional) return 1;
    Page defaultPage, legacyPage;
    std::vector<Glyph> defaultGlyphs, legacyGlyphs;
    if (!BuildDefault(mono, &defaultPage, &defaultGlyphs) || !BuildLegacy(proportional, &legacyPage, &legacyGlyphs)) {
        std::fprintf(stderr, "fontgen: the glyphs do not fit the pages\n");
        return 1;
    }
    const std::vector<uint8_t> defaultPng = EncodePng(defaultPage), legacyPng = EncodePng(legacyPage);
    FILE* f = std::fopen(argv[1], "w");
    if (!f || defaultPng.empty() || legacyPng.empty()) return 1;
    std::fprintf(f, "// Generated by tools/fontgen: the built-in font pictures and glyph tables.\n"
                    "#include \"asset/font_builtin_data.h\"\n\n");
    WriteBytes(f, "kDefaultFontPng", defaultPng);
    std::fprintf(f, "extern const BuiltinGlyph kDefaultFontGlyphs[96] = {\n");
    for (const Glyph& g : defaultGlyphs)
        std::fprintf(f, "    {%d, %d, %d, %d, %d, %d, %d, 0, nullptr},\n", g.character, g.x, g.y, g.w, g.h, g.shift,
                     g.offset);
    std::fprintf(f, "};\n\n");
    WriteBytes(f, "kLegacyFontPng", legacyPng);
    std::fprintf(f, "extern const uint8_t kLegacyFontCells[105][4] = {\n");
    for (const Glyph& g : legacyGlyphs) std::fprintf(f, "    {%d, %d, %d, %d},\n", g.x, g.y, g.w, g.h);
    std::fprintf(f, "};\n");
    std::fclose(f);
    FT_Done_Face(mono);
    FT_Done_Face(proportional);
    FT_Done_FreeType(library);
    return 0;
}
