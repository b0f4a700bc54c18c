// Collision masks of sprites and the precise tests against a rectangle, an
// ellipse, a segment and another sprite.
#include <algorithm>
#include <cmath>

#include "asset/collision_options.h"
#include "asset/pixel_coords.h"
#include "asset/sprite.h"

namespace {

constexpr float kPi = 3.1415927f;

// The whole pixels where a sprite's box and a tested rectangle overlap.
struct PixelRange {
    int32_t i0, i1, j0, j1;
};

// Takes the larger start and the smaller end on each axis, then cuts off the fractions: a box from
// 2.7 to 9.2 and a rectangle from 5 to 20 give pixels 5 to 9. Both ends are inclusive, and a start
// above its end makes the loops over the range do nothing.
PixelRange Overlap(const float box[4], const float rect[4])
{
    return {TruncToInt32(std::max(box[0], rect[0])), TruncToInt32(std::min(box[2], rect[2])),
            TruncToInt32(std::max(box[1], rect[1])), TruncToInt32(std::min(box[3], rect[3]))};
}

// Unscaled and unturned: mask pixels follow room pixels one to one.
bool Untransformed(float xscale, float yscale, float angle)
{
    return xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
}

} // namespace

// Null means the sprite has no mask to read, which the collision tests below take as solid
// throughout its box. Without masks_per_frame each frame number gets the first mask.
const uint8_t* CSprite::GetFrameMask(int32_t frame) const
{
    if (num_subimages <= 0 || mask_data == nullptr || mask_count <= 0)
        return nullptr;
    if (!masks_per_frame)
        return mask_data;
    // Frame numbers wrap in both directions. The remainder keeps the sign of the dividend, so with
    // 4 masks frame 5 gives 1, while -1 gives -1 and needs the 4 added to become 3.
    int32_t f = frame % mask_count;
    if (f < 0)
        f += mask_count;
    return mask_data + static_cast<size_t>(f) * static_cast<size_t>(height) * static_cast<size_t>(MaskRowBytes());
}

void CSprite::GetScaledBBox(float out[4], float xscale, float yscale) const
{
    const float e = UseIntegerBBox ? 1.0f : 0.0f;
    // bbox_right and bbox_bottom name the last pixel inside, so 1 is added to get the outer edge:
    // columns 0 to 15 span 0 to 16. Scaling works on edges, and e takes the pixel off again at the
    // end for integer boxes.
    float left = bbox_left, top = bbox_top, right = bbox_right + 1.0f, bottom = bbox_bottom + 1.0f;
    const float ax = std::fabs(xscale), ay = std::fabs(yscale);
    if (!HasNineSlice()) {
        left = (left - static_cast<float>(xoffset)) * ax;
        right = (right - static_cast<float>(xoffset)) * ax;
        top = (top - static_cast<float>(yoffset)) * ay;
        bottom = (bottom - static_cast<float>(yoffset)) * ay;
    } else {
        // Borders keep their size, the centre stretches to the rest.
        auto map = [](float v, float size, float scaled, float nearBorder, float farBorder) {
            const float kept = std::min(nearBorder, scaled);
            // With size 32, borders of 8 and a scaled size of 64 the centre gets 48: v 4 stays 4,
            // v 16 becomes 8 / 16 * 48 + 8 = 32 and v 32 becomes 64. When the borders no longer
            // fit, the centre gets 0.
            const float stretch =
                (nearBorder > scaled || scaled < farBorder + nearBorder) ? 0.0f : scaled - (farBorder + nearBorder);
            float m;
            // The order of these tests guards the division below: when the borders fill the whole
            // size, a v past the near border has also reached the far one, so a centre of width 0
            // is not divided by.
            if (v <= nearBorder)
                m = v;
            else if (v >= size - farBorder)
                m = v - (size - farBorder) + stretch + kept;
            else
                m = (v - nearBorder) / (size - farBorder - nearBorder) * stretch + kept;
            return std::min(m, scaled);
        };
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        const float sw = w * ax, sh = h * ay;
        const float bl = static_cast<float>(nineslice.left), br = static_cast<float>(nineslice.right);
        const float bt = static_cast<float>(nineslice.top), bb = static_cast<float>(nineslice.bottom);
        left = map(left, w, sw, bl, br) - static_cast<float>(xoffset) * ax;
        right = map(right, w, sw, bl, br) - static_cast<float>(xoffset) * ax;
        top = map(top, h, sh, bt, bb) - static_cast<float>(yoffset) * ay;
        bottom = map(bottom, h, sh, bt, bb) - static_cast<float>(yoffset) * ay;
    }
    // The scaling above used absolute values, so mirroring happens here. Negation reverses the
    // edges, -4 and 12 becoming 4 and -12, and the swaps below put them back in order.
    if (xscale < 0) {
        left = -left;
        right = -right;
    }
    if (yscale < 0) {
        top = -top;
        bottom = -bottom;
    }
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    out[0] = left;
    out[1] = top;
    out[2] = right - e;
    out[3] = bottom - e;
}

