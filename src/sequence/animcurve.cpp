/*
 * Holds the table of curves and evaluates channels. Evaluate asks GetSamples for the polyline,
 * which RebuildSamples fills according to the channel's type only when SamplesStale finds it empty
 * or older than a change, and then interpolates between two samples. Ages are compared through
 * g_Serial, so code that edits a field of a channel or point must call MarkChanged, or the old
 * polyline may stay in use. The table does not own its curves: it pins them in the object
 * container, and taking one out leaves its deletion to the collector.
 */
#include "sequence/animcurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/debug_console.h"
#include "sequence/animcurve_properties.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"

namespace {

int64_t g_Serial = 0;

// count is the number of non-null entries. A freed slot becomes null and stays in place, so the
// indices of the other curves still hold.
struct CurveTable {
    int32_t count = 0;
    std::vector<AnimationCurve*> entries;  // size is the capacity
};
CurveTable g_Curves;

// Every constructor ends like this: the object gets its handle and kind.
void InitCurveObject(ScriptObject* object, int32_t kind, const char* className)
{
    object->objectKind = kind;
    object->className = className;
    RegisterNewObject(object);
    AnimCurve_BindPrototype(object);
}

struct Vec2 {
    float x;
    float y;
};

// (wa * a + wb * b) / d, summed in double precision, rounded to single.
Vec2 Blend(double wa, Vec2 a, double wb, Vec2 b, double d)
{
    return {static_cast<float>((wa * a.x + wb * b.x) / d), static_cast<float>((wa * a.y + wb * b.y) / d)};
}

// The square root of the distance, taken as the fourth root of its square: points 4 apart give 16,
// then 2. Coincident points get 0.1 instead of 0, as the steps become divisors in Blend.
double KnotStep(Vec2 a, Vec2 b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    float d2 = dx * dx + dy * dy;
    if (d2 == 0.0f) d2 = 0.0001f;
    return std::pow(std::pow(static_cast<double>(d2), 0.5), 0.5);
}

// Each pair of neighbours gives 2 * iterations samples, 32 for the default 16, at t = 0, 1/32 and
// so on up to 31/32. t = 1 is left out because it is the first sample of the next segment;
// RebuildSamples adds the very last point. The handles are offsets from their own point.
void SampleBezier(const std::vector<CurvePoint*>& points, int32_t iterations, std::vector<CurveSample>& out)
{
    const int64_t m = 2 * static_cast<int64_t>(iterations);
    const float step = m > 0 ? 1.0f / static_cast<float>(m) : 0.0f;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        const CurvePoint& a = *points[k];
        const CurvePoint& b = *points[k + 1];
        const float p0x = a.posx, p0y = a.value;
        const float p1x = p0x + a.bezierOutX, p1y = p0y + a.bezierOutY;
        const float p3x = b.posx, p3y = b.value;
        const float p2x = p3x + b.bezierInX, p2y = p3y + b.bezierInY;
        for (int64_t j = 0; j < m; ++j) {
            const float t = static_cast<float>(j) * step;
            const float u = 1.0f - t;
            const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            out.push_back({w0 * p0x + w1 * p1x + w2 * p2x + w3 * p3x, w0 * p0y + w1 * p1y + w2 * p2y + w3 * p3y});
        }
    }
}

void SampleCatmullRom(const std::vector<CurvePoint*>& points, int32_t iterations, std::vector<CurveSample>& out)
{
    const size_t p = points.size();
    float lo = points[0]->value, hi = points[0]->value;
    for (const CurvePoint* pt : points) {
        lo = std::min(lo, pt->value);
        hi = std::max(hi, pt->value);
    }
    // Scales values into 0 to 1 so that a large value range does not swamp x in the knot
    // distances: values from 10 to 60 give a range of 50, and 35 becomes 0.5. A range below 1 is
    // not stretched.
    const float range = hi - lo > 1.0f ? hi - lo : 1.0f;
    const float s = 1.0f / range;
    std::vector<Vec2> q(p + 2);
    for (size_t i = 0; i < p; ++i) q[i + 1] = {points[i]->posx, (points[i]->value - lo) * s};
    // The end points are repeated so that the first and last segments also have four control
    // points.
    q[0] = q[1];
    q[p + 1] = q[p];
    for (size_t k = 0; k + 1 < p; ++k) {
        const Vec2 q0 = q[k], q1 = q[k + 1], q2 = q[k + 2], q3 = q[k + 3];
        const double t0 = 0;
        const double t1 = t0 + KnotStep(q0, q1);
        const double t2 = t1 + KnotStep(q1, q2);
        const double t3 = t2 + KnotStep(q2, q3);
        float previousX = q1.x;
        for (int32_t j = 0; j < iterations; ++j) {
            const double t = t1 + j * (t2 - t1) / iterations;
            // Three rounds of linear blending narrow four points to one. At t = t1 the blends a1,
            // a2 and b1 all equal q1, so each segment starts on its own point.
            const Vec2 a1 = Blend(t1 - t, q0, t - t0, q1, t1 - t0);
            const Vec2 a2 = Blend(t2 - t, q1, t - t1, q2, t2 - t1);
            const Vec2 a3 = Blend(t3 - t, q2, t - t2, q3, t3 - t2);
            const Vec2 b1 = Blend(t2 - t, a1, t - t0, a2, t2 - t0);
            const Vec2 b2 = Blend(t3 - t, a2, t - t1, a3, t3 - t1);
            const Vec2 c = Blend(t2 - t, b1, t - t1, b2, t2 - t1);
            // The spline can swing back or overshoot in x; for points given in x order the clamp
            // keeps the samples ascending, which the binary search in Evaluate relies on.
            const float x = std::min(std::max(c.x, previousX), q2.x);
            previousX = x;
            out.push_back({x, c.y * range + lo});
        }
    }
}

