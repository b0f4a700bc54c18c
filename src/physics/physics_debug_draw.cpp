/*
 * Draws physics shapes, joints and particles by turning metres into pixels and passing primitives
 * to one shared sink. The library calls the PhysicsDebugDraw overrides, which set the colour
 * before each primitive and scale by K. PhysicsObject_DrawDebug walks a single body's fixtures and
 * joints instead, takes its scale from the caller and never sets a colour.
 */
#include "physics/physics_debug_draw.h"

#include <cmath>

#include "physics/physics_joints.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "render/draw_state.h"
#include "render/primitive_draw.h"

namespace {

// The renderer's primitives in the current draw colour, alpha and depth.
void RendererSetColour(uint32_t colour) { GR_SetColour(colour); }
uint32_t RendererAlpha() { return static_cast<uint32_t>(g_DrawAlpha); }
void RendererLine(float x1, float y1, float x2, float y2) { GR_Draw_Line(x1, y1, x2, y2); }

void RendererEllipse(float x1, float y1, float x2, float y2, bool outline)
{
    GR_Draw_Ellipse(x1, y1, x2, y2, g_DrawColour, g_DrawColour, outline);
}

void RendererTriangle(const float xy[6])
{
    GR_Draw_Triangle(xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], false);
}

PhysicsDrawSink RendererSink()
{
    PhysicsDrawSink s;
    s.setColour = RendererSetColour;
    s.alpha = RendererAlpha;
    s.line = RendererLine;
    s.ellipse = RendererEllipse;
    s.triangle = RendererTriangle;
    return s;
}

PhysicsDrawSink g_Sink = RendererSink();

// A component of 0.5 becomes 128. The cast goes through a signed integer because converting a
// negative float straight to unsigned is undefined.
uint32_t ByteOf(float c)
{
    return static_cast<uint32_t>(static_cast<int32_t>(c * 256.0f)) & 0xFF;
}

} // namespace

void PhysicsDrawSink_Set(const PhysicsDrawSink& sink)
{
    // Only the line callback is tested, so a sink that sets it must set the other four too: they
    // are called without a null check.
    g_Sink = sink.line != nullptr ? sink : RendererSink();
}

uint32_t PhysicsDebugDraw_LibraryFlags(uint32_t scriptFlags)
{
    // The bits are mapped one by one because the two layouts differ: the script's 0x4 means
    // centres of mass, while the library's 0x4 means bounding boxes.
    uint32_t flags = 0;
    if (scriptFlags & 0x1) flags |= b2Draw::e_shapeBit;
    if (scriptFlags & 0x2) flags |= b2Draw::e_jointBit;
    if (scriptFlags & 0x4) flags |= b2Draw::e_centerOfMassBit;
    if (scriptFlags & 0x8) flags |= b2Draw::e_aabbBit;
    if (scriptFlags & 0x40) flags |= b2Draw::e_pairBit;
    return flags;
}

uint32_t PhysicsDebugColour(const b2Color& colour)
{
    // Red sits in the lowest byte and alpha in the highest: (0.5, 0.25, 0) with alpha 255 gives
    // 0xFF004080.
    return (g_Sink.alpha() & 0xFF) << 24 | ByteOf(colour.b) << 16 | ByteOf(colour.g) << 8 | ByteOf(colour.r);
}

float PhysicsDebugDraw::K() const
{
    // The world's scale is metres per pixel, so its inverse converts metres to pixels: a scale of
    // 0.1 gives 10 pixels per metre.
    return 1.0f / world_->scale;
}

void PhysicsDebugDraw::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    g_Sink.setColour(PhysicsDebugColour(colour));
    const float k = K();
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = vertices[i];
        // The modulo closes the outline by joining the last vertex to the first.
        const b2Vec2& b = vertices[(i + 1) % count];
        g_Sink.line(a.x * k, a.y * k, b.x * k, b.y * k);
    }
}

void PhysicsDebugDraw::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    g_Sink.setColour(PhysicsDebugColour(colour));
    // Fewer than three vertices draw nothing, but the draw colour has already changed.
    if (count < 3) return;
    const float k = K();
    // A fan around vertex 0, which covers the shape because library polygons are convex. Five
    // vertices give the triangles 0-1-2, 0-2-3 and 0-3-4.
    for (int32 i = 1; i + 1 < count; ++i) {
        const float xy[6] = {vertices[0].x * k, vertices[0].y * k, vertices[i].x * k,
                             vertices[i].y * k, vertices[i + 1].x * k, vertices[i + 1].y * k};
        g_Sink.triangle(xy);
    }
}

void PhysicsDebugDraw::DrawCircle(const b2Vec2& c, float r, const b2Color& colour)
{
    g_Sink.setColour(PhysicsDebugColour(colour));
    const float k = K();
    // The sink takes the corners of the bounding box, not a centre and radius.
    g_Sink.ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, true);
}

void PhysicsDebugDraw::DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour)
{
    g_Sink.setColour(PhysicsDebugColour(colour));
    const float k = K();
    g_Sink.ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, false);
}

void PhysicsDebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    g_Sink.setColour(PhysicsDebugColour(colour));
    const float k = K();
    g_Sink.line(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void PhysicsDebugDraw::DrawTransform(const b2Transform& xf)
{
    const float k = K();
    const uint32_t alpha = (g_Sink.alpha() & 0xFF) << 24;
    const b2Vec2 p = xf.p;
    // The axes are the columns of the rotation, drawn 0.4 metres long, so they grow with the zoom.
    const b2Vec2 xAxis = p + 0.4f * b2Vec2(xf.q.c, xf.q.s);
    const b2Vec2 yAxis = p + 0.4f * b2Vec2(-xf.q.s, xf.q.c);
    // Red for the x axis; the y axis below is blue, as blue is the third byte.
    g_Sink.setColour(alpha | 0xFF);
    g_Sink.line(p.x * k, p.y * k, xAxis.x * k, xAxis.y * k);
    g_Sink.setColour(alpha | 0xFF0000);
    g_Sink.line(p.x * k, p.y * k, yAxis.x * k, yAxis.y * k);
}

void PhysicsDebugDraw::DrawPoint(const b2Vec2& p, float size, const b2Color& colour)
{
    // The size is in pixels. Dividing by K cancels the scaling in DrawCircle, so size 10 has a
    // radius of 5 pixels at any world scale.
    DrawCircle(p, 0.5f * size / K(), colour);
}

void PhysicsDebugDraw::DrawParticles()
{
    const PhysicsParticleSystem& ps = world_->particles;
    const float k = K();
    const float r = 0.5f * ps.diameter;
    const uint32_t alpha = (g_Sink.alpha() & 0xFF) << 24;
    for (int32_t i = 0; i < ps.Count(); ++i) {
        const PhysicsParticle& p = ps.Particle(i);
        // The first three colour bytes are red, green and blue; the alpha comes from the sink.
        g_Sink.setColour(alpha | static_cast<uint32_t>(p.colour[2]) << 16 | static_cast<uint32_t>(p.colour[1]) << 8 |
                         p.colour[0]);
        g_Sink.ellipse((p.position.x - r) * k, (p.position.y - r) * k, (p.position.x + r) * k, (p.position.y + r) * k,
                       true);
    }
}

void PhysicsObject_DrawDebug(const CPhysicsObject& object, float factor)
{
    const b2Body* body = object.body;
    if (body == nullptr) return;
    const b2Transform& xf = body->GetTransform();
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius;
            const b2Vec2 p = body->GetPosition();
            g_Sink.ellipse((p.x - r) * factor, (p.y - r) * factor, (p.x + r) * factor, (p.y + r) * factor, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* poly = static_cast<const b2PolygonShape*>(shape);
            for (int32 i = 0; i < poly->m_count; ++i) {
                // Vertices are stored relative to the body, so each is rotated and moved by its
                // transform before scaling.
                const b2Vec2 a = b2Mul(xf, poly->m_vertices[i]);
                const b2Vec2 b = b2Mul(xf, poly->m_vertices[(i + 1) % poly->m_count]);
                g_Sink.line(a.x * factor, a.y * factor, b.x * factor, b.y * factor);
            }
        }
    }
    for (const b2JointEdge* e = const_cast<b2Body*>(body)->GetJointList(); e != nullptr; e = e->next) {
        b2Joint* j = e->joint;
        // Already in pixels, so the 2.0 offsets of the revolute cross below give 4 pixels across
        // at any factor.
        const b2Vec2 a = factor * j->GetAnchorA();
        switch (j->GetType()) {
        case e_revoluteJoint:
            g_Sink.line(a.x - 2.0f, a.y - 2.0f, a.x + 2.0f, a.y + 2.0f);
            g_Sink.line(a.x - 2.0f, a.y + 2.0f, a.x + 2.0f, a.y - 2.0f);
            break;
        case e_prismaticJoint:
            g_Sink.line(a.x, a.y, body->GetPosition().x * factor, body->GetPosition().y * factor);
            break;
        case e_distanceJoint: {
            const PhysicsJoint* record = PhysicsJoint_FindByJoint(j);
            // A rope is a distance joint to the library too; only the engine's record tells them
            // apart. Ropes draw nothing, and a joint without a record is drawn as a plain distance
            // joint.
            if (record != nullptr && record->kind == kJointRope) break;
            const b2Vec2 b = factor * j->GetAnchorB();
            g_Sink.line(a.x, a.y, b.x, b.y);
            break;
        }
        case e_pulleyJoint: {
            auto* pulley = static_cast<b2PulleyJoint*>(j);
            // The body may be either end of the pulley, so its own side is picked for the line
            // from anchor to ground anchor. The line between the two ground anchors is drawn from
            // either body.
            const bool isA = j->GetBodyA() == body;
            const b2Vec2 anchor = factor * (isA ? j->GetAnchorA() : j->GetAnchorB());
            const b2Vec2 ground = factor * (isA ? pulley->GetGroundAnchorA() : pulley->GetGroundAnchorB());
            const b2Vec2 gA = factor * pulley->GetGroundAnchorA();
            const b2Vec2 gB = factor * pulley->GetGroundAnchorB();
            g_Sink.line(anchor.x, anchor.y, ground.x, ground.y);
            g_Sink.line(gA.x, gA.y, gB.x, gB.y);
            break;
        }
        default:
            break;
        }
    }
}
