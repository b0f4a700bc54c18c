/*
 * Keeps every texture record in one linked list and builds its device objects on demand.
 * SetupD3DTexture takes texels from the encoded source or from the CPU copy; a record with neither
 * is treated as a render target. GR_D3D_PrepareTexture is the usual way in: it flushes and
 * rebuilds when the mip chain does not suit the requested mode, then resolves multisampled
 * drawing. Flushing drops only device objects, while GR_D3D_FreeTexture also ends the record and
 * releases the image bytes it owns.
 */
#include "render/d3d_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "render/d3d_display.h"
#include "render/d3d_targets.h"
#include "render/image_decode.h"
#include "render/png_read.h"
#include "render/vertex_batch.h"
#include "value/runtime_error.h"


namespace {

constexpr uint32_t kMagicRaw = 0x20574152u, kMagicPng = 0x474E5089u;
constexpr uint32_t kMagicQoi = 0x716F6966u, kMagicQoiBz = 0x716F7A32u;
constexpr int32_t kLargestSide = 16384;

TextureResidencyListener residencyListener = nullptr;
constexpr const char* kUnit = "TexturesM";

// Head of the list, newest record first. D3DTexture_Create links each record and
// GR_D3D_FreeTexture unlinks it.
D3DTexture* allTextures = nullptr;

struct Range {
    const uint8_t* begin;
    size_t size;
};
std::vector<Range> sharedRanges;

// Little-endian and byte by byte, so the pointer needs no alignment: bytes 52 41 57 20 give
// 0x20574152, the raw magic.
uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Only the start address is tested, against half-open ranges: a pointer equal to begin + size is
// outside.
bool IsShared(const uint8_t* p)
{
    for (const Range& r : sharedRanges)
        if (p >= r.begin && p < r.begin + r.size) return true;
    return false;
}

GpuFormat DeviceFormat(uint32_t format)
{
    switch (format) {
    case 1:
    case 2: return GpuFormat::BC1;
    case 3:
    case 4: return GpuFormat::BC2;
    case 5: return GpuFormat::BC3;
    case 6: return GpuFormat::RGBA8;
    case 9: return GpuFormat::R16F;
    case 10: return GpuFormat::R32F;
    case 11: return GpuFormat::B5G6R5;
    default: return GpuFormat::None;
    }
}

// Walks the links themselves rather than the records, so removing the head needs no special case.
void Unlink(D3DTexture* t)
{
    for (D3DTexture** p = &allTextures; *p; p = &(*p)->next) {
        if (*p == t) {
            *p = t->next;
            return;
        }
    }
}

// The source image's texels, decoded when encoded; released by FreeDecoded.
struct Decoded {
    // Null when nothing could be decoded; the device texture is then made without an upload.
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    // The pixels came from the PNG reader and go back through FreePNGImage.
    bool png = false;
    // The pixels were allocated by the QOI decoder. With both flags false they are borrowed from
    // the source, the CPU copy or the caller, and must not be freed.
    bool owned = false;
};

// Starts from the record's size, so a source too short to hold a magic yields that size with null
// pixels.
Decoded Decode(const D3DTexture* t)
{
    Decoded d;
    d.width = t->width;
    d.height = t->height;
    if (t->sourceSize < 4) return d;
    const uint32_t magic = ReadU32(t->source);
    if (magic == kMagicRaw && t->sourceSize >= 16) {
        d.width = static_cast<int32_t>(ReadU32(t->source + 4));
        d.height = static_cast<int32_t>(ReadU32(t->source + 8));
        // Computed in 64 bits, since 65536 x 65536 x 4 would wrap to 0 in 32 and pass the check. A
        // 64 x 32 image in format 11 needs 4096 bytes after the 16-byte header, so a source of at
        // least 4112.
        const uint64_t bytes = static_cast<uint64_t>(static_cast<uint32_t>(d.width)) *
                               static_cast<uint32_t>(d.height) * static_cast<uint32_t>(D3DTexture_BytesPerPixel(t->format));
        if (d.width > 0 && d.height > 0 && bytes <= t->sourceSize - 16) d.pixels = t->source + 16;
    } else if (magic == kMagicPng) {
        int32_t w = 0, h = 0;
        // The header is read first so an oversized image is never decoded. Its size is still
        // returned, which makes SetupD3DTexture report and reject it.
        if (ReadPNGHeader(t->source, t->sourceSize, &w, &h) && (w > kLargestSide || h > kLargestSide)) {
            d.width = w;
            d.height = h;
            return d;
        }
        uint8_t* pixels = LoadPNGImage(t->source, t->sourceSize, &d.width, &d.height);
        // Pages that allow it are halved by the global texture scale; their
        // texture coordinates are fractions of the page, so they still fit.
        if (pixels && !(t->flags & kTextureFlagNoScale)) HalveByTextureScale(pixels, &d.width, &d.height);
        d.pixels = pixels;
        d.png = d.pixels != nullptr;
    } else if (magic == kMagicQoi || magic == kMagicQoiBz) {
        // Separate variables keep the record's size in place when decoding fails.
        int32_t w = 0, h = 0;
        if (uint8_t* pixels = DecodeQOI(t->source, t->sourceSize, &w, &h)) {
            d.pixels = pixels;
            d.width = w;
            d.height = h;
            d.owned = true;
        }
    }
    return d;
}

void FreeDecoded(const Decoded& d)
{
    if (d.png) FreePNGImage();
    if (d.owned) MemoryManager::Free(const_cast<uint8_t*>(d.pixels));
}

} // namespace