// Carries a room point back into the mask: take off the position, undo the turn, undo the scale,
// add the origin. sinA and cosA belong to the negated angle. At 90 degrees they are -1 and 0, so
// an offset of dx 0, dy -5, above the origin, lands 5 columns to its right.
bool CSprite::RotatedPointSolid(const uint8_t* mask, float px, float py, float x, float y, float xscale,
                                float yscale, float sinA, float cosA) const
{
    const float dx = px - (x - 0.5f);
    const float dy = py - (y - 0.5f);
    // Truncation would turn -0.3 into column 0 and count a point left of the sprite as part of its
    // first column, hence the floor.
    const int32_t u = FloorToInt32((dy * sinA + dx * cosA) / xscale + static_cast<float>(xoffset));
    const int32_t v = FloorToInt32((dy * cosA - dx * sinA) / yscale + static_cast<float>(yoffset));
    return MaskSolid(mask, u, v);
}

bool CSprite::RectangleCollision(int32_t frame, const float box[4], int32_t x, int32_t y, float xscale, float yscale,
                                 float angle, const float rect[4]) const
{
    // Has to come before the mask lookup: GetFrameMask also returns null for a sprite without
    // frames, and null counts as a hit below. That hit is reported without comparing box and rect,
    // so the caller must have found them overlapping already.
    if (num_subimages <= 0)
        return false;
    const uint8_t* mask = GetFrameMask(frame);
    if (mask == nullptr)
        return true;
    const PixelRange r = Overlap(box, rect);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (Untransformed(xscale, yscale, angle)) {
        // The counters are 64 bits wide so that an end of INT32_MAX can still be passed and the
        // loop finishes.
        for (int64_t j = r.j0; j <= r.j1; ++j)
            for (int64_t i = r.i0; i <= r.i1; ++i) {
                const int32_t u = TruncToInt32(static_cast<float>(i) - (fx - 0.5f) + static_cast<float>(xoffset));
                const int32_t v = TruncToInt32(static_cast<float>(j) - (fy - 0.5f) + static_cast<float>(yoffset));
                if (MaskSolid(mask, u, v))
                    return true;
            }
        return false;
    }
    const float a = -angle * kPi / 180.0f;
    const float s = std::sin(a), c = std::cos(a);
    for (int64_t j = r.j0; j <= r.j1; ++j)
        for (int64_t i = r.i0; i <= r.i1; ++i)
            if (RotatedPointSolid(mask, static_cast<float>(i), static_cast<float>(j), fx, fy, xscale, yscale, s, c))
                return true;
    return false;
}

