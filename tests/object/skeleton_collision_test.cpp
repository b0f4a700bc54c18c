/*
 * Checks how instances with a skeleton take part in collision tests, using fake hooks in place of
 * real skeleton code. SetUp swaps the global skeleton hooks for the static functions of
 * FakeSkeleton, and TearDown puts the saved ones back. The tests give an instance a dummy skeleton
 * pointer, call the collision functions, and read from the results and the fake's counters whether
 * the box, the polygons or the sprite mask decided. The order matters: the hooks must be in place
 * before a collision call, and the counter must be zeroed before a call whose count is checked.
 */
#include <gtest/gtest.h>

#include <memory>

#include "object/collision_test.h"
#include "object/instance.h"
#include "sprite_instance_fixture.h"

namespace {

constexpr int32_t kRing = 0;  // 5 x 5, origin (0, 0), a precise ring

// A stand-in skeleton: its bounds are the box (0, 0)-(20, 20) and its
// polygons cover the left half of it.
struct FakeSkeleton {
    // The hooks are static functions without an object, so what they record has to be static too.
    // It outlives a single test: SetUp resets the count but not the two pointers, which are
    // meaningful only after a counted call.
    static inline int collisions = 0;
    static inline CInstance* lastA = nullptr;
    static inline CInstance* lastB = nullptr;

    static bool Bounds(CInstance*, float box[4])
    {
        box[0] = box[1] = 0;
        box[2] = box[3] = 20;
        return true;
    }
    // Only x is looked at, so (15, 5) lies inside the 20-wide box but outside the polygons. That
    // gap is what lets the tests tell a box answer from a polygon answer.
    static bool Contains(CInstance*, float px, float) { return px < 10; }
    static bool Segment(CInstance*, float x1, float, float x2, float) { return x1 < 10 || x2 < 10; }
    static bool Rectangle(CInstance*, float x1, float, float, float) { return x1 < 10; }
    static bool Ellipse(CInstance*, const float rect[4]) { return rect[0] < 10; }
    static bool Collides(CInstance* a, CInstance* b)
    {
        ++collisions;
        lastA = a;
        lastB = b;
        return true;
    }
};

class SkeletonCollisionTest : public SpriteInstanceTest {
protected:
    void SetUp() override
    {
        SpriteInstanceTest::SetUp();
        GameBuilder b;
        b.objects = {Obj("A")};
        b.sprites = {MakeSprite("ring", 5, 5, 0, 0, {"#####", "#...#", "#...#", "#...#", "#####"})};
        LoadWithSprites(b);
        // The hooks are global, so they must be saved before the first assignment below, or
        // TearDown would restore the fake ones.
        saved_ = g_InstanceSkeletonHooks;
        g_InstanceSkeletonHooks.bounds = FakeSkeleton::Bounds;
        g_InstanceSkeletonHooks.containsPoint = FakeSkeleton::Contains;
        g_InstanceSkeletonHooks.crossesSegment = FakeSkeleton::Segment;
        g_InstanceSkeletonHooks.crossesRectangle = FakeSkeleton::Rectangle;
        g_InstanceSkeletonHooks.touchesEllipse = FakeSkeleton::Ellipse;
        g_InstanceSkeletonHooks.collidesWith = FakeSkeleton::Collides;
        FakeSkeleton::collisions = 0;
    }
    void TearDown() override
    {
        g_InstanceSkeletonHooks = saved_;
        SpriteInstanceTest::TearDown();
    }
    // An instance whose skeleton is the stand-in.
    CInstance* PlaceSkeleton(float x, float y)
    {
        CInstance* i = Place(kRing, x, y);
        // The pointer is only a non-null token: it is the address of an int and must never be
        // dereferenced as a skeleton. The deleter does nothing because marker_ belongs to the
        // fixture.
        i->i_skeleton = std::shared_ptr<CSkeletonInstance>(reinterpret_cast<CSkeletonInstance*>(&marker_),
                                                           [](CSkeletonInstance*) {});
        return i;
    }

    InstanceSkeletonHooks saved_;
    int marker_ = 0;
};

} // namespace

TEST_F(SkeletonCollisionTest, ShapeTestsAskTheSkeletonBoundsAndPolygons)
{
    CInstance* s = PlaceSkeleton(100, 100);
    struct Case {
        const char* what;
        char shape;
        float a, b, c, d;
        bool precise, hit;
    };
    // Coordinates are in the fixed box of the fake, not relative to (100, 100), because Bounds
    // ignores the instance it is given.
    const Case cases[] = {
        {"point in a polygon", 'p', 5, 5, 0, 0, true, true},
        {"point in the box, beside the polygons", 'p', 15, 5, 0, 0, true, false},
        {"the same point without precision: the box", 'p', 15, 5, 0, 0, false, true},
        {"point outside the skeleton's box", 'p', 25, 5, 0, 0, true, false},
        {"rectangle over a polygon", 'r', 2, 2, 4, 4, true, true},
        {"rectangle beside the polygons", 'r', 12, 2, 14, 4, true, false},
        {"ellipse over a polygon", 'e', 1, 1, 6, 6, true, true},
        {"line across a polygon", 'l', 1, 1, 6, 6, true, true},
    };
    for (const Case& c : cases) {
        bool hit = false;
        switch (c.shape) {
        case 'p': hit = s->CollisionPoint(c.a, c.b, c.precise); break;
        case 'r': hit = s->CollisionRectangle(c.a, c.b, c.c, c.d, c.precise); break;
        case 'e': hit = s->CollisionEllipse(c.a, c.b, c.c, c.d, c.precise); break;
        default: hit = s->CollisionLine(c.a, c.b, c.c, c.d, c.precise); break;
        }
        EXPECT_EQ(hit, c.hit) << c.what;
    }
    // The skeleton's bounds became the instance's box.
    EXPECT_EQ(s->i_bbox[2], 20);
    EXPECT_TRUE(s->m_Instflags & INSTANCE_PRECISE_MASK);
    EXPECT_FALSE(s->m_Instflags & INSTANCE_BBOX_DIRTY);
    // Staying in place still refreshes a skeleton's box.
    s->SetPosition(s->i_x, s->i_y);
    EXPECT_TRUE(s->m_Instflags & INSTANCE_BBOX_DIRTY);
}

TEST_F(SkeletonCollisionTest, InstancesMeetThroughTheSkeletonFirst)
{
    CInstance* s = PlaceSkeleton(100, 100);
    CInstance* plain = Place(kRing, 8, 8);
    // The skeleton instance is passed second, yet the hook receives it first: the arguments are
    // swapped so that the skeleton's owner leads. The ring at (8, 8) covers 8 to 12 and so lies
    // within the 0 to 20 box.
    EXPECT_TRUE(Collision_Instance(plain, s, true));
    EXPECT_EQ(FakeSkeleton::collisions, 1);
    EXPECT_EQ(FakeSkeleton::lastA, s);
    EXPECT_EQ(FakeSkeleton::lastB, plain);

    // Far from the skeleton's box the skeleton is not asked.
    CInstance* far = Place(kRing, 60, 60);
    EXPECT_FALSE(Collision_Instance(s, far, true));
    EXPECT_EQ(FakeSkeleton::collisions, 1);

    // With a mask index the instance collides by its mask instead.
    s->SetMaskIndex(kRing);
    // The return value of the next call is not checked; what counts is that the hook stays
    // uncalled although the skeleton is still attached.
    FakeSkeleton::collisions = 0;
    Collision_Instance(s, far, true);
    EXPECT_EQ(FakeSkeleton::collisions, 0);
}
