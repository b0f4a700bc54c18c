/*
 * Exercises the skeleton runtime's skins, attachments, skeleton pose and bounds through their C
 * interface, checking return values and struct fields directly. Tests that need a full model load
 * the hero fixture, create a skeleton on its data and update world transforms before reading
 * vertices or bounds, since both are computed from the bone matrices. Attachments are shared by
 * reference count: a skin entry holds one count, and one that no skin holds is disposed by the
 * test itself. Skeletons are disposed before the data they were created from, which the fixture
 * object releases at the end of the test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "skeleton/atlas.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_bounds.h"
#include "skeleton/skeleton_data.h"
#include "skeleton_fixture.h"

namespace {

// Absolute tolerance for coordinates that went through sine, cosine and matrix products, where
// exact float equality would fail on rounding.
constexpr float kTolerance = 1e-3f;

// Returns the base part of a new region. It starts with no holders, so the first skin entry that
// stores it brings refCount to 1 and the skin then decides when it is freed.
spAttachment* Region(const char* name)
{
    return &spRegionAttachment_create(name)->super;
}

TEST(SkeletonSkin, CountsTheEntriesHoldingAnAttachment)
{
    spSkin* skin = spSkin_create("s");
    spAttachment* a = Region("a");
    spSkin_setAttachment(skin, 5, "key", a);
    spSkin_setAttachment(skin, 5, "key", a);  // storing the same attachment again keeps it alive
    EXPECT_EQ(a->refCount, 1);
    spSkin_setAttachment(skin, 105, "key", a);  // same bucket, different slot: a second entry
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(spSkin_getAttachment(skin, 105, "key"), a);
    EXPECT_EQ(spSkin_getAttachment(skin, 5, "KEY"), nullptr);
    EXPECT_EQ(spSkin_getAttachment(skin, 205, "key"), nullptr);

    // Only the entry at slot 5 changes hands. The one at slot 105 still holds a, so a drops from 2
    // to 1 and stays valid for the checks below.
    spAttachment* b = Region("b");
    spSkin_setAttachment(skin, 5, "key", b);  // replaces: a loses one holder
    EXPECT_EQ(a->refCount, 1);
    // A null attachment still makes a named entry. Entries are listed newest first within a slot,
    // so index 0 gives the second one, and an index past the end gives null.
    spSkin_setAttachment(skin, 3, "first", nullptr);
    spSkin_setAttachment(skin, 3, "second", nullptr);
    EXPECT_STREQ(spSkin_getAttachmentName(skin, 3, 0), "second");
    EXPECT_STREQ(spSkin_getAttachmentName(skin, 3, 1), "first");
    EXPECT_EQ(spSkin_getAttachmentName(skin, 3, 2), nullptr);

    spSkin* other = spSkin_create("other");
    // Adding a skin shares its attachments instead of copying them, so b now has two holders.
    // Disposing the source takes its count away again and leaves both attachments alive in the
    // other skin.
    spSkin_addSkin(other, skin);
    EXPECT_EQ(b->refCount, 2);
    spSkin_dispose(skin);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_EQ(spSkin_getAttachment(other, 105, "key"), a);
    // This releases the last holder of a and b, so neither pointer may be used from here on.
    spSkin_clear(other);
    EXPECT_EQ(spSkin_getAttachments(other), nullptr);
    spSkin_dispose(other);
}

TEST(SkeletonSkin, CopiesMeshesAsLinkedMeshesAndOtherAttachmentsAsCopies)
{
    auto hero = LoadHero();
    ASSERT_NE(hero->data, nullptr) << hero->Error();
    const spSkin* alt = hero->data->skins[1];
    auto* linked = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(alt, 2, "arm"));
    // The mesh the alt arm was linked to. The checks below need it to tell a link to this mesh
    // apart from a link to the linked mesh itself.
    auto* mesh = linked->parentMesh;
    ASSERT_NE(mesh, nullptr);

    spSkin* copy = spSkin_create("copy");
    // The order matters: both skins have a body entry for slot 0, and the later copy replaces the
    // earlier one. That is why the path read back below is the alt one.
    spSkin_copySkin(copy, hero->data->defaultSkin);
    spSkin_copySkin(copy, alt);
    auto* region = reinterpret_cast<spRegionAttachment*>(spSkin_getAttachment(copy, 0, "body"));
    ASSERT_NE(region, nullptr);
    // A region is duplicated by copySkin, unlike addSkin, so the copy can be changed without
    // touching the loaded data.
    EXPECT_NE(&region->super, spSkin_getAttachment(alt, 0, "body"));
    EXPECT_STREQ(region->path, "images/alt");
    auto* linkedCopy = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(copy, 2, "arm"));
    EXPECT_EQ(linkedCopy->parentMesh, mesh);  // a linked mesh of a linked mesh links to the first mesh
    // Deform timelines are matched through this pointer, so the copied link still accepts
    // animation made for the first mesh.
    EXPECT_EQ(linkedCopy->super.timelineAttachment, &mesh->super);
    EXPECT_EQ(copy->bones->size, 1);

    // Copying a mesh directly gives an independent mesh and no link: no parent, its own vertex
    // array and a new id, while the contents are equal.
    spAttachment* meshCopy = spAttachment_copy(&mesh->super.super);
    auto* plain = reinterpret_cast<spMeshAttachment*>(meshCopy);
    EXPECT_EQ(plain->parentMesh, nullptr);
    EXPECT_NE(plain->super.vertices, mesh->super.vertices);
    // The bones array holds a count and then that many bone indices for each vertex. Influences of
    // 1, 2 and 1 therefore take 2 + 3 + 2 = 7 ints.
    EXPECT_EQ(0, memcmp(plain->super.bones, mesh->super.bones, sizeof(int) * 7));
    EXPECT_NE(plain->super.id, mesh->super.id);
    // No skin ever held this copy, so it is disposed by hand. The skin copy goes before the hero
    // data because its linked mesh points into that data.
    spAttachment_dispose(meshCopy);
    spSkin_dispose(copy);
}

TEST(SkeletonAttachments, LoaderReportsMissingRegionsAndUnknownKinds)
{
    // An atlas without regions makes each region lookup fail, which is what the mesh case below
    // relies on.
    spAtlas* atlas = spAtlas_create("", 0, "", nullptr);
    spAtlasAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
    // The error comes in two parts, a fixed text and a detail. For an unknown kind the detail is
    // the type number written as text.
    EXPECT_EQ(spAttachmentLoader_createAttachment(&loader->super, nullptr, 7, "x", "x"), nullptr);
    EXPECT_STREQ(loader->super.error1, "Unknown attachment type: ");
    EXPECT_STREQ(loader->super.error2, "7");
    // The detail is the path "img" and not the attachment name "m", because regions are looked up
    // by path.
    EXPECT_EQ(spAttachmentLoader_createAttachment(&loader->super, nullptr, SP_ATTACHMENT_MESH, "m", "img"), nullptr);
    EXPECT_STREQ(loader->super.error1, "Region not found: ");
    EXPECT_STREQ(loader->super.error2, "img");
    // A point has no image, so the empty atlas does not matter. Its success must also clear the
    // errors left by the mesh, or a caller would report an old failure.
    spAttachment* point = spAttachmentLoader_createAttachment(&loader->super, nullptr, SP_ATTACHMENT_POINT, "p", "p");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(loader->super.error1, nullptr);
    EXPECT_EQ(loader->super.error2, nullptr);
    spAttachment_dispose(point);
    // The loader looks its regions up in the atlas, so it goes first.
    spAttachmentLoader_dispose(&loader->super);
    spAtlas_dispose(atlas);
}

TEST(SkeletonAttachments, RegionCornersAndTextureCoordinates)
{
    spRegionAttachment* region = spRegionAttachment_create("r");
    region->width = 40;
    region->height = 20;
    region->x = 5;
    region->rotation = 90;
    // Equal packed and original sizes mean no trimmed border, so the corners depend only on width,
    // height, position and rotation.
    region->regionWidth = region->regionOriginalWidth = 40;
    region->regionHeight = region->regionOriginalHeight = 20;
    spRegionAttachment_updateOffset(region);
    // Bottom-left corner (-20, -10) rotated by 90 degrees and moved by (5, 0).
    EXPECT_NEAR(region->offset[0], 15, kTolerance);
    // Rotating by 90 degrees maps (x, y) to (-y, x): (-20, -10) becomes (10, -20), and adding 5 to
    // x gives (15, -20).
    EXPECT_NEAR(region->offset[1], -20, kTolerance);

    // The arguments are u, v, u2, v2 and the rotation in degrees. The result is four u,v pairs in
    // the same corner order as offset, bottom-left first, so at 90 degrees that corner gets (u2,
    // v) = (0.3, 0.2).
    spRegionAttachment_setUVs(region, 0.1f, 0.2f, 0.3f, 0.4f, 90);
    const float rotated[8] = {0.3f, 0.2f, 0.3f, 0.4f, 0.1f, 0.4f, 0.1f, 0.2f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(region->uvs[i], rotated[i]);
    // 270 degrees does not share the 90 degree layout: here the bottom-left corner gets (u2, v2) =
    // (0.3, 0.4).
    spRegionAttachment_setUVs(region, 0.1f, 0.2f, 0.3f, 0.4f, 270);
    const float plain[8] = {0.3f, 0.4f, 0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(region->uvs[i], plain[i]);
    spAttachment_dispose(&region->super);
}

TEST(SkeletonAttachments, MeshCoordinatesFollowTheRegionRotation)
{
    spMeshAttachment* mesh = spMeshAttachment_create("m");
    // One vertex in region coordinates, 0 to 1 across the image. The two values differ, and so do
    // their complements 0.75 and 0.25 in position, so a swapped or unflipped axis shows in the
    // result.
    float regionUVs[2] = {0.25f, 0.75f};
    mesh->regionUVs = regionUVs;
    // Counted in floats and not in vertices, so 2 stands for a single vertex.
    mesh->super.worldVerticesLength = 2;
    mesh->regionU = 0.5f;
    mesh->regionV = 0;
    mesh->regionU2 = 1;
    mesh->regionV2 = 0.5f;
    mesh->regionWidth = mesh->regionOriginalWidth = 10;
    mesh->regionHeight = mesh->regionOriginalHeight = 10;
    struct Case {
        int degrees;
        float u, v;
    };
    // The region spans u 0.5 to 1 and v 0 to 0.5, so a fraction f gives u = 0.5 + f / 2 and v = f
    // / 2. Unrotated, (0.25, 0.75) gives (0.625, 0.375). At 90 degrees the axes swap and one
    // flips: u uses 0.75 and v uses 1 - 0.25, giving (0.875, 0.375). At 180 both flip, and 270
    // swaps them with the other one flipped.
    const Case cases[] = {{0, 0.625f, 0.375f}, {90, 0.875f, 0.375f}, {180, 0.875f, 0.125f}, {270, 0.625f, 0.125f}};
    for (const Case& c : cases) {
        mesh->regionDegrees = c.degrees;
        spMeshAttachment_updateUVs(mesh);
        EXPECT_NEAR(mesh->uvs[0], c.u, kTolerance) << c.degrees;
        EXPECT_NEAR(mesh->uvs[1], c.v, kTolerance) << c.degrees;
    }
    // The array lives on the stack, so it is detached before dispose, which would otherwise
    // release it with the mesh.
    mesh->regionUVs = nullptr;
    spAttachment_dispose(&mesh->super.super);
}

TEST(SkeletonAttachments, WeightedAndDeformedVerticesReachWorldSpace)
{
    auto hero = LoadHero();
    ASSERT_NE(hero->data, nullptr) << hero->Error();
    spSkeleton* skeleton = spSkeleton_create(hero->data);
    // Vertices are computed from the bones' world matrices, so those have to be current first.
    spSkeleton_updateWorldTransform(skeleton);
    spSlot* arm = spSkeleton_findSlot(skeleton, "arm");
    auto* mesh = reinterpret_cast<spVertexAttachment*>(arm->attachment);
    ASSERT_NE(mesh, nullptr);
    float world[6];
    // Start and count are in floats: 6 floats are three vertices. They are written from index 0
    // with a stride of 2, leaving no gap between vertices.
    spVertexAttachment_computeWorldVertices(mesh, arm, 0, 6, world, 0, 2);
    // upper: origin (10, 0) facing +y; lower: origin (10, 100) facing +x.
    EXPECT_NEAR(world[0], 10, kTolerance);
    EXPECT_NEAR(world[1], 0, kTolerance);
    EXPECT_NEAR(world[2], 15, kTolerance);  // halfway between (10, 10) and (20, 100)
    EXPECT_NEAR(world[3], 55, kTolerance);
    EXPECT_NEAR(world[4], 10, kTolerance);
    EXPECT_NEAR(world[5], 110, kTolerance);

    float partial[2];
    // Starting at float 4 skips two vertices. In a weighted mesh that also means stepping over
    // their 1 + 2 = 3 influences, and a wrong skip would give another point than world[4] and
    // world[5] above.
    spVertexAttachment_computeWorldVertices(mesh, arm, 4, 2, partial, 0, 2);
    EXPECT_NEAR(partial[0], 10, kTolerance);
    EXPECT_NEAR(partial[1], 110, kTolerance);

    // Deform offsets are added per bone influence before weighting.
    float deform[8] = {1, 1, 2, 2, 2, 2, 0, 0};
    arm->deform = deform;
    arm->deformCount = 8;
    spVertexAttachment_computeWorldVertices(mesh, arm, 0, 6, world, 0, 2);
    // The offset is in bone space. Upper faces +y, so its (1, 1) turns into (-1, 1) in the world.
    EXPECT_NEAR(world[0], 10 - 1, kTolerance);
    EXPECT_NEAR(world[1], 0 + 1, kTolerance);
    // Both influences carry (2, 2): upper turns it into (-2, 2), lower leaves it as it is, and the
    // half-and-half average is (0, 2).
    EXPECT_NEAR(world[2], 15 + 0, kTolerance);
    EXPECT_NEAR(world[3], 55 + 2, kTolerance);
    // The deform array is also on the stack, so the slot must let go of it before it or the
    // skeleton is disposed.
    arm->deform = nullptr;
    arm->deformCount = 0;

    // Switching attachments keeps the deform only between vertex
    // attachments sharing a timeline attachment.
    spAttachment* linked = spSkeleton_getAttachmentForSlotIndex(skeleton, 2, "arm");
    ASSERT_NE(linked, nullptr);
    // The count alone serves as a marker here. No vertices are computed while it is set, so the
    // null deform array is not read.
    arm->deformCount = 3;
    spSlot_setAttachment(arm, arm->attachment);
    EXPECT_EQ(arm->deformCount, 3);
    // The alt arm is a different attachment linked to the same timeline attachment, so the marker
    // survives the swap. Removing the attachment afterwards shares nothing and resets it to 0.
    spSkeleton_setSkinByName(skeleton, "alt");
    EXPECT_NE(arm->attachment, linked);
    EXPECT_EQ(arm->deformCount, 3);
    spSlot_setAttachment(arm, nullptr);
    EXPECT_EQ(arm->deformCount, 0);
    spSkeleton_dispose(skeleton);
}

TEST(SkeletonSkeleton, SkinsActivateTheirBonesAndSwapAttachments)
{
    auto hero = LoadHero();
    ASSERT_NE(hero->data, nullptr) << hero->Error();
    spSkeleton* skeleton = spSkeleton_create(hero->data);
    spBone* hidden = spSkeleton_findBone(skeleton, "hidden");
    // The bone belongs to a skin and stays inactive until that skin is set. Inactive bones are
    // left out of the update cache, so world transform updates pass them by.
    EXPECT_FALSE(hidden->active);
    for (int i = 0; i < skeleton->updateCacheCount; ++i) EXPECT_NE(skeleton->updateCache[i].object, hidden);
    spSlot* body = spSkeleton_findSlot(skeleton, "body");
    spAttachment* defaultBody = body->attachment;
    ASSERT_NE(defaultBody, nullptr);

    // A failed lookup returns 0 and leaves the current skin untouched, here none.
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton, "nothing"), 0);
    EXPECT_EQ(skeleton->skin, nullptr);
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton, "alt"), 1);
    EXPECT_TRUE(hidden->active);
    EXPECT_TRUE(spSkeleton_findBone(skeleton, "lower")->active);
    EXPECT_NE(body->attachment, defaultBody);
    EXPECT_EQ(body->attachment, spSkin_getAttachment(hero->data->skins[1], 0, "body"));

    // The IK constraint (bones upper and lower) comes after both and before
    // the lower bone's descendants.
    int ikAt = -1, hiddenAt = -1, lowerAt = -1;
    // The cache is rebuilt when the skin changes, so it is searched after the switch. The -1 start
    // values make the test fail when the constraint or the hidden bone is not in it.
    for (int i = 0; i < skeleton->updateCacheCount; ++i) {
        const spUpdate& update = skeleton->updateCache[i];
        if (update.type == SP_UPDATE_IK_CONSTRAINT) ikAt = i;
        if (update.object == hidden) hiddenAt = i;
        if (update.object == spSkeleton_findBone(skeleton, "lower")) lowerAt = i;
    }
    EXPECT_LT(lowerAt, ikAt);
    EXPECT_GT(hiddenAt, ikAt);

    spSkeleton_updateWorldTransform(skeleton);
    // onlyTranslation: follows the position of lower, keeps an unrotated matrix.
    EXPECT_NEAR(hidden->worldX, 30, kTolerance);
    EXPECT_NEAR(hidden->worldY, 100, kTolerance);
    EXPECT_NEAR(hidden->a, 1, kTolerance);

    // An unknown attachment or slot name gives 0. A null attachment name is a valid request to
    // empty the slot and gives 1.
    EXPECT_EQ(spSkeleton_setAttachment(skeleton, "body", "nothing"), 0);
    EXPECT_EQ(spSkeleton_setAttachment(skeleton, "nobody", "body"), 0);
    EXPECT_EQ(spSkeleton_setAttachment(skeleton, "body", nullptr), 1);
    EXPECT_EQ(body->attachment, nullptr);
    // The setup pose looks the attachment up through the current skin, so the alt body comes back
    // and not the default one.
    spSkeleton_setSlotsToSetupPose(skeleton);
    EXPECT_EQ(body->attachment, spSkin_getAttachment(hero->data->skins[1], 0, "body"));
    // Null removes the skin and counts as success. It also rebuilds the cache, which turns the
    // skin's bones off again.
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton, nullptr), 1);
    EXPECT_FALSE(hidden->active);
    spSkeleton_dispose(skeleton);
}

TEST(SkeletonSkeleton, AnEmptySkeletonHasNoRootAndAnEmptyCache)
{
    spSkeletonData* data = spSkeletonData_create();
    spSkeleton* skeleton = spSkeleton_create(data);
    EXPECT_EQ(skeleton->root, nullptr);
    EXPECT_EQ(skeleton->updateCacheCount, 0);
    // With no bones there is no root to start from, and the update must do nothing instead of
    // following the null pointer.
    spSkeleton_updateWorldTransform(skeleton);
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
}

TEST(SkeletonBounds, CollectsBoundingBoxesAndAnswersHitTests)
{
    auto hero = LoadHero();
    ASSERT_NE(hero->data, nullptr) << hero->Error();
    spSkeleton* skeleton = spSkeleton_create(hero->data);
    spSkeleton_updateWorldTransform(skeleton);
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    spSkeletonBounds_update(bounds, skeleton);
    // Fatal on purpose: the first box and polygon are read below and exist only when the count is
    // 1.
    ASSERT_EQ(bounds->count, 1);
    // The hit box lies on lower at (10, 100): x 10..60, y 90..110.
    EXPECT_NEAR(bounds->minX, 10, kTolerance);
    EXPECT_NEAR(bounds->maxX, 60, kTolerance);
    EXPECT_NEAR(bounds->minY, 90, kTolerance);
    EXPECT_NEAR(bounds->maxY, 110, kTolerance);
    spBoundingBoxAttachment* box = bounds->boundingBoxes[0];
    // Boxes and polygons are parallel arrays, so a box's polygon is found at the box's own index.
    EXPECT_EQ(spSkeletonBounds_getPolygon(bounds, box), bounds->polygons[0]);

    struct PointCase {
        float x, y;
        bool inside;
    };
    // The point test counts edge crossings with one end of each edge excluded. A point on the
    // lower edge y = 90 is therefore outside, while one on the upper edge y = 110 is inside.
    const PointCase points[] = {{30, 100, true}, {9, 100, false}, {30, 111, false}, {30, 90, false}, {30, 110, true}};
    for (const PointCase& p : points) {
        EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, p.x, p.y) != nullptr, p.inside) << p.x << "," << p.y;
    }
    struct SegmentCase {
        float x1, y1, x2, y2;
        bool crosses;
    };
    // A segment hits when it meets an edge of the polygon. The second one runs wholly inside and
    // meets none, so it misses, and the third just touches the corner (10, 90) and hits.
    const SegmentCase segments[] = {
        {0, 100, 30, 100, true}, {20, 95, 30, 105, false}, {0, 0, 10, 90, true}, {0, 0, 5, 5, false}};
    for (const SegmentCase& s : segments) {
        EXPECT_EQ(spSkeletonBounds_intersectsSegment(bounds, s.x1, s.y1, s.x2, s.y2) != nullptr, s.crosses)
            << s.x1 << "," << s.y1 << " " << s.x2 << "," << s.y2;
    }
    // Unlike the polygon test, the bounding rectangle includes its borders, so its lowest corner
    // counts as inside.
    EXPECT_TRUE(spSkeletonBounds_aabbContainsPoint(bounds, 10, 90));
    // The segment rises 0.1 per unit of x, so it enters the left side x = 10 at y = 96, between 90
    // and 110.
    EXPECT_TRUE(spSkeletonBounds_aabbIntersectsSegment(bounds, 0, 95, 100, 105));
    EXPECT_TRUE(spSkeletonBounds_aabbIntersectsSegment(bounds, 30, 0, 30, 200));  // vertical
    // Both ends lie left of x = 10, so it misses although its y range covers the whole box.
    EXPECT_FALSE(spSkeletonBounds_aabbIntersectsSegment(bounds, 0, 0, 5, 200));
    EXPECT_TRUE(spSkeletonBounds_aabbIntersectsSkeleton(bounds, bounds));

    // Without bounding boxes on show: nothing is hit.
    spSkeleton_setAttachment(skeleton, "hit", nullptr);
    // The same bounds object is used again, so the update must drop the box found by the first
    // call.
    spSkeletonBounds_update(bounds, skeleton);
    EXPECT_EQ(bounds->count, 0);
    // Minimum and maximum start at opposite extremes and nothing narrows them. The minimum stays
    // above the maximum, so no point can lie between them.
    EXPECT_FLOAT_EQ(bounds->minX, 2147483648.0f);
    EXPECT_FLOAT_EQ(bounds->maxX, -2147483648.0f);
    EXPECT_EQ(spSkeletonBounds_containsPoint(bounds, 30, 100), nullptr);
    EXPECT_FALSE(spSkeletonBounds_aabbContainsPoint(bounds, 30, 100));
    spSkeletonBounds_dispose(bounds);
    spSkeleton_dispose(skeleton);
}

}  // namespace
