/*
 * Keeps the renderer's textures in slots addressed by id, with the GPU texture and sizes of an
 * entry side by side. The creating functions make the GPU texture first and then take a slot,
 * except that a page gets its slot even when no texture could be made. Lookups for drawing go
 * through GR_Texture_Get, which may ask the texture loader for an entry without a texture of its
 * own and failing that lends it a stand-by's. The borrowed flag settles ownership: freeing
 * releases a GPU texture through the entry that owns it and passes over borrowers.
 */
#include "render/draw_state.h"
#include "render/texture_table.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory_manager.h"
#include "render/d3d_texture.h"
#include "render/surface.h"
#include "render/texture_loader.h"

int32_t g_FallbackTextureId = -1;
bool g_SurfaceDepthEnabled = true;

namespace {

// Entries are held by pointer, so a CTexture* handed out stays valid when the vector grows;
// GR_Texture_FreeAll ends that.
std::vector<std::unique_ptr<CTexture>> table;

// Null for an id outside the table, such as -1. A released slot still comes back, so inUse is a
// separate test.
CTexture* Slot(int32_t id)
{
    if (id < 0 || id >= static_cast<int32_t>(table.size())) return nullptr;
    return table[static_cast<size_t>(id)].get();
}

// The texel size is a reciprocal, so both arguments must be at least 1; callers clamp them or pass
// 1.
void SetGpuSize(CTexture& t, int32_t gpuWidth, int32_t gpuHeight)
{
    t.gpuWidth = static_cast<int16_t>(gpuWidth);
    t.gpuHeight = static_cast<int16_t>(gpuHeight);
    t.texelWidth = 1.0f / static_cast<float>(gpuWidth);
    t.texelHeight = 1.0f / static_cast<float>(gpuHeight);
}

// A borrowed texture does not count, so an entry drawing with a stand-by can still be requested
// from the loader.
bool Loaded(const CTexture& t)
{
    return t.texture && !t.borrowed;
}

// A new texture in a fresh slot; the slot is released again when the texture
// could not be made.
int32_t Install(D3DTexture* texture, int32_t width, int32_t height, int32_t gpuWidth, int32_t gpuHeight)
{
    // Tested before a slot is taken, so a failed creation leaves the table as it was.
    if (!texture) return -1;
    const int32_t id = GR_Texture_AllocSlot();
    CTexture& t = *table[static_cast<size_t>(id)];
    t.texture = texture;
    t.width = static_cast<int16_t>(width);
    t.height = static_cast<int16_t>(height);
    SetGpuSize(t, std::max(gpuWidth, 1), std::max(gpuHeight, 1));
    t.inUse = 1;
    texture->textureId = id;
    return id;
}

// Lends the stand-by's own GPU texture to t.
bool BorrowFrom(CTexture& t, int32_t standInId)
{
    const CTexture* standIn = Slot(standInId);
    // The stand-by must own its texture, so a loan is not passed on from one borrower to another.
    if (!standIn || !Loaded(*standIn)) return false;
    t.texture = standIn->texture;
    t.borrowed = 1;
    return true;
}

} // namespace

int32_t GR_Texture_Count()
{
    return static_cast<int32_t>(table.size());
}

// The slot is reset but not marked in use: until the caller sets inUse, another call returns the
// same slot. With slots 0 and 2 in use and 1 released, the result is 1.
int32_t GR_Texture_AllocSlot()
{
    size_t id = 0;
    while (id < table.size() && table[id]->inUse) ++id;
    if (id == table.size()) table.push_back(std::make_unique<CTexture>());
    CTexture& t = *table[id];
    t = CTexture{};
    // Zero would name the first page record and the first group, hence -1.
    t.fileIndex = -1;
    t.groupIndex = -1;
    return static_cast<int32_t>(id);
}

int32_t GR_Texture_Create(int32_t width, int32_t height, const uint8_t* data, size_t byteCount)
{
    if (!data || width <= 0 || height <= 0) return -1;
    // The exact length marks raw pixels: 16 x 16 is raw at 1024 bytes, and another length is taken
    // as an encoded image.
    if (byteCount == static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        ImageInfo info{};
        D3DTexture* texture = GR_D3D_CreateTextureFromPixels(data, width, height, &info);
        return Install(texture, width, height, info.width, info.height);
    }
    if (byteCount < 4 || byteCount > UINT32_MAX) return -1;
    auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(byteCount));
    std::memcpy(copy, data, byteCount);
    ImageInfo info{};
    D3DTexture* texture = GR_D3D_CreateTextureFromImage(copy, static_cast<uint32_t>(byteCount), &info, 0, false);
    if (!texture) {
        // The copy is freed here when creation fails; after success it must stay allocated for the
        // texture.
        MemoryManager::Free(copy);
        return -1;
    }
    return Install(texture, width, height, info.width, info.height);
}

