// Texture records of the back-end. A D3DTexture knows its size and format
// and keeps either a CPU copy of its texels or the encoded image they are
// decoded from; its device objects (texture, and for render targets a depth
// buffer) are made lazily by SetupD3DTexture, released by a flush and made
// again on the next use, so a texture survives device re-creation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gpu/gpu_device.h"

enum : uint32_t {
    kTextureFlagNoScale = 0x2,
    kTextureFlagMipMark = 0x10,
    kTextureFlagUnpacked = 0x80,
    kTextureFlagResident = 0x100,
    kTextureFlagDepth = 0x200,
};

enum : uint32_t {
    kCreateRenderTarget = 0x2,
    kCreateDepth = 0x4,
    kCreateMipMark = 0x20,
    kCreateResident = 0x40,
};

enum : uint32_t {
    kResourcesDrawnInto = 0x1,
    kResourcesMultisampled = 0x2,
    kResourcesMipMappable = 0x4,
    kResourcesMipChain = 0x8,
};

struct D3DTextureResources {
    int32_t width = 0, height = 0, levels = 0;
    GpuFormat format = GpuFormat::None;
    bool renderTarget = false;
    uint32_t texture = 0;      // sampled (and drawn into when a single-sample target)
    uint32_t multisampled = 0; // drawn into when the target is multisampled
    uint32_t depth = 0;        // depth-stencil buffer of a target with its own depth
    uint32_t flags = 0;
};

struct D3DTexture {
    uint32_t format = 0;
    int32_t width = 0, height = 0;
    int32_t mipLimit = 0;
    int32_t textureId = -1;
    uint32_t flags = 0;
    D3DTextureResources* resources = nullptr;
    uint8_t* pixels = nullptr;      // width x height x 4 (+16) bytes, rows from the top
    const uint8_t* source = nullptr; // encoded image
    uint32_t sourceSize = 0;
    D3DTexture* next = nullptr;
};

// The image information record filled by the creation paths.
struct ImageInfo {
    int32_t width, height, bitsPerPixel, fourth, format1, sixth, format2;
};

// Told when a texture's device objects are made from its texels ("unpacked")
// or released ("flushed"); installed by the owner of the texture groups.
using TextureResidencyListener = void (*)(const D3DTexture* texture, const char* what);
void D3DTexture_SetResidencyListener(TextureResidencyListener listener);

// Image bytes lying in one of these ranges (the loaded game data, the
// built-in resources) belong to their owner; all others to their texture.
void GR_D3D_AddSharedImageRange(const void* begin, size_t size);
void GR_D3D_ClearSharedImageRanges();

D3DTexture* D3DTexture_Create(int32_t width, int32_t height, int32_t mipLimit, uint32_t creationFlags, uint32_t format);
// Null when the magic is not one of "RAW ", PNG, "fioq", "2zoq"; the record
// takes the bytes (see the shared ranges) and decodes them on first use.
D3DTexture* GR_D3D_CreateTextureFromImage(const uint8_t* bytes, uint32_t size, ImageInfo* info, uint32_t unused,
                                          bool applyScale);
D3DTexture* GR_D3D_CreateTextureFromPixels(const uint8_t* rgba, int32_t width, int32_t height, ImageInfo* info);
bool GR_D3D_SetTexturePixels(D3DTexture* texture, int32_t width, int32_t height, const uint8_t* rgba);
bool GR_D3D_UpdateTextureRegion(D3DTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// Mip mode: -1 or 0 none, 1 a chain when mip-mappable, 2 only when marked.
void SetupD3DTexture(D3DTexture* texture, int32_t mipMode, const uint8_t* overridePixels, int32_t overrideWidth,
                     int32_t overrideHeight);
void GR_D3D_PrepareTexture(D3DTexture* texture, bool resolve, int32_t mipMode, const uint8_t* overridePixels,
                           int32_t overrideWidth, int32_t overrideHeight);
void GR_D3D_FlushTexture(D3DTexture* texture);
// The texture drawing goes into when the record is a render target.
uint32_t D3DTexture_DrawTarget(const D3DTexture* texture);
// Resolves a multisampled target drawn into since its last resolve.
void D3DTexture_Resolve(D3DTexture* texture);
void GR_D3D_EvictTexture(D3DTexture* texture);
void GR_D3D_FreeTexture(D3DTexture* texture);
// Flushes the device objects of every record (device release).
void GR_D3D_FlushAllTextures();

// One box-filtered mip level of 32-bit texels: a single row or column
// averages pairs, otherwise 2 x 2 blocks; channels averaged and truncated.
void D3DTexture_HalveLevel(const uint32_t* source, int32_t width, int32_t height, uint32_t* out, int32_t* outWidth,
                           int32_t* outHeight);
int32_t D3DTexture_BytesPerPixel(uint32_t format);
