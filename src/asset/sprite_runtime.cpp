// Frames made at run time: pixels decoded from image files or copied from
// images, kept per frame beside a texture and page entry of their own.

#include <algorithm>
#include <cstring>

#include "asset/sprite.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "render/image_decode.h"
#include "render/png_read.h"
#include "render/texture_table.h"

namespace {

size_t PixelBytes(int32_t w, int32_t h)
{
    return static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
}

// Keys out the background colour (the bottom-left pixel): every pixel of
// that colour becomes transparent.
void RemoveBackground(std::vector<uint8_t>& rgba, int32_t w, int32_t h)
{
    if (w < 1 || h < 1) return;
    const uint8_t* key = &rgba[PixelBytes(w, h - 1)];
    const uint8_t r = key[0], g = key[1], b = key[2];
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i] == r && rgba[i + 1] == g && rgba[i + 2] == b) rgba[i + 3] = 0;
}

std::vector<uint8_t> ResizeNearest(const std::vector<uint8_t>& rgba, int32_t w, int32_t h, int32_t nw, int32_t nh)
{
    std::vector<uint8_t> out(PixelBytes(nw, nh));
    for (int32_t y = 0; y < nh; ++y)
        for (int32_t x = 0; x < nw; ++x) {
            const size_t sx = static_cast<size_t>(x) * w / nw, sy = static_cast<size_t>(y) * h / nh;
            std::memcpy(&out[(static_cast<size_t>(y) * nw + x) * 4], &rgba[(sy * w + sx) * 4], 4);
        }
    return out;
}

// The automatic box: the smallest rectangle holding every pixel with alpha
// in any frame; an empty box when no pixel has any.
void FitBox(CSprite& s)
{
    int32_t l = s.width, t = s.height, r = -1, b = -1;
    for (const std::vector<uint8_t>& f : s.bitmaps)
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x)
                if (f[(static_cast<size_t>(y) * s.width + x) * 4 + 3] != 0) {
                    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
                }
    if (r < 0) l = t = r = b = 0;
    s.bbox_left = static_cast<float>(l), s.bbox_top = static_cast<float>(t);
    s.bbox_right = static_cast<float>(r), s.bbox_bottom = static_cast<float>(b);
}

// Precise sprites get one mask per frame: a pixel is solid when it has any
// alpha. Others have none and collide by their box.
void CreateMasks(CSprite& s)
{
    s.owned_masks.clear();
    s.mask_data = nullptr;
    s.mask_count = 0;
    if (!s.use_mask || s.bitmaps.empty()) return;
    const size_t rowBytes = static_cast<size_t>(s.MaskRowBytes());
    const size_t frameBytes = rowBytes * static_cast<size_t>(s.height);
    s.owned_masks.assign(frameBytes * s.bitmaps.size(), 0);
    for (size_t f = 0; f < s.bitmaps.size(); ++f)
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x)
                if (s.bitmaps[f][(static_cast<size_t>(y) * s.width + x) * 4 + 3] != 0)
                    s.owned_masks[f * frameBytes + y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    s.mask_data = s.owned_masks.data();
    s.mask_count = static_cast<int32_t>(s.bitmaps.size());
    s.masks_per_frame = true;
}

void SetUp(CSprite& s)
{
    s.InitTextures();
    s.ComputeBoundingBox();
    if (s.bbox_mode == 0 && s.transparent) FitBox(s);
    CreateMasks(s);
}

} // namespace

void CSprite::FreeTextures()
{
    for (const TexturePageEntry& e : owned_entries)
        if (e.texture >= 0) GR_Texture_Free(e.texture);
    owned_entries.clear();
}

void CSprite::InitTextures()
{
    FreeTextures();
    for (const std::vector<uint8_t>& f : bitmaps) {
        const int32_t id = GR_Texture_Create(width, height, f.data(), f.size());
        const int16_t w = static_cast<int16_t>(width), h = static_cast<int16_t>(height);
        owned_entries.push_back({0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(id)});
    }
}

