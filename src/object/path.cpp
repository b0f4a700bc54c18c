/*
 * Keeps a path as control points and derives from them a polyline of samples, each with its
 * distance from the start. Edits change points_ or the settings and then go through Rebuild, which
 * remakes samples_ and length_ from scratch; Clear empties both lists itself. GetPosition and the
 * getters built on it read only the samples, so a change to points_ without a rebuild would not
 * show there. Mirroring, scaling and rotation work on the control points about the path's centre.
 */
#include "object/path.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
// Curves are split until their legs are at most 4 units long.
constexpr float kLegLimitSquared = 16.0f;

PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.speed + b.speed) * 0.5f};
}

float LegSquared(const PathPoint& a, const PathPoint& b)
{
    return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

} // namespace

void CPath::Clear()
{
    points_.clear();
    points_.shrink_to_fit();
    samples_.clear();
    samples_.shrink_to_fit();
    length_ = 0;
}

void CPath::SetKind(int32_t kind)
{
    // The unsigned comparison catches negative kinds as well, so anything but 0 or 1 becomes 0.
    kind_ = static_cast<uint32_t>(kind) < 2 ? kind : 0;
    Rebuild();
}

void CPath::SetClosed(bool closed)
{
    closed_ = closed;
    Rebuild();
}

void CPath::SetPrecision(int32_t precision)
{
    precision_ = std::clamp(precision, 0, kPathMaxPrecision);
    Rebuild();
}

// Takes the values unchanged, unlike the single setters. Rebuild copes with that: a kind other
// than kPathSmooth gives straight legs, and AppendSmooth limits the precision.
void CPath::SetStored(int32_t kind, bool closed, int32_t precision, std::vector<PathPoint> points)
{
    kind_ = kind;
    closed_ = closed;
    precision_ = precision;
    points_ = std::move(points);
    Rebuild();
}

// The reference points into points_, so a later edit can leave it dangling. An index out of range
// gives a fixed point at 0, 0 with speed 1.
const PathPoint& CPath::GetPoint(int32_t n) const
{
    static const PathPoint kNone{0, 0, 1};
    return n >= 0 && n < GetCount() ? points_[static_cast<size_t>(n)] : kNone;
}

int32_t CPath::AddPoint(float x, float y, float speed)
{
    InsertPoint(GetCount(), x, y, speed);
    return GetCount() - 1;
}

void CPath::InsertPoint(int32_t n, float x, float y, float speed)
{
    if (n < 0 || n > GetCount()) return;
    points_.insert(points_.begin() + n, PathPoint{x, y, speed});
    Rebuild();
}

void CPath::ChangePoint(int32_t n, float x, float y, float speed)
{
    if (n < 0 || n >= GetCount()) return;
    points_[static_cast<size_t>(n)] = {x, y, speed};
    Rebuild();
}

void CPath::DeletePoint(int32_t n)
{
    if (n < 0 || n >= GetCount()) return;
    points_.erase(points_.begin() + n);
    Rebuild();
}

void CPath::Append(const CPath* other)
{
    if (!other || other->points_.empty()) return;
    // The copy allows a path to be appended to itself, as a vector may not insert a range of its
    // own elements.
    const std::vector<PathPoint> copy = other->points_;
    points_.insert(points_.end(), copy.begin(), copy.end());
    Rebuild();
}

void CPath::Assign(const CPath& other)
{
    if (&other == this) return;
    kind_ = other.kind_;
    closed_ = other.closed_;
    precision_ = other.precision_;
    points_ = other.points_;
    Rebuild();
}

// Halves the quadratic curve from a to c with control point b. For (0,0), (8,0), (8,8) the middle
// m is (6,2); both legs measure 64 squared, over the limit of 16, so both halves are split again
// while depth lasts. Pushing m between the two calls keeps the samples in path order. The end
// points a and c are left to the caller.
void CPath::Subdivide(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c)
{
    if (depth <= 0) return;
    const PathPoint m{(a.x + b.x + b.x + c.x) * 0.25f, (a.y + b.y + b.y + c.y) * 0.25f,
                      (a.speed + b.speed + b.speed + c.speed) * 0.25f};
    if (LegSquared(a, b) > kLegLimitSquared) Subdivide(depth - 1, a, Mid(a, b), m);
    samples_.push_back({m.x, m.y, m.speed, 0});
    if (LegSquared(c, b) > kLegLimitSquared) Subdivide(depth - 1, m, Mid(b, c), c);
}

void CPath::AppendSmooth()
{
    const int32_t n = GetCount();
    if (n <= 0) return;
    const auto& p = points_;
    if (!closed_) samples_.push_back({p[0].x, p[0].y, p[0].speed, 0});
    // A stored precision above 8 would only multiply the points without
    // making the curve visibly smoother; the curve is cut at the same depth
    // as one set at run time.
    const int32_t depth = std::clamp(precision_, 0, kPathMaxPrecision);
    // Curves run between the midpoints of neighbouring legs, with the shared point as control. Of
    // 5 points, an open path uses 1, 2 and 3 as controls, while a closed one wraps round and uses
    // all five. An open path of two points skips the loop and stays a straight line.
    const int32_t last = closed_ ? n - 1 : n - 3;
    for (int32_t i = 0; i <= last; ++i) {
        const PathPoint& p0 = p[static_cast<size_t>(i % n)];
        const PathPoint& p1 = p[static_cast<size_t>((i + 1) % n)];
        const PathPoint& p2 = p[static_cast<size_t>((i + 2) % n)];
        Subdivide(depth, Mid(p0, p1), p1, Mid(p1, p2));
    }
    if (closed_) {
        // Repeating the first sample closes the loop. At precision 0 a closed path has no samples
        // to repeat.
        if (!samples_.empty()) samples_.push_back(samples_.front());
    } else {
        samples_.push_back({p[static_cast<size_t>(n - 1)].x, p[static_cast<size_t>(n - 1)].y,
                            p[static_cast<size_t>(n - 1)].speed, 0});
    }
}

