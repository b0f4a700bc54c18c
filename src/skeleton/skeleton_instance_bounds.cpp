// Bounds of a skeleton instance and the collision tests the instance code
// asks of skeleton sprites: every test poses the skeleton for the given pose
// first, then asks the bounding-box polygons of that pose.
#include <cmath>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "object/instance.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_bounds.h"
#include "skeleton/skeleton_engine.h"
#include "skeleton/skeleton_instance.h"

// The world transforms must be updated first, because the polygons are built from the bones' world
// matrices; in the other order they would describe the previous pose. Neither pointer is checked
// here, so callers test m_bounds and m_skeleton before calling.
void CSkeletonInstance::RecomputeBounds()
{
    spSkeleton_updateWorldTransform(m_skeleton);
    spSkeletonBounds_update(m_bounds, m_skeleton);
}

// The count test runs before the posing, so it looks at the polygons left by the last bounds
// update. Unlike the collision tests below, this one hands UpdatePose the sprite of the current
// skeleton owner, or null when there is no owner. The box is filled as left, top, right, bottom
// and stays untouched when false is returned.
bool CSkeletonInstance::GetBounds(float box[4], float frame, float x, float y, float xscale, float yscale,
                                  float angle)
{
    if (!m_bounds || m_bounds->count <= 0)
        return false;
    const CSprite* sprite = CurrentSkeletonOwner ? Sprite_Get(CurrentSkeletonOwner->i_spriteindex) : nullptr;
    UpdatePose(frame, x, y, xscale, yscale, angle, nullptr, sprite);
    box[0] = m_bounds->minX;
    box[1] = m_bounds->minY;
    box[2] = m_bounds->maxX;
    box[3] = m_bounds->maxY;
    return true;
}

// Works on the pose the skeleton already has: there is no UpdatePose here, only a refresh of
// transforms and polygons. The count is tested after the refresh because the refresh rebuilds it.
// On false the four outputs keep their old values.
bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY)
{
    if (!m_bounds || !m_skeleton)
        return false;
    RecomputeBounds();
    if (m_bounds->count <= 0)
        return false;
    *minX = m_bounds->minX;
    *minY = m_bounds->minY;
    *maxX = m_bounds->maxX;
    *maxY = m_bounds->maxY;
    return true;
}

int32_t CSkeletonInstance::GetNumBounds()
{
    if (!m_bounds || !m_skeleton)
        return 0;
    // Only the polygons are refreshed, not the world transforms: how many there are depends on the
    // bounding boxes attached to the slots, not on where the bones stand.
    spSkeletonBounds_update(m_bounds, m_skeleton);
    return m_bounds->count;
}

// Each output pointer may be null when the caller doesn't want that value. The index is checked
// after the recompute, against the count of the present pose, and a bad index leaves the outputs
// untouched.
bool CSkeletonInstance::GetBoundsPolygon(int32_t index, const char** name, int32_t* pointCount,
                                         std::vector<float>* values)
{
    if (!m_bounds || !m_skeleton)
        return false;
    RecomputeBounds();
    if (index < 0 || index >= m_bounds->count)
        return false;
    const spPolygon* polygon = m_bounds->polygons[index];
    // boundingBoxes and polygons run in parallel, so one index serves both. The name is handed out
    // as a pointer into the attachment, not as a copy, so it lasts only as long as the attachment
    // does.
    if (name)
        *name = m_bounds->boundingBoxes[index]->super.super.name;
    // The polygon counts floats, two to a point: a count of 8 means 4 points.
    if (pointCount)
        *pointCount = polygon->count / 2;
    // Halving and doubling rounds down to whole x, y pairs, so the vector always holds exactly
    // twice the reported point count.
    if (values)
        values->assign(polygon->vertices, polygon->vertices + (polygon->count / 2) * 2);
    return true;
}

// The point is in the same space as x and y, since UpdatePose places the skeleton there before the
// polygons are asked. The pose is not put back afterwards, so the skeleton keeps the one given
// here; the tests below do the same.
bool CSkeletonInstance::ContainsPoint(float frame, float x, float y, float xscale, float yscale, float angle,
                                      float px, float py)
{
    if (!m_bounds)
        return false;
    UpdatePose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    return spSkeletonBounds_containsPoint(m_bounds, px, py) != nullptr;
}

