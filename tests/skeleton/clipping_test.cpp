/*
 * Exercises triangle clipping against a polygon, ear triangulation with convex decomposition, and
 * the jitter and swirl vertex effects. The clipping tests share ClipScene, which loads a small
 * skeleton, poses it and owns the clipper; a test calls clipStart, feeds triangles through Clip
 * and reads the clipped lists from the clipper. The skeleton has to be posed before clipStart, and
 * the lists hold only the result of the latest call. The triangulator and effect tests load no
 * skeleton and build their objects by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_clipping.h"
#include "skeleton/vertex_effect.h"
#include "skeleton_fixture.h"

namespace {

// A skeleton whose first slot clips to a 10 x 10 square (given counter-
// clockwise) until slot "b".
const char* kClipJson = R"({
"bones": [ { "name": "root" } ],
"slots": [
	{ "name": "clip", "bone": "root", "attachment": "square" },
	{ "name": "a", "bone": "root" },
	{ "name": "b", "bone": "root" }
],
"skins": [ { "name": "default", "attachments": { "clip": { "square": {
	"type": "clipping", "end": "b", "vertexCount": 4, "vertices": [ 0, 0, 10, 0, 10, 10, 0, 10 ] } } } } ]
})";

struct ClipScene {
    // Members are initialised in declaration order, so the loaded data exists before the skeleton
    // that is created from it.
    LoadedSkeleton loaded{"", kClipJson};
    spSkeleton* skeleton = spSkeleton_create(loaded.data);
    spSkeletonClipping* clipping = spSkeletonClipping_create();

    ClipScene()
    {
        // Puts the "square" attachment into slot "clip", where Square() reads it; the world
        // transform then places the root bone that carries the square.
        spSkeleton_setSlotsToSetupPose(skeleton);
        spSkeleton_updateWorldTransform(skeleton);
    }
    ~ClipScene()
    {
        // The destructor body runs before the members are destroyed, so the skeleton goes while
        // the data it was made from still exists.
        spSkeletonClipping_dispose(clipping);
        spSkeleton_dispose(skeleton);
    }
    spSlot* Slot(const char* name) const { return spSkeleton_findSlot(skeleton, name); }
    spClippingAttachment* Square() const
    {
        // The cast holds only while slot "clip" carries its clipping attachment.
        return reinterpret_cast<spClippingAttachment*>(Slot("clip")->attachment);
    }
    // Each vector holds a pair per corner, six floats for three corners; the size passed on counts
    // floats, not points.
    void Clip(const std::vector<float>& vertices, const std::vector<float>& uvs)
    {
        const unsigned short triangle[3] = {0, 1, 2};
        spSkeletonClipping_clipTriangles(clipping, vertices.data(), static_cast<int>(vertices.size()), triangle, 3,
                                         uvs.data());
    }
};

} // namespace

TEST(SkeletonClipping, SquareBecomesOneClockwisePiece)
{
    ClipScene scene;
    ASSERT_NE(scene.loaded.data, nullptr) << scene.loaded.Error();
    ASSERT_EQ(spSkeletonClipping_clipStart(scene.clipping, scene.Slot("clip"), scene.Square()), 1);
    const spFloatArray* piece = scene.clipping->clippingPolygons->items[0];
    // Four corners plus the repeated first one make five pairs.
    ASSERT_EQ(piece->size, 10);
    // Closed ring, clockwise by the shoelace sum.
    EXPECT_EQ(piece->items[8], piece->items[0]);
    EXPECT_EQ(piece->items[9], piece->items[1]);
    float area = 0;
    // The last step, i = 6, reads items[8] and items[9], so the sum needs the closed ring. For
    // this square it comes to -200, twice the area, negative because the ring runs clockwise.
    for (int i = 0; i < 8; i += 2)
        area += piece->items[i] * piece->items[i + 3] - piece->items[i + 2] * piece->items[i + 1];
    EXPECT_LT(area, 0);

    // A second clipping start while one is active changes nothing.
    EXPECT_EQ(spSkeletonClipping_clipStart(scene.clipping, scene.Slot("clip"), scene.Square()), 0);
    // Slot "a" is not the end slot, so clipping goes on; "b", the "end" in the JSON, stops it.
    spSkeletonClipping_clipEnd(scene.clipping, scene.Slot("a"));
    EXPECT_TRUE(spSkeletonClipping_isClipping(scene.clipping));
    spSkeletonClipping_clipEnd(scene.clipping, scene.Slot("b"));
    EXPECT_FALSE(spSkeletonClipping_isClipping(scene.clipping));
}

TEST(SkeletonClipping, TrianglesInsideOutsideAndAcrossAnEdge)
{
    ClipScene scene;
    spSkeletonClipping_clipStart(scene.clipping, scene.Slot("clip"), scene.Square());
    const std::vector<float> uvs = {0, 0, 1, 0, 0, 1};

    scene.Clip({1, 1, 5, 1, 1, 5}, uvs);
    ASSERT_EQ(scene.clipping->clippedVertices->size, 6);
    EXPECT_EQ(scene.clipping->clippedVertices->items[2], 5);
    EXPECT_EQ(scene.clipping->clippedUVs->items[5], 1);
    ASSERT_EQ(scene.clipping->clippedTriangles->size, 3);
    EXPECT_EQ(scene.clipping->clippedTriangles->items[2], 2);

    // The lists drop from 6 floats and 3 indices to none: a call replaces the previous output and
    // does not append to it.
    scene.Clip({20, 20, 30, 20, 20, 30}, uvs);
    EXPECT_EQ(scene.clipping->clippedVertices->size, 0);
    EXPECT_EQ(scene.clipping->clippedTriangles->size, 0);

    // The right edge x = 10 cuts the corner (12, 2) off: a quadrilateral in
    // two fan triangles, with texture coordinates interpolated.
    scene.Clip({2, 2, 12, 2, 2, 8}, uvs);
    // The cut adds (10, 2) and (10, 3.2), so the piece is (2, 2), (10, 2), (10, 3.2), (2, 8).
    ASSERT_EQ(scene.clipping->clippedVertices->size, 8);
    EXPECT_EQ(scene.clipping->clippedTriangles->size, 6);
    for (int i = 0; i < 8; i += 2) {
        const float x = scene.clipping->clippedVertices->items[i];
        const float u = scene.clipping->clippedUVs->items[i];
        EXPECT_LE(x, 10.0001f);
        // u runs from 0 at x = 2 to 1 at x = 12, which makes it 0.8 on the cut edge.
        EXPECT_NEAR(u, (x - 2) / 10, 1e-4);
    }

    // A triangle naming a pair past the lists is dropped.
    const unsigned short bad[3] = {0, 1, 7};
    const std::vector<float> vertices = {1, 1, 5, 1, 1, 5};
    spSkeletonClipping_clipTriangles(scene.clipping, vertices.data(), 6, bad, 3, uvs.data());
    EXPECT_EQ(scene.clipping->clippedTriangles->size, 0);
}

TEST(SkeletonTriangulator, EarsAndConvexPieces)
{
    spTriangulator* triangulator = spTriangulator_create();
    spFloatArray* polygon = spArray_create<float>(16);
    const float triangle[] = {0, 0, 10, 0, 0, 10};
    spArray_addAllValues(polygon, triangle, 0, 6);
    const spShortArray* single = spTriangulator_triangulate(triangulator, polygon);
    ASSERT_EQ(single->size, 3);
    // The order 2, 0, 1 is a rotation of 0, 1, 2, so the winding is kept.
    EXPECT_EQ(single->items[0], 2);
    EXPECT_EQ(single->items[1], 0);
    EXPECT_EQ(single->items[2], 1);

    // An L shape (clockwise in y-up terms): six points, four triangles, at
    // least two convex pieces covering the whole area.
    spArray_clear(polygon);
    const float ell[] = {0, 0, 0, 20, 10, 20, 10, 10, 20, 10, 20, 0};
    spArray_addAllValues(polygon, ell, 0, 12);
    spShortArray* triangles = spTriangulator_triangulate(triangulator, polygon);
    EXPECT_EQ(triangles->size, 12);
    float area = 0;
    // Indices count points, hence the factor 2. Overlaps would raise the sum and gaps lower it;
    // the shape measures 20 x 20 less a 10 x 10 corner, 300.
    for (int i = 0; i < triangles->size; i += 3) {
        const float* a = &ell[2 * triangles->items[i]];
        const float* b = &ell[2 * triangles->items[i + 1]];
        const float* c = &ell[2 * triangles->items[i + 2]];
        area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
    }
    EXPECT_FLOAT_EQ(area, 300);
    const spArrayFloatArray* pieces = spTriangulator_decompose(triangulator, polygon, triangles);
    EXPECT_GE(pieces->size, 2);
    // Merging starts from four triangles, so there cannot be more than four pieces.
    EXPECT_LE(pieces->size, 4);

    spArray_dispose(polygon);
    spTriangulator_dispose(triangulator);
}

TEST(SkeletonVertexEffects, JitterAndSwirl)
{
    spJitterVertexEffect* still = spJitterVertexEffect_create(0, 0);
    float x = 3, y = 4;
    still->super.transform(&still->super, &x, &y, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    spJitterVertexEffect_dispose(still);

    // Random draws spread over [0, 1).
    spSetRandom([] {
        // The lambda captures nothing, so the counter is static; the draws run 0, 0.02, up to 0.98
        // and then repeat.
        static int step = 0;
        return static_cast<float>(step++ % 50) / 50.0f;
    });
    spJitterVertexEffect* jitter = spJitterVertexEffect_create(2, 5);
    for (int i = 0; i < 50; ++i) {
        float px = 0, py = 0;
        jitter->super.transform(&jitter->super, &px, &py, nullptr, nullptr, nullptr, nullptr);
        EXPECT_GE(px, -2);
        EXPECT_LE(px, 5);
        EXPECT_GE(py, -2);
        EXPECT_LE(py, 5);
    }
    spJitterVertexEffect_dispose(jitter);

    spSwirlVertexEffect* swirl = spSwirlVertexEffect_create(10);
    swirl->angle = 90;
    swirl->centerX = 1;
    spSkeleton skeleton{};
    skeleton.x = 100;
    swirl->super.begin(&swirl->super, &skeleton);
    // begin adds the centre offset to the skeleton's position, 100 + 1, and has to run before
    // transform, which turns points around that world centre.
    EXPECT_EQ(swirl->worldX, 101);
    struct Case {
        float x, y, expectX, expectY;
    };
    // At the centre: unmoved. At half the radius: half the angle (45
    // degrees). At the radius: unmoved.
    const float h = 5 * std::sqrt(0.5f);
    // The radius is 10 around (101, 0). The point 5 units out turns by 45 degrees to an offset of
    // 3.5355 on both axes; the centre has no offset to turn.
    const Case cases[] = {{101, 0, 101, 0}, {106, 0, 101 + h, h}, {111, 0, 111, 0}};
    for (const Case& c : cases) {
        float px = c.x, py = c.y;
        swirl->super.transform(&swirl->super, &px, &py, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NEAR(px, c.expectX, 1e-4) << c.x;
        EXPECT_NEAR(py, c.expectY, 1e-4) << c.x;
    }
    spSwirlVertexEffect_dispose(swirl);
}
