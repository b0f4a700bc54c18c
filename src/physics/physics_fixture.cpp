/*
 * Builds collision shapes from script calls and owns the fixtures that hold them, looked up by id.
 * A Set call replaces the shape; for polygons and chains AddPoint then collects points, and
 * BuildShape checks them and hands them to the library. A point capacity of zero marks a shape
 * that needs no building, such as a circle or box. The checks repeat the library's own conditions
 * beforehand, so bad input is reported through PhysicsCheck instead of tripping a library
 * assertion.
 */
#include "physics/physics_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "physics/physics_assert.h"
#include "value/runtime_error.h"

namespace {

std::map<int32_t, std::unique_ptr<CPhysicsFixture>> g_Fixtures;
// Incremented before use, so the first id is 1. DeleteAll leaves it alone, so an id from before
// does not find a newer fixture.
int32_t g_NextFixtureId = 0;

bool Finite(const b2Vec2& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// Positive when b lies anticlockwise of a with y pointing up; the hull and area code below rely on
// this sign.
float Cross(const b2Vec2& a, const b2Vec2& b)
{
    return a.x * b.y - a.y * b.x;
}

// The points the library keeps of a polygon: points closer than half the
// linear slop to an earlier one are dropped, then the convex hull without
// collinear points. Its area must be above the library's epsilon.
} // namespace

bool PhysicsPolygonIsUsable(const std::vector<b2Vec2>& input)
{
    std::vector<b2Vec2> ps;
    for (const b2Vec2& v : input) {
        if (!Finite(v)) return false;
        const bool unique = std::none_of(ps.begin(), ps.end(), [&](const b2Vec2& p) {
            // Squared distances are compared, which avoids a square root.
            return b2DistanceSquared(v, p) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
        });
        if (unique) ps.push_back(v);
    }
    if (ps.size() < 3) return false;
    // The hull pass needs the points ordered by x, then by y.
    std::sort(ps.begin(), ps.end(), [](const b2Vec2& a, const b2Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<b2Vec2> hull(2 * ps.size());
    size_t k = 0;
    // Builds the lower chain. A zero cross product also removes the middle point, so collinear
    // points drop out: (0,0), (1,0), (2,0) keeps only the two ends.
    for (size_t i = 0; i < ps.size(); ++i) {
        while (k >= 2 && Cross(hull[k - 1] - hull[k - 2], ps[i] - hull[k - 2]) <= 0.0f) --k;
        hull[k++] = ps[i];
    }
    // Builds the upper chain from right to left, starting at the second point from the right. The
    // lower bound on k keeps it from removing points of the finished lower chain.
    for (size_t i = ps.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 1] - hull[k - 2], ps[i] - hull[k - 2]) <= 0.0f) --k;
        hull[k++] = ps[i];
    }
    // The starting point was pushed again at the end, so it is not counted twice.
    const size_t n = k - 1;
    if (n < 3) return false;
    float area = 0.0f;
    for (size_t i = 1; i + 1 < n; ++i) area += 0.5f * Cross(hull[i] - hull[0], hull[i + 1] - hull[0]);
    // Stricter than the plain b2_epsilon that ShapeIsUsable tests later.
    return area > 4.0f * b2_epsilon;
}

namespace {

bool ChainIsUsable(const std::vector<b2Vec2>& ps, bool closeLoop)
{
    if (ps.size() < (closeLoop ? 3u : 2u)) return false;
    for (size_t i = 0; i < ps.size(); ++i) {
        // Must come before the distance test: comparisons with NaN are false, so a NaN point would
        // pass as far enough away.
        if (!Finite(ps[i])) return false;
        if (i > 0 && b2DistanceSquared(ps[i - 1], ps[i]) <= b2_linearSlop * b2_linearSlop) return false;
    }
    // In a loop the last point also joins the first, so the script must not repeat the first point
    // at the end.
    return !closeLoop || b2DistanceSquared(ps.back(), ps.front()) > b2_linearSlop * b2_linearSlop;
}

float PolygonArea(const b2PolygonShape& p)
{
    float area = 0.0f;
    for (int32 i = 1; i + 1 < p.m_count; ++i)
        area += 0.5f * Cross(p.m_vertices[i] - p.m_vertices[0], p.m_vertices[i + 1] - p.m_vertices[0]);
    return area;
}

} // namespace