bool CSprite::LoadFromImage(const uint8_t* pixels, int32_t w, int32_t h, int32_t frames, bool precise,
                            bool removeBackground, bool smoothEdges, int32_t xorigin, int32_t yorigin)
{
    if (!pixels || w < 1 || h < 1) return false;
    frames = std::max(frames, 1);
    const int32_t frameWidth = w / frames;
    if (frameWidth < 1) return false;
    std::vector<uint8_t> strip(pixels, pixels + PixelBytes(w, h));
    if (removeBackground) RemoveBackground(strip, w, h);
    const char* keptName = name;
    FreeTextures();
    Clear();
    name = keptName;
    transparent = removeBackground;
    smooth = smoothEdges;
    num_subimages = frames;
    width = frameWidth;
    height = h;
    for (int32_t i = 0; i < frames; ++i) {
        std::vector<uint8_t> f(PixelBytes(frameWidth, h));
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(&f[PixelBytes(frameWidth, y)], &strip[(static_cast<size_t>(y) * w + i * frameWidth) * 4],
                        static_cast<size_t>(frameWidth) * 4);
        bitmaps.push_back(std::move(f));
    }
    use_mask = precise;
    xoffset = xorigin;
    yoffset = yorigin;
    bbox_mode = 0;
    preload = true;
    SetUp(*this);
    return true;
}

bool CSprite::LoadFromFile(const char* path, int32_t frames, bool precise, bool removeBackground, bool smoothEdges,
                           int32_t xorigin, int32_t yorigin)
{
    int32_t size = 0;
    uint8_t* data = path ? LoadSave_ReadFile(path, &size) : nullptr;
    if (!data) return false;
    int32_t w = -1, h = -1;
    uint8_t* pixels = nullptr;
    const size_t n = static_cast<size_t>(std::max(size, 0));
    if (n >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        pixels = ReadJPEG(data, n, &w, &h);
    else if (n >= 4 && std::memcmp(data, "GIF8", 4) == 0)
        pixels = ReadGIF(data, n, &w, &h);
    else if (n >= 4 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0)
        pixels = DecodePNG(data, n, &w, &h);
    MemoryManager::Free(data);
    if (!pixels) return false;
    const bool ok = LoadFromImage(pixels, w, h, frames, precise, removeBackground, smoothEdges, xorigin, yorigin);
    MemoryManager::Free(pixels);
    return ok;
}

bool CSprite::CreateFromBitmap(const uint8_t* pixels, int32_t w, int32_t h, bool removeBackground, bool smoothEdges,
                               int32_t xorigin, int32_t yorigin)
{
    if (!LoadFromImage(pixels, w, h, 1, true, removeBackground, smoothEdges, xorigin, yorigin)) return false;
    preload = false;
    return true;
}

bool CSprite::AddFrameFromBitmap(const uint8_t* pixels, int32_t w, int32_t h, bool removeBackground, bool)
{
    if (!pixels || w < 1 || h < 1) return false;
    std::vector<uint8_t> f(pixels, pixels + PixelBytes(w, h));
    if (removeBackground) RemoveBackground(f, w, h);
    if (num_subimages == 0 || bitmaps.empty()) {
        width = w;
        height = h;
    }
    if (w != width || h != height) f = ResizeNearest(f, w, h, width, height);
    bitmaps.push_back(std::move(f));
    num_subimages = static_cast<int32_t>(bitmaps.size());
    SetUp(*this);
    return true;
}

const char* CSprite::Merge(const CSprite& source)
{
    if (bitmaps.empty() && num_subimages > 0)
        return "sprite_merge() requires the destination sprite to have been duplicated";
    if (source.bitmaps.empty() && source.num_subimages > 0)
        return "sprite_merge() requires the source sprite to have been duplicated";
    if (bitmaps.empty()) {
        width = source.width;
        height = source.height;
    }
    for (const std::vector<uint8_t>& f : source.bitmaps)
        bitmaps.push_back(source.width == width && source.height == height
                              ? f
                              : ResizeNearest(f, source.width, source.height, width, height));
    num_subimages = static_cast<int32_t>(bitmaps.size());
    SetUp(*this);
    return nullptr;
}

const char* CSprite::SetAlphaFromSprite(const CSprite& source)
{
    if (source.num_subimages < 1) return nullptr;
    if (bitmaps.empty() && num_subimages > 0)
        return "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated";
    if (source.bitmaps.empty())
        return "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated";
    const int32_t w = std::min(width, source.width), h = std::min(height, source.height);
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        std::vector<uint8_t>& to = bitmaps[i];
        const std::vector<uint8_t>& from = source.bitmaps[i % source.bitmaps.size()];
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* s = &from[(static_cast<size_t>(y) * source.width + x) * 4];
                uint8_t& a = to[(static_cast<size_t>(y) * width + x) * 4 + 3];
                a = std::min<uint8_t>(a, static_cast<uint8_t>((s[0] + s[1] + s[2]) / 3));
            }
    }
    InitTextures();
    return nullptr;
}
