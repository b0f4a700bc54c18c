// Frames made at run time: pixels decoded from image files or copied from
// images, kept per frame beside a texture and page entry of their own.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <memory>

#include "asset/sprite.h"
#include "core/bitmap.h"
#include "core/debug_console.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "render/d3d_functions.h"
#include "render/image_decode.h"
#include "render/png_read.h"
#include "render/texture_table.h"

namespace {

size_t PixelBytes(int32_t w, int32_t h)
{
    return static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
}

// Background removal: the image's own alpha is dropped, every pixel of the
// bottom-left pixel's colour becomes transparent, transparent pixels take
// the colour of an opaque neighbour (left, right, above, below: the first
// there is) so that filtering does not bleed the key colour in, and with
// `smooth` every pixel with alpha next to a transparent one (the 3 x 3
// block around it) loses 32 of alpha for each.
void RemoveBackground(std::vector<uint8_t>& rgba, int32_t w, int32_t h, bool smooth)
{
    if (w < 1 || h < 1) return;
    const auto at = [&](int32_t x, int32_t y) { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; };
    // From here on an alpha of 0 marks a pixel of the key colour and nothing else; the passes
    // below depend on that.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    const uint8_t* key = at(0, h - 1);
    const uint8_t r = key[0], g = key[1], b = key[2];
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i] == r && rgba[i + 1] == g && rgba[i + 2] == b) rgba[i + 3] = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = at(x, y);
            if (p[3] != 0) continue;
            const int32_t around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : around) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h || at(n[0], n[1])[3] == 0) continue;
                // Three bytes are copied, so the pixel takes the colour but keeps alpha 0. It
                // therefore does not count as an opaque neighbour for the pixels visited after it,
                // and colour spreads one pixel deep.
                std::memcpy(p, at(n[0], n[1]), 3);
                break;
            }
        }
    if (!smooth) return;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (at(x, y)[3] != 0) continue;
            // Alpha goes from 255 to 223 and so on down to 31 after seven transparent neighbours,
            // where the test for 32 stops it. Since no pixel reaches 0, this pass creates no new
            // transparent pixels that would wear down their own neighbours in turn.
            for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
                for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u)
                    if (at(u, v)[3] >= 32) at(u, v)[3] = static_cast<uint8_t>(at(u, v)[3] - 32);
        }
}

std::vector<uint8_t> ResizeNearest(const std::vector<uint8_t>& rgba, int32_t w, int32_t h, int32_t nw, int32_t nh)
{
    std::vector<uint8_t> out(PixelBytes(nw, nh));
    for (int32_t y = 0; y < nh; ++y)
        for (int32_t x = 0; x < nw; ++x) {
            // Scales the target position down or up by integer division: from width 4 to 2, column
            // 1 reads column 2; from 2 to 4, column 3 reads 6 / 4 = 1. As x stays below nw, sx
            // stays below w.
            const size_t sx = static_cast<size_t>(x) * w / nw, sy = static_cast<size_t>(y) * h / nh;
            std::memcpy(&out[(static_cast<size_t>(y) * nw + x) * 4], &rgba[(sy * w + sx) * 4], 4);
        }
    return out;
}

// Masks of a sprite made at run time, `frames` of them (all frames share the
// first when there is one), each cleared.
void ResetMasks(CSprite& s, size_t frames)
{
    const size_t frameBytes = static_cast<size_t>(s.MaskRowBytes()) * static_cast<size_t>(s.height);
    s.owned_masks.assign(frameBytes * frames, 0);
    // mask_data points into owned_masks, so it has to be taken again after each assign, which may
    // move the storage.
    s.mask_data = frames > 0 ? s.owned_masks.data() : nullptr;
    s.mask_count = static_cast<int32_t>(frames);
    s.masks_per_frame = frames > 1 || s.bitmaps.size() <= 1;
}

// Rows are padded to whole bytes and the leftmost pixel sits in the highest bit: x 10 sets 0x80 >>
// 2 = 0x20 in byte 1 of its row. Bits are added by OR, so several frames can be drawn into one
// mask. The position is not checked here.
void SetMaskBit(CSprite& s, size_t mask, int32_t x, int32_t y)
{
    const size_t rowBytes = static_cast<size_t>(s.MaskRowBytes());
    const size_t frameBytes = rowBytes * static_cast<size_t>(s.height);
    s.owned_masks[mask * frameBytes + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8] |=
        static_cast<uint8_t>(0x80 >> (x % 8));
}