CPhysicsFixture::CPhysicsFixture(int32_t fixtureId) : id(fixtureId) {}

void CPhysicsFixture::ResetShape()
{
    shape.reset();
    points.clear();
    points.shrink_to_fit();
    pointCapacity = 0;
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    ResetShape();
    auto circle = std::make_unique<b2CircleShape>();
    circle->m_radius = radius;
    circle->m_p.SetZero();
    shape = std::move(circle);
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    ResetShape();
    auto box = std::make_unique<b2PolygonShape>();
    // The polygon is complete at once. The capacity stays 0, so AddPoint refuses points and
    // BuildShape leaves the box as it is.
    box->SetAsBox(halfWidth, halfHeight);
    shape = std::move(box);
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    ResetShape();
    auto edge = std::make_unique<b2EdgeShape>();
    edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    shape = std::move(edge);
    points = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
    pointCapacity = 2;
}

void CPhysicsFixture::SetPolygonShape()
{
    ResetShape();
    shape = std::make_unique<b2PolygonShape>();
    pointCapacity = b2_maxPolygonVertices;
    points.reserve(b2_maxPolygonVertices);
}

void CPhysicsFixture::SetChainShape(bool closeLoop)
{
    ResetShape();
    shape = std::make_unique<b2ChainShape>();
    loop = closeLoop;
    SetPointCapacity(8);
}

void CPhysicsFixture::SetPointCapacity(int32_t capacity)
{
    // A negative capacity counts as 0, and shrinking below the current count drops the last
    // points.
    pointCapacity = std::max(capacity, 0);
    if (PointCount() > pointCapacity) points.resize(static_cast<size_t>(pointCapacity));
    points.reserve(static_cast<size_t>(pointCapacity));
}

bool CPhysicsFixture::CheckPolygon() const
{
    const size_t n = points.size();
    // Points arrive one at a time, so there is nothing to judge until the third.
    if (n < 3) return true;
    for (size_t i = 0; i < n; ++i) {
        const b2Vec2& pi = points[i];
        const b2Vec2 e = points[(i + 1) % n] - pi;
        for (size_t j = 0; j < n; ++j) {
            if (j == i || j == (i + 1) % n) continue;
            const b2Vec2& pj = points[j];
            // Every other point must lie on the same side of each edge, with a small tolerance for
            // rounding. (0,0), (1,0), (1,1) gives 1 for the first edge and passes; (0,0), (1,1),
            // (1,0) gives -1 and fails.
            if ((pj.y - pi.y) * e.x - (pj.x - pi.x) * e.y <= -0.00001f) return false;
        }
    }
    return true;
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (!shape) {
        RaiseRuntimeError("physics_fixture_add_point called without shape having been set");
        return false;
    }
    if (shape->GetType() == b2Shape::e_polygon && pointCapacity > 0) {
        // A full polygon refuses the point without a script error.
        if (PointCount() >= b2_maxPolygonVertices) return false;
        points.emplace_back(x, y);
        if (!CheckPolygon()) {
            RaiseRuntimeError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
            return false;
        }
        return true;
    }
    if (shape->GetType() == b2Shape::e_chain) {
        // Grows by half, so the starting capacity of 8 becomes 12, then 18.
        if (PointCount() >= pointCapacity) SetPointCapacity(3 * PointCount() / 2);
        points.emplace_back(x, y);
        return true;
    }
    return false;
}

