/*
 * Loads, edits and converts 32-bit images held in one block from MemoryManager. A loader locks a
 * TBitmap, allocates, copies the rows, unlocks and then applies background removal and smoothing;
 * CreateFromTBitmap does this in a temporary and copies the result through Assign. Loading,
 * filling and copying call Release before they store new pixels, whereas Resize needs the old
 * block as its source and frees it last.
 */
#include "render/cbitmap32.h"

#include <algorithm>
#include <cstring>

#include "core/bitmap.h"
#include "core/memory_manager.h"

namespace {

bool Transparent(uint32_t pixel)
{
    return pixel < 0x1000000u;
}

} // namespace

CBitmap32::~CBitmap32()
{
    Release();
}

// Width and height keep their old values, so a reader must check valid or pixels before relying on
// them.
void CBitmap32::Release()
{
    MemoryManager::Free(pixels);
    pixels = nullptr;
    byteSize = 0;
    valid = false;
}

void CBitmap32::Allocate(int32_t w, int32_t h)
{
    Release();
    width = w;
    height = h;
    byteSize = w * h * 4;
    pixels = static_cast<uint32_t*>(MemoryManager::Alloc(static_cast<uint64_t>(byteSize), true));
    valid = true;
}

void CBitmap32::CreateCopy(const CBitmap32& other)
{
    Release();
    width = other.width;
    height = other.height;
    if (!other.valid || !other.pixels) return;
    Allocate(other.width, other.height);
    std::memcpy(pixels, other.pixels, static_cast<size_t>(byteSize));
}

void CBitmap32::Assign(const CBitmap32& other)
{
    // Release would otherwise free the very pixels that are to be copied.
    if (&other == this) return;
    Release();
    valid = other.valid;
    width = other.width;
    height = other.height;
    byteSize = other.byteSize;
    if (byteSize > 0 && other.pixels) {
        pixels = static_cast<uint32_t*>(MemoryManager::Alloc(static_cast<uint64_t>(byteSize)));
        std::memcpy(pixels, other.pixels, static_cast<size_t>(byteSize));
    }
}

void CBitmap32::CreateFilled(int32_t w, int32_t h, uint32_t colour)
{
    Allocate(std::max(w, 1), std::max(h, 1));
    // Swaps the red and blue bytes, since the script colour has red lowest and the image has blue
    // lowest: 0x0000FF becomes 0xFFFF0000 once the opaque alpha is added.
    const uint32_t bgr = (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    std::fill(pixels, pixels + static_cast<size_t>(width) * height, 0xFF000000u | bgr);
}

// A failed load leaves the temporary empty, and Assign then empties this image too rather than
// keeping the old one.
void CBitmap32::CreateFromTBitmap(TBitmap* bitmap, bool removeBackground, bool smooth, bool convert)
{
    CBitmap32 temporary;
    if (convert)
        temporary.InitFromTBitmap32(bitmap, removeBackground, smooth);
    else
        temporary.InitFromTBitmap(bitmap, removeBackground, smooth);
    Assign(temporary);
}

void CBitmap32::InitFromTBitmap(TBitmap* bitmap, bool removeBackground, bool smooth)
{
    Release();
    if (!bitmap) return;
    const int32_t format = bitmap->GetPixelFormat();
    if (format != 6 && format != 7) return;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight(), step = format == 6 ? 3 : 4;
    if (w <= 0 || h <= 0) return;
    uint8_t* row0 = nullptr;
    int32_t pitch = 0;
    if (!bitmap->Lock(0, &row0, &pitch) || !row0) return;
    Allocate(w, h);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = row0 + static_cast<size_t>(y) * pitch;
        for (int32_t x = 0; x < w; ++x, src += step)
            pixels[static_cast<size_t>(y) * w + x] = 0xFF000000u | src[0] | src[1] << 8 | src[2] << 16;
    }
    bitmap->Unlock();
    ApplyOptions(removeBackground, smooth);
}