bool CSkeletonInstance::IntersectsSegment(float frame, float x, float y, float xscale, float yscale, float angle,
                                          float x1, float y1, float x2, float y2)
{
    if (!m_bounds)
        return false;
    UpdatePose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    return spSkeletonBounds_intersectsSegment(m_bounds, x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::IntersectsRectangle(float frame, float x, float y, float xscale, float yscale, float angle,
                                            float x1, float y1, float x2, float y2)
{
    if (!m_bounds)
        return false;
    UpdatePose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    // The first segment is a diagonal, the other four go round the edges. The diagonal can catch a
    // polygon lying wholly inside, whose outline crosses no edge: in a rectangle from 0,0 to
    // 10,10, a box from 4,3 to 7,6 is met only by the diagonal, at 4,4 and 6,6.
    const float segments[5][4] = {
        {x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1},
    };
    for (const auto& s : segments) {
        if (spSkeletonBounds_intersectsSegment(m_bounds, s[0], s[1], s[2], s[3]))
            return true;
    }
    return false;
}

// Poses both skeletons, then runs each edge of the other one's polygons against all polygons of
// this one, stopping at the first hit. Both instances keep the poses given here.
bool CSkeletonInstance::BoundsOverlap(float frame, float x, float y, float xscale, float yscale, float angle,
                                      CSkeletonInstance& other, float oframe, float ox, float oy, float oxscale,
                                      float oyscale, float oangle)
{
    if (!m_bounds || !other.m_bounds)
        return false;
    UpdatePose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    other.UpdatePose(oframe, ox, oy, oxscale, oyscale, oangle, nullptr, nullptr);
    for (int32_t p = 0; p < other.m_bounds->count; ++p) {
        const spPolygon* polygon = other.m_bounds->polygons[p];
        const int32_t points = polygon->count / 2;
        // A single point has no edge to test.
        if (points < 2)
            continue;
        const float* v = polygon->vertices;
        for (int32_t i = 0; i < points; ++i) {
            // The remainder joins the last point back to the first, closing the outline: with 4
            // points, i = 3 gives j = 0.
            const int32_t j = (i + 1) % points;
            if (spSkeletonBounds_intersectsSegment(m_bounds, v[2 * i], v[2 * i + 1], v[2 * j], v[2 * j + 1]))
                return true;
        }
    }
    return false;
}

// Walks the whole pixels shared by the skeleton's bounds and the box, and turns each back into a
// pixel of the other sprite. A hit needs a pixel that is solid in the mask and also inside a
// bounding-box polygon. The mask is asked first, so polygons are searched only for solid pixels.
bool CSkeletonInstance::CollidesWithMask(float frame, float x, float y, float xscale, float yscale, float angle,
                                         const CSprite* sprite, const float box[4], int32_t oframe, float ox,
                                         float oy, float oxscale, float oyscale, float oangle)
{
    UpdatePose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    // Zero scales must be turned away here because both are divided by below.
    if (!sprite || sprite->num_subimages <= 0 || !m_bounds || oxscale == 0 || oyscale == 0)
        return false;
    const uint8_t* mask = sprite->GetFrameMask(oframe);
    // The factor turns degrees into radians, and the minus sign undoes the sprite's rotation. For
    // oangle 90, s is -1 and c about 0, so at scale 1 a pixel 5 above the origin (dy = -5) maps to
    // column gx + 5 of row gy.
    const double theta = -oangle * 0.017453292;
    const double s = std::sin(theta), c = std::cos(theta);
    const double kx = 1.0 / oxscale, ky = 1.0 / oyscale;
    const double gx = sprite->xoffset, gy = sprite->yoffset;
    // The larger minimum and the smaller maximum give the overlap. Bounds of 0 to 12 against a box
    // of 20 to 30 make i0 = 20 and i1 = 12, so the loop never starts.
    const int32_t i0 = static_cast<int32_t>(std::fmax(m_bounds->minX, box[0]));
    const int32_t i1 = static_cast<int32_t>(std::fmin(m_bounds->maxX, box[2]));
    const int32_t j0 = static_cast<int32_t>(std::fmax(m_bounds->minY, box[1]));
    const int32_t j1 = static_cast<int32_t>(std::fmin(m_bounds->maxY, box[3]));
    for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = j0; j <= j1; ++j) {
            const double dx = i - ox, dy = j - oy;
            const int32_t mx = static_cast<int32_t>((dy * s + dx * c) * kx + gx);
            const int32_t my = static_cast<int32_t>((dy * c - dx * s) * ky + gy);
            if (mx < 0 || my < 0 || mx >= sprite->width || my >= sprite->height)
                continue;
            // Without a mask every pixel within the sprite's width and height counts as solid.
            if (mask && !sprite->MaskSolid(mask, mx, my))
                continue;
            if (spSkeletonBounds_containsPoint(m_bounds, static_cast<float>(i), static_cast<float>(j)))
                return true;
        }
    }
    return false;
}