bool CPhysicsFixture::BuildShape(const char* objectName)
{
    if (!shape || pointCapacity == 0) return true;
    if (shape->GetType() == b2Shape::e_polygon) {
        if (PointCount() < 3) {
            RaiseRuntimeError("Too few vertices in polygon shape fixture for %s", objectName);
            return false;
        }
        // Checked before Set, so on failure the library shape is left untouched.
        if (!PhysicsCheck(PhysicsPolygonIsUsable(points), L"3 <= count && count <= b2_maxPolygonVertices")) return false;
        static_cast<b2PolygonShape*>(shape.get())->Set(points.data(), PointCount());
        return true;
    }
    if (shape->GetType() == b2Shape::e_chain) {
        if (!PhysicsCheck(ChainIsUsable(points, loop), L"count >= 2 && b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop"))
            return false;
        auto* chain = static_cast<b2ChainShape*>(shape.get());
        // The library asserts that a chain is empty before it is created, so the vertices of an
        // earlier build are freed first.
        chain->Clear();
        const int32 n = PointCount();
        if (loop) {
            chain->CreateLoop(points.data(), n);
        } else {
            // Open ends continue straight on.
            const b2Vec2 before = 2.0f * points[0] - points[1];
            // For the open chain (1,0), (3,0) the neighbours become (-1,0) and (5,0).
            const b2Vec2 after = 2.0f * points[static_cast<size_t>(n - 1)] - points[static_cast<size_t>(n - 2)];
            chain->CreateChain(points.data(), n, before, after);
        }
    }
    return true;
}

bool CPhysicsFixture::ShapeIsUsable() const
{
    if (!shape) return true;
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* c = static_cast<const b2CircleShape*>(shape.get());
        return PhysicsCheck(Finite(c->m_p) && std::isfinite(c->m_radius) && c->m_radius >= 0.0f, L"m_radius >= 0.0f");
    }
    case b2Shape::e_edge: {
        const auto* e = static_cast<const b2EdgeShape*>(shape.get());
        return PhysicsCheck(Finite(e->m_vertex1) && Finite(e->m_vertex2), L"b2IsValid(vertex)");
    }
    case b2Shape::e_polygon: {
        const auto* p = static_cast<const b2PolygonShape*>(shape.get());
        bool ok = p->m_count >= 3;
        for (int32 i = 0; ok && i < p->m_count; ++i) ok = Finite(p->m_vertices[i]);
        // Area matters only with a density, since the library computes no mass for a fixture whose
        // density is zero.
        if (ok && density != 0.0f) ok = PolygonArea(*p) > b2_epsilon;
        return PhysicsCheck(ok, L"area > b2_epsilon");
    }
    // Chains are not tested here; BuildShape has already checked their points.
    default:
        return true;
    }
}

CPhysicsFixture* PhysicsFixture_Create()
{
    const int32_t id = ++g_NextFixtureId;
    auto fixture = std::make_unique<CPhysicsFixture>(id);
    CPhysicsFixture* raw = fixture.get();
    g_Fixtures[id] = std::move(fixture);
    return raw;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id)
{
    const auto it = g_Fixtures.find(id);
    // The map keeps ownership, so the pointer is valid only until the fixture is deleted.
    return it != g_Fixtures.end() ? it->second.get() : nullptr;
}

bool PhysicsFixture_Delete(int32_t id)
{
    return g_Fixtures.erase(id) != 0;
}

void PhysicsFixture_DeleteAll()
{
    g_Fixtures.clear();
}

void ShiftFixtureShape(b2Shape* shape, const b2Vec2& v)
{
    switch (shape->GetType()) {
    case b2Shape::e_circle:
        static_cast<b2CircleShape*>(shape)->m_p += v;
        break;
    case b2Shape::e_edge: {
        auto* e = static_cast<b2EdgeShape*>(shape);
        // Vertices 0 and 3 are the neighbours used for smooth collision at the ends; they move
        // along so the edge keeps its relation to them. The chain's previous and next vertices
        // below move for the same reason.
        e->m_vertex0 += v;
        e->m_vertex1 += v;
        e->m_vertex2 += v;
        e->m_vertex3 += v;
        break;
    }
    case b2Shape::e_polygon: {
        auto* p = static_cast<b2PolygonShape*>(shape);
        for (int32 i = 0; i < p->m_count; ++i) p->m_vertices[i] += v;
        break;
    }
    case b2Shape::e_chain: {
        auto* c = static_cast<b2ChainShape*>(shape);
        for (int32 i = 0; i < c->m_count; ++i) c->m_vertices[i] += v;
        c->m_prevVertex += v;
        c->m_nextVertex += v;
        break;
    }
    default:
        break;
    }
}
