// Sprite-against-sprite precise collision: the integer variant (whole pixels
// of the boxes' overlap, positions rounded) and the pixel-centre variant
// (samples at the centres of the overlap's pixels).
#include <algorithm>
#include <cmath>

#include "asset/collision_options.h"
#include "asset/pixel_coords.h"
#include "asset/sprite.h"
#include "core/profiler.h"

namespace {

constexpr float kPi = 3.1415927f;

// One sprite placed in the room, as the tests see it.
struct Placed {
    // Borrowed from the caller, not owned. A Placed lives only for the length of one collision
    // test.
    const CSprite* sprite;
    const uint8_t* mask;   // null: every pixel of the frame is solid
    float x, y;            // position (adjusted for negative scales where asked)
    float invX, invY;      // 1 / scale
    float sinA, cosA;      // of -angle in radians
    int64_t roundX, roundY;

    // Divides by both scales, so a caller must turn away a scale of 0 before building one. The
    // trigonometry is also done once here because the tests below run for each pixel.
    Placed(const CSprite* s, int32_t frame, float px, float py, float xscale, float yscale, float angle)
        : sprite(s), mask(s->GetFrameMask(frame)), x(px), y(py), invX(1.0f / xscale), invY(1.0f / yscale)
    {
        // With an angle of 90, sinA is about -1 and cosA about 0. A room point 5 pixels above the
        // position (dx 0, dy -5) then maps to 5 pixels right of the sprite's origin, so positive
        // angles turn the sprite counterclockwise on screen.
        const float a = -angle * kPi / 180.0f;
        sinA = std::sin(a);
        cosA = std::cos(a);
        // Read only in Unit mode. In the default rounding mode halves go to the even neighbour, so
        // 2.5 becomes 2 and 3.5 becomes 4.
        roundX = TruncToInt32(std::nearbyint(px));
        roundY = TruncToInt32(std::nearbyint(py));
    }

    bool Solid(int32_t u, int32_t v) const
    {
        // Must come before the mask lookup. It also keeps a sprite without a mask from being solid
        // outside its frame.
        if (u < 0 || v < 0 || u >= sprite->width || v >= sprite->height)
            return false;
        return mask == nullptr || sprite->MaskSolid(mask, u, v);
    }
};

enum class Mode { Unit, Scaled, Rotated };

// Maps the room pixel (i, j) back into the sprite's own pixels by undoing position, rotation and
// scale, then adding the origin, and asks Solid about the result.
bool IntegerAccepts(const Placed& p, Mode mode, int64_t i, int64_t j)
{
    const CSprite* s = p.sprite;
    // With i 105, roundX 100 and an xoffset of 8 the column is 13. The sum is made in 64 bits and
    // clamped before narrowing; both clamp ends, -1 and INT32_MAX, lie outside any frame, so Solid
    // refuses them.
    if (mode == Mode::Unit)
        return p.Solid(static_cast<int32_t>(std::clamp<int64_t>(i - p.roundX + s->xoffset, -1, INT32_MAX)),
                       static_cast<int32_t>(std::clamp<int64_t>(j - p.roundY + s->yoffset, -1, INT32_MAX)));
    const float dx = static_cast<float>(i) - p.x, dy = static_cast<float>(j) - p.y;
    if (mode == Mode::Scaled)
        return p.Solid(TruncToInt32(dx * p.invX + static_cast<float>(s->xoffset)),
                       TruncToInt32(dy * p.invY + static_cast<float>(s->yoffset)));
    const float u = (dx * p.cosA + dy * p.sinA) * p.invX + static_cast<float>(s->xoffset);
    const float v = (dy * p.cosA - dx * p.sinA) * p.invY + static_cast<float>(s->yoffset);
    // The range is tested before truncation, because -0.4 would otherwise truncate to column 0 and
    // count as inside. Written as a negated condition, it rejects NaN too.
    if (!(u >= 0.0f && u < static_cast<float>(s->width) && v >= 0.0f && v < static_cast<float>(s->height)))
        return false;
    return p.Solid(TruncToInt32(u), TruncToInt32(v));
}

// The limits are narrowed to float first, so they are compared in the precision of the scale
// itself. An epsilon of 0 accepts exactly 1 and nothing else.
bool Unit(float scale, double epsilon)
{
    return scale >= static_cast<float>(1.0 - epsilon) && scale <= static_cast<float>(1.0 + epsilon);
}

} // namespace

