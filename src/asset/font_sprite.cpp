// Sprite fonts: each character is one frame of a sprite. A glyph's w field
// holds its frame; x and y are 0 and h is the sprite height. With
// proportional spacing a glyph advances by its frame's drawn width.
#include <algorithm>
#include <cstring>

#include "asset/font.h"
#include "asset/sprite_table.h"

namespace {

// Decodes UTF-8 into 16-bit characters (the low 16 bits of each code point),
// never reading past the terminator.
std::vector<uint16_t> DecodeCharacters(const char* text)
{
    std::vector<uint16_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        const unsigned char lead = *p++;
        int continuation = 0;
        uint32_t code = lead;
        if (lead >= 0xC0 && lead <= 0xDF) {
            continuation = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            continuation = 3;
            code = lead & 0x07;
        }
        for (; continuation > 0 && *p; --continuation) code = code << 6 | (*p++ & 0x3F);
        out.push_back(static_cast<uint16_t>(code));
    }
    return out;
}

// Horizontal extent of a frame's drawn part: its page entry's target x and
// target x + target width; the whole frame without an entry.
void FrameExtent(const CSprite& sprite, int32_t frame, float* left, float* right)
{
    *left = 0.0f;
    *right = static_cast<float>(sprite.width);
    TexturePageEntry entry;
    if (sprite.type == SPRITE_VECTOR || !sprite.FrameEntry(frame, &entry)) return;
    *left = static_cast<float>(entry.x_offset);
    *right = static_cast<float>(entry.x_offset + entry.crop_width);
}

} // namespace

void CFont::InitFromSprite(int32_t sprite, const char* characters, bool proportional, int32_t separation)
{
    Clear();
    const CSprite* s = Sprite_Get(sprite);
    if (!s) {
        valid = false;
        return;
    }
    if (s->name) {
        name = s->name;
        hasName = true;
    }
    // Skeleton frames are poses, not pictures of characters.
    if (s->type == SPRITE_SKELETON || !s->Entry(0)) {
        valid = false;
        return;
    }
    spriteIndex = sprite;

    std::vector<uint16_t> chars = DecodeCharacters(characters);
    const bool addSpace = std::find(chars.begin(), chars.end(), uint16_t{32}) == chars.end();
    const int32_t frames = std::max(s->num_subimages, 0);
    // Characters beyond the frames are dropped; the added space comes after
    // the ones kept, so it always has a glyph.
    chars.resize(std::min(chars.size(), static_cast<size_t>(frames)));
    if (addSpace) chars.push_back(32);

    ownedRecords.resize(chars.size());
    int16_t widest = 0;
    bool anyNonSpace = false;
    for (size_t j = 0; j < chars.size(); ++j) {
        float left = 0.0f, right = static_cast<float>(s->width);
        const bool addedSpace = addSpace && j + 1 == chars.size();
        if (!addedSpace && proportional) FrameExtent(*s, static_cast<int32_t>(j), &left, &right);
        FontGlyph& g = ownedRecords[j];
        g = FontGlyph{};
        g.character = chars[j];
        g.w = static_cast<int16_t>(j);
        g.h = static_cast<int16_t>(s->height);
        g.shift = static_cast<int16_t>(static_cast<int32_t>(right - left + static_cast<float>(separation)));
        g.offset = static_cast<int16_t>(static_cast<int32_t>(-left));
        if (g.character != 32) {
            widest = anyNonSpace ? std::max(widest, g.shift) : g.shift;
            anyNonSpace = true;
        }
    }
    if (addSpace && anyNonSpace) ownedRecords.back().shift = widest;
    lineHeight = s->height;
    std::stable_sort(ownedRecords.begin(), ownedRecords.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; });
    glyphs.clear();
    for (const FontGlyph& g : ownedRecords) glyphs.push_back(&g);
    first = glyphs.empty() ? 0 : glyphs.front()->character;
    last = first + static_cast<int32_t>(glyphs.size());
}