// Tests the ellipse inscribed in the box. Each whole pixel in the overlap must lie in the ellipse,
// then fall within the width and height of the bounds once the rotation and scale are taken back,
// and last be inside a polygon. The cheap tests come before the polygon search.
bool CSkeletonInstance::CollidesWithEllipse(float frame, float x, float y, float xscale, float yscale, float angle,
                                            const float box[4])
{
    UpdatePose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (!m_bounds || !m_skeleton)
        return false;
    const double cx = (box[0] + box[2]) * 0.5, cy = (box[1] + box[3]) * 0.5;
    const double rx = (box[2] - box[0]) * 0.5, ry = (box[3] - box[1]) * 0.5;
    const double width = m_bounds->maxX - m_bounds->minX, height = m_bounds->maxY - m_bounds->minY;
    // The distance from the left and top of the bounds to the skeleton's position serves as the
    // origin when pixels are mapped into the bounds.
    const double ex = m_skeleton->x - m_bounds->minX, ey = m_skeleton->y - m_bounds->minY;
    const bool plain = xscale == 1 && yscale == 1 && std::fabs(angle) < 0.0001f;
    const double theta = -angle * 3.141592653589793 / 180.0;
    const double s = std::sin(theta), c = std::cos(theta);
    const int32_t i0 = static_cast<int32_t>(std::fmax(m_bounds->minX, box[0]));
    const int32_t i1 = static_cast<int32_t>(std::fmin(m_bounds->maxX, box[2]));
    const int32_t j0 = static_cast<int32_t>(std::fmax(m_bounds->minY, box[1]));
    const int32_t j1 = static_cast<int32_t>(std::fmin(m_bounds->maxY, box[3]));
    for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = j0; j <= j1; ++j) {
            // A radius of zero would divide by zero, so that axis counts as centred. For a box of
            // 10, 20, 30, 40 the centre is 20, 30 and both radii are 10: pixel 26, 36 gives 0.36 +
            // 0.36 and stays, pixel 28, 38 gives 0.64 + 0.64 and is skipped.
            const double nx = rx != 0 ? (i - cx) / rx : 0, ny = ry != 0 ? (j - cy) / ry : 0;
            if (nx * nx + ny * ny > 1)
                continue;
            double u, v;
            // With no scale or rotation to undo, a shift is enough: for x = 100 and ex = 20 the
            // left edge becomes 79, and pixel 90 gives u = 11.
            if (plain) {
                u = i - static_cast<int32_t>(x - ex - 0.5);
                v = j - static_cast<int32_t>(y - ey - 0.5);
            } else {
                u = std::floor(((j - y) * s + (i - x) * c) / xscale + ex);
                v = std::floor(((j - y) * c - (i - x) * s) / yscale + ey);
            }
            if (u < 0 || v < 0 || u >= width || v >= height)
                continue;
            if (spSkeletonBounds_containsPoint(m_bounds, static_cast<float>(i), static_cast<float>(j)))
                return true;
        }
    }
    return false;
}