void CBitmap32::InitFromTBitmap32(TBitmap* bitmap, bool removeBackground, bool smooth)
{
    Release();
    if (!bitmap || bitmap->GetPixelFormat() != 7) return;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    if (w <= 0 || h <= 0) return;
    uint8_t* row0 = nullptr;
    int32_t pitch = 0;
    if (!bitmap->Lock(0, &row0, &pitch) || !row0) return;
    Allocate(w, h);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(pixels + static_cast<size_t>(y) * w, row0 + static_cast<size_t>(y) * pitch, static_cast<size_t>(w) * 4);
    bitmap->Unlock();
    ApplyOptions(removeBackground, smooth);
}

// Smooth has no effect unless the background is removed as well. The steps run in this order
// because bleeding and softening find their pixels by the alpha that keying clears.
void CBitmap32::ApplyOptions(bool removeBackground, bool smooth)
{
    if (!valid || !pixels || !removeBackground) return;
    const int32_t w = width, h = height;
    auto at = [&](int32_t x, int32_t y) -> uint32_t& { return pixels[static_cast<size_t>(y) * w + x]; };
    const uint32_t key = at(0, h - 1) & 0xFFFFFFu;
    for (int32_t i = 0; i < w * h; ++i)
        if ((pixels[i] & 0xFFFFFFu) == key) pixels[i] &= 0xFFFFFFu;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = at(x, y);
            if (!Transparent(p)) continue;
            const int32_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                const uint32_t n = at(nx[k], ny[k]);
                if (Transparent(n)) continue;
                // Only the colour is taken over and alpha stays 0, so a pixel filled here never
                // serves as a source for the next one and the bleed reaches one pixel deep.
                p = n & 0xFFFFFFu;
                break;
            }
        }
    }
    if (!smooth) return;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (!Transparent(at(x, y))) continue;
            for (int32_t yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy) {
                for (int32_t xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx) {
                    uint32_t& q = at(xx, yy);
                    const uint32_t alpha = q >> 24;
                    // Each transparent pixel in the 3 by 3 neighbourhood takes off 32: an opaque
                    // pixel on a straight edge touches three and ends at 255 - 96 = 159. The guard
                    // stops the subtraction from wrapping, so even eight such neighbours leave an
                    // opaque pixel at 31.
                    if (alpha >= 32) q = (q & 0xFFFFFFu) | (alpha - 32) << 24;
                }
            }
        }
    }
}

void CBitmap32::Resize(int32_t w, int32_t h)
{
    if (!valid || !pixels || w <= 0 || h <= 0 || (w == width && h == height)) return;
    auto* out = static_cast<uint32_t*>(MemoryManager::Alloc(static_cast<uint64_t>(w) * h * 4));
    // Integer division rounds down, so the source index stays below the old size: going from 4
    // columns to 2 reads columns 0 and 2, and from 2 to 4 reads 0, 0, 1, 1.
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j)
            out[static_cast<size_t>(i) * w + j] =
                pixels[static_cast<size_t>(i * height / h) * width + static_cast<size_t>(j * width / w)];
    MemoryManager::Free(pixels);
    pixels = out;
    width = w;
    height = h;
    byteSize = w * h * 4;
}

float* CBitmap32::GetOpaqueBounds() const
{
    auto* r = new float[4]{0, 0, 0, 0};
    if (!valid || !pixels || width <= 0 || height <= 0) return r;
    // Starts inside out so that the first visible pixel sets all four edges. The edges are
    // inclusive: visible columns 2 to 5 give left 2 and right 5, which is four columns.
    int32_t left = width - 1, top = height - 1, right = 0, bottom = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (Transparent(pixels[static_cast<size_t>(y) * width + x])) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    r[0] = static_cast<float>(left);
    r[1] = static_cast<float>(top);
    r[2] = static_cast<float>(right);
    r[3] = static_cast<float>(bottom);
    return r;
}

// The caller receives a new bitmap that shares no pixels with this image; an empty image gives
// null.
TBitmap* CBitmap32::ToTBitmap() const
{
    if (!valid || !pixels) return nullptr;
    TBitmap* b = TBitmap::Create();
    b->SetPixelFormat(7);
    b->SetWidth(width);
    b->SetHeight(height);
    uint8_t* row0 = nullptr;
    int32_t pitch = 0;
    if (b->Lock(0, &row0, &pitch) && row0) {
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(row0 + static_cast<size_t>(y) * pitch, pixels + static_cast<size_t>(y) * width,
                        static_cast<size_t>(width) * 4);
    }
    b->Unlock();
    return b;
}