void D3DTexture_SetResidencyListener(TextureResidencyListener listener)
{
    residencyListener = listener;
}

// A range must be registered before a texture using it is freed, or its bytes are handed to
// MemoryManager::Free.
void GR_D3D_AddSharedImageRange(const void* begin, size_t size)
{
    sharedRanges.push_back({static_cast<const uint8_t*>(begin), size});
}

// Textures still pointing into these ranges count as owners of their bytes from here on, so they
// should be gone first.
void GR_D3D_ClearSharedImageRanges()
{
    sharedRanges.clear();
}

int32_t D3DTexture_BytesPerPixel(uint32_t format)
{
    switch (format) {
    case 6:
    case 10: return 4;
    case 9:
    case 11: return 2;
    default: return 1;
    }
}

// The record is linked even when the size is not positive; it then comes back empty, which the
// image path uses to fill in its own fields. Render targets get no CPU copy, and that absence is
// how SetupD3DTexture recognises them.
D3DTexture* D3DTexture_Create(int32_t width, int32_t height, int32_t mipLimit, uint32_t creationFlags, uint32_t format)
{
    D3DTexture* t = new D3DTexture();
    t->format = format;
    t->next = allTextures;
    allTextures = t;
    if (width <= 0 || height <= 0) return t;
    if (creationFlags & kCreateRenderTarget) {
        mipLimit = 0;
        if (creationFlags & kCreateDepth) t->flags |= kTextureFlagDepth;
    } else {
        width = std::min(width, g_D3DDisplay.maxTextureSize);
        height = std::min(height, g_D3DDisplay.maxTextureSize);
        // Four bytes per texel whatever the format, plus 16: a 16 x 16 texture takes 1040 bytes.
        // The size is widened before multiplying to avoid overflow.
        t->pixels = static_cast<uint8_t*>(
            MemoryManager::Alloc(static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 + 16));
    }
    if (creationFlags & kCreateMipMark) t->flags |= kTextureFlagMipMark;
    if (creationFlags & kCreateResident) t->flags |= kTextureFlagResident;
    t->width = width;
    t->height = height;
    t->mipLimit = mipLimit;
    return t;
}

