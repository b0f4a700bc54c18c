#include <gtest/gtest.h>

#include "skeleton/skeleton_bounds.h"
#include "skeleton/skeleton_instance.h"
#include "asset/sprite.h"
#include "skeleton_engine_fixture.h"

// The walker's bounding box is a 20 x 20 square on the root, centred on the
// instance's position.

TEST(SkeletonCollision, BoundsQueries)
{
    WalkerSprite walker;
    CSkeletonInstance instance(walker.sprite.get());
    instance.UpdatePose(0, 100, 100, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(instance.GetNumBounds(), 1);
    const char* name = nullptr;
    int32_t points = 0;
    std::vector<float> values;
    ASSERT_TRUE(instance.GetBoundsPolygon(0, &name, &points, &values));
    EXPECT_STREQ(name, "box");
    EXPECT_EQ(points, 4);
    EXPECT_EQ(values.size(), 8u);
    EXPECT_FALSE(instance.GetBoundsPolygon(1, &name, &points, &values));
    EXPECT_FALSE(instance.GetBoundsPolygon(-1, nullptr, nullptr, nullptr));

    float box[4];
    ASSERT_TRUE(instance.GetBounds(box, 0, 50, 60, 2, 2, 0));
    EXPECT_FLOAT_EQ(box[0], 30);
    EXPECT_FLOAT_EQ(box[1], 40);
    EXPECT_FLOAT_EQ(box[2], 70);
    EXPECT_FLOAT_EQ(box[3], 80);
    // After a pose with an angle the min/max box is recomputed without it:
    // the angle only reaches the world values inside a pose.
    ASSERT_TRUE(instance.GetBounds(box, 0, 50, 60, 1, 1, 45));
    EXPECT_NEAR(box[0], 50 - 14.142f, 1e-3);
    float minX, minY, maxX, maxY;
    ASSERT_TRUE(instance.GetMinMax(&minX, &minY, &maxX, &maxY));
    EXPECT_FLOAT_EQ(minX, 40);
    EXPECT_FLOAT_EQ(maxY, 70);
}

TEST(SkeletonCollision, PointSegmentAndRectangleTests)
{
    WalkerSprite walker;
    CSkeletonInstance s(walker.sprite.get());
    EXPECT_TRUE(s.ContainsPoint(0, 50, 50, 1, 1, 0, 55, 45));
    EXPECT_FALSE(s.ContainsPoint(0, 50, 50, 1, 1, 0, 65, 45));
    EXPECT_TRUE(s.IntersectsSegment(0, 50, 50, 1, 1, 0, 0, 50, 100, 50));
    EXPECT_FALSE(s.IntersectsSegment(0, 50, 50, 1, 1, 0, 0, 0, 100, 0));
    // A rectangle across an edge hits; one wholly inside crosses no edge.
    EXPECT_TRUE(s.IntersectsRectangle(0, 50, 50, 1, 1, 0, 55, 55, 70, 70));
    EXPECT_FALSE(s.IntersectsRectangle(0, 50, 50, 1, 1, 0, 45, 45, 55, 55));
}

TEST(SkeletonCollision, TwoSkeletonsOverlapWhereEdgesCross)
{
    WalkerSprite walker;
    CSkeletonInstance a(walker.sprite.get());
    CSkeletonInstance b(walker.sprite.get());
    EXPECT_TRUE(a.BoundsOverlap(0, 50, 50, 1, 1, 0, b, 0, 60, 55, 1, 1, 0));
    EXPECT_FALSE(a.BoundsOverlap(0, 50, 50, 1, 1, 0, b, 0, 80, 50, 1, 1, 0));
    // One polygon wholly inside the other crosses none of its edges.
    EXPECT_FALSE(a.BoundsOverlap(0, 50, 50, 1, 1, 0, b, 0, 50, 50, 0.5f, 0.5f, 0));
}

TEST(SkeletonCollision, EllipseAndMaskAreas)
{
    WalkerSprite walker;
    CSkeletonInstance s(walker.sprite.get());
    const float near[4] = {55, 55, 75, 75};
    const float far[4] = {75, 75, 95, 95};
    EXPECT_TRUE(s.CollidesWithEllipse(0, 50, 50, 1, 1, 0, near));
    EXPECT_FALSE(s.CollidesWithEllipse(0, 50, 50, 1, 1, 0, far));
    // The rotated path of the prefilter reaches the same answer.
    EXPECT_TRUE(s.CollidesWithEllipse(0, 50, 50, 1, 1, 10, near));
    EXPECT_FALSE(s.CollidesWithEllipse(0, 50, 50, 1, 1, 10, far));

    CSprite sprite;
    sprite.width = 10;
    sprite.height = 10;
    sprite.num_subimages = 1;
    const float box[4] = {58, 58, 68, 68};
    EXPECT_TRUE(s.CollidesWithMask(0, 50, 50, 1, 1, 0, &sprite, box, 0, 58, 58, 1, 1, 0));
    const float away[4] = {70, 70, 80, 80};
    EXPECT_FALSE(s.CollidesWithMask(0, 50, 50, 1, 1, 0, &sprite, away, 0, 70, 70, 1, 1, 0));
    EXPECT_FALSE(s.CollidesWithMask(0, 50, 50, 1, 1, 0, nullptr, box, 0, 58, 58, 1, 1, 0));
}
