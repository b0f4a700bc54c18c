// CFont: a font resource. A name, size and style, a glyph table sorted by
// character and the texture the glyphs are cut from. Fonts come from the
// FONT chunk (glyphs on a texture page, records used in place in the game
// data), from TrueType/OpenType files through FreeType (glyphs rendered on
// demand into a per-font glyph cache), from a sprite whose frames are the
// glyphs, and the two built-in fonts. Every drawing and measuring operation
// finds glyphs through CFont::GetGlyph.
//
// FontGlyph is the 16-byte glyph record, followed in memory by its kerning
// pairs {u16 preceding character, i16 amount}, ascending by character. A pair
// applies when the glyph directly follows the pair's character.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/chunk_reader.h"
#include "render/texture_page_entry.h"

struct D3DTexture;
struct FT_FaceRec_;

struct KerningPair {
    uint16_t character;
    int16_t amount;
};
static_assert(sizeof(KerningPair) == 4);

struct FontGlyph {
    uint16_t character;  // a UTF-16 code unit
    int16_t x, y;        // rectangle on the texture; -1, -1 for a FreeType glyph not in the cache
    int16_t w, h;        // rectangle size (sprite fonts: w is the sprite frame)
    int16_t shift;       // advance of the pen, pixels at scale 1
    int16_t offset;      // pen to the rectangle's left edge, pixels at scale 1
    int16_t kerningCount;

    const KerningPair* Pairs() const { return reinterpret_cast<const KerningPair*>(this + 1); }
    KerningPair* Pairs() { return reinterpret_cast<KerningPair*>(this + 1); }
};
static_assert(sizeof(FontGlyph) == 16);

// The kerning pair of `glyph` for the character before it, or null.
const KerningPair* FontGlyph_FindKerning(const FontGlyph* glyph, uint32_t preceding);

// One cell of a glyph cache; the slots form a list from head (filled last)
// to tail (refilled next).
struct GlyphCacheSlot {
    GlyphCacheSlot* next = nullptr;
    GlyphCacheSlot* previous = nullptr;
    FontGlyph* glyph = nullptr;
    uint32_t x = 0, y = 0;   // the cell's top-left texel
    uint32_t frame = 0;      // frame in which the glyph was last looked up
};

// The texture of rendered glyphs of a FreeType font: equal cells reused
// first in, first out. Texels are 32-bit, white with the glyph's coverage as
// alpha; empty texels are 0x00FFFFFF.
struct GlyphCache {
    GlyphCacheSlot* head = nullptr;
    GlyphCacheSlot* tail = nullptr;
    D3DTexture* texture = nullptr;   // the texture of `textureId`, whose CPU texels are written
    FT_FaceRec_* face = nullptr;
    int32_t textureId = -1;
    int32_t slotCount = 0;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t gapX = 2, gapY = 2;
    bool sdf = false;
    std::vector<GlyphCacheSlot> slots;

    // Creates the w x h cache texture (a texture-table entry) over the face
    // and resets the cache.
    void Init(int32_t width, int32_t height, FT_FaceRec_* fontFace);
    // Empties the cache (every cached glyph goes back to -1, -1) and
    // recomputes the cells from the face and the SDF switch.
    void Reset();
    // Renders a glyph into the cell refilled next; the slot now holding it.
    GlyphCacheSlot* AddGlyph(FontGlyph* glyph, bool antialias);
    // Forgets the texture (the font frees it) and frees the slots.
    void Release();
    // The spread of the distance fields (0 with SDF off).
    int32_t Spread() const;
};

class CFont {
public:
    CFont();
    virtual ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // Releases what the font owns and restores the defaults; charset and
    // antialias keep their values.
    void Clear();
    // Fills the font from the FONT record at `record`; `version` is the data
    // format version (below 17: the older layout). Throws ChunkLoadError when
    // the record, its page entry or a glyph does not fit the file.
    void LoadFromChunk(const ChunkReader& r, uint32_t record, int32_t version);
    // The glyph of a character; a missing one gives U+25AF when the font has
    // it, else null. FreeType glyphs are rendered into the cache here.
    const FontGlyph* GetGlyph(uint32_t character);

    // A FreeType font from a file (font_freetype.cpp); valid says whether it
    // could be built.
    void InitFromFile(const char* fileName, float pointSize, bool isBold, bool isItalic, int32_t firstChar,
                      int32_t lastChar);
    // Switches signed-distance-field rendering of a FreeType font.
    void SetSDF(bool on);
    bool IsFreeType() const { return !cacheSlots.empty(); }

    // A font whose glyphs are a sprite's frames (font_sprite.cpp).
    void InitFromSprite(int32_t sprite, const char* characters, bool proportional, int32_t separation);

    // The built-in fonts (font_builtin.cpp).
    void InitLegacyDebugFont(int32_t textureId);
    void InitDefaultFont();

    std::string name;
    bool hasName = false;
    const TexturePageEntry* pageEntry = nullptr;
    std::vector<const FontGlyph*> glyphs;   // sorted ascending by character
    std::vector<uint8_t> fileData;
    GlyphCache cache;
    std::vector<GlyphCacheSlot*> cacheSlots;   // FreeType fonts only, one per glyph
    float size = 12.0f;
    int32_t ascenderOffset = 0;
    int32_t ascender = 0;
    int32_t charset = 0;
    int32_t antialias = 0;
    int32_t first = 32;
    int32_t last = 128;
    int32_t spriteIndex = -1;
    int32_t pageWidth = 0, pageHeight = 0;
    int32_t lineHeight = 0;
    int32_t texture = -1;   // the font's own texture (a FreeType font's cache), freed by Clear
    float scaleX = 1.0f, scaleY = 1.0f;
    float quadMargin = 0.0f;
    bool bold = false, italic = false;
    bool valid = true;

private:
    void SetDefaults();
    // Splits the first-character word: bits 16-23 charset, bits 24-31
    // antialias + 1, the low 16 bits the first character.
    void SetFirstWord(uint32_t word);
    bool LoadFreeTypeFace(const char* fileName);
    // Records built for sprite and built-in fonts, and FreeType glyphs.
    std::vector<FontGlyph> ownedRecords;
    std::vector<FontGlyph*> freeTypeGlyphs;   // same order as `glyphs`
    TexturePageEntry ownedEntry{};
};

// Frame number that stamps cache slots; advanced once per presented frame.
uint32_t Font_CurrentFrame();
// The side of the largest glyph cache texture a FreeType font makes
// (font_texture_page_size); 1024 at game start.
extern int32_t g_FontTexturePageSize;
// Creates the FreeType library instance that every FreeType font uses (once);
// FreeType's error code, 0 on success.
int Font_StartFreeType();