void FreeCurveObject(ScriptObject* object, bool deferred, GCDecrefList* decrefList)
{
    object->FreeProperties(deferred, decrefList);
    delete object;
}

} // namespace

int64_t AnimCurve_NextSerial()
{
    return ++g_Serial;
}

int64_t AnimCurve_CurrentSerial()
{
    return g_Serial;
}

// ---- CurvePoint ----

CurvePoint::CurvePoint()
{
    InitCurveObject(this, OBJECT_KIND_ANIMCURVE_POINT, "CurvePoint");
}

void CurvePoint::Free(bool deferred)
{
    PreFree();
    FreeCurveObject(this, deferred, nullptr);
}

void CurvePoint::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeCurveObject(this, deferred, decrefList);
}

// ---- AnimationCurveChannel ----

AnimationCurveChannel::AnimationCurveChannel()
{
    InitCurveObject(this, OBJECT_KIND_ANIMCURVE_CHANNEL, "AnimationCurveChannel");
}

bool AnimationCurveChannel::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    for (CurvePoint* point : points)
        if (point) point->Mark(bitset, bitCount);
    return true;
}

void AnimationCurveChannel::Free(bool deferred)
{
    PreFree();
    FreeCurveObject(this, deferred, nullptr);
}

void AnimationCurveChannel::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeCurveObject(this, deferred, decrefList);
}

void AnimationCurveChannel::AppendPoint(CurvePoint* point)
{
    points.push_back(point);
    GCWriteBarrier(this, point);
    // A point may carry a serial no newer than sampledSerial, 0 for a fresh one, so SamplesStale
    // would miss it; emptying the samples forces the rebuild.
    samples.clear();
}

bool AnimationCurveChannel::SamplesStale() const
{
    if (samples.empty()) return true;
    if (sampledSerial < serial) return true;
    for (const CurvePoint* point : points)
        if (point && point->serial > sampledSerial) return true;
    return false;
}

void AnimationCurveChannel::RebuildSamples()
{
    samples.clear();
    // Every change made so far has a serial no greater than this, and the next one will be
    // greater.
    sampledSerial = g_Serial;
    if (type == ANIMCURVE_BEZIER || type == ANIMCURVE_CATMULL_ROM) {
        if (points.size() < 2) {
            OutputConsole->Output(type == ANIMCURVE_BEZIER
                                      ? "Cannot evaluate bezier animation curve, a minimum of 2 points is required\n"
                                      : "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n");
            return;
        }
        if (type == ANIMCURVE_BEZIER)
            SampleBezier(points, iterations, samples);
        else
            SampleCatmullRom(points, iterations, samples);
        samples.push_back({points.back()->posx, points.back()->value});
        return;
    }
    for (const CurvePoint* point : points) samples.push_back({point->posx, point->value});
}

const std::vector<CurveSample>& AnimationCurveChannel::GetSamples()
{
    if (SamplesStale()) RebuildSamples();
    return samples;
}

