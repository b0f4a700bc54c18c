/*
 * Checks the debug drawing of physics worlds and bodies by recording the primitives it sends out.
 * A fake draw sink stores each line, ellipse and triangle with the colour current at that moment,
 * and the tests compare the list with positions worked out from the world's scale of 0.1, which is
 * 10 pixels to the metre. The sink must be installed before drawing, and the list is cleared
 * between draws that are checked separately.
 */
#include <gtest/gtest.h>

#include <vector>

#include "object/instance.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "physics_fixture.h"

namespace {

// For an ellipse the coordinates are its bounding box; for a triangle only the first two corners
// are kept.
struct Primitive {
    char kind;   // 'l' line, 'e' ellipse, 't' triangle
    uint32_t colour;
    float x1, y1, x2, y2;
};
std::vector<Primitive> g_Drawn;
// Kept global, like the list, because the sink's callbacks capture nothing.
uint32_t g_Colour = 0;

class DebugDrawTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        g_Drawn.clear();
        // A recognisable start value, so a test can tell whether drawing changed the current
        // colour.
        g_Colour = 0x123456;
        PhysicsDrawSink s;
        s.setColour = [](uint32_t c) { g_Colour = c; };
        s.alpha = []() -> uint32_t { return 0x80; };
        s.line = [](float x1, float y1, float x2, float y2) { g_Drawn.push_back({'l', g_Colour, x1, y1, x2, y2}); };
        s.ellipse = [](float x1, float y1, float x2, float y2, bool) {
            g_Drawn.push_back({'e', g_Colour, x1, y1, x2, y2});
        };
        s.triangle = [](const float xy[6]) { g_Drawn.push_back({'t', g_Colour, xy[0], xy[1], xy[2], xy[3]}); };
        PhysicsDrawSink_Set(s);
        w = MakeWorld(0.1f, 60);
    }
    void TearDown() override
    {
        PhysicsDrawSink_Set(PhysicsDrawSink{});
        PhysicsTest::TearDown();
    }

    CPhysicsWorld* w = nullptr;
};

TEST_F(DebugDrawTest, ScriptMaskSelectsWhatTheLibraryDraws)
{
    CInstance* i = Spawn(0, 100, 100);
    BindCircle(i, 10, 1);
    w->DrawDebug(0x10 | 0x20 | 0x80);
    EXPECT_TRUE(g_Drawn.empty());
    // Centres of mass: two 0.4-metre axis lines, red then blue, with the draw alpha.
    w->DrawDebug(0x4);
    ASSERT_EQ(g_Drawn.size(), 2u);
    EXPECT_EQ(g_Drawn[0].colour, 0x800000FFu);
    EXPECT_EQ(g_Drawn[1].colour, 0x80FF0000u);
    // An axis of 0.4 metres at scale 0.1 is 0.4 / 0.1 = 4 pixels long.
    EXPECT_FLOAT_EQ(g_Drawn[0].x2 - g_Drawn[0].x1, 4.0f);
    // The draw colour keeps the last primitive's colour.
    EXPECT_EQ(g_Colour, 0x80FF0000u);
    g_Drawn.clear();
    w->DrawDebug(0x1);
    ASSERT_EQ(g_Drawn.size(), 1u);
    EXPECT_EQ(g_Drawn[0].kind, 'e');
    // The centre at 100 minus the radius of 10 gives a left edge of 90.
    EXPECT_FLOAT_EQ(g_Drawn[0].x1, 90.0f);
    // The library's flags are back to 0 after the call, so a mask does not carry over into the
    // next draw.
    EXPECT_EQ(w->debugDraw->GetFlags(), 0u);
}

TEST_F(DebugDrawTest, LibraryColoursTakeEightBitsOfTheirTimes256)
{
    // Red sits in the lowest byte and alpha in the highest. A component of 0.5 becomes 128, or
    // 0x80, but 1.0 becomes 256, whose low eight bits are 0, so full red comes out as 00.
    EXPECT_EQ(PhysicsDebugColour(b2Color(1.0f, 0.5f, 0.5f)), 0x80808000u);
    EXPECT_EQ(PhysicsDebugColour(b2Color(0.25f, 0.0f, 0.999f)), 0x80FF0040u);
}

TEST_F(DebugDrawTest, BodyDrawingCentresCirclesOnTheBodyAndShowsJoints)
{
    CInstance* a = Spawn(0, 100, 100);
    CInstance* b = Spawn(0, 200, 100);
    CPhysicsFixture* f = PhysicsFixture_Create();
    // The radius is in metres here, so it is drawn as 10 pixels.
    f->SetCircleShape(1.0f);
    // A circle bound 30 pixels to the side of the body origin.
    ASSERT_EQ(w->BindFixture(f, a, 30, 0, false), 0);
    BindCircle(b, 5, 1);
    w->CreateDistanceJoint(PhysicsObject_Of(a), PhysicsObject_Of(b), 100, 100, 200, 100, false);
    PhysicsObject_DrawDebug(*PhysicsObject_Of(a), 1.0f / w->scale);
    ASSERT_EQ(g_Drawn.size(), 2u);
    EXPECT_EQ(g_Drawn[0].kind, 'e');
    // The circle was bound around x = 130, but its drawn middle is 100, the origin of the body.
    EXPECT_FLOAT_EQ((g_Drawn[0].x1 + g_Drawn[0].x2) / 2, 100.0f);
    EXPECT_EQ(g_Drawn[1].kind, 'l');
    EXPECT_FLOAT_EQ(g_Drawn[1].x2, 200.0f);
    // It draws in the current colour without changing it.
    EXPECT_EQ(g_Colour, 0x123456u);
}

} // namespace