uint8_t Alpha(const CSprite& s, const std::vector<uint8_t>& frame, int32_t x, int32_t y)
{
    return frame[(static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)) * 4 + 3];
}

// Rebuilds what is derived from the frames. Callers must have stored bitmaps, width, height and
// use_mask first, since the textures and masks are made from them.
void SetUp(CSprite& s)
{
    s.InitTextures();
    s.ComputeBoundingBox();
    s.CreateMasks();
}

} // namespace

// Makes one mask per frame, solid wherever alpha is not 0. With use_mask off, or without frames,
// mask_data stays null and the collision tests fall back to the box alone.
void CSprite::CreateMasks()
{
    owned_masks.clear();
    mask_data = nullptr;
    mask_count = 0;
    if (!use_mask || bitmaps.empty()) return;
    ResetMasks(*this, bitmaps.size());
    for (size_t f = 0; f < bitmaps.size(); ++f)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (Alpha(*this, bitmaps[f], x, y) != 0) SetMaskBit(*this, f, x, y);
}

// Gives back the textures of the run-time frames and forgets their entries, so a second call does
// nothing. A negative texture id stands for no texture and is passed over.
void CSprite::FreeTextures()
{
    for (const TexturePageEntry& e : owned_entries)
        if (e.texture >= 0) GR_Texture_Free(e.texture);
    owned_entries.clear();
}

// Uploads each frame as a texture of its own, with an entry covering it whole from 0, 0. The old
// textures go first, so calling this again after the pixels change replaces them; any trimming
// done by TrimEntries is undone.
void CSprite::InitTextures()
{
    FreeTextures();
    for (const std::vector<uint8_t>& f : bitmaps) {
        const int32_t id = GR_Texture_Create(width, height, f.data(), f.size());
        const int16_t w = static_cast<int16_t>(width), h = static_cast<int16_t>(height);
        owned_entries.push_back({0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(id)});
    }
}

// Cuts a horizontal strip of RGBA pixels into equal frames and makes the sprite from them. Each
// refusal comes before Clear, so a failed call leaves the sprite as it was.
bool CSprite::LoadFromImage(const uint8_t* pixels, int32_t w, int32_t h, int32_t frames, bool precise,
                            bool removeBackground, bool smoothEdges, int32_t xorigin, int32_t yorigin)
{
    if (!pixels || w < 1 || h < 1) return false;
    frames = std::max(frames, 1);
    // Columns left over by the division are dropped: a strip 100 wide in 3 frames gives frames of
    // 33 and ignores the last column. More frames than columns gives 0 and is refused.
    const int32_t frameWidth = w / frames;
    if (frameWidth < 1) return false;
    // The strip as a one-frame image; an image too large for one is refused.
    const std::unique_ptr<TBitmapImage> image(TBitmapImage::CreateFromRGBA(pixels, w, h));
    const std::unique_ptr<TBitmap> frame(image ? image->GetFrame(0) : nullptr);
    const uint8_t* start = frame ? frame->Lock(0, nullptr, nullptr) : nullptr;
    if (!start) {
        OutputConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return false;
    }
    // Background removal works on this copy and on the whole strip before it is cut, so all frames
    // share one key colour, that of the strip's bottom-left pixel, and smoothing reaches across
    // the cuts.
    std::vector<uint8_t> strip(start, start + PixelBytes(w, h));
    if (removeBackground) RemoveBackground(strip, w, h, smoothEdges);
    const char* keptName = name;
    // FreeTextures finds its textures through owned_entries, so it runs before the sprite is
    // cleared. The name is carried across Clear by hand, since its text belongs to someone else.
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
    // Set before SetUp, because CreateMasks reads it to decide whether to build masks at all.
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
    const size_t length = path ? std::strlen(path) : 0;
    // A skeleton file goes to the installed loader first. If there is none, or it declines, the
    // same path is still tried as an ordinary image. The length test keeps the five-character
    // suffix inside the string.
    if (length > 4 && strcasecmp(path + length - 5, ".json") == 0 && SpriteSkeletonFileLoader &&
        SpriteSkeletonFileLoader(*this, path))
        return true;
    int32_t size = 0;
    uint8_t* data = path ? LoadSave_ReadFile(path, &size) : nullptr;
    if (!data) return false;
    const bool ok = LoadFromMemory(data, static_cast<size_t>(std::max(size, 0)), frames, precise, removeBackground,
                                   smoothEdges, xorigin, yorigin);
    // LoadFromMemory keeps its own copies of the pixels, so the file's bytes can go whether or not
    // it succeeded.
    MemoryManager::Free(data);
    return ok;
}

