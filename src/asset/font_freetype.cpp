// FreeType fonts: the whole file kept as a memory face, the glyph table built
// from the face's Unicode map at once, glyph images rendered on demand into
// the font's glyph cache.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include "asset/font.h"
#include "asset/font_table.h"
#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "render/d3d_display.h"
#include "render/d3d_texture.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "value/runtime_error.h"

// The side a cache texture starts from before LoadFreeTypeFace halves it to suit the face. It is
// read when a face loads, so a change leaves fonts already loaded as they are.
int32_t g_FontTexturePageSize = 1024;

namespace {

FT_Library g_Library = nullptr;

// White with zero alpha. Glyph texels are white too and differ only in alpha, so linear filtering
// at an edge fades the glyph without darkening it.
constexpr uint32_t kEmptyTexel = 0x00FFFFFF;
constexpr int32_t kDefaultSpread = 8;
// Where fonts that are neither in the save area nor beside the game are
// looked for.
constexpr const char* kSystemFontFolder = "/usr/share/fonts/";

// Converts FreeType's 26.6 fixed point to whole pixels, rounding up: 64 gives 1, 65 gives 2.
int32_t Pixels(FT_Pos v)
{
    return static_cast<int32_t>((v + 63) >> 6);
}

// Metrics come from the font file and may exceed 16 bits; clamping keeps a huge value from
// wrapping to a negative one.
int16_t Short(int32_t v)
{
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// A system font name stays inside the system font folder: no absolute path
// and no ".." component.
bool SafeSystemName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    // Either slash separates components, and only a whole component of two dots is refused:
    // "a/../b" fails, "a..b" passes. The loop runs up to and including the size, so an empty last
    // part ends it normally.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// The path of a font file, or empty: the save area, then the game's files,
// then the system font folder (also with ".ttf" added).
std::string FindFontFile(const char* fileName)
{
    // The first match wins, so a file in the save area takes precedence over a game file of the
    // same name.
    if (LoadSave_ExistsInSaveArea(fileName)) return LoadSave_SavePath(fileName);
    if (LoadSave_ExistsForRead(fileName)) return LoadSave_ReadPath(fileName);
    const std::string name = fileName;
    if (!SafeSystemName(name)) return {};
    for (const std::string& path : {kSystemFontFolder + name, kSystemFontFolder + name + ".ttf"})
        if (LoadSave_Exists(path.c_str())) return path;
    return {};
}

// Allocates the record and its kerning pairs as one block, which is where Pairs() is written to.
// The caller must fill the pairs, and the block came from plain operator new, so it has to be
// released with operator delete.
FontGlyph* NewGlyph(int32_t pairCount)
{
    void* block = ::operator new(sizeof(FontGlyph) + sizeof(KerningPair) * static_cast<size_t>(pairCount));
    auto* glyph = static_cast<FontGlyph*>(block);
    *glyph = FontGlyph{};
    glyph->kerningCount = Short(pairCount);
    return glyph;
}

void PutTexel(D3DTexture* t, int32_t x, int32_t y, uint32_t texel)
{
    if (x < 0 || y < 0 || x >= t->width || y >= t->height) return;
    std::memcpy(t->pixels + (static_cast<size_t>(y) * static_cast<size_t>(t->width) + static_cast<size_t>(x)) * 4,
                &texel, 4);
}

// Fills the part of a rectangle of texels that lies on the texture, a row at
// a time.
void FillTexels(D3DTexture* t, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t texel)
{
    // Clipping both ends keeps the row fill inside the texture; a rectangle wholly outside leaves
    // no columns or no rows.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + w, t->width), y1 = std::min(y + h, t->height);
    if (x1 <= x0) return;
    auto* texels = reinterpret_cast<uint32_t*>(t->pixels);
    for (int32_t row = y0; row < y1; ++row)
        std::fill_n(texels + static_cast<size_t>(row) * static_cast<size_t>(t->width) + static_cast<size_t>(x0),
                    x1 - x0, texel);
}

// Coverage of bitmap pixel x of a row by pixel mode; -1 for modes not drawn.
int32_t Coverage(const FT_Bitmap& b, const uint8_t* row, uint32_t x)
{
    // Packed pixels are read from the high bits down: in a mono row, x = 10 is bit 5 of byte 1.
    // The factors stretch each depth to 0..255, as 3 * 85 and 15 * 17 both make 255.
    switch (b.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return (row[x / 8] >> (7 - x % 8) & 1) ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2: return (row[x / 4] >> (6 - 2 * (x % 4)) & 3) * 85;
    case FT_PIXEL_MODE_GRAY4: return (row[x / 2] >> (4 - 4 * (x % 2)) & 15) * 17;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: return row[x];
    default: return -1;
    }
}

// The cell a glyph of the face takes as its size metrics state it: the
// largest advance wide and nine eighths of the line high, with the distance
// field's spread on every side.
std::pair<int32_t, int32_t> StatedCell(const FT_Size_Metrics& m, int32_t spread)
{
    // A line height of 20 pixels (1280 units) becomes 1440, or 22.5, rounded up to 23; a spread of
    // 8 makes the cell 39 high.
    return {Pixels(m.max_advance) + 2 * spread, Pixels(m.height * 9 / 8) + 2 * spread};
}

} // namespace

// Returns 0 on success and also when the library is already running, so it may be called before
// each face is opened.
int Font_StartFreeType()
{
    if (g_Library) return 0;
    return FT_Init_FreeType(&g_Library);
}

int32_t GlyphCache::Spread() const
{
    if (!sdf) return 0;
    FT_Int spread = 0;
    // The "bsdf" renderer makes distance fields from bitmaps, which is how AddGlyph produces them,
    // so its spread is the one that sizes the cells.
    if (!g_Library || FT_Property_Get(g_Library, "bsdf", "spread", &spread) != 0) return kDefaultSpread;
    return spread;
}

void GlyphCache::Init(int32_t width, int32_t height, FT_FaceRec_* fontFace)
{
    face = fontFace;
    gapX = gapY = 2;
    // The texture is never larger than the render device's largest; its
    // empty texels are made at that size, not at the side asked for, which a
    // game may set to a billion.
    width = std::min(width, g_D3DDisplay.maxTextureSize);
    height = std::min(height, g_D3DDisplay.maxTextureSize);
    if (width > 0 && height > 0) {
        const std::vector<uint32_t> empty(static_cast<size_t>(width) * static_cast<size_t>(height), kEmptyTexel);
        textureId = GR_Texture_Create(width, height, reinterpret_cast<const uint8_t*>(empty.data()), empty.size() * 4);
    }
    const CTexture* entry = GR_Texture_Entry(textureId);
    texture = entry ? entry->texture : nullptr;
    if (!texture || !texture->pixels) {
        RaiseRuntimeError("Couldn't initialise glyph cache due to missing texture");
        return;
    }
    // The size is read back from the texture itself, so Reset lays out its cells on what really
    // exists.
    textureWidth = texture->width;
    textureHeight = texture->height;
    Reset();
}

void GlyphCache::Reset()
{
    // Quads still queued refer to the old cells, so they are drawn before the cells are given
    // away.
    BatchFlush();
    // A position of -1 marks a glyph without an image, the same state LoadFreeTypeFace gives new
    // glyphs.
    for (GlyphCacheSlot& slot : slots)
        if (slot.glyph) slot.glyph->x = slot.glyph->y = -1;
    slots.clear();
    head = tail = nullptr;
    if (!face || !face->size) return;
    const int32_t spread = Spread();
    // A cell never exceeds the texture inside its gaps, whatever the face
    // states: every glyph added clears its whole cell.
    const auto [statedWidth, statedHeight] = StatedCell(face->size->metrics, spread);
    cellWidth = std::max(0, std::min(statedWidth, textureWidth - 2 * gapX));
    cellHeight = std::max(0, std::min(statedHeight, textureHeight - 2 * gapY));
    // A 256-wide texture with gap 2 and cells 19 wide holds (256 - 4) / 21 = 12 columns. The lower
    // bounds of 1 avoid a division by zero and leave at least one slot for AddGlyph.
    const int32_t rows = (textureHeight - 2 * gapY) / std::max(cellHeight + gapY, 1);
    const int32_t columns = (textureWidth - 2 * gapX) / std::max(cellWidth + gapX, 1);
    slotCount = std::max(rows * columns, 1);
    // The list links below are pointers into this vector, so it may not be resized without
    // rebuilding them.
    slots.resize(static_cast<size_t>(slotCount));
    int32_t x = gapX, y = gapY;
    for (int32_t i = 0; i < slotCount; ++i) {
        GlyphCacheSlot& slot = slots[static_cast<size_t>(i)];
        slot.x = static_cast<uint32_t>(x);
        slot.y = static_cast<uint32_t>(y);
        slot.previous = i > 0 ? &slots[static_cast<size_t>(i) - 1] : nullptr;
        slot.next = i + 1 < slotCount ? &slots[static_cast<size_t>(i) + 1] : nullptr;
        x += gapX + cellWidth;
        // In the same example the twelfth cell starts at 233; the next would start at 254, beyond
        // 256 - 19 = 237, so a new row begins.
        if (x > textureWidth - cellWidth) {
            x = gapX;
            y += cellHeight + gapY;
        }
    }
    head = &slots.front();
    tail = &slots.back();
}

// Takes the slot at the tail, moves it to the head, evicts its glyph and renders the new one in
// its place. Returns null when there is no slot or texture. The glyph's size, shift and offset are
// replaced by those of the rendered image, and the slot's frame is not set here.
GlyphCacheSlot* GlyphCache::AddGlyph(FontGlyph* glyph, bool antialias)
{
    if (!tail || !texture || !texture->pixels) return nullptr;
    GlyphCacheSlot* slot = tail;
    // With a single slot head and tail are the same; relinking would then follow a null previous
    // pointer.
    if (slot != head) {
        tail = slot->previous;
        tail->next = nullptr;
        slot->previous = nullptr;
        slot->next = head;
        head->previous = slot;
        head = slot;
    }
    if (slot->glyph) {
        // Quads drawn from the evicted glyph this frame may still wait in the batch, and must be
        // drawn before its texels are overwritten.
        if (slot->frame == Font_CurrentFrame()) BatchFlush();
        slot->glyph->x = slot->glyph->y = -1;
    }
    slot->glyph = glyph;
    glyph->x = static_cast<int16_t>(slot->x);
    glyph->y = static_cast<int16_t>(slot->y);

    // The cleared area takes in the gap before the cell, but not the one after it, which belongs
    // to the next cell. A slot at x = 23 with cells 19 wide clears 21 to 41.
    const int32_t clearX = static_cast<int32_t>(slot->x) - gapX, clearY = static_cast<int32_t>(slot->y) - gapY;
    const int32_t clearW = cellWidth + gapX, clearH = cellHeight + gapX;
    FillTexels(texture, clearX, clearY, clearW, clearH, kEmptyTexel);

    FT_UInt index = FT_Get_Char_Index(face, glyph->character);
    // Glyph 0 is the face's missing-glyph image, used here for an index out of range.
    if (index >= static_cast<FT_UInt>(face->num_glyphs)) index = 0;
    // A glyph larger than the whole texture is left empty (its quad inside
    // its cleared cell): no more than a cell of it could show, and its
    // bitmap may take gigabytes.
    glyph->w = Short(std::min<int32_t>(glyph->w, cellWidth));
    glyph->h = Short(std::min<int32_t>(glyph->h, cellHeight));
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
        Pixels(face->glyph->metrics.width) <= textureWidth && Pixels(face->glyph->metrics.height) <= textureHeight &&
        FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        FT_GlyphSlot g = face->glyph;
        const int32_t leftBefore = g->bitmap_left, topBefore = g->bitmap_top;
        // The distance field is made from the bitmap just rendered and grows it by the spread on
        // each side. With spread 8 a left bearing of 1 becomes -7, so shiftX is 8 and glyph->x
        // points at the outline, past the spread. Without SDF both shifts are 0.
        if (sdf) FT_Render_Glyph(g, FT_RENDER_MODE_SDF);
        const int32_t shiftX = leftBefore - g->bitmap_left, shiftY = g->bitmap_top - topBefore;
        const FT_Bitmap& bitmap = g->bitmap;
        glyph->shift = Short(Pixels(g->metrics.horiAdvance));
        glyph->offset = Short(Pixels(g->metrics.horiBearingX));
        glyph->x = Short(glyph->x + shiftX);
        glyph->y = Short(glyph->y + shiftY);
        // Blank rows above the image, so that glyphs line up at the ascender: ascender 20 and
        // bearing 14 leave 6 rows. The height includes them, and a glyph rising above the ascender
        // gets none.
        const int32_t k = std::max(0, Pixels(face->size->metrics.ascender - g->metrics.horiBearingY));
        const int32_t w = static_cast<int32_t>(bitmap.width);
        const int32_t h = k + static_cast<int32_t>(bitmap.rows);
        glyph->w = Short(std::max(0, std::min(w, cellWidth - shiftX)));
        glyph->h = Short(std::max(0, std::min(h, cellHeight - shiftY)));
        // Rows and columns are cut to the cell, which keeps the image out of its neighbours and
        // inside the area uploaded below. A negative count simply skips the loop.
        const int32_t rows = std::min(static_cast<int32_t>(bitmap.rows), cellHeight - k);
        const int32_t columns = std::min(w, cellWidth);
        for (int32_t r = 0; r < rows; ++r) {
            // With a negative pitch the rows are read from the end: of 10 rows, r = 0 is stored
            // row 9.
            const uint8_t* row = bitmap.pitch >= 0 ? bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch
                                                   : bitmap.buffer + static_cast<ptrdiff_t>(bitmap.rows - 1 - r) * -bitmap.pitch;
            for (int32_t c = 0; c < columns; ++c) {
                const int32_t alpha = Coverage(bitmap, row, static_cast<uint32_t>(c));
                if (alpha < 0) break;
                PutTexel(texture, static_cast<int32_t>(slot->x) + c, static_cast<int32_t>(slot->y) + k + r,
                         0x00FFFFFFu | static_cast<uint32_t>(alpha) << 24);
            }
        }
    }
    // Uploaded even when loading or rendering failed, so the cell shows blank and not the evicted
    // glyph.
    GR_D3D_UpdateTextureRegion(texture, clearX, clearY, clearW, clearH);
    return slot;
}

