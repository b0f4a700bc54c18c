/*
 * Draws backgrounds by one of two routes: through the texture page entry when the background has
 * one, otherwise through its own texture id. Both draw methods ask EntryOf first and return the
 * result of the call they choose. Background_InitTextures walks the table and resets each
 * background's texture, passing over empty indices.
 */
#include <cstring>

#include "asset/background.h"
#include "render/texture_draw.h"
#include "render/texture_page_entry.h"
#include "render/texture_table.h"

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

bool EntryOf(const CBackground& b, TexturePageEntry* entry)
{
    if (!b.entryData) return false;
    // The entry is copied out of the byte pointer, so its address in the game data needs no
    // alignment.
    std::memcpy(entry, b.entryData, sizeof *entry);
    return true;
}

} // namespace

void CBackground::InitTexture()
{
    // Ids from 0 up are freed; storing -1 afterwards keeps a second call from freeing the same id
    // again.
    if (texture >= 0) GR_Texture_Free(texture);
    texture = -1;
}

bool CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                              float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha)
{
    const float radians = angle * kDegreesToRadians;
    TexturePageEntry entry;
    if (EntryOf(*this, &entry))
        return GR_Texture_DrawEntryGeneral(&entry, left, top, width, height, x, y, xscale, yscale, radians, c1, c2,
                                           c3, c4, alpha);
    return GR_Texture_DrawGeneral(texture, left, top, width, height, x, y, xscale, yscale, radians, c1, c2, c3, c4,
                                  alpha);
}

bool CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool htile, bool vtile, float regionLeft,
                            float regionTop, float regionWidth, float regionHeight, uint32_t colour, float alpha)
{
    TexturePageEntry entry;
    if (EntryOf(*this, &entry))
        return GR_Texture_DrawEntryTiled(&entry, 0, 0, x, y, xscale, yscale, htile, vtile, colour, alpha);
    return GR_Texture_DrawTiled(texture, 0, 0, x, y, xscale, yscale, htile, vtile, regionLeft, regionTop,
                                regionWidth, regionHeight, colour, alpha);
}

void Background_InitTextures()
{
    for (int32_t i = 0; i < Background_Count(); ++i)
        if (CBackground* b = Background_Get(i)) b->InitTexture();
}

uint32_t MakeColourAlpha(uint32_t colour, float alpha)
{
    // The cast truncates: alpha 0.5 gives 127.5, then 127, so colour 0x0000FF becomes 0x7F0000FF.
    // Any old top byte of the colour is masked off.
    const int32_t a = static_cast<int32_t>(alpha * 255.0f);
    const uint32_t top = a >= 255 ? 0xFFu : (a < 0 ? 0u : static_cast<uint32_t>(a));
    return (colour & 0xFFFFFFu) | (top << 24);
}