void CPath::Rebuild()
{
    samples_.clear();
    if (kind_ == kPathSmooth) {
        AppendSmooth();
    } else {
        for (const PathPoint& q : points_) samples_.push_back({q.x, q.y, q.speed, 0});
        if (closed_ && !points_.empty()) samples_.push_back({points_[0].x, points_[0].y, points_[0].speed, 0});
    }
    // Distances add up along the samples: (0,0), (3,4), (3,10) get 0, 5 and 11, so length_ is 11.
    length_ = 0;
    for (size_t i = 1; i < samples_.size(); ++i) {
        const float dx = samples_[i].x - samples_[i - 1].x;
        const float dy = samples_[i].y - samples_[i - 1].y;
        samples_[i].distance = samples_[i - 1].distance + std::sqrt(dx * dx + dy * dy);
    }
    if (!samples_.empty()) {
        samples_[0].distance = 0;
        length_ = samples_.back().distance;
    }
}

void CPath::GetPosition(float t, float* x, float* y, float* speed) const
{
    *x = 0;
    *y = 0;
    *speed = 100;
    if (samples_.empty()) return;
    const size_t count = samples_.size();
    const PathSamplePoint* s = samples_.data();
    auto take = [&](const PathSamplePoint& p) {
        *x = p.x;
        *y = p.y;
        *speed = p.speed;
    };
    if (count == 1 || length_ == 0) return take(s[0]);
    // With the arguments in this order, a t that is not a number comes out as 0.
    t = std::min(1.0f, std::max(0.0f, t));
    if (t == 0) return take(s[0]);
    if (t == 1) return take(s[count - 1]);
    const float d = length_ * t;
    // Finds the leg that contains d, stopping early enough that s[i + 1] exists. On the distances
    // 0, 5, 11 with t = 0.5, d is 5.5 and i becomes 1; the point lies 0.5 into a leg of 6.
    size_t i = 0;
    while (i + 2 < count && !(d < s[i + 1].distance)) ++i;
    const PathSamplePoint& p0 = s[i];
    const PathSamplePoint& p1 = s[i + 1];
    // Samples at the same spot give a leg of no length, which would make the division below divide
    // by zero.
    if (p1.distance == p0.distance) return take(p0);
    const float along = d - p0.distance, span = p1.distance - p0.distance;
    *x = (p1.x - p0.x) * along / span + p0.x;
    *y = (p1.y - p0.y) * along / span + p0.y;
    *speed = (p1.speed - p0.speed) * along / span + p0.speed;
}

float CPath::GetX(float t) const
{
    float x, y, speed;
    GetPosition(t, &x, &y, &speed);
    return x;
}

float CPath::GetY(float t) const
{
    float x, y, speed;
    GetPosition(t, &x, &y, &speed);
    return y;
}

float CPath::GetSpeed(float t) const
{
    float x, y, speed;
    GetPosition(t, &x, &y, &speed);
    return speed;
}

// Gives the middle of the bounding box, not the average: x values 0, 0 and 10 give 5. With no
// points the starting limits cancel out to 0, 0.
void CPath::GetCentre(float* x, float* y) const
{
    float minX = 1.0e8f, minY = 1.0e8f, maxX = -1.0e8f, maxY = -1.0e8f;
    for (const PathPoint& p : points_) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    *x = (maxX + minX) * 0.5f;
    *y = (maxY + minY) * 0.5f;
}

void CPath::Reverse()
{
    if (points_.size() < 2) return;
    std::reverse(points_.begin(), points_.end());
    Rebuild();
}

void CPath::Shift(float dx, float dy)
{
    for (PathPoint& p : points_) {
        p.x += dx;
        p.y += dy;
    }
    Rebuild();
}

// The transform writes to points_ directly; the Shift back to the centre then rebuilds the
// samples, so callers need no rebuild of their own.
template <typename Transform>
void CPath::AboutCentre(Transform transform)
{
    float cx, cy;
    GetCentre(&cx, &cy);
    Shift(-cx, -cy);
    for (PathPoint& p : points_) transform(p);
    Shift(cx, cy);
}

void CPath::Mirror()
{
    AboutCentre([](PathPoint& p) { p.x = -p.x; });
}

void CPath::Flip()
{
    AboutCentre([](PathPoint& p) { p.y = -p.y; });
}

void CPath::Scale(float xscale, float yscale)
{
    AboutCentre([=](PathPoint& p) {
        p.x *= xscale;
        p.y *= yscale;
    });
}

void CPath::Rotate(float degrees)
{
    const float r = degrees * kPi / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    AboutCentre([=](PathPoint& p) {
        // Both results need the old x and y, hence the temporaries. Turning (1,0) by 90 degrees
        // gives (0,-1), which is anticlockwise where y grows downwards.
        const float x = c * p.x + s * p.y;
        const float y = c * p.y - s * p.x;
        p.x = x;
        p.y = y;
    });
}