// Forgets the texture without destroying it here. With tail null, AddGlyph returns null until Init
// runs again.
void GlyphCache::Release()
{
    texture = nullptr;
    textureId = -1;
    slots.clear();
    head = tail = nullptr;
}

void CFont::SetSDF(bool on)
{
    if (!IsFreeType() || on == cache.sdf) return;
    cache.sdf = on;
    // The spread changes the cell size and the stored images are of the other kind, so all cells
    // are laid out anew.
    cache.Reset();
}

void CFont::InitFromFile(const char* fileName, float pointSize, bool isBold, bool isItalic, int32_t firstChar,
                         int32_t lastChar)
{
    Clear();
    name = fileName ? fileName : "";
    hasName = fileName != nullptr;
    size = pointSize;
    bold = isBold;
    italic = isItalic;
    // The range is held to 0..255. During loading it limits only the kerning pairs; the glyph
    // table takes the map's codes up to U+FFFF whatever the range.
    first = std::max(firstChar, 0);
    last = std::min(lastChar, 255);
    charset = 0;
    antialias = Font_AddAntialias() ? 3 : 0;
    valid = LoadFreeTypeFace(name.c_str());
}

bool CFont::LoadFreeTypeFace(const char* fileName)
{
    const std::string path = FindFontFile(fileName);
    if (path.empty()) {
        OutputConsole->Output("FreeType :: unable to find font file %s\n", fileName);
        return false;
    }
    int32_t bytes = 0;
    uint8_t* data = LoadSave_ReadFile(path.c_str(), &bytes);
    // Stays in the message below when the file could not be read or the library did not start.
    FT_Error error = 6;
    FT_Face face = nullptr;
    if (data) {
        // FreeType reads a memory face from this buffer for as long as the face is open, so the
        // vector must not change or go away before then.
        fileData.assign(data, data + bytes);
        MemoryManager::Free(data);
        if (Font_StartFreeType() == 0) {
            FT_Open_Args args{};
            args.flags = FT_OPEN_MEMORY;
            args.memory_base = fileData.data();
            args.memory_size = static_cast<FT_Long>(fileData.size());
            error = FT_Open_Face(g_Library, &args, 0, &face);
        }
    }
    if (!face) {
        OutputConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error, fileName);
        fileData.clear();
        return false;
    }
    // Stored ahead of the calls that can fail, so the open face stays reachable from the font when
    // they return false.
    cache.face = face;
    // Sizes are in 1/64 point, at least one point: 12 becomes 768, which at 96 dots per inch is 16
    // pixels.
    const FT_F26Dot6 charSize = std::max<FT_F26Dot6>(static_cast<FT_F26Dot6>(size * 64.0f), 64);
    if ((error = FT_Set_Char_Size(face, charSize, charSize, 96, 96)) != 0) {
        OutputConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
        return false;
    }
    if ((error = FT_Select_Charmap(face, FT_ENCODING_UNICODE)) != 0) {
        OutputConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                              error);
        return false;
    }

    // Every code of the map with its glyph index; codes above U+FFFF are only
    // counted (for the cache size).
    struct Code {
        FT_ULong code;
        FT_UInt index;
    };
    std::vector<Code> codes;
    int32_t walked = 0;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) {
        ++walked;
        // A glyph's character field has 16 bits, so a higher code would be cut to a different
        // character.
        if (c < 0x10000) codes.push_back({c, index});
    }

    // Both sides of a pair are limited to first..last, which keeps the lookups to at most 256 x
    // 256 however large the face is.
    std::vector<Code> kerningLeft;
    const bool kerning = FT_HAS_KERNING(face);
    if (kerning)
        for (const Code& code : codes)
            if (static_cast<int64_t>(code.code) >= first && static_cast<int64_t>(code.code) <= last)
                kerningLeft.push_back(code);

    const FT_Size_Metrics& metrics = face->size->metrics;
    // A space is added whether or not the map has one. If it does, both remain, and the stable
    // sort below keeps this one first.
    FontGlyph* space = NewGlyph(0);
    space->character = 32;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT) == 0)
        space->shift = Short(Pixels(face->glyph->metrics.horiAdvance));
    freeTypeGlyphs.push_back(space);

    std::vector<KerningPair> pairs;
    for (const Code& code : codes) {
        pairs.clear();
        if (kerning && static_cast<int64_t>(code.code) >= first && static_cast<int64_t>(code.code) <= last) {
            for (const Code& left : kerningLeft) {
                FT_Vector amount{};
                // Pairs are kept with the right-hand glyph under the left character's code, as
                // Font_LayoutLine looks them up; zero amounts are left out.
                if (FT_Get_Kerning(face, left.index, code.index, FT_KERNING_DEFAULT, &amount) == 0 && amount.x != 0)
                    pairs.push_back({static_cast<uint16_t>(left.code), Short(Pixels(amount.x))});
            }
        }
        FontGlyph* glyph = NewGlyph(static_cast<int32_t>(pairs.size()));
        glyph->character = static_cast<uint16_t>(code.code);
        glyph->x = glyph->y = -1;
        if (FT_Load_Glyph(face, code.index, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            glyph->w = Short(Pixels(m.width));
            // Measured from the ascender down to the glyph's bottom: ascender 20, height 14 and
            // bearing 14 give 20, the same as the 6 blank and 14 image rows in AddGlyph.
            glyph->h = Short(Pixels(metrics.ascender + m.height - m.horiBearingY));
            glyph->shift = Short(Pixels(m.horiAdvance));
            glyph->offset = Short(Pixels(m.horiBearingX));
        }
        std::copy(pairs.begin(), pairs.end(), glyph->Pairs());
        freeTypeGlyphs.push_back(glyph);
    }
    std::stable_sort(freeTypeGlyphs.begin(), freeTypeGlyphs.end(),
                     [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
    glyphs.assign(freeTypeGlyphs.begin(), freeTypeGlyphs.end());
    lineHeight = Pixels(metrics.height);

    int32_t side = g_FontTexturePageSize;
    const int64_t cell = static_cast<int64_t>(Pixels(metrics.max_advance) + 4) * (Pixels(metrics.height) + 4);
    // Halves the texture while it holds over four times as many cells as the face has codes. For
    // 100 codes and cells of 500 texels, 1024 holds 2097 and 512 holds 524, both above 400; 256
    // holds 131 and is kept.
    if (cell > 0)
        while (side > 1 && static_cast<int64_t>(side) * side / cell > 4ll * walked) side /= 2;
    // Init ends in Reset, which sets the cell size that the comparison below needs.
    cache.Init(side, side, face);
    const auto [statedWidth, statedHeight] = StatedCell(metrics, cache.Spread());
    if (statedWidth > cache.cellWidth || statedHeight > cache.cellHeight)
        OutputConsole->Output("FreeType :: %s states glyph cells of %dx%d pixels; they are cut to %dx%d\n", fileName,
                              statedWidth, statedHeight, cache.cellWidth, cache.cellHeight);
    // Emit falls back to this id when the font has no page entry.
    texture = cache.textureId;
    // One entry per glyph, null because no image has been rendered yet.
    cacheSlots.assign(glyphs.size(), nullptr);
    // Quads then reach just one texel beyond the glyph, within the 2-texel gap between cells.
    quadMargin = 0.0f;
    return true;
}