bool CSprite::EllipseCollision(int32_t frame, const float box[4], int32_t x, int32_t y, float xscale, float yscale,
                               float angle, const float rect[4]) const
{
    if (num_subimages <= 0)
        return false;
    const uint8_t* mask = GetFrameMask(frame);
    if (mask == nullptr)
        return true;
    const PixelRange r = Overlap(box, rect);
    const float cx = (rect[0] + rect[2]) / 2.0f, cy = (rect[1] + rect[3]) / 2.0f;
    const float rx = (rect[2] - rect[0]) / 2.0f, ry = (rect[3] - rect[1]) / 2.0f;
    const bool unit = Untransformed(xscale, yscale, angle);
    const float a = -angle * kPi / 180.0f;
    const float s = std::sin(a), c = std::cos(a);
    for (int64_t j = r.j0; j <= r.j1; ++j)
        for (int64_t i = r.i0; i <= r.i1; ++i) {
            const float ex = (static_cast<float>(i) - cx) / rx, ey = (static_cast<float>(j) - cy) / ry;
            // Written as a negated test so that NaN is skipped too: an ellipse of zero width gives
            // 0 / 0 at its own centre column and so hits nothing.
            if (!(ex * ex + ey * ey <= 1.0f))
                continue;
            if (unit) {
                if (MaskSolid(mask, static_cast<int32_t>(xoffset + i - x), static_cast<int32_t>(yoffset + j - y)))
                    return true;
            } else if (RotatedPointSolid(mask, static_cast<float>(i), static_cast<float>(j), static_cast<float>(x),
                                         static_cast<float>(y), xscale, yscale, s, c)) {
                return true;
            }
        }
    return false;
}

bool CSprite::LineCollision(int32_t frame, const float box[4], int32_t x, int32_t y, float xscale, float yscale,
                            float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    if (num_subimages <= 0)
        return false;
    const uint8_t* mask = GetFrameMask(frame);
    if (mask == nullptr)
        return true;
    // A level or upright segment is a rectangle one pixel thick. Sending it away here also keeps
    // both slopes below free of a division by zero.
    if (x1 == x2 || y1 == y2) {
        const float rect[4] = {static_cast<float>(x1), static_cast<float>(std::min(y1, y2)), static_cast<float>(x2),
                               static_cast<float>(std::max(y1, y2))};
        return RectangleCollision(frame, box, x, y, xscale, yscale, angle, rect);
    }
    const float a = -angle * kPi / 180.0f;
    const float s = std::sin(a), c = std::cos(a);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float dx = static_cast<float>(x2 - x1), dy = static_cast<float>(y2 - y1);
    if (std::fabs(dx) < std::fabs(dy)) {
        // One point per row, from the end with the smaller y.
        const bool firstIsLower = y1 < y2;
        const float lowX = static_cast<float>(firstIsLower ? x1 : x2);
        const float lowY = static_cast<float>(std::min(y1, y2)), highY = static_cast<float>(std::max(y1, y2));
        // For a segment from (0, 0) to (2, 10) the slope is 0.2 and row 5 is tested at x 1.
        // Stepping along the longer axis leaves no row without a point, and the slope is the same
        // from either end.
        const float slope = dx / dy;
        const int32_t j0 = TruncToInt32(std::max(box[1], lowY)), j1 = TruncToInt32(std::min(box[3], highY));
        for (int64_t j = j0; j <= j1; ++j) {
            const float px = lowX + (static_cast<float>(j) - lowY) * slope;
            if (RotatedPointSolid(mask, px, static_cast<float>(j), fx, fy, xscale, yscale, s, c))
                return true;
        }
        return false;
    }
    const float slope = dy / dx;
    // Here the walk goes by columns from x1 up to x2, so it expects the left end first.
    const int32_t i0 = TruncToInt32(std::max(box[0], static_cast<float>(x1)));
    const int32_t i1 = TruncToInt32(std::min(box[2], static_cast<float>(x2)));
    for (int64_t i = i0; i <= i1; ++i) {
        const float py = static_cast<float>(y1) + (static_cast<float>(i) - static_cast<float>(x1)) * slope;
        if (RotatedPointSolid(mask, static_cast<float>(i), py, fx, fy, xscale, yscale, s, c))
            return true;
    }
    return false;
}