bool CSprite::LoadFromMemory(const uint8_t* data, size_t n, int32_t frames, bool precise, bool removeBackground,
                             bool smoothEdges, int32_t xorigin, int32_t yorigin)
{
    int32_t w = -1, h = -1;
    uint8_t* pixels = nullptr;
    // The first bytes choose the decoder, not the file's extension. Each length test comes before
    // its bytes are read, so a short or empty buffer matches nothing and ends as a failure.
    if (n >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        pixels = ReadJPEG(data, n, &w, &h);
    else if (n >= 4 && std::memcmp(data, "GIF8", 4) == 0)
        pixels = ReadGIF(data, n, &w, &h);
    else if (n >= 4 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0)
        pixels = DecodePNG(data, n, &w, &h);
    if (!pixels) return false;
    const bool ok = LoadFromImage(pixels, w, h, frames, precise, removeBackground, smoothEdges, xorigin, yorigin);
    MemoryManager::Free(pixels);
    return ok;
}

bool CSprite::CreateFromBitmap(const uint8_t* pixels, int32_t w, int32_t h, bool removeBackground, bool smoothEdges,
                               int32_t xorigin, int32_t yorigin)
{
    if (!LoadFromImage(pixels, w, h, 1, true, removeBackground, smoothEdges, xorigin, yorigin)) return false;
    // LoadFromImage turns preload on for what it makes; a sprite made from a bitmap has it off.
    preload = false;
    return true;
}

bool CSprite::AddFrameFromBitmap(const uint8_t* pixels, int32_t w, int32_t h, bool removeBackground,
                                 bool smoothEdges)
{
    if (!pixels || w < 1 || h < 1) return false;
    std::vector<uint8_t> f(pixels, pixels + PixelBytes(w, h));
    if (removeBackground) RemoveBackground(f, w, h, smoothEdges);
    // The first frame fixes the sprite's size. Later ones are stretched to it, so that all bitmaps
    // have width * height pixels, which Alpha and InitTextures count on.
    if (num_subimages == 0 || bitmaps.empty()) {
        width = w;
        height = h;
    }
    if (w != width || h != height) f = ResizeNearest(f, w, h, width, height);
    bitmaps.push_back(std::move(f));
    num_subimages = static_cast<int32_t>(bitmaps.size());
    // Rebuilds the textures and masks of all frames, not just the new one, so the cost of adding a
    // frame grows with the number already there.
    SetUp(*this);
    return true;
}

// Appends the source's frames to this sprite. Null means success; otherwise the result is the text
// of the error and nothing has changed.
const char* CSprite::Merge(const CSprite& source)
{
    // Frames counted but no bitmaps means the pixels are not held here, so there is nothing to
    // append to or copy from. A sprite with no frames at all passes.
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

// Lowers each pixel's alpha to the brightness of the matching source pixel. Null is returned on
// success and also when the source has no frames, which changes nothing.
const char* CSprite::SetAlphaFromSprite(const CSprite& source)
{
    if (source.num_subimages < 1) return nullptr;
    if (bitmaps.empty() && num_subimages > 0)
        return "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated";
    if (source.bitmaps.empty())
        return "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated";
    // Sizes may differ: the sprites are matched at their top-left corners, and pixels beyond the
    // common area keep their alpha.
    const int32_t w = std::min(width, source.width), h = std::min(height, source.height);
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        std::vector<uint8_t>& to = bitmaps[i];
        // A shorter source repeats: with 2 source frames, frame 2 uses frame 0 again. The check
        // above rules out a remainder by zero.
        const std::vector<uint8_t>& from = source.bitmaps[i % source.bitmaps.size()];
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* s = &from[(static_cast<size_t>(y) * source.width + x) * 4];
                uint8_t& a = to[(static_cast<size_t>(y) * width + x) * 4 + 3];
                // The plain mean of red, green and blue acts as an upper limit: 200, 100 and 0 cap
                // an alpha of 255 at 100, while an alpha of 40 stays 40.
                a = std::min<uint8_t>(a, static_cast<uint8_t>((s[0] + s[1] + s[2]) / 3));
            }
    }
    // The textures alone are renewed; bounding box and masks stay as they were before the alpha
    // changed.
    InitTextures();
    return nullptr;
}