// Reads only the header; decoding waits for SetupD3DTexture, so the bytes must stay in place. On a
// null return they still belong to the caller.
D3DTexture* GR_D3D_CreateTextureFromImage(const uint8_t* bytes, uint32_t size, ImageInfo* info, uint32_t,
                                          bool applyScale)
{
    if (!bytes || size < 4) return nullptr;
    const uint32_t magic = ReadU32(bytes);
    if (magic != kMagicRaw && magic != kMagicPng && magic != kMagicQoi && magic != kMagicQoiBz) return nullptr;
    D3DTexture* t = D3DTexture_Create(0, 0, 0, 0, 0);
    t->width = 1;
    t->height = 1;
    t->source = bytes;
    t->sourceSize = size;
    int32_t bits = 32;
    if (magic == kMagicRaw) {
        if (size >= 16) {
            t->width = static_cast<int32_t>(ReadU32(bytes + 4));
            t->height = static_cast<int32_t>(ReadU32(bytes + 8));
            t->format = ReadU32(bytes + 12) == 1 ? 11 : 6;
        }
        bits = t->format == 11 ? 16 : 32;
    } else if (magic == kMagicPng) {
        // Remembered on the record because the scaling happens later, in Decode.
        if (!applyScale) t->flags |= kTextureFlagNoScale;
        int32_t w = 0, h = 0;
        if (ReadPNGHeader(bytes, size, &w, &h)) {
            t->width = w;
            t->height = h;
            t->format = 6;
        } else {
            // The record is still returned, 1 x 1 with format 0.
            OutputConsole->Output("an error occured\n");
        }
        bits = t->format == 6 ? 32 : 16;
    } else {
        if (!applyScale) t->flags |= kTextureFlagNoScale;
        if (size >= 8) {
            // Sizes are 16-bit little-endian: bytes 00 02 mean 512.
            t->width = bytes[4] | bytes[5] << 8;
            t->height = bytes[6] | bytes[7] << 8;
        }
        t->format = 6;
    }
    // format1 and sixth are not written on this path.
    if (info) {
        info->width = t->width;
        info->height = t->height;
        info->bitsPerPixel = bits;
        info->fourth = 0;
        info->format2 = static_cast<int32_t>(t->format);
    }
    return t;
}

// A picture beyond the device limit is cropped to its top-left part, not shrunk, and the info
// record gives the cropped size.
D3DTexture* GR_D3D_CreateTextureFromPixels(const uint8_t* rgba, int32_t width, int32_t height, ImageInfo* info)
{
    D3DTexture* t = D3DTexture_Create(width, height, 0, 0, 6);
    GR_D3D_SetTexturePixels(t, width, height, rgba);
    if (info) {
        info->width = std::min(width, g_D3DDisplay.maxTextureSize);
        info->height = std::min(height, g_D3DDisplay.maxTextureSize);
        info->bitsPerPixel = 32;
        info->fourth = 0;
        info->format1 = 6;
        info->sixth = -1;
        info->format2 = 6;
    }
    return t;
}

// Copies the overlap of picture and texture from the top left. A picture smaller than the texture
// has its last column and row repeated once beyond its edge, so linear filtering there meets the
// same colour. With 100 x 50 in 128 x 64, column 100 repeats column 99, row 50 repeats row 49, and
// texel (100, 50) takes (99, 49).
bool GR_D3D_SetTexturePixels(D3DTexture* t, int32_t sw, int32_t sh, const uint8_t* rgba)
{
    const int32_t tw = t->width, th = t->height;
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0 || !t->pixels || !rgba) return true;
    if (t->format != 11) {
        const auto* src = reinterpret_cast<const uint32_t*>(rgba);
        auto* dst = reinterpret_cast<uint32_t*>(t->pixels);
        const int32_t rows = std::min(sh, th), cols = std::min(sw, tw);
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(dst + static_cast<size_t>(y) * tw, src + static_cast<size_t>(y) * sw,
                        static_cast<size_t>(cols) * 4);
        if (sw < tw)
            for (int32_t y = 0; y < rows; ++y) dst[static_cast<size_t>(y) * tw + sw] = src[static_cast<size_t>(y) * sw + sw - 1];
        if (sh < th)
            std::memcpy(dst + static_cast<size_t>(sh) * tw, src + static_cast<size_t>(sh - 1) * sw,
                        static_cast<size_t>(cols) * 4);
        if (sw < tw && sh < th)
            dst[static_cast<size_t>(sh) * tw + sw] = src[static_cast<size_t>(sh - 1) * sw + sw - 1];
    }
    // Without device objects the new texels simply wait in the CPU copy until SetupD3DTexture
    // uploads them.
    if (t->resources && t->resources->texture)
        CheckHResult(GpuResult(Gpu_UploadTexture(t->resources->texture, t->resources->format, 0, 0, 0, tw, th,
                                                 t->pixels, tw * 4)),
                     "GR_D3D_Context->UpdateSubresource", kUnit, __LINE__);
    return true;
}

