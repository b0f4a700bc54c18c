// Fixture definitions: a shape (in metres) with its material, filter and
// the settings a body made at binding receives, addressed by a fixture id
// from a global counter that starts at 1 and never reuses ids. Binding
// copies a definition into library fixtures, so a definition can be bound
// any number of times and deleted without touching what was bound.
//
// Polygons and chains collect their points first (AddPoint) and become
// library shapes when bound (BuildShape). Polygons take at most 8 points,
// convex and clockwise on screen; chains grow their point buffer to 3/2 of
// its size when full.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/collision_filter.h"

class CPhysicsFixture {
public:
    explicit CPhysicsFixture(int32_t fixtureId);

    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool closeLoop);

    // False when the point is refused (after the script error where the
    // refusal has a message: no shape, or a concave or anti-clockwise polygon).
    bool AddPoint(float x, float y);
    // Whether the collected polygon points are convex and clockwise on screen.
    bool CheckPolygon() const;
    void SetPointCapacity(int32_t capacity);
    // Turns collected points into the library shape. False when the shape
    // cannot be made: after the script error for a polygon of fewer than 3
    // points, or after the assertion hook for points the library refuses.
    bool BuildShape(const char* objectName);
    // Whether the shape is one the library accepts for a fixture of the
    // definition's density (reported through the assertion hook when not).
    bool ShapeIsUsable() const;

    int32_t PointCount() const { return static_cast<int32_t>(points.size()); }

    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    std::vector<b2Vec2> points;
    int32_t pointCapacity = 0;
    bool kinematic = false;
    bool loop = false;
    int32_t id;
    std::unique_ptr<b2Shape> shape;
    float friction = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;
    bool sensor = false;
    PhysicsFilter filter{1, 0xFFFF, 0};

private:
    void ResetShape();
};

// A new definition entered in the table.
CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
// False when the id is not in the table.
bool PhysicsFixture_Delete(int32_t id);
// Empties the table (the id counter goes on).
void PhysicsFixture_DeleteAll();

// Whether the library can make a polygon of these points (at least 3 kept
// after dropping near-duplicates, a hull of positive area).
bool PhysicsPolygonIsUsable(const std::vector<b2Vec2>& points);

// Adds a vector (metres) to a shape: a circle's centre, an edge's ends, a
// polygon's vertices (its centroid is left as it was) or a chain's vertices.
void ShiftFixtureShape(b2Shape* shape, const b2Vec2& v);
