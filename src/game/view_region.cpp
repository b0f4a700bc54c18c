/*
 * Turns a room view or a camera into a region of four corners, edge vectors, a centre and a
 * bounding rectangle, and tests boxes against it. Both builders fill the corners first, because
 * the bounds and the edges are derived from them or with them. The tests reject on the bounds
 * first and go on to the edges for regions marked rotated. Which side of an edge is inside is
 * decided by comparing with the centre, so the corners may run either way round.
 */
#include "game/view_region.h"

#include <algorithm>
#include <cmath>

#include "room/camera.h"
#include "room/camera_manager.h"
#include "room/room.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kUnrotatedAngle = 0.0001f;

// Edge k runs from corner k to the next one, and the modulo closes the loop from corner 3 back to
// corner 0. Call it after the corners are final, since the edges are not updated with them.
void FinishCorners(ViewRegion& v)
{
    for (int k = 0; k < 4; ++k) {
        v.ex[k] = v.cx[(k + 1) % 4] - v.cx[k];
        v.ey[k] = v.cy[(k + 1) % 4] - v.cy[k];
    }
}

void BoundsFromCorners(ViewRegion& v)
{
    // Bounds are cut towards zero to whole units, so 10.7 becomes 10 and -10.7 becomes -10.
    v.left = std::trunc(*std::min_element(v.cx, v.cx + 4));
    v.right = std::trunc(*std::max_element(v.cx, v.cx + 4));
    v.top = std::trunc(*std::min_element(v.cy, v.cy + 4));
    v.bottom = std::trunc(*std::max_element(v.cy, v.cy + 4));
}

// Which side of edge k a point lies on, as the sign of its cross value; the
// inner side is the side of the view's centre.
float Cross(const ViewRegion& v, int k, float px, float py)
{
    // For an edge from (0,0) to (10,0) the point (5,3) gives 3 * 10 - 5 * 0 = 30, and (5,-3) gives
    // -30. A point on the edge's line gives 0.
    return (py - v.cy[k]) * v.ex[k] - (px - v.cx[k]) * v.ey[k];
}

bool StrictlyInner(const ViewRegion& v, int k, float px, float py)
{
    const float p = Cross(v, k, px, py);
    const float centre = Cross(v, k, v.centreX, v.centreY);
    // Comparing signs with the centre makes the result independent of the winding of the corners.
    // A point exactly on the line is not strictly inner.
    return p != 0.0f && (p > 0.0f) == (centre > 0.0f);
}

bool InnerOrOn(const ViewRegion& v, int k, float px, float py)
{
    return Cross(v, k, px, py) == 0.0f || StrictlyInner(v, k, px, py);
}

// The four corners of an extent, in the same order as a view's.
void ExtentCorners(const Extent& e, float (&x)[4], float (&y)[4])
{
    const float cx[4] = {e.left, e.right, e.right, e.left}, cy[4] = {e.top, e.top, e.bottom, e.bottom};
    std::copy(cx, cx + 4, x);
    std::copy(cy, cy + 4, y);
}

bool BesideBounds(const ViewRegion& v, const Extent& e)
{
    return e.right < v.left || e.left > v.right || e.bottom < v.top || e.top > v.bottom;
}

} // namespace

ViewRegion ViewRegion_FromLegacyView(const RoomView& view)
{
    ViewRegion v;
    v.active = true;
    const float x = view.viewX, y = view.viewY, w = view.viewWidth, h = view.viewHeight;
    if (view.angle <= kUnrotatedAngle) {
        v.left = static_cast<float>(std::nearbyint(static_cast<double>(x)));
        v.top = static_cast<float>(std::nearbyint(static_cast<double>(y)));
        // The far edge is rounded from the sum and not from the rounded left edge, so the width
        // can change: x 0.4 and width 10.2 give 0 to 11.
        v.right = static_cast<float>(std::nearbyint(static_cast<double>(x) + w));
        v.bottom = static_cast<float>(std::nearbyint(static_cast<double>(y) + h));
        const float cx[4] = {v.left, v.right, v.right, v.left}, cy[4] = {v.top, v.top, v.bottom, v.bottom};
        std::copy(cx, cx + 4, v.cx);
        std::copy(cy, cy + 4, v.cy);
        v.centreX = (v.left + v.right) / 2.0f;
        v.centreY = (v.top + v.bottom) / 2.0f;
        FinishCorners(v);
        return v;
    }
    const float radians = -view.angle * kDegreesToRadians;
    const float c = std::cos(radians), s = std::sin(radians);
    const float hw = w / 2.0f, hh = h / 2.0f;
    v.centreX = x + hw;
    v.centreY = y + hh;
    // The four half-size offsets turned about the centre. A 200 by 100 view at (0,0) with angle 90
    // has its centre at (100,50) and covers about 50 to 150 across and -50 to 150 down. These
    // corners start at the bottom left, unlike the unrotated ones, which start at the top left.
    const float ox[4] = {-hw * c + hh * s, hw * c + hh * s, hw * c - hh * s, -hw * c - hh * s};
    const float oy[4] = {hw * s + hh * c, -hw * s + hh * c, -hw * s - hh * c, hw * s - hh * c};
    for (int k = 0; k < 4; ++k) {
        v.cx[k] = v.centreX + ox[k];
        v.cy[k] = v.centreY + oy[k];
    }
    BoundsFromCorners(v);
    v.rotated = true;
    FinishCorners(v);
    return v;
}

