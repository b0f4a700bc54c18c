/*
 * Adapts the renderer's surfaces to the callbacks the buffer code calls, so that code needs no
 * knowledge of surfaces or textures. Each callback looks the surface up again by its identifier
 * and keeps no pointer between calls.
 */
#include "resource/buffer_surfaces.h"

#include <cstring>

#include "core/memory_manager.h"
#include "data/buffer.h"
#include "render/d3d_functions.h"
#include "render/surface.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"

namespace {

D3DTexture* SurfaceTexture(int32_t surface)
{
    const Surface* s = GR_Surface_Find(surface);
    return s ? GR_Texture_GetD3DTexture(s->texture) : nullptr;
}

bool Size(int32_t surface, int32_t* width, int32_t* height)
{
    const Surface* s = GR_Surface_Find(surface);
    if (!s) return false;
    *width = s->width;
    *height = s->height;
    return true;
}

bool ReadPixels(int32_t surface, uint8_t* pixels)
{
    const Surface* s = GR_Surface_Find(surface);
    D3DTexture* texture = SurfaceTexture(surface);
    if (!s || !texture) return false;
    // Drawing still waiting in the batch may target this surface, so it has to land before the
    // pixels are read.
    BatchFlush();
    uint8_t* read = GR_D3D_ReadPixels(texture, 0, 0, s->width, s->height);
    if (!read) return false;
    // The caller's memory must hold width * height * 4 bytes, so 8192 for a 64 by 32 surface. The
    // temporary copy belongs to this function and is freed below.
    std::memcpy(pixels, read, static_cast<size_t>(s->width) * static_cast<size_t>(s->height) * 4);
    MemoryManager::Free(read);
    return true;
}

void WritePixels(int32_t surface, const uint8_t* pixels)
{
    const Surface* s = GR_Surface_Find(surface);
    if (s) GR_D3D_WritePixels(pixels, SurfaceTexture(surface), s->width, s->height);
}

} // namespace

void Buffer_InstallRenderSurfaces()
{
    BufferSurfaceServices services;
    services.exists = GR_Surface_Exists;
    services.getSize = Size;
    services.readPixels = ReadPixels;
    services.writePixels = WritePixels;
    Buffer_SetSurfaceServices(services);
}