// Sends a rectangle of the CPU copy to the device; the caller has already changed the texels
// there. The rectangle is clipped, so x = -4 with w = 10 uploads columns 0 to 5. False means only
// that there is no CPU copy.
bool GR_D3D_UpdateTextureRegion(D3DTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!t || !t->pixels) return false;
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    if (x0 >= t->width || y0 >= t->height || x + w < 0 || y + h < 0) return true;
    const int32_t x1 = std::min(t->width, x + w), y1 = std::min(t->height, y + h);
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return true;
    // The source pointer starts at the rectangle's first texel but keeps the full row stride: in a
    // 16-wide texture, (2, 3) lies at byte (3 * 16 + 2) * 4 = 200.
    if (t->resources && t->resources->texture)
        Gpu_UploadTexture(t->resources->texture, t->resources->format, 0, x0, y0, x1 - x0, y1 - y0,
                          t->pixels + (static_cast<size_t>(y0) * t->width + x0) * 4, t->width * 4);
    return true;
}

void D3DTexture_HalveLevel(const uint32_t* src, int32_t w, int32_t h, uint32_t* out, int32_t* outWidth,
                           int32_t* outHeight)
{
    // Odd sizes round down, so a width of 5 gives 2 and the last column is not read; a side of 1
    // stays 1.
    const int32_t nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
    // Each channel is summed on its own so no carry reaches its neighbour: 255 and 0 give 127.
    auto average2 = [](uint32_t a, uint32_t b) {
        uint32_t r = 0;
        for (int s = 0; s < 32; s += 8) r |= (((a >> s & 0xFF) + (b >> s & 0xFF)) >> 1) << s;
        return r;
    };
    auto average4 = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        uint32_t r = 0;
        for (int s = 0; s < 32; s += 8)
            r |= (((a >> s & 0xFF) + (b >> s & 0xFF) + (c >> s & 0xFF) + (d >> s & 0xFF)) >> 2) << s;
        return r;
    };
    if (h == 1) {
        // The clamp matters for a 1 x 1 input, which lands here and averages its only texel with
        // itself.
        for (int32_t x = 0; x < nw; ++x) out[x] = average2(src[2 * x], src[std::min(2 * x + 1, w - 1)]);
    } else if (w == 1) {
        for (int32_t y = 0; y < nh; ++y) out[y] = average2(src[2 * y], src[std::min(2 * y + 1, h - 1)]);
    } else {
        for (int32_t y = 0; y < nh; ++y)
            for (int32_t x = 0; x < nw; ++x) {
                const uint32_t* row = src + static_cast<size_t>(2 * y) * w + 2 * x;
                out[static_cast<size_t>(y) * nw + x] = average4(row[0], row[1], row[w], row[w + 1]);
            }
    }
    *outWidth = nw;
    *outHeight = nh;
}

