/*
 * Decides whether an instance is hit by a point, rectangle, ellipse, line segment or second
 * instance. A test may write to the instances it is given, because a dirty box is recomputed and a
 * skeleton's bounds replace i_bbox before any comparison. Cheap box rejections run first, then the
 * rotated quad, and the mask or skeleton polygon test comes last because it costs most.
 * UseIntegerBBox changes the meaning of a box: when set, its far edges reach one unit further;
 * when clear, the plain box answers for rectangles and instance pairs depend on rounded edges.
 */
#include "object/collision_test.h"

#include <algorithm>
#include <cmath>

#include "asset/collision_options.h"
#include "asset/sprite.h"
#include "core/profiler.h"
#include "object/instance.h"
#include "object/instance_bbox.h"
#include "object/quad_tests.h"

namespace {

constexpr uint32_t kNeverCollides = INSTANCE_DEAD | INSTANCE_PENDING_DESTROY;
// Box rejection margin of points, ellipses and lines without integer boxes.
constexpr float kPointMargin = -0.00001f;

// Rounds under the current rounding mode; by default halves go to the even neighbour, so 2.5 gives
// 2 and 3.5 gives 4, unlike RoundHalfUp.
float Nearest(float v)
{
    return std::nearbyint(v);
}

int32_t NearestInt(float v)
{
    // NaN and values outside the int32_t range have to be dealt with before the cast, which is
    // undefined for them. The upper limit 2147483520 is the largest float below 2^31.
    const float r = std::nearbyint(v);
    if (!(r == r))
        return 0;
    return static_cast<int32_t>(std::clamp(r, -2147483648.0f, 2147483520.0f));
}

int32_t Frame(const CInstance* instance)
{
    // Dropping the fraction makes 2.9 select frame 2. The result is not wrapped to the sprite's
    // frame count, so the sprite methods receive it as it is, even when negative.
    const float f = std::trunc(instance->i_imageindex);
    if (!(f == f))
        return 0;
    return static_cast<int32_t>(std::clamp(f, -2147483648.0f, 2147483520.0f));
}

// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, so edges on either side of
// zero shift the same way.
float RoundHalfUp(float v)
{
    return std::floor(v + 0.5f);
}

// Has to run after SkeletonBounds, which clears the dirty flag; in the other order a box would be
// computed only to be overwritten.
void Refresh(CInstance* instance)
{
    if (instance->m_Instflags & INSTANCE_BBOX_DIRTY)
        Compute_BoundingBox(instance, false);
}

// The collision sprite when it has frames.
const CSprite* FramedSprite(const CInstance* instance)
{
    const CSprite* s = Instance_CollisionSprite(instance);
    return s != nullptr && s->num_subimages > 0 ? s : nullptr;
}

// Whether the instance never collides, or its box, reaching margin further
// right and down, misses the rectangle minX,minY - maxX,maxY.
bool OutsideBox(const CInstance* instance, float minX, float minY, float maxX, float maxY, float margin)
{
    // The near edges are inclusive and the far ones exclusive. With margin 1, a box from 0 to 31
    // is hit at x = 31.5 but missed at x = 32; with kPointMargin, a box from 0 to 32 is already
    // missed at x = 32.
    const float* box = instance->i_bbox;
    return minX >= box[2] + margin || box[0] > maxX || minY >= box[3] + margin || box[1] > maxY ||
           (instance->m_Instflags & kNeverCollides);
}

// The instance's collision sprite with frames, or null when it has none or
// when the sprite's box is rotated and its quad fails touches(quad).
template <typename Touches>
const CSprite* SpriteTouching(const CInstance* instance, Touches touches)
{
    const CSprite* s = FramedSprite(instance);
    if (s == nullptr)
        return nullptr;
    // Without rotated_bbox there is no quad to test, and the caller's box rejection has already
    // settled that the shapes touch.
    if (s->rotated_bbox) {
        BBoxQuad quad;
        instance->GetBBoxQuad(&quad);
        if (!touches(quad))
            return nullptr;
    }
    return s;
}

// Looks at the instance's flag, not the sprite's use_mask. SkeletonBounds sets that flag, so a
// skeleton with bounds reaches its polygon test whenever the caller asks for precision.
bool Precise(const CInstance* instance, bool precise)
{
    return precise && (instance->m_Instflags & INSTANCE_PRECISE_MASK);
}

// The skeleton of an instance whose sprite is a skeleton sprite, when the
// skeleton collision tests are installed.
CSkeletonInstance* Skeleton(CInstance* instance)
{
    return g_InstanceSkeletonHooks.bounds ? instance->GetSkeletonInstance() : nullptr;
}

// A skeleton's bounds become the instance's box, which then asks for the
// precise (polygon) tests.
void SkeletonBounds(CInstance* instance)
{
    if (!Skeleton(instance))
        return;
    float box[4];
    if (!g_InstanceSkeletonHooks.bounds(instance, box))
        return;
    // Clearing the dirty flag along with the copy keeps the following Refresh from replacing these
    // bounds with a recomputed box.
    std::copy(box, box + 4, instance->i_bbox);
    instance->m_Instflags = (instance->m_Instflags & ~INSTANCE_BBOX_DIRTY) | INSTANCE_PRECISE_MASK;
}

// Instance a with a skeleton against b.
bool SkeletonCollision(CInstance* a, CInstance* b)
{
    SkeletonBounds(a);
    if (Skeleton(b))
        SkeletonBounds(b);
    Refresh(a);
    Refresh(b);
    const float g = UseIntegerBBox ? 1.0f : kPointMargin;
    const float* ba = a->i_bbox;
    const float* bb = b->i_bbox;
    if (bb[0] >= ba[2] + g || ba[0] >= bb[2] + 1.0f || bb[1] >= ba[3] + g || ba[1] >= bb[3] + 1.0f)
        return false;
    const CSprite* sb = FramedSprite(b);
    if (sb == nullptr)
        return false;
    // Only b needs a sprite with frames, since a is tested through its skeleton. If neither sprite
    // uses a mask, the box overlap is the answer; otherwise the hook decides, with the skeleton
    // instance as its first argument.
    const CSprite* sa = Instance_CollisionSprite(a);
    if (!(sa && sa->use_mask) && !sb->use_mask)
        return true;
    return g_InstanceSkeletonHooks.collidesWith(a, b);
}

} // namespace

