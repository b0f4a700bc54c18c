/*
 * Checks instance bounding boxes and the collision tests built on them, using six small sprites
 * whose edges can be worked out by hand. The box tests change position, scale, angle and mask and
 * read the result back through GetBoundingBox, which refreshes a dirty box. The shape and instance
 * tests then probe places where the box, the rotated rectangle and the pixel mask give different
 * answers. UseIntegerBBox is a global that switches between real and integer edges, so it has to
 * be set before a box is read.
 */
#include <gtest/gtest.h>

#include "asset/collision_options.h"
#include "object/collision_test.h"
#include "object/instance.h"
#include "object/instance_bbox.h"
#include "sprite_instance_fixture.h"

namespace {

constexpr int32_t kSquare = 0;   // 32 x 32, origin (16, 16), no mask
constexpr int32_t kBar = 1;      // 40 x 20, origin (0, 0), no mask
constexpr int32_t kRing = 2;     // 5 x 5, origin (0, 0), a precise ring
constexpr int32_t kTilted = 3;   // 10 x 2, origin (0, 0), rotated-rectangle collisions
constexpr int32_t kPanel = 4;    // 32 x 32, origin (0, 0), nine-slice borders 8
constexpr int32_t kDot = 5;      // 1 x 1, a precise solid pixel

class InstanceBBoxTest : public SpriteInstanceTest {
protected:
    void SetUp() override
    {
        SpriteInstanceTest::SetUp();
        GameBuilder b;
        b.objects = {Obj("A")};
        SpriteDesc tilted = MakeSprite("tilted", 10, 2, 0, 0);
        // Gives the bar the rotated-rectangle collisions that the tilted cases depend on; with a
        // plain box, a point beside the turned bar would count as a hit.
        tilted.maskKind = 2;
        SpriteDesc panel = MakeSprite("panel", 32, 32, 0, 0);
        panel.hasNineSlice = true;
        // The first four entries are the 8-pixel borders.
        const int32_t nine[10] = {8, 8, 8, 8, 1, 0, 0, 0, 0, 0};
        std::copy(std::begin(nine), std::end(nine), panel.nineSlice);
        // Sprites are addressed by position in this list, so the order has to match kSquare to
        // kDot above.
        b.sprites = {MakeSprite("square", 32, 32, 16, 16), MakeSprite("bar", 40, 20, 0, 0),
                     MakeSprite("ring", 5, 5, 0, 0, {"#####", "#...#", "#...#", "#...#", "#####"}), tilted, panel,
                     MakeSprite("dot", 1, 1, 0, 0, {"#"})};
        LoadWithSprites(b);
    }
};

TEST_F(InstanceBBoxTest, BoxFollowsSpriteScaleRotationMaskAndOption)
{
    // The box is listed as left, top, right, bottom, and a mask of -1 means the sprite itself
    // decides.
    struct Case {
        const char* what;
        int32_t sprite, mask;
        float x, y, xscale, yscale, angle;
        bool integer;
        float box[4];
    };
    // Edges are position minus scaled origin, plus scaled size. Doubled in x, the square runs from
    // 100 - 32 = 68 to 132; halved in y, from 100 - 8 = 92 to 108. With integer edges the far side
    // is rounded and then lowered by 1: at x 100.5 the edges 84.5 and 116.5 round to 84 and 116,
    // giving 84 and 115. A quarter turn sends the bar's length upwards, so y runs from 60 - 40 =
    // 20 to 60.
    const Case cases[] = {
        {"unscaled, real edges", kSquare, -1, 100, 100, 1, 1, 0, false, {84, 84, 116, 116}},
        {"unscaled, integer edges", kSquare, -1, 100, 100, 1, 1, 0, true, {84, 84, 115, 115}},
        {"mirrored", kSquare, -1, 100, 100, -1, 1, 0, false, {84, 84, 116, 116}},
        {"doubled and halved", kSquare, -1, 100, 100, 2, 0.5f, 0, false, {68, 92, 132, 108}},
        {"integer edges round halves to even", kSquare, -1, 100.5f, 99.5f, 1, 1, 0, true, {84, 84, 115, 115}},
        {"turned a quarter", kBar, -1, 50, 60, 1, 1, 90, false, {50, 20, 70, 60}},
        {"turned a quarter, integer edges", kBar, -1, 50, 60, 1, 1, 90, true, {50, 20, 69, 59}},
        {"turned half", kBar, -1, 50, 60, 1, 1, 180, false, {10, 40, 50, 60}},
        {"the mask sprite decides", kSquare, kBar, 10, 10, 1, 1, 0, false, {10, 10, 50, 30}},
        {"no sprite: a point", -1, -1, 7, 9, 3, 3, 45, false, {7, 9, 7, 9}},
        {"nine-slice borders keep their size", kPanel, -1, 10, 10, 3, 1, 0, false, {10, 10, 106, 42}},
    };
    for (const Case& c : cases) {
        UseIntegerBBox = c.integer;
        CInstance* i = Place(c.sprite, c.x, c.y);
        i->SetMaskIndex(c.mask);
        i->SetImageXScale(c.xscale);
        i->SetImageYScale(c.yscale);
        i->SetImageAngle(c.angle);
        // The setters above have left the box dirty; this call recomputes it and clears the flag,
        // which is checked after the loop over the edges.
        const float* box = i->GetBoundingBox();
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(box[k], c.box[k], 0.001f) << c.what << " edge " << k;
        EXPECT_FALSE(i->m_Instflags & INSTANCE_BBOX_DIRTY) << c.what;
    }
    // Back to real edges, since the last table row need not leave the global that way and the ring
    // checks below expect a fractional-capable box.
    UseIntegerBBox = false;
    CInstance* ring = Place(kRing, 0, 0);
    // Called directly to show that computing the box also records, as a flag, that the sprite has
    // a precise mask.
    Compute_BoundingBox(ring, false);
    EXPECT_TRUE(ring->m_Instflags & INSTANCE_PRECISE_MASK);
    // Moving only marks the box as dirty; the new left edge of 3 appears when GetBoundingBox is
    // next called.
    ring->SetPosition(3, 0);
    EXPECT_TRUE(ring->m_Instflags & INSTANCE_BBOX_DIRTY);
    EXPECT_FLOAT_EQ(ring->GetBoundingBox()[0], 3);
}

TEST_F(InstanceBBoxTest, ShapeTestsRejectByBoxThenRotatedBoxThenMask)
{
    CInstance* ring = Place(kRing, 10, 10);      // pixels 10..14, hole 11..13
    CInstance* square = Place(kSquare, 100, 100);
    CInstance* tilted = Place(kTilted, 50, 50);  // turned 45 degrees: a thin diagonal
    tilted->SetImageAngle(45);
    // The four numbers are x and y for a point, with the last two unused, and two corners or end
    // points for the other shapes.
    struct Case {
        const char* what;
        CInstance* instance;
        char shape;   // p point, r rectangle, e ellipse, l line
        float a, b, c, d;
        bool precise;
        bool hit;
    };
    // The square covers 84 to 116 with the far edge excluded, so x 116 misses and 115.9 hits. The
    // ellipse from 114 to 130 has its centre at 122 and radius 8, while the box corner at 116 lies
    // about 8.5 away, so it misses; the one from 110 to 125 contains that corner. For the tilted
    // bar, the point (56, 50) lies inside the upright box but about 4.2 across a bar that is only
    // 2 thick.
    const Case cases[] = {
        {"point on the ring", ring, 'p', 10.2f, 12, 0, 0, true, true},
        {"point in the hole, precise", ring, 'p', 12, 12, 0, 0, true, false},
        {"point in the hole, by box", ring, 'p', 12, 12, 0, 0, false, true},
        {"point on the exclusive right edge", square, 'p', 116, 100, 0, 0, false, false},
        {"point just inside the right edge", square, 'p', 115.9f, 100, 0, 0, false, true},
        {"rectangle in the hole", ring, 'r', 11.6f, 11.6f, 13.4f, 13.4f, true, false},
        {"rectangle over the ring", ring, 'r', 13.6f, 11, 16, 12, true, true},
        {"rectangle given backwards", square, 'r', 90, 90, 80, 80, false, true},
        {"rectangle touching the box edge", square, 'r', 116, 90, 130, 95, false, false},
        {"line through the hole", ring, 'l', 11.6f, 12, 13.4f, 12, true, false},
        {"line across the ring", ring, 'l', 0, 12, 30, 12, true, true},
        {"diagonal line across the box", square, 'l', 80, 130, 130, 80, false, true},
        {"line above the box", square, 'l', 0, 50, 200, 60, false, false},
        {"ellipse in the hole", ring, 'e', 11.6f, 11.6f, 13.4f, 13.4f, true, false},
        {"ellipse over the ring", ring, 'e', 8, 8, 16, 16, true, true},
        {"ellipse beside a box corner", square, 'e', 114, 114, 130, 130, false, false},
        {"ellipse over a box corner", square, 'e', 110, 110, 125, 125, false, true},
        {"point off the tilted bar, inside its box", tilted, 'p', 56, 50, 0, 0, false, false},
        {"point on the tilted bar", tilted, 'p', 53, 46.5f, 0, 0, false, true},
        {"rectangle off the tilted bar", tilted, 'r', 55, 48, 57, 50, false, false},
        {"line along the tilted bar", tilted, 'l', 51, 48.5f, 56, 43.5f, false, true},
    };
    for (const Case& c : cases) {
        bool hit = false;
        switch (c.shape) {
        case 'p': hit = c.instance->CollisionPoint(c.a, c.b, c.precise); break;
        case 'r': hit = c.instance->CollisionRectangle(c.a, c.b, c.c, c.d, c.precise); break;
        case 'e': hit = c.instance->CollisionEllipse(c.a, c.b, c.c, c.d, c.precise); break;
        default: hit = c.instance->CollisionLine(c.a, c.b, c.c, c.d, c.precise); break;
        }
        EXPECT_EQ(hit, c.hit) << c.what;
    }
    // The same point hits the ring's box without this flag, so a miss shows that the pending
    // destruction alone rules the instance out. The square is then checked the same way with the
    // dead flag, against a rectangle that covers it entirely.
    ring->m_Instflags |= INSTANCE_PENDING_DESTROY;
    EXPECT_FALSE(ring->CollisionPoint(10.2f, 12, false));
    square->m_Instflags |= INSTANCE_DEAD;
    EXPECT_FALSE(square->CollisionRectangle(0, 0, 500, 500, false));
    // Without a sprite the box shrinks to a point, and even a test at exactly that point misses.
    EXPECT_FALSE(Place(-1, 0, 0)->CollisionPoint(0, 0, false));
}

TEST_F(InstanceBBoxTest, InstancesAgainstEachOther)
{
    struct Case {
        const char* what;
        int32_t spriteA;
        float xA, yA, angleA;
        int32_t spriteB;
        float xB, yB, angleB;
        bool integer;
        bool hit;
    };
    // Squares at x 100 and 120 cover 84 to 116 and 104 to 136 and overlap; at 132 the second
    // starts at 116, the excluded edge of the first. A dot at (2, 2) falls in the ring's hole,
    // while x 4 is the ring's solid right column, so the row it rounds to there makes no
    // difference. The tilted bars run parallel 3 apart in x in the first pair and cross in the
    // second.
    const Case cases[] = {
        {"overlapping boxes", kSquare, 100, 100, 0, kSquare, 120, 100, 0, false, true},
        {"boxes that only touch", kSquare, 100, 100, 0, kSquare, 132, 100, 0, false, false},
        {"boxes that only touch, integer edges", kSquare, 100, 100, 0, kSquare, 132, 100, 0, true, false},
        {"a maskless sprite over the ring", kRing, 10, 10, 0, kBar, 11.5f, 11.5f, 0, false, true},
        {"a dot in the ring's hole", kRing, 0, 0, 0, kDot, 2, 2, 0, false, false},
        {"a dot on the ring", kRing, 0, 0, 0, kDot, 4, 2, 0, false, true},
        {"a dot in the ring's hole, integer variant", kRing, 0, 0, 0, kDot, 2, 2, 0, true, false},
        {"a dot rounded onto the ring, integer variant", kRing, 0, 0, 0, kDot, 4, 2.5f, 0, true, true},
        {"rotated bars beside each other", kTilted, 50, 50, 45, kTilted, 53, 50, 45, false, false},
        {"rotated bars crossing", kTilted, 50, 50, 45, kTilted, 50, 45, -45, false, true},
    };
    for (const Case& c : cases) {
        // The flag is global and outlives its case; the last row leaves it false.
        UseIntegerBBox = c.integer;
        CInstance* a = Place(c.spriteA, c.xA, c.yA);
        CInstance* b = Place(c.spriteB, c.xB, c.yB);
        a->SetImageAngle(c.angleA);
        b->SetImageAngle(c.angleB);
        // Both orders have to agree, because either instance may be the one with the precise mask
        // or the rotated rectangle.
        EXPECT_EQ(Collision_Instance(a, b, true), c.hit) << c.what;
        EXPECT_EQ(Collision_Instance(b, a, true), c.hit) << c.what << " (swapped)";
        // An instance does not collide with itself, although its box plainly overlaps its own.
        EXPECT_FALSE(Collision_Instance(a, a, true)) << c.what;
    }
}

} // namespace
