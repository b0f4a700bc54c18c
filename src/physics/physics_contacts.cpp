/*
 * Gathers the contacts of a world step into records that outlive the step. The listener passes
 * library contacts to Push, which merges them by fixture pair or starts a new record. Pop then
 * hands records back last in, first out, while their storage stays in the vector for reuse.
 */
#include "physics/physics_contacts.h"

#include "core/debug_console.h"

namespace {

PhysicsWorldManifoldData WorldData(b2Contact* contact)
{
    b2WorldManifold wm;
    const b2Fixture* a = contact->GetFixtureA();
    const b2Fixture* b = contact->GetFixtureB();
    // The library's manifold is in body-local coordinates, so both transforms and shape radii are
    // needed to get world points.
    wm.Initialize(contact->GetManifold(), a->GetBody()->GetTransform(), a->GetShape()->m_radius,
                  b->GetBody()->GetTransform(), b->GetShape()->m_radius);
    PhysicsWorldManifoldData d{};
    d.normalX = wm.normal.x;
    d.normalY = wm.normal.y;
    for (int i = 0; i < 2; ++i) {
        d.points[i][0] = wm.points[i].x;
        d.points[i][1] = wm.points[i].y;
    }
    return d;
}

void TooManyManifolds()
{
    MainConsole->Output("WARNING: Too many manifolds in collision\n");
}

} // namespace

int32_t PhysicsContactRecord::PointCount() const
{
    int32_t total = 0;
    for (int32_t i = 0; i < manifoldCount; ++i) total += manifolds[i].pointCount;
    return total;
}

int32_t PhysicsContactRecord::ManifoldOfPoint(int32_t n, int32_t* pointInManifold) const
{
    int32_t c = 0;
    for (int32_t i = 0; i < manifoldCount; ++i) {
        const int32_t points = manifolds[i].pointCount;
        // With manifolds of 2, 1 and 2 points, n = 3 passes the ranges 0-1 and 2-2 and lands in
        // manifold 2 as its point 0.
        if (n >= c && n < c + points) {
            *pointInManifold = n - c;
            return i;
        }
        c += points;
    }
    return -1;
}

PhysicsContactStack::PhysicsContactStack() : records_(10) {}

void PhysicsContactStack::AddManifold(PhysicsContactRecord* record, const b2Manifold& manifold,
                                      const PhysicsWorldManifoldData& world)
{
    if (record->manifoldCount >= PhysicsContactRecord::kMaxManifolds) {
        TooManyManifolds();
        return;
    }
    record->manifolds[record->manifoldCount] = manifold;
    record->world[record->manifoldCount] = world;
    ++record->manifoldCount;
}

void PhysicsContactStack::Push(b2Contact* contact)
{
    // Computed now because the bodies move on in later steps, while the record is read afterwards.
    const PhysicsWorldManifoldData world = WorldData(contact);
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    for (int32_t i = 0; i < count_; ++i) {
        PhysicsContactRecord& r = records_[static_cast<size_t>(i)];
        // The pair matches in either order, so a swapped contact joins the same record.
        if ((r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a)) {
            AddManifold(&r, *contact->GetManifold(), world);
            return;
        }
    }
    PhysicsContactRecord r;
    r.manifoldCount = 1;
    r.fixtureA = a;
    r.fixtureB = b;
    r.manifolds[0] = *contact->GetManifold();
    r.world[0] = world;
    PushRecord(r);
}

PhysicsContactRecord* PhysicsContactStack::Pop()
{
    if (count_ == 0) return nullptr;
    --count_;
    return &records_[static_cast<size_t>(count_)];
}

void PhysicsContactStack::PushRecord(const PhysicsContactRecord& record)
{
    if (count_ == Capacity()) Grow();
    records_[static_cast<size_t>(count_++)] = record;
}

void PhysicsContactStack::Grow()
{
    // resize, not reserve, because PushRecord assigns to existing elements. It may move the
    // storage, which ends the life of a popped pointer.
    records_.resize(records_.size() + 10);
}

// Records already popped are cleared too: the one whose events are running
// stays in use until its second event has run.
void PhysicsContactStack::ForgetFixture(const b2Fixture* fixture)
{
    for (PhysicsContactRecord& r : records_) {
        if (r.fixtureA == fixture) r.fixtureA = nullptr;
        if (r.fixtureB == fixture) r.fixtureB = nullptr;
    }
}

void PhysicsContactListener::BeginContact(b2Contact* contact)
{
    // Sensors are never solved and so never reach PostSolve; solid contacts are left to it, which
    // keeps one contact from being recorded by both callbacks.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) stack_->Push(contact);
}

void PhysicsContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*)
{
    stack_->Push(contact);
}