// The box becomes the union over all frames of the pixels with alpha, as inclusive positions:
// pixels in columns 3 to 10 give left 3 and right 10.
void CSprite::FitBoxToPixels()
{
    float l = static_cast<float>(width - 1), t = static_cast<float>(height - 1), r = 0, b = 0;
    for (const std::vector<uint8_t>& f : bitmaps)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (Alpha(*this, f, x, y) != 0) {
                    l = std::min(l, static_cast<float>(x)), t = std::min(t, static_cast<float>(y));
                    r = std::max(r, static_cast<float>(x)), b = std::max(b, static_cast<float>(y));
                }
    bbox_left = l, bbox_top = t, bbox_right = r, bbox_bottom = b;
}

// Reads each frame back from its texture page into bitmaps. It is all or nothing: one unreadable
// frame empties bitmaps again, so callers never see a partial set.
bool CSprite::CreateBitmapsFromTextures()
{
    if (type != SPRITE_BITMAP) return false;
    bitmaps.clear();
    for (int32_t i = 0; i < num_subimages; ++i) {
        TexturePageEntry e;
        const CTexture* page = FrameEntry(i, &e) ? GR_Texture_Get(e.texture, false, true, true, false) : nullptr;
        uint8_t* read = page && e.w > 0 && e.h > 0 ? GR_D3D_ReadPixels(page->texture, e.x, e.y, e.w, e.h) : nullptr;
        if (!read) {
            bitmaps.clear();
            return false;
        }
        // Pages stored at a reduced size hold the frame k times smaller.
        const int32_t k = std::max(1, static_cast<int32_t>(static_cast<float>(e.crop_width) / static_cast<float>(e.w)));
        // If the crop is 128 wide but stored as 64, k is 2, and size and offsets are halved to
        // match. An original width of 101 gives 50, and the frame is stretched back to the
        // sprite's size at the end.
        const int32_t iw = std::max(1, e.original_width / k), ih = std::max(1, e.original_height / k);
        std::vector<uint8_t> image(PixelBytes(iw, ih), 0);
        const int32_t ox = e.x_offset / k, oy = e.y_offset / k;
        // The stored part is placed at its offset in a fully transparent image. The bounds test
        // drops pixels that the rounded offsets would push over the edge.
        for (int32_t y = 0; y < e.h; ++y)
            for (int32_t x = 0; x < e.w; ++x)
                if (ox + x >= 0 && ox + x < iw && oy + y >= 0 && oy + y < ih)
                    std::memcpy(&image[(static_cast<size_t>(oy + y) * iw + (ox + x)) * 4],
                                read + (static_cast<size_t>(y) * e.w + x) * 4, 4);
        MemoryManager::Free(read);
        // Frames made at run time hold the sprite's size.
        if (iw != width || ih != height) image = ResizeNearest(image, iw, ih, width, height);
        bitmaps.push_back(std::move(image));
    }
    return true;
}