float AnimationCurveChannel::Evaluate(float x)
{
    const std::vector<CurveSample>& s = GetSamples();
    if (s.empty()) return 0.0f;
    // Must return here: the read of mid + 1 below needs a second sample.
    if (s.size() == 1) return s[0].y;
    x = std::min(std::max(x, 0.0f), 1.0f);
    // Bisects for the last sample at or before x. With samples at 0, 0.25, 0.5 and 1 and x = 0.6,
    // mid goes 1, 2, 2 and the loop stops; the result lies a fifth of the way from sample 2 to
    // sample 3.
    int32_t lo = 0;
    int32_t hi = static_cast<int32_t>(s.size()) - 1;
    int32_t mid = hi >> 1;
    while (mid != lo) {
        if (s[mid].x <= x)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) >> 1;
    }
    const CurveSample a = s[mid];
    const CurveSample b = s[mid + 1];
    if (a.x == b.x) return a.y;
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}

// ---- AnimationCurve ----

AnimationCurve::AnimationCurve()
{
    InitCurveObject(this, OBJECT_KIND_ANIMCURVE, "AnimationCurve");
}

bool AnimationCurve::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    for (AnimationCurveChannel* channel : channels)
        if (channel) channel->Mark(bitset, bitCount);
    return true;
}

void AnimationCurve::Free(bool deferred)
{
    PreFree();
    FreeCurveObject(this, deferred, nullptr);
}

void AnimationCurve::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeCurveObject(this, deferred, decrefList);
}

void AnimationCurve::AppendChannel(AnimationCurveChannel* channel)
{
    channels.push_back(channel);
    GCWriteBarrier(this, channel);
}

// ---- the table ----

AnimationCurve* AnimationCurve_Create()
{
    auto* curve = new AnimationCurve();
    // A full count means no null slot is left. Growing first, from 0 to 1, 2, 4 and so on,
    // guarantees that the search below finds one.
    if (g_Curves.count == static_cast<int32_t>(g_Curves.entries.size()))
        g_Curves.entries.resize(g_Curves.entries.empty() ? 1 : g_Curves.entries.size() * 2, nullptr);
    const auto free = std::find(g_Curves.entries.begin(), g_Curves.entries.end(), nullptr);
    curve->index = static_cast<int32_t>(free - g_Curves.entries.begin());
    *free = curve;
    ++g_Curves.count;
    AddToObjectContainer(curve);
    return curve;
}

// The curve object is not deleted here and keeps its old index. A second call finds no slot and
// returns before count is lowered again.
void AnimationCurve_Free(AnimationCurve* curve)
{
    if (!curve) return;
    const auto it = std::find(g_Curves.entries.begin(), g_Curves.entries.end(), curve);
    if (it == g_Curves.entries.end()) return;
    *it = nullptr;
    --g_Curves.count;
    RemoveFromObjectContainer(curve);
}

AnimationCurve* AnimationCurve_Get(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(g_Curves.entries.size())) return nullptr;
    return g_Curves.entries[static_cast<size_t>(index)];
}

AnimationCurve* AnimationCurve_Find(const char* name)
{
    for (AnimationCurve* curve : g_Curves.entries)
        if (curve && curve->hasName && curve->name == name) return curve;
    return nullptr;
}

int32_t AnimationCurve_FindIndex(const char* name)
{
    const AnimationCurve* curve = AnimationCurve_Find(name);
    return curve ? curve->index : -1;
}

// The null test matters: a null pointer would match an empty slot.
bool AnimationCurve_IsInTable(const AnimationCurve* curve)
{
    return curve && std::find(g_Curves.entries.begin(), g_Curves.entries.end(), curve) != g_Curves.entries.end();
}

bool AnimationCurve_Exists(int32_t index)
{
    return AnimationCurve_Get(index) != nullptr;
}

const char* AnimationCurve_GetName(int32_t index)
{
    const AnimationCurve* curve = AnimationCurve_Get(index);
    return curve && curve->hasName ? curve->name.c_str() : nullptr;
}

int32_t AnimationCurve_Count()
{
    return g_Curves.count;
}

// slot must not be negative and curve must not be null. Storing in slot 5 of an empty table makes
// six entries with a count of 1; replacing a curve unpins the old one and leaves the count as it
// is.
void AnimationCurve_Store(int32_t slot, AnimationCurve* curve)
{
    if (slot >= static_cast<int32_t>(g_Curves.entries.size())) g_Curves.entries.resize(static_cast<size_t>(slot) + 1, nullptr);
    AnimationCurve*& entry = g_Curves.entries[static_cast<size_t>(slot)];
    if (entry) RemoveFromObjectContainer(entry);
    else ++g_Curves.count;
    entry = curve;
    curve->index = slot;
    AddToObjectContainer(curve);
}

void AnimationCurve_ClearTable()
{
    for (AnimationCurve* curve : g_Curves.entries)
        if (curve) RemoveFromObjectContainer(curve);
    g_Curves.entries.clear();
    g_Curves.entries.shrink_to_fit();
    g_Curves.count = 0;
}
