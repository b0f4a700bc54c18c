// Debug drawing of physics in room pixels: the whole world through the
// library's debug-draw interface (shapes, joints, centres of mass, bounding
// boxes, broad-phase pairs as the script's flag mask asks) and one body with
// its joints. Primitives go to a PhysicsDrawSink: lines, ellipses (outline
// or filled) and triangles in the current draw colour, which each library
// primitive sets first and which keeps the last value afterwards. The
// default sink is the renderer's primitives, with the draw alpha and at the
// current drawing depth; tests install their own to see the primitives.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;
class CPhysicsObject;

struct PhysicsDrawSink {
    void (*setColour)(uint32_t colour) = nullptr;
    uint32_t (*alpha)() = nullptr;   // 0..255
    void (*line)(float x1, float y1, float x2, float y2) = nullptr;
    void (*ellipse)(float x1, float y1, float x2, float y2, bool outline) = nullptr;
    // One filled triangle (the renderer adds its pixel to every coordinate,
    // as for lines and ellipses).
    void (*triangle)(const float xy[6]) = nullptr;
};

// Installs a sink; a default-made one restores the renderer's.
void PhysicsDrawSink_Set(const PhysicsDrawSink& sink);

// The library's draw flags for the script's mask (0x1 shapes, 0x2 joints,
// 0x4 centres of mass, 0x8 bounding boxes, 0x40 pairs; other bits ignored).
uint32_t PhysicsDebugDraw_LibraryFlags(uint32_t scriptFlags);
// The engine colour of a library colour: each component trunc(c x 256) & 0xFF,
// with the current draw alpha.
uint32_t PhysicsDebugColour(const b2Color& colour);

class PhysicsDebugDraw final : public b2Draw {
public:
    explicit PhysicsDebugDraw(CPhysicsWorld* world) : world_(world) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& transform) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
    // Each particle's outline in its own colour (with the draw alpha).
    void DrawParticles();

private:
    float K() const;
    CPhysicsWorld* world_;
};

// Draws an instance's body (circles around the body position, polygons)
// and the joints attached to it, in the current draw colour; factor turns
// metres into pixels.
void PhysicsObject_DrawDebug(const CPhysicsObject& object, float factor);
