// Contacts recorded while the world steps, delivered as collision events
// after the frame's steps. One record per touching pair of fixtures per
// frame gathers up to 8 manifolds (one per solver pass over the pair), with
// their world points and normals in metres. The listener records solid
// contacts after each solve and sensor contacts when they begin.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

struct PhysicsWorldManifoldData {
    float normalX, normalY;
    float points[2][2];
};

struct PhysicsContactRecord {
    static constexpr int32_t kMaxManifolds = 8;
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;   // null once that fixture is destroyed
    b2Fixture* fixtureB = nullptr;
    b2Manifold manifolds[kMaxManifolds];
    PhysicsWorldManifoldData world[kMaxManifolds];

    int32_t PointCount() const;
    // The manifold holding point n of the record and n's index in it; -1 when n is out of range.
    int32_t ManifoldOfPoint(int32_t n, int32_t* pointInManifold) const;
};

// Grows by 10 records at a time and never shrinks.
class PhysicsContactStack {
public:
    PhysicsContactStack();

    void Push(b2Contact* contact);
    // Appends a manifold to a record; with 8 held, only the console warning.
    static void AddManifold(PhysicsContactRecord* record, const b2Manifold& manifold,
                            const PhysicsWorldManifoldData& world);
    // The last record, taken off the stack (it stays valid until the next push); null when empty.
    PhysicsContactRecord* Pop();
    void PushRecord(const PhysicsContactRecord& record);
    void Grow();
    // Clears every reference to a fixture that is being destroyed.
    void ForgetFixture(const b2Fixture* fixture);

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(records_.size()); }

private:
    std::vector<PhysicsContactRecord> records_;
    int32_t count_ = 0;
};

class PhysicsContactListener final : public b2ContactListener {
public:
    explicit PhysicsContactListener(PhysicsContactStack* stack) : stack_(stack) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override;

private:
    PhysicsContactStack* stack_;
};
