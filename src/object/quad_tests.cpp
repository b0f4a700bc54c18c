/*
 * Decides overlap by projecting shapes onto edge normals and looking for an axis on which their
 * intervals do not overlap. EdgeAxis supplies an axis, Project reduces a quad to an interval on
 * it, and each test returns false at the first separating axis. Corners must run in order around
 * the box, because only edges 0 to 1 and 1 to 2 are used and the opposite edges are taken as
 * parallel.
 */
#include "object/quad_tests.h"

#include <algorithm>
#include <cmath>

namespace {

struct Axis {
    float x, y;
};

// The unit normal of the edge from corner k to corner k + 1.
Axis EdgeAxis(const BBoxQuad& q, int k)
{
    const float dx = q.x[k + 1] - q.x[k], dy = q.y[k + 1] - q.y[k];
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0f)
        return {0.0f, 0.0f};
    // The edge (0, 0) to (3, 4) has length 5 and gives (-0.8, 0.6).
    return {-dy / length, dx / length};
}

void Project(const BBoxQuad& q, Axis a, float* lo, float* hi)
{
    *lo = *hi = q.x[0] * a.x + q.y[0] * a.y;
    for (int k = 1; k < 4; ++k) {
        const float p = q.x[k] * a.x + q.y[k] * a.y;
        *lo = std::min(*lo, p);
        *hi = std::max(*hi, p);
    }
}

bool Apart(const BBoxQuad& a, const BBoxQuad& b, Axis axis)
{
    float aLo, aHi, bLo, bHi;
    Project(a, axis, &aLo, &aHi);
    Project(b, axis, &bLo, &bHi);
    // With <= and >=, intervals that only meet count as apart. A zero axis projects everything to
    // 0, so a box with a zero-length edge is always apart.
    return aHi <= bLo || aLo >= bHi;
}

} // namespace

bool QuadsOverlap(const BBoxQuad& a, const BBoxQuad& b)
{
    for (int k = 0; k < 2; ++k)
        if (Apart(a, b, EdgeAxis(a, k)) || Apart(a, b, EdgeAxis(b, k)))
            return false;
    return true;
}

bool QuadContainsPoint(const BBoxQuad& q, float px, float py)
{
    for (int k = 0; k < 2; ++k) {
        const Axis axis = EdgeAxis(q, k);
        float lo, hi;
        Project(q, axis, &lo, &hi);
        const float p = px * axis.x + py * axis.y;
        // Written as a negated "inside" so that a NaN coordinate also gives false.
        if (!(p > lo && p < hi))
            return false;
    }
    return true;
}

bool QuadTouchesEllipse(const BBoxQuad& q, float cx, float cy, float rx, float ry)
{
    // Squeeze x so that the ellipse becomes a circle of radius |ry|.
    const float k = std::fabs(ry / rx);
    // Works on a copy, with the axes taken after the squeeze. With rx 4 and ry 2, k is 0.5: a
    // corner at x 8 moves to 4 and the radius is 2.
    BBoxQuad scaled = q;
    for (float& x : scaled.x)
        x *= k;
    const float centreX = cx * k, radius = std::fabs(ry);
    for (int e = 0; e < 2; ++e) {
        const Axis axis = EdgeAxis(scaled, e);
        float lo, hi;
        Project(scaled, axis, &lo, &hi);
        const float p = centreX * axis.x + cy * axis.y;
        if (p - radius >= hi || p + radius <= lo)
            return false;
    }
    return true;
}

bool QuadTouchesSegment(const BBoxQuad& q, float x1, float y1, float x2, float y2)
{
    // The segment as a flat quad, so Project can be reused; its edge 0 runs from the first end to
    // the second.
    const BBoxQuad segment{{x1, x2, x2, x1}, {y1, y2, y2, y1}};
    const Axis axes[3] = {EdgeAxis(q, 0), EdgeAxis(q, 1), EdgeAxis(segment, 0)};
    for (const Axis& axis : axes) {
        float qLo, qHi, sLo, sHi;
        Project(q, axis, &qLo, &qHi);
        Project(segment, axis, &sLo, &sHi);
        if (qHi <= sLo || sHi <= qLo)
            return false;
    }
    return true;
}