// Sets the bounding box according to mode and then draws masks of the given kind: 0 from alpha, 2
// an ellipse and 3 a diamond inside the box.
void CSprite::GenerateMasks(bool separate, int32_t mode, const float box[4], int32_t kind, uint32_t tolerance)
{
    if (type != SPRITE_BITMAP) return;
    // mask_data is dropped along with the storage it points into, so an early return below leaves
    // no dangling pointer.
    if (!owned_masks.empty()) {
        owned_masks.clear();
        mask_data = nullptr;
        mask_count = 0;
    }
    if (!texture_entries.empty()) return;
    bbox_mode = mode;
    if (mode == 1) {
        bbox_left = bbox_top = 0;
        bbox_right = static_cast<float>(width - 1);
        bbox_bottom = static_cast<float>(height - 1);
    } else if (mode == 2) {
        // The box is taken as left, top, right, bottom and held within the last valid pixel, so a
        // right edge of 100 on a sprite 64 wide becomes 63.
        bbox_left = std::clamp(box[0], 0.0f, static_cast<float>(width - 1));
        bbox_top = std::clamp(box[1], 0.0f, static_cast<float>(height - 1));
        bbox_right = std::clamp(box[2], 0.0f, static_cast<float>(width - 1));
        bbox_bottom = std::clamp(box[3], 0.0f, static_cast<float>(height - 1));
    } else if (mode == 0) {
        // Alpha is compared from the top byte of a 32-bit word, so tolerance is on that scale:
        // 0x10000000 passes alpha 17 but not 16, which is merely equal. A tolerance of 0 passes
        // any alpha above 0.
        int32_t l = width, t = height, r = -1, b = -1;
        for (const std::vector<uint8_t>& f : bitmaps)
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    if ((static_cast<uint32_t>(Alpha(*this, f, x, y)) << 24) > tolerance) {
                        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
                    }
        // With no pixel above the tolerance the box shrinks to the single pixel at 0, 0.
        if (r < 0) l = t = r = b = 0;
        bbox_left = static_cast<float>(l), bbox_top = static_cast<float>(t);
        bbox_right = static_cast<float>(r), bbox_bottom = static_cast<float>(b);
        TrimEntries();
    }
    if (kind == 1 || bitmaps.empty()) return;
    // Without separate masks every frame collides with the union of all.
    ResetMasks(*this, separate ? bitmaps.size() : 1);
    // Overrides what ResetMasks worked out from the counts, so that the caller's choice stands.
    masks_per_frame = separate;
    // The extra half pixel lets the edge pixels in: a box from 0 to 9 has centre 4.5 and radius 5,
    // so column 0 lies at -0.9 and is inside the ellipse on the middle rows.
    const float cx = (bbox_left + bbox_right) / 2, rx = cx - bbox_left + 0.5f;
    const float cy = (bbox_top + bbox_bottom) / 2, ry = cy - bbox_top + 0.5f;
    for (size_t f = 0; f < bitmaps.size(); ++f) {
        const size_t mask = separate ? f : 0;
        if (kind == 0) {
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    if (Alpha(*this, bitmaps[f], x, y) != 0) SetMaskBit(*this, mask, x, y);
            continue;
        }
        // Other kinds leave the masks cleared, and so does a box turned inside out, whose radius
        // is not above 0.
        if ((kind != 2 && kind != 3) || !(rx > 0 && ry > 0)) continue;
        for (int32_t y = static_cast<int32_t>(bbox_top); y <= static_cast<int32_t>(bbox_bottom); ++y)
            for (int32_t x = static_cast<int32_t>(bbox_left); x <= static_cast<int32_t>(bbox_right); ++x) {
                const float dx = (static_cast<float>(x) - cx) / rx, dy = (static_cast<float>(y) - cy) / ry;
                const bool inside = kind == 2 ? dx * dx + dy * dy < 1 : std::fabs(dx) + std::fabs(dy) < 1;
                // The box is clamped in mode 2 but is taken as it stands for modes not handled
                // above, so this test is what keeps SetMaskBit inside the mask.
                if (inside && x >= 0 && y >= 0 && x < width && y < height) SetMaskBit(*this, mask, x, y);
            }
    }
}

// Shrinks each run-time entry to the pixels with alpha. It works from the bitmaps, not from the
// previous trim, so repeating it gives the same result.
void CSprite::TrimEntries()
{
    for (size_t i = 0; i < owned_entries.size() && i < bitmaps.size(); ++i) {
        int32_t l = width, t = height, r = -1, b = -1;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (Alpha(*this, bitmaps[i], x, y) != 0)
                    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        TexturePageEntry& e = owned_entries[i];
        if (r < 0) {
            e.x_offset = e.y_offset = 0;
            e.crop_width = e.crop_height = 1;
            continue;
        }
        // The texture holds the whole frame from 0, 0, so the position in the texture and the
        // offset within the frame are the same number. Pixels in columns 3 to 10 give x 3 and
        // width 8.
        e.x = e.x_offset = static_cast<int16_t>(l);
        e.y = e.y_offset = static_cast<int16_t>(t);
        e.w = e.crop_width = static_cast<int16_t>(r - l + 1);
        e.h = e.crop_height = static_cast<int16_t>(b - t + 1);
    }
}