// Does nothing when device objects exist, so a rebuild needs a flush first. It can also return
// with resources still null, without a device or for an oversized image, and callers have to check
// for that.
void SetupD3DTexture(D3DTexture* t, int32_t mipMode, const uint8_t* overridePixels, int32_t overrideWidth,
                     int32_t overrideHeight)
{
    if (!t || t->resources || !Gpu_HasDevice()) return;
    Decoded decoded;
    decoded.width = t->width;
    decoded.height = t->height;
    bool target = false;
    if (t->source) {
        // Override pixels replace only an encoded source. They stay the caller's, as neither
        // ownership flag is set.
        if (overridePixels) {
            decoded.pixels = overridePixels;
            decoded.width = overrideWidth;
            decoded.height = overrideHeight;
        } else {
            decoded = Decode(t);
        }
    } else if (t->pixels) {
        decoded.pixels = t->pixels;
    } else {
        target = true;
    }
    const int32_t width = decoded.width, height = decoded.height;
    // Tested after decoding because the decoded size can differ from the record's. Resources stay
    // null, so the next use tries again.
    if (width > kLargestSide || height > kLargestSide) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                      "maximum allowable dimension (%d)\n",
                      t->width, t->height, kLargestSide);
        ShowMessageBox(text);
        FreeDecoded(decoded);
        return;
    }
    auto* r = new D3DTextureResources();
    r->format = DeviceFormat(t->format);
    r->renderTarget = target;
    const int32_t bpp = D3DTexture_BytesPerPixel(t->format);
    if (bpp == 4 && !target) r->flags |= kResourcesMipMappable;
    int32_t levels = 1;
    const bool marked = (t->flags & kTextureFlagMipMark) != 0;
    // Mode 2 builds a chain only for marked textures; -1 and 0 leave a single level.
    if ((r->flags & kResourcesMipMappable) && (mipMode == 1 || (mipMode == 2 && marked))) {
        // Counts halvings of the longer side down to 1: 256 x 64 gives 9 levels. mipLimit counts
        // the levels below the first, so a limit of 3 cuts that to 4, and 0 means no limit.
        for (int32_t side = std::max(width, height); side > 1; side /= 2) ++levels;
        if (t->mipLimit > 0 && levels >= t->mipLimit + 1) levels = t->mipLimit + 1;
    }
    r->width = width;
    r->height = height;
    r->levels = levels;
    const int32_t samples = g_D3DDisplay.multisampleLevel;
    // The sample count is itself the bit tested in the mask, so 4 samples need bit value 4. An
    // unsupported count falls back to single-sample drawing.
    if (target && samples >= 1 && (Gpu_SampleCountMask() & static_cast<uint32_t>(samples))) {
        r->multisampled = Gpu_CreateMultisampleTarget(r->format, width, height, samples);
        CheckHResult(GpuResult(r->multisampled != 0), "GR_D3D_Device->CreateTexture2D", kUnit, __LINE__);
        if (r->multisampled) r->flags |= kResourcesMultisampled;
    }
    // Made for multisampled targets too: it receives the resolve and is what gets sampled.
    r->texture = Gpu_CreateTexture(r->format, width, height, levels, target);
    CheckHResult(GpuResult(r->texture != 0), "GR_D3D_Device->CreateTexture2D", kUnit, __LINE__);
    if (r->texture && decoded.pixels) {
        Gpu_UploadTexture(r->texture, r->format, 0, 0, 0, width, height, decoded.pixels, width * bpp);
        if (levels > 1) {
            // Level 1 is the largest level generated, so its size is enough for both buffers. They
            // alternate, since each level is computed from the one before, which must not be
            // overwritten meanwhile.
            const size_t quarter = static_cast<size_t>(std::max(width / 2, 1)) * std::max(height / 2, 1);
            std::vector<uint32_t> a(quarter), b(quarter);
            const uint32_t* previous = reinterpret_cast<const uint32_t*>(decoded.pixels);
            int32_t w = width, h = height;
            for (int32_t level = 1; level < levels && (w > 1 || h > 1); ++level) {
                uint32_t* out = (level & 1) ? a.data() : b.data();
                // The old size goes in by value and the halved size comes back in the same
                // variables.
                D3DTexture_HalveLevel(previous, w, h, out, &w, &h);
                Gpu_UploadTexture(r->texture, r->format, level, 0, 0, w, h, out, w * bpp);
                previous = out;
            }
            r->flags |= kResourcesMipChain;
        }
    }
    if (r->texture && target && (t->flags & kTextureFlagDepth)) {
        // A depth buffer must have the same sample count as the colour buffer it is bound with.
        r->depth = (r->flags & kResourcesMultisampled)
                       ? Gpu_CreateMultisampleTarget(GpuFormat::None, width, height, samples)
                       : Gpu_CreateDepthTexture(width, height);
        CheckHResult(GpuResult(r->depth != 0), "GR_D3D_Device->CreateDepthStencilView", kUnit, __LINE__);
    }
    // Attached even if creating the texture failed, so users test the texture handle as well as
    // resources.
    t->resources = r;
    FreeDecoded(decoded);
    // The flag pairs the notices: one "unpacked" here, one "flushed" when the objects go. The
    // listener runs after resources is set.
    if (!(t->flags & kTextureFlagUnpacked)) {
        t->flags |= kTextureFlagUnpacked;
        if (residencyListener) residencyListener(t, "unpacked");
    }
}