int32_t GR_Texture_CreatePage(const uint8_t* data, uint32_t byteCount, uint32_t flags)
{
    ImageInfo info{};
    D3DTexture* texture = data ? GR_D3D_CreateTextureFromImage(data, byteCount, &info, 0, (flags & 1) != 0) : nullptr;
    const int32_t id = GR_Texture_AllocSlot();
    CTexture& t = *table[static_cast<size_t>(id)];
    t.inUse = 1;
    if (!texture) {
        // The page keeps its id without a texture, and the 1 x 1 size keeps the texel size finite.
        t.width = t.height = 1;
        SetGpuSize(t, 1, 1);
        return id;
    }
    t.texture = texture;
    t.width = static_cast<int16_t>(info.width);
    t.height = static_cast<int16_t>(info.height);
    SetGpuSize(t, std::max(info.width, 1), std::max(info.height, 1));
    texture->textureId = id;
    return id;
}

int32_t GR_Texture_CreateTarget(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return -1;
    const uint32_t flags = kCreateRenderTarget | (g_SurfaceDepthEnabled ? kCreateDepth : 0u);
    D3DTexture* texture = D3DTexture_Create(width, height, 0, flags, 6);
    if (!texture) return -1;
    return Install(texture, width, height, texture->width, texture->height);
}

bool GR_Texture_EnsureLoaded(int32_t id, bool reportReady, bool force, bool synchronous, bool wholeGroup)
{
    const CTexture* t = Slot(id);
    if (!t || !t->inUse) return false;
    // Without force, an implicit group or the loader's implicit mode, an entry that is not loaded
    // is left alone.
    if (!Loaded(*t) && (force || t->implicitGroup || g_TextureLoader.implicitMode))
        TextureLoader_Request(id, synchronous, wholeGroup);
    // Loaded is tested again because the request may have filled the entry. With reportReady an
    // in-use slot passes even while its texture is null.
    return reportReady || Loaded(*t);
}

CTexture* GR_Texture_Get(int32_t id, bool reportReady, bool force, bool synchronous, bool wholeGroup)
{
    CTexture* t = Slot(id);
    if (!t || !t->inUse) return nullptr;
    if (GR_Texture_EnsureLoaded(id, reportReady, force, synchronous, wholeGroup)) return t;
    // The loading sprite's first frame, else the fallback image, stands in.
    const TextureLoaderSettings& loader = g_TextureLoader;
    const int32_t loading =
        loader.loadingSprite >= 0 && loader.spriteFirstTexture ? loader.spriteFirstTexture(loader.loadingSprite) : -1;
    // With reportReady set this passes for a slot merely in use, so BorrowFrom makes the real
    // test; a loading image that is not there yet leads on to the fallback. An entry cannot stand
    // in for itself.
    if (loading >= 0 && loading != id && GR_Texture_EnsureLoaded(loading, true, true, false, false) &&
        BorrowFrom(*t, loading))
        return t;
    if (g_FallbackTextureId != id && GR_Texture_EnsureLoaded(g_FallbackTextureId, false, true, false, false) &&
        BorrowFrom(*t, g_FallbackTextureId))
        return t;
    return nullptr;
}

D3DTexture* GR_Texture_GetD3DTexture(int32_t id)
{
    const CTexture* t = GR_Texture_Get(id, false, false, false, true);
    return t && !t->borrowed ? t->texture : nullptr;
}

CTexture* GR_Texture_Entry(int32_t id)
{
    CTexture* t = Slot(id);
    return t && t->inUse ? t : nullptr;
}

float GR_Texture_UsedWidth(int32_t id)
{
    const CTexture* t = GR_Texture_Get(id, false, false, false, true);
    // An image 100 wide in a GPU texture 128 wide gives 0.78125. A borrowing entry still answers
    // from its own sizes.
    return t ? static_cast<float>(t->width) * t->texelWidth : 1.0f;
}

float GR_Texture_UsedHeight(int32_t id)
{
    const CTexture* t = GR_Texture_Get(id, false, false, false, true);
    return t ? static_cast<float>(t->height) * t->texelHeight : 1.0f;
}

void GR_Texture_UpdateGroupStatus(int32_t id)
{
    if (const CTexture* t = GR_Texture_Entry(id)) TextureGroup_UpdateStatus(t->groupIndex);
}

void GR_Texture_Free(int32_t id)
{
    CTexture* t = Slot(id);
    if (!t) return;
    if (t->texture && !t->borrowed) {
        GR_D3D_FreeTexture(t->texture);
        // Cleared so that Loaded turns false and a second free finds nothing to release.
        t->texture = nullptr;
    }
    // Freeing one member is enough to take the loaded mark off its group.
    if (t->groupIndex >= 0 && t->groupIndex < static_cast<int32_t>(g_TextureGroups.size()))
        g_TextureGroups[static_cast<size_t>(t->groupIndex)].loaded = 0;
    if (t->fileIndex == -1) t->inUse = 0;
}

void GR_Texture_FreeAll()
{
    // The white texture of untextured drawing is one of the entries.
    GR_FreeWhiteTexture();
    // Borrowers are skipped, so a texture shared with its stand-by is freed once.
    for (const auto& t : table)
        if (t->texture && !t->borrowed) GR_D3D_FreeTexture(t->texture);
    table.clear();
    SurfaceTable_Clear();
}