bool CInstance::CollisionPoint(float px, float py, bool precise)
{
    SkeletonBounds(this);
    Refresh(this);
    const float e = UseIntegerBBox ? 1.0f : kPointMargin;
    if (OutsideBox(this, px, py, px, py, e))
        return false;
    const CSprite* s = SpriteTouching(this, [&](const BBoxQuad& quad) { return QuadContainsPoint(quad, px, py); });
    if (s == nullptr)
        return false;
    if (!(precise && s->use_mask))
        return true;
    if (Skeleton(this))
        return g_InstanceSkeletonHooks.containsPoint(this, px, py);
    const uint8_t* mask = s->GetFrameMask(Frame(this));
    const float ix = Nearest(px), iy = Nearest(py);
    // Moving the origin back by half a unit samples pixel centres: with i_x = 100, no offset and
    // scale 1, px = 103 gives dx = 3.5 and so column 3; with scale 2 it gives 1.75 and column 1.
    const float cx = Nearest(i_x) - 0.5f, cy = Nearest(i_y) - 0.5f;
    float dx, dy;
    if (std::fabs(i_imageangle) < 0.0001f) {
        dx = ix - cx;
        dy = iy - cy;
    } else {
        // Turns the offset back by the image angle to get unrotated sprite coordinates. At 90
        // degrees, an offset of (0, -10), straight up on screen, becomes (10, 0).
        const float t = -i_imageangle * 3.1415927f / 180.0f;
        dx = std::sin(t) * (iy - cy) + std::cos(t) * (ix - cx);
        dy = std::cos(t) * (iy - cy) - std::sin(t) * (ix - cx);
    }
    const float column = std::floor(static_cast<float>(s->xoffset) + dx / i_imagescalex);
    const float row = std::floor(static_cast<float>(s->yoffset) + dy / i_imagescaley);
    // The condition is negated as a whole so that NaN also fails it, and so does the infinity from
    // a zero scale; both must be stopped before the casts below.
    if (!(column >= 0.0f && column < static_cast<float>(s->width) && row >= 0.0f &&
          row < static_cast<float>(s->height)))
        return false;
    // A frame without a mask counts as solid over its whole width and height.
    return mask == nullptr || s->MaskSolid(mask, static_cast<int32_t>(column), static_cast<int32_t>(row));
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise)
{
    SkeletonBounds(this);
    Refresh(this);
    const float e = UseIntegerBBox ? 1.0f : 0.0f;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (OutsideBox(this, minX, minY, maxX, maxY, e))
        return false;
    const CSprite* s = SpriteTouching(this, [&](const BBoxQuad& quad) {
        // The corners may be given in any order by the caller; they are listed around the outline,
        // so the edges do not cross.
        return QuadsOverlap(quad, BBoxQuad{{x1, x2, x2, x1}, {y1, y1, y2, y2}});
    });
    if (s == nullptr)
        return false;
    if (Precise(this, precise)) {
        float rect[4] = {minX, minY, maxX, maxY};
        if (UseIntegerBBox)
            for (float& v : rect)
                v = Nearest(v);
        if (Skeleton(this))
            return g_InstanceSkeletonHooks.crossesRectangle(this, x1, y1, x2, y2);
        return s->RectangleCollision(Frame(this), i_bbox, NearestInt(i_x), NearestInt(i_y), i_imagescalex,
                                     i_imagescaley, i_imageangle, rect);
    }
    if (UseIntegerBBox)
        return true;
    // The rounded overlap must keep some width and height. A box ending at 10 against a rectangle
    // starting at 9.6 gives left = right = 10 and no hit, while a start of 9.4 gives 9 and 10, a
    // hit.
    const float left = std::max(RoundHalfUp(i_bbox[0]), RoundHalfUp(minX));
    const float right = std::min(RoundHalfUp(i_bbox[2]), RoundHalfUp(maxX));
    const float top = std::max(RoundHalfUp(i_bbox[1]), RoundHalfUp(minY));
    const float bottom = std::min(RoundHalfUp(i_bbox[3]), RoundHalfUp(maxY));
    return left != right && top != bottom;
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise)
{
    SkeletonBounds(this);
    Refresh(this);
    const float e = UseIntegerBBox ? 1.0f : kPointMargin;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (OutsideBox(this, minX, minY, maxX, maxY, e))
        return false;
    // An ellipse that rounds to no width or height is tested as a rectangle; this also keeps the
    // radii below from being zero when they divide.
    if (Nearest(x1) == Nearest(x2) || Nearest(y1) == Nearest(y2))
        return CollisionRectangle(x1, y1, x2, y2, precise);
    const float rect[4] = {Nearest(minX), Nearest(minY), Nearest(maxX), Nearest(maxY)};
    const float centreX = (x1 + x2) / 2.0f, centreY = (y1 + y2) / 2.0f;
    // Only with the centre outside the box on both axes can the bounding boxes overlap while the
    // ellipse misses. For an ellipse from 0,0 to 20,20, a box corner at 18,18 gives 0.64 + 0.64 =
    // 1.28, a miss; at 16,16 it gives 0.72, a hit.
    if ((centreX < i_bbox[0] || centreX > i_bbox[2]) && (centreY < i_bbox[1] || centreY > i_bbox[3])) {
        // Beside a corner of the box: a corner must lie inside the ellipse.
        const float ecx = (rect[0] + rect[2]) / 2.0f, ecy = (rect[1] + rect[3]) / 2.0f;
        const float erx = (rect[2] - rect[0]) / 2.0f, ery = (rect[3] - rect[1]) / 2.0f;
        bool inside = false;
        for (int k = 0; k < 4 && !inside; ++k) {
            const float px = i_bbox[k == 1 || k == 2 ? 2 : 0] - ecx, py = i_bbox[k >= 2 ? 3 : 1] - ecy;
            inside = px * px / (erx * erx) + py * py / (ery * ery) <= 1.0f;
        }
        if (!inside)
            return false;
    }
    const CSprite* s = SpriteTouching(this, [&](const BBoxQuad& quad) {
        return QuadTouchesEllipse(quad, centreX, centreY, std::fabs(x1 - x2) / 2.0f, std::fabs(y2 - y1) / 2.0f);
    });
    if (s == nullptr)
        return false;
    if (Precise(this, precise) && Skeleton(this))
        return g_InstanceSkeletonHooks.touchesEllipse(this, rect);
    if (Precise(this, precise))
        return s->EllipseCollision(Frame(this), i_bbox, NearestInt(i_x), NearestInt(i_y), i_imagescalex,
                                   i_imagescaley, i_imageangle, rect);
    return true;
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise)
{
    SkeletonBounds(this);
    Refresh(this);
    const float e = UseIntegerBBox ? 1.0f : kPointMargin;
    if (OutsideBox(this, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), e))
        return false;
    const float R = i_bbox[2] + e, Bt = i_bbox[3] + e;
    // Both coordinates swap together, so the segment stays the same while the clipping can assume
    // it runs left to right.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Clip the segment to the box's columns (the rejection above keeps x2 > x1 here).
    if (i_bbox[0] > x1) {
        y1 += (i_bbox[0] - x1) * (y2 - y1) / (x2 - x1);
        x1 = i_bbox[0];
    }
    // Height at which the segment leaves the box. From 0,0 to 100,50 with columns 20 to 39 and e =
    // 1, the left clip gives 20,10 and yRight is 20 at x = 40; a box whose top is 21 is then
    // missed, as both heights lie above it.
    const float yRight = R < x2 ? y1 + (R - x1) * (y2 - y1) / (x2 - x1) : y2;
    if ((i_bbox[1] > y1 && i_bbox[1] > yRight) || (Bt <= y1 && Bt <= yRight))
        return false;
    // The quad and precise tests get the clipped segment, not the caller's end points.
    const float xRight = std::min(R, x2);
    const CSprite* s =
        SpriteTouching(this, [&](const BBoxQuad& quad) { return QuadTouchesSegment(quad, x1, y1, xRight, yRight); });
    if (s == nullptr)
        return false;
    if (Precise(this, precise) && Skeleton(this))
        return g_InstanceSkeletonHooks.crossesSegment(this, x1, y1, xRight, yRight);
    if (Precise(this, precise))
        return s->LineCollision(Frame(this), i_bbox, NearestInt(i_x), NearestInt(i_y), i_imagescalex,
                                i_imagescaley, i_imageangle, NearestInt(x1), NearestInt(y1), NearestInt(xRight),
                                NearestInt(yRight));
    return true;
}