void GR_D3D_PrepareTexture(D3DTexture* t, bool resolve, int32_t mipMode, const uint8_t* overridePixels, int32_t overrideWidth,
                           int32_t overrideHeight)
{
    if (!t) return;
    bool rebuild = false;
    if (const D3DTextureResources* r = t->resources) {
        const bool chain = (r->flags & kResourcesMipChain) != 0;
        // Rebuild when mode 1 lacks a possible chain, mode 0 has an unwanted one, or mode 2
        // disagrees with the mark. Mode -1 accepts whatever exists.
        rebuild = (mipMode == 1 && (r->flags & kResourcesMipMappable) && !chain) || (mipMode == 0 && chain) ||
                  (mipMode == 2 && chain != ((t->flags & kTextureFlagMipMark) != 0));
    }
    if (rebuild || !t->resources) {
        // SetupD3DTexture returns early while resources exist, so the old ones must go first.
        GR_D3D_FlushTexture(t);
        SetupD3DTexture(t, mipMode, overridePixels, overrideWidth, overrideHeight);
    }
    if (resolve) D3DTexture_Resolve(t);
}

uint32_t D3DTexture_DrawTarget(const D3DTexture* t)
{
    if (!t || !t->resources) return 0;
    return t->resources->multisampled ? t->resources->multisampled : t->resources->texture;
}

void D3DTexture_Resolve(D3DTexture* t)
{
    D3DTextureResources* r = t ? t->resources : nullptr;
    const uint32_t pending = kResourcesDrawnInto | kResourcesMultisampled;
    // Both flags are needed. Clearing the drawn-into flag below makes repeated calls cost nothing
    // until the target is bound again.
    if (!r || (r->flags & pending) != pending) return;
    Gpu_Resolve(r->multisampled, r->texture, r->width, r->height);
    r->flags &= ~kResourcesDrawnInto;
}

// The CPU copy or source stays, so the texture can be rebuilt; what was drawn into a render target
// is lost.
void GR_D3D_FlushTexture(D3DTexture* t)
{
    if (!t || !t->resources) return;
    if (t->flags & kTextureFlagUnpacked) {
        t->flags &= ~kTextureFlagUnpacked;
        if (residencyListener) residencyListener(t, "flushed");
    }
    Gpu_ReleaseTexture(t->resources->texture);
    Gpu_ReleaseTexture(t->resources->depth);
    Gpu_ReleaseTexture(t->resources->multisampled);
    delete t->resources;
    t->resources = nullptr;
}

// Unlike freeing, this keeps the record, and the next use builds new device objects.
void GR_D3D_EvictTexture(D3DTexture* t)
{
    if (!t) return;
    Batch_ForgetTexture(t);
    GR_D3D_RemoveFromTargetStack(t);
    GR_D3D_FlushTexture(t);
}

void GR_D3D_FreeTexture(D3DTexture* t)
{
    if (!t) return;
    Batch_ForgetTexture(t);
    // A colour target at any stack level is refused and its record stays alive. The screen target
    // is exempt so that it can be replaced while in use.
    if (t != GR_D3D_ScreenTarget() && GR_D3D_IsColourTarget(t)) {
        RaiseRuntimeError("Cannot free this surface - call surface_reset_target before calling surface_free\n");
        return;
    }
    // Still needed after the check above, for depth slots and for the screen target.
    GR_D3D_RemoveFromTargetStack(t);
    GR_D3D_UnbindTexture(t);
    GR_D3D_FlushTexture(t);
    if (t->source && !IsShared(t->source)) MemoryManager::Free(const_cast<uint8_t*>(t->source));
    MemoryManager::Free(t->pixels);
    // Must come before the delete, because unlinking reads the record's next pointer.
    Unlink(t);
    delete t;
}

// Records stay in the list, so walking it while flushing is fine. Each is also dropped from the
// target stack, so targets have to be set again afterwards.
void GR_D3D_FlushAllTextures()
{
    for (D3DTexture* t = allTextures; t; t = t->next) {
        Batch_ForgetTexture(t);
        GR_D3D_RemoveFromTargetStack(t);
        GR_D3D_FlushTexture(t);
    }
}
