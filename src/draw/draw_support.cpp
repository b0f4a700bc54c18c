/*
 * Helpers that let drawing built-ins find the active target, read back one pixel and return
 * texture coordinates to scripts. A texture value may be a small number or the address of a page
 * entry, and Draw_IsEntryValue tells the two apart by size. Draw_EntryUVs uses that test, looks up
 * the entry's texture and passes its eight numbers to Draw_RealArray, falling back to
 * Draw_DefaultUVs. Draw_IsKnownEntry instead searches the loaded assets.
 */
#include "draw/draw_support.h"

#include <cstring>

#include "asset/background.h"
#include "asset/font.h"
#include "asset/font_table.h"
#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/memory_manager.h"
#include "render/d3d_functions.h"
#include "render/d3d_targets.h"
#include "render/texture_page_entry.h"
#include "render/texture_pages.h"
#include "render/texture_pages.h"
#include "render/texture_table.h"
#include "value/ref_array.h"

D3DTexture* Draw_CurrentTarget()
{
    D3DTexture* bound = GR_D3D_TopRenderTargets().colour[0];
    return bound ? bound : GR_D3D_ScreenTarget();
}

uint32_t Draw_ReadPixel(D3DTexture* texture, int32_t x, int32_t y)
{
    if (!texture) return 0;
    uint8_t* p = GR_D3D_ReadPixels(texture, x, y, 1, 1);
    if (!p) return 0;
    uint32_t value;
    std::memcpy(&value, p, 4);
    // The read-back buffer is owned here, so it goes back to the MemoryManager once the four bytes
    // are copied out.
    MemoryManager::Free(p);
    return value;
}

void Draw_RealArray(RValue& result, const double* values, int32_t count)
{
    RefArray* a = CreateRefArray();
    a->Resize(count);
    for (int32_t i = 0; i < count; ++i) InitReal(a->items[i], values[i]);
    CreateArrayRValue(&result, a);
}

void Draw_DefaultUVs(RValue& result, int32_t count)
{
    static constexpr double kDefault[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    // The table holds eight numbers, so count must not exceed 8.
    Draw_RealArray(result, kDefault, count);
}

bool Draw_IsEntryValue(int64_t value)
{
    return value > GR_Texture_Count() && value != -1 && value != 0;
}

// The loops compare addresses and never read through the entry, so an unknown value can be passed
// in. The cost grows with the number of sprites, frames, fonts and backgrounds.
bool Draw_IsKnownEntry(int64_t value)
{
    const auto* entry = reinterpret_cast<const TexturePageEntry*>(static_cast<uintptr_t>(value));
    if (TexturePages_IsEntry(entry)) return true;
    for (int32_t i = 0; i < Sprite_Count(); ++i) {
        const CSprite* sprite = Sprite_Get(i);
        if (!sprite) continue;
        for (int32_t frame = 0; frame < sprite->num_subimages && sprite->type == SPRITE_BITMAP; ++frame)
            if (sprite->Entry(frame) == entry) return true;
    }
    for (int32_t i = 0; i < Font_Count(); ++i)
        if (const CFont* font = Font_Get(i); font && font->pageEntry == entry) return true;
    for (int32_t i = 0; i < Background_Count(); ++i)
        if (const CBackground* b = Background_Get(i); b && b->entryData == static_cast<const void*>(entry))
            return true;
    return false;
}

void Draw_EntryUVs(RValue& result, int64_t value, int32_t count)
{
    if (!Draw_IsEntryValue(value)) {
        Draw_DefaultUVs(result, count);
        return;
    }
    // Entries in the game data need not be aligned: read a copy.
    TexturePageEntry entry;
    std::memcpy(&entry, reinterpret_cast<const void*>(static_cast<intptr_t>(value)), sizeof entry);
    const TexturePageEntry* e = &entry;
    const CTexture* t = GR_Texture_Get(e->texture, false, false, false, false);
    if (!t || t->gpuWidth <= 0 || t->gpuHeight <= 0) {
        Draw_DefaultUVs(result, count);
        return;
    }
    // The UVs are worked out in float and widened afterwards; computing in double would give
    // scripts slightly different numbers. With x 64, crop_width 32 and gpuWidth 256, left is 0.25
    // and right 0.375.
    const float rw = 1.0f / static_cast<float>(t->gpuWidth), rh = 1.0f / static_cast<float>(t->gpuHeight);
    const double values[8] = {
        static_cast<double>(static_cast<float>(e->x) * rw),
        static_cast<double>(static_cast<float>(e->y) * rh),
        static_cast<double>(static_cast<float>(e->x + e->crop_width) * rw),
        static_cast<double>(static_cast<float>(e->y + e->crop_height) * rh),
        static_cast<double>(e->x_offset),
        static_cast<double>(e->y_offset),
        e->original_width ? static_cast<double>(e->w) / e->original_width : 1.0,
        e->original_height ? static_cast<double>(e->h) / e->original_height : 1.0,
    };
    Draw_RealArray(result, values, count);
}