bool Collision_Instance(CInstance* a, CInstance* b, bool refresh)
{
    const ProfileProbe probe(kProfileRegion, kRegionCollisionInstance);
    if (a == b || (a->m_Instflags & kNeverCollides) || (b->m_Instflags & kNeverCollides))
        return false;
    // A mask index of its own takes an instance off the skeleton path. SkeletonCollision expects
    // the skeleton first, hence the swapped arguments when only b qualifies.
    if (Skeleton(a) && a->i_maskindex < 0)
        return SkeletonCollision(a, b);
    if (Skeleton(b) && b->i_maskindex < 0)
        return SkeletonCollision(b, a);
    // Without refresh the boxes are used as they stand, even when dirty. The skeleton path above
    // refreshes regardless of this argument.
    if (refresh) {
        Refresh(b);
        Refresh(a);
    }
    const float d = UseIntegerBBox ? 1.0f : 0.0f;
    const float* ba = a->i_bbox;
    const float* bb = b->i_bbox;
    if (bb[0] >= ba[2] + d || ba[0] >= bb[2] + d || bb[1] >= ba[3] + d || ba[1] >= bb[3] + d)
        return false;
    const CSprite* sa = FramedSprite(a);
    const CSprite* sb = FramedSprite(b);
    if (sa == nullptr || sb == nullptr)
        return false;
    // One sprite with a mask is enough to make the pair precise. The quads then serve as a cheaper
    // filter before the pixel test if either instance is turned.
    const bool precise = sa->use_mask || sb->use_mask;
    if (sa->rotated_bbox || sb->rotated_bbox || (precise && (a->i_imageangle != 0.0f || b->i_imageangle != 0.0f))) {
        BBoxQuad qa, qb;
        a->GetBBoxQuad(&qa);
        b->GetBBoxQuad(&qb);
        if (!QuadsOverlap(qa, qb))
            return false;
    }
    if (precise) {
        auto* test = UseIntegerBBox ? PreciseCollision : PreciseCollisionCentred;
        return test(sa, Frame(a), ba, a->i_x, a->i_y, a->i_imagescalex, a->i_imagescaley, a->i_imageangle, sb,
                    Frame(b), bb, b->i_x, b->i_y, b->i_imagescalex, b->i_imagescaley, b->i_imageangle);
    }
    if (UseIntegerBBox)
        return true;
    // Same rule as in CollisionRectangle: an overlap whose edges round to the same whole number on
    // either axis is no hit.
    const float left = std::max(RoundHalfUp(ba[0]), RoundHalfUp(bb[0]));
    const float right = std::min(RoundHalfUp(ba[2]), RoundHalfUp(bb[2]));
    const float top = std::max(RoundHalfUp(ba[1]), RoundHalfUp(bb[1]));
    const float bottom = std::min(RoundHalfUp(ba[3]), RoundHalfUp(bb[3]));
    return left != right && top != bottom;
}