// Layer-model views look through their camera: the screen corners taken
// back into the room by the inverse view-projection.
ViewRegion ViewRegion_FromCamera(int32_t cameraId)
{
    ViewRegion v;
    v.active = true;
    CCamera* camera = g_CameraManager.GetCamera(cameraId);
    if (!camera) {
        // Without a camera the region stays active with zero size at the origin, so a box that
        // does not touch (0,0) counts as outside.
        FinishCorners(v);
        return v;
    }
    // A dirty view matrix is rebuilt before the inverse is read, so the corners follow the
    // camera's present state.
    if (camera->viewDirty) camera->RebuildViewMatrix();
    const Matrix44& m = camera->invViewProjection;
    const float tx = m.m[3][0], ty = m.m[3][1];
    const float xx = m.m[0][0], xy = m.m[0][1];
    const float yx = m.m[1][0], yy = m.m[1][1];
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {1, 1, -1, -1};
    for (int k = 0; k < 4; ++k) {
        // Each corner is the translation row plus or minus the x and y rows of the matrix, which
        // takes the clip-space corners (-1,1), (1,1), (1,-1) and (-1,-1) back to the room.
        v.cx[k] = tx + sx[k] * xx + sy[k] * yx;
        v.cy[k] = ty + sx[k] * xy + sy[k] * yy;
    }
    v.centreX = (v.cx[0] + v.cx[1] + v.cx[2] + v.cx[3]) / 4.0f;
    v.centreY = (v.cy[0] + v.cy[1] + v.cy[2] + v.cy[3]) / 4.0f;
    BoundsFromCorners(v);
    // Set even for a camera that is not turned, so camera views go through the edge tests as well
    // as the bounds.
    v.rotated = true;
    FinishCorners(v);
    return v;
}

bool ViewRegion_Outside(const ViewRegion& v, const Extent& e)
{
    if (BesideBounds(v, e)) return true;
    if (!v.rotated) return false;
    float x[4], y[4];
    ExtentCorners(e, x, y);
    // The bounds alone would miss a box lying in the empty triangle between a turned view and its
    // bounding rectangle. One edge with all four box corners on or beyond it is enough to separate
    // the two.
    for (int k = 0; k < 4; ++k) {
        bool allOuter = true;
        for (int c = 0; c < 4 && allOuter; ++c) allOuter = !StrictlyInner(v, k, x[c], y[c]);
        if (allOuter) return true;
    }
    return false;
}

bool ViewRegion_OnBoundary(const ViewRegion& v, const Extent& e)
{
    if (BesideBounds(v, e)) return false;
    // Containment is strict here: with a view from 0 to 100, a box whose left side is 0 is on the
    // boundary. In the rotated case below, a box touching an edge from within counts as inside.
    if (!v.rotated) return !(v.right > e.right && v.left < e.left && v.bottom > e.bottom && v.top < e.top);
    float x[4], y[4];
    ExtentCorners(e, x, y);
    bool allInner = true;
    for (int k = 0; k < 4 && allInner; ++k)
        for (int c = 0; c < 4 && allInner; ++c) allInner = InnerOrOn(v, k, x[c], y[c]);
    if (allInner) return false;
    // The same separation test as in ViewRegion_Outside, so one box is not reported as both
    // outside and on the boundary.
    for (int k = 0; k < 4; ++k) {
        bool allOuter = true;
        for (int c = 0; c < 4 && allOuter; ++c) allOuter = !StrictlyInner(v, k, x[c], y[c]);
        if (allOuter) return false;
    }
    return true;
}