// Boxes are given as left, top, right, bottom. Scans the overlap row by row and stops at the first
// pixel both sprites accept, so a miss costs a visit to the whole overlap.
bool PreciseCollision(const CSprite* a, int32_t frameA, const float boxA[4], float xA, float yA, float xscaleA,
                      float yscaleA, float angleA, const CSprite* b, int32_t frameB, const float boxB[4], float xB,
                      float yB, float xscaleB, float yscaleB, float angleB)
{
    const ProfileProbe probe(kProfileRegion, kRegionPreciseCollision);
    if (a == nullptr || b == nullptr || a->num_subimages <= 0 || b->num_subimages <= 0)
        return false;
    if (xscaleA == 0.0f || yscaleA == 0.0f || xscaleB == 0.0f || yscaleB == 0.0f)
        return false;
    // Boxes spanning 10 to 20 and 15.7 to 30 leave columns 15 to 20. When the right end falls
    // below the left one, the loops do not run and the answer is false.
    const int32_t left = TruncToInt32(std::max(boxA[0], boxB[0])), top = TruncToInt32(std::max(boxA[1], boxB[1]));
    const int32_t right = TruncToInt32(std::min(boxA[2], boxB[2])), bottom = TruncToInt32(std::min(boxA[3], boxB[3]));
    const double eps = CollisionEpsilon();
    const bool unit = Unit(xscaleA, eps) && Unit(yscaleA, eps) && Unit(xscaleB, eps) && Unit(yscaleB, eps);
    const bool rotated = std::fabs(static_cast<double>(angleA)) > eps || std::fabs(static_cast<double>(angleB)) > eps;
    // One mode serves both sprites: a single rotated sprite sends the pair through Rotated, and a
    // single scaled one rules out Unit.
    const Mode mode = unit && !rotated ? Mode::Unit : rotated ? Mode::Rotated : Mode::Scaled;
    // Negative scales draw the frame one pixel further left or up.
    auto adjusted = [mode](float v, float scale) { return mode != Mode::Unit && scale < 0 ? v - 1.0f : v; };
    const Placed pa(a, frameA, adjusted(xA, xscaleA), adjusted(yA, yscaleA), xscaleA, yscaleA, angleA);
    const Placed pb(b, frameB, adjusted(xB, xscaleB), adjusted(yB, yscaleB), xscaleB, yscaleB, angleB);
    // Both ends are inclusive. The 64-bit counters can step past INT32_MAX, so the loops still end
    // when a limit was clamped to it.
    for (int64_t j = top; j <= bottom; ++j)
        for (int64_t i = left; i <= right; ++i)
            if (IntegerAccepts(pa, mode, i, j) && IntegerAccepts(pb, mode, i, j))
                return true;
    return false;
}

namespace {

// A sprite of the pixel-centre variant with the region of its own pixels
// that may be hit.
struct Sampled {
    Placed placed;
    bool rotated;
    float left, top, right, bottom;

    // The bounding box names its last pixel inclusively, and adding 1 makes the end exclusive: a
    // box from 2 to 9 accepts 2 <= u < 10.
    Sampled(const CSprite* s, int32_t frame, float x, float y, float xscale, float yscale, float angle, double eps)
        : placed(s, frame, x, y, xscale, yscale, angle),
          rotated(std::fabs(static_cast<double>(angle)) > eps),
          left(s->bbox_left),
          top(s->bbox_top),
          right(s->bbox_right + 1.0f),
          bottom(s->bbox_bottom + 1.0f)
    {
        // Accepts looks up the mask without a frame check of its own, so for these sprites the
        // region is cut to the frame here. A right end of 41 on a sprite 32 wide becomes 32.
        if (s->use_mask) {
            left = std::clamp(left, 0.0f, static_cast<float>(s->width));
            right = std::clamp(right, 0.0f, static_cast<float>(s->width));
            top = std::clamp(top, 0.0f, static_cast<float>(s->height));
            bottom = std::clamp(bottom, 0.0f, static_cast<float>(s->height));
        }
    }

    bool Accepts(float X, float Y) const
    {
        const Placed& p = placed;
        const float dx = X - p.x, dy = Y - p.y;
        // Each sprite follows its own rotated flag here, unlike the integer variant's shared mode,
        // so an upright sprite skips the rotation even when its partner is turned.
        const float u = (rotated ? dx * p.cosA + dy * p.sinA : dx) * p.invX + static_cast<float>(p.sprite->xoffset);
        const float v = (rotated ? dy * p.cosA - dx * p.sinA : dy) * p.invY + static_cast<float>(p.sprite->yoffset);
        if (!(u >= left && u < right && v >= top && v < bottom))
            return false;
        return p.mask == nullptr || p.sprite->MaskSolid(p.mask, TruncToInt32(u), TruncToInt32(v));
    }
};

} // namespace

bool PreciseCollisionCentred(const CSprite* a, int32_t frameA, const float boxA[4], float xA, float yA, float xscaleA,
                             float yscaleA, float angleA, const CSprite* b, int32_t frameB, const float boxB[4],
                             float xB, float yB, float xscaleB, float yscaleB, float angleB)
{
    if (a == nullptr || b == nullptr)
        return false;
    if (xscaleA == 0.0f || yscaleA == 0.0f || xscaleB == 0.0f || yscaleB == 0.0f)
        return false;
    const double eps = CollisionEpsilon();
    const Sampled sa(a, frameA, xA, yA, xscaleA, yscaleA, angleA, eps);
    const Sampled sb(b, frameB, xB, yB, xscaleB, yscaleB, angleB, eps);
    // Rounding outwards keeps partly covered pixels: an overlap from 10.2 to 12.5 gives 10 and 13,
    // so the samples lie at 10.5, 11.5 and 12.5. Boxes that merely touch at a whole coordinate
    // yield no sample.
    const int64_t x0 = FloorToInt32(std::max(boxA[0], boxB[0]));
    const int64_t x1 = TruncToInt32(std::ceil(std::min(boxA[2], boxB[2])));
    const int64_t y0 = FloorToInt32(std::max(boxA[1], boxB[1]));
    const int64_t y1 = TruncToInt32(std::ceil(std::min(boxA[3], boxB[3])));
    // Samples at pixel centres: from the first whole pixel of the overlap up
    // to, not including, the first pixel past it.
    for (int64_t j = y0; static_cast<double>(j) + 0.5 < static_cast<double>(y1); ++j)
        for (int64_t i = x0; static_cast<double>(i) + 0.5 < static_cast<double>(x1); ++i) {
            const float fx = static_cast<float>(static_cast<double>(i) + 0.5);
            const float fy = static_cast<float>(static_cast<double>(j) + 0.5);
            if (sa.Accepts(fx, fy) && sb.Accepts(fx, fy))
                return true;
        }
    return false;
}
