/*
 * Checks VectorSprite_Load, the reader of vector sprite blocks: items first, then the timeline
 * with its frames and objects, then the masks. The tests write a block word by word through
 * VectorBlock, load it into a CSprite and compare the fields. The block is one run of bytes read
 * in order, so a part read with the wrong length shifts what follows, and values near the end also
 * test the parts before them. Stored bounds are in twentieths of a pixel and become pixels on
 * loading, while shape vertices keep their stored values. A refused block leaves the sprite as it
 * was.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "asset/sprite.h"
#include "asset/vector_data.h"
#include "vector_fixture.h"

namespace {

// One shape item (id 10) with one group: a solid fill, one line colour and
// one sub-shape of a triangle, whose fringe counts and arrays are written
// as the version has them.
VectorBlock ShapeBlock(int32_t version)
{
    // The words go in the order the loader reads them. The damage test patches bytes at offsets
    // counted from this layout, so adding or moving a word here means recounting them.
    VectorBlock b;
    b.Header(version).U(1);
    b.Words({1, 10, 11, 12, 13, 14}).U(1); // kind, id, four stored words, one group
    b.Words({1, 1, 1});                    // fills, lines, sub-shapes
    b.Words({1, 0xFF0000FFu});             // solid red
    b.U(0x80FF00FFu);                      // line colour
    b.Words({7, 0, 0, 3, 1, 1, 3, 1});     // tag, styles, A, B, C, D, T
    // Version 5 adds the counts of the fill fringe and version 6 those of the line fringe: one
    // edge pair and three vectors. Their arrays follow the older ones further down, so counts and
    // arrays must change together.
    if (version >= 5)
        b.Words({1, 3});
    if (version >= 6)
        b.Words({1, 3});
    b.Floats({0, 0, 200, 0, 0, 200});      // fill vertices
    b.Words({0, 1});                       // edge
    b.Words({0, 1, 0x10002});              // fill triangle; the last index keeps its low 16 bits
    b.Floats({1, 1, 2, 2, 3, 3});          // line vertices
    b.Words({2, 1, 0});                    // line triangle
    if (version >= 5) {
        b.Words({0, 2});
        b.Floats({-1, -1, 1, -1, -1, 1});
    }
    if (version >= 6) {
        b.Words({1, 2});
        b.Floats({0, 1, 1, 0, 1, 1});
    }
    b.Timeline(1, 0, 200, 0, 200).Frame(0);
    return b;
}

const SWFShape* ShapeAt(const CSprite& s, size_t i)
{
    const auto& items = s.vector_data->vector_items;
    // The kind is checked before the cast, which checks nothing itself; an index past the end or
    // an empty slot also gives null.
    if (i >= items.size() || !items[i] || items[i]->kind != SWF_ITEM_SHAPE)
        return nullptr;
    return static_cast<const SWFShape*>(items[i].get());
}

TEST(VectorDataTest, SubShapesCarryTheFringeDataTheirVersionHas)
{
    struct Case {
        int32_t version;
        size_t fillFringe, lineFringe;
    };
    // A fringe edge is a pair of indices, so a count of 1 gives 2 values.
    for (const Case c : {Case{4, 0, 0}, Case{5, 2, 0}, Case{6, 2, 2}}) {
        VectorBlock b = ShapeBlock(c.version);
        CSprite s;
        ASSERT_TRUE(VectorSprite_Load(s, b.bytes.data(), b.bytes.size(), 0, 0)) << c.version;
        const SWFShape* shape = ShapeAt(s, 0);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->id, 10);
        EXPECT_EQ(shape->stored[3], 14u);
        ASSERT_EQ(shape->groups.size(), 1u);
        const SWFStyleGroup& g = shape->groups[0];
        ASSERT_EQ(g.fill_styles.size(), 1u);
        EXPECT_EQ(g.fill_styles[0]->kind, SWF_FILL_SOLID);
        EXPECT_EQ(g.fill_styles[0]->colour, 0xFF0000FFu);
        EXPECT_EQ(g.line_colours, std::vector<uint32_t>{0x80FF00FFu});
        ASSERT_EQ(g.sub_shapes.size(), 1u);
        const SWFSubShape& sub = g.sub_shapes[0];
        EXPECT_EQ(sub.tag, 7);
        ASSERT_EQ(sub.fill_vertices.size(), 3u);
        EXPECT_EQ(sub.fill_vertices[1].x, 200.0f);
        EXPECT_EQ(sub.fill_triangles, (std::vector<uint16_t>{0, 1, 2}));
        EXPECT_EQ(sub.edges, (std::vector<uint16_t>{0, 1}));
        EXPECT_EQ(sub.line_vertices[2].y, 3.0f);
        EXPECT_EQ(sub.line_triangles, (std::vector<uint16_t>{2, 1, 0}));
        EXPECT_EQ(sub.fill_fringe_edges.size(), c.fillFringe) << c.version;
        EXPECT_EQ(sub.fill_fringe_vectors.size(), c.fillFringe ? 3u : 0u) << c.version;
        EXPECT_EQ(sub.line_fringe_edges.size(), c.lineFringe) << c.version;
        EXPECT_EQ(sub.line_fringe_vectors.size(), c.lineFringe ? 3u : 0u) << c.version;
        // The timeline is read from the right place whatever the version.
        EXPECT_EQ(s.num_subimages, 1);
        EXPECT_EQ(s.vector_data->vector_timeline->stored, 0x1234u);
    }
}

TEST(VectorDataTest, ItemKindsFillKindsAndBitmapLookUp)
{
    VectorBlock b;
    // Fills name a bitmap by id, which the loader turns into an item slot as it reads. Id 5 is in
    // slot 1, since the unknown item keeps slot 0; id 7 comes after the shape and gives -1.
    b.Header(8).U(4);
    b.Words({7, 99});                // unknown kind: kind and id only
    b.Words({2, 5, 3, 16, 8, 3});    // bitmap id 5, format 3, 16 x 8, texture page 3
    b.Words({1, 6, 0, 0, 0, 0}).U(1);
    b.Words({5, 0, 0});              // five fills, no lines, no sub-shapes
    b.Words({3, 2, 5}).Matrix(20, 0, 0, 0, 20, 0);    // bitmap 5: found in slot 1
    b.Words({3, 0, 7}).Matrix(1, 0, 0, 0, 1, 0);      // bitmap 7: listed later, not found
    b.Words({2, 1, 2}).Matrix(2, 3, 4, 5, 6, 7);      // radial gradient on texture page 2
    b.Words({2, 0, 0xFF0000FFu, 255, 0xFFFF0000u});
    b.U(9);                                           // unknown fill kind: the kind word only
    b.Words({1, 0xFF00FF00u});
    b.Words({2, 7, 4, 1, 1, 0});     // bitmap id 7
    b.Timeline(0, 0, 0, 0, 0);
    CSprite s;
    ASSERT_TRUE(VectorSprite_Load(s, b.bytes.data(), b.bytes.size(), 0, 0));

    const auto& items = s.vector_data->vector_items;
    ASSERT_EQ(s.vector_data->vector_item_count(), 4);
    EXPECT_EQ(items[0]->kind, SWF_ITEM_NONE);
    EXPECT_EQ(items[0]->id, 99);
    ASSERT_EQ(items[1]->kind, SWF_ITEM_BITMAP);
    const auto* bitmap = static_cast<const SWFBitmap*>(items[1].get());
    EXPECT_EQ(bitmap->texture_page, 3);
    EXPECT_EQ(bitmap->width, 16);
    EXPECT_EQ(bitmap->height, 8);
    EXPECT_EQ(bitmap->texture_id, -1) << "version 8 bitmaps live on texture pages";

    const SWFShape* shape = ShapeAt(s, 2);
    ASSERT_NE(shape, nullptr);
    const auto& fills = shape->groups[0].fill_styles;
    ASSERT_EQ(fills.size(), 5u);
    EXPECT_EQ(fills[0]->item_index, 1);
    EXPECT_EQ(fills[0]->mode, 2);
    EXPECT_EQ(fills[0]->matrix.m[0][0], 20.0f);
    EXPECT_EQ(fills[1]->item_index, -1);
    ASSERT_EQ(fills[2]->kind, SWF_FILL_GRADIENT);
    EXPECT_EQ(fills[2]->gradient_kind, 1);
    EXPECT_EQ(fills[2]->texture_page, 2);
    // The six stored numbers are two rows, 2 3 4 and 5 6 7, which become columns 0 and 1 with the
    // last of each in row 3 as the translation: x' = 2x + 3y + 4. The rest is the identity.
    const Matrix44& m = fills[2]->matrix;
    EXPECT_EQ(m.m[0][0], 2.0f);
    EXPECT_EQ(m.m[1][0], 3.0f);
    EXPECT_EQ(m.m[3][0], 4.0f);
    EXPECT_EQ(m.m[0][1], 5.0f);
    EXPECT_EQ(m.m[1][1], 6.0f);
    EXPECT_EQ(m.m[3][1], 7.0f);
    EXPECT_EQ(m.m[2][2], 1.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    EXPECT_EQ(m.m[2][0], 0.0f);
    ASSERT_EQ(fills[2]->entries.size(), 2u);
    EXPECT_EQ(fills[2]->entries[1].ratio, 255);
    EXPECT_EQ(fills[2]->entries[1].colour, 0xFFFF0000u);
    // The unknown fill keeps its place as null, so the solid fill behind it stays at 4; closing
    // the gap would shift the style numbers after it.
    EXPECT_EQ(fills[3], nullptr);
    EXPECT_EQ(fills[4]->colour, 0xFF00FF00u);
    EXPECT_EQ(items[3]->id, 7);
    EXPECT_TRUE(s.vector_data->vector_timeline->frames.empty());
    EXPECT_EQ(s.num_subimages, 0);
}

TEST(VectorDataTest, FrameObjectsTakeChannelsMatricesAndBoundsInPixels)
{
    VectorBlock b;
    b.Header(4).U(0);
    b.Timeline(1, -20, 400, 40, 600).Frame(1, 20, 200, 40, 400);
    b.Words({1, 3, 5, 7});
    b.Words({10, 11, 12, 13});       // multipliers of blue, green, red, alpha
    b.Words({20, 21, 22, 23});       // offsets likewise
    b.Floats({100, 200, 300, 400});
    b.Matrix(1, 2, 3, 4, 5, 6);
    CSprite s;
    ASSERT_TRUE(VectorSprite_Load(s, b.bytes.data(), b.bytes.size(), 0, 0));
    const SWFTimeline& t = *s.vector_data->vector_timeline;
    EXPECT_FLOAT_EQ(t.xmin, -1.0f);
    EXPECT_FLOAT_EQ(t.ymax, 30.0f);
    ASSERT_EQ(t.frames.size(), 1u);
    EXPECT_FLOAT_EQ(t.frames[0].xmax, 10.0f);
    ASSERT_EQ(t.frames[0].objects.size(), 1u);
    const SWFFrameObject& o = t.frames[0].objects[0];
    EXPECT_EQ(o.present, 1);
    EXPECT_EQ(o.item_index, 3);
    EXPECT_EQ(o.depth, 5);
    EXPECT_EQ(o.clip_depth, 7);
    // Stored 10, 11, 12, 13 for blue, green, red, alpha become 12, 11, 10, 13: the first and third
    // swap to give red, green, blue, alpha.
    const int32_t mult[4] = {12, 11, 10, 13}, add[4] = {22, 21, 20, 23};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(o.colour_mult[k], mult[k]) << k;
        EXPECT_EQ(o.colour_add[k], add[k]) << k;
        EXPECT_EQ(o.fringe_add[k], add[k]) << "the outer fringe keeps the offset of channel " << k;
    }
    // Only the object's box is divided by 20 (100 to 5, 400 to 20); the matrix keeps its stored
    // numbers, translation included.
    EXPECT_FLOAT_EQ(o.xmin, 5.0f);
    EXPECT_FLOAT_EQ(o.ymax, 20.0f);
    EXPECT_EQ(o.matrix.m[1][0], 2.0f);
    EXPECT_EQ(o.matrix.m[3][1], 6.0f);
}

TEST(VectorDataTest, MasksDecodeAcrossRowsAndSetTheSpriteUp)
{
    VectorBlock b;
    b.Header(4).U(0);
    // Two masks of 10 x 2 pixels follow the frames. Each is a byte length and then runs: the top
    // bit is the value and the low seven bits the length less one, so 0x85 is 6 set pixels and
    // 0x05 is 6 clear.
    b.Timeline(2, 0, 200, 20, 100, 2, 10, 2).Frame(0).Frame(0);
    // 6 set, 6 clear, 8 set: the second run ends two pixels into row 1.
    b.U(3).Raw({0x85, 0x05, 0x87});
    b.U(1).Raw({0xFF}); // 128 set pixels: clipped at the mask's 20
    CSprite s;
    s.use_mask = false;
    s.vector_from_data = false;
    ASSERT_TRUE(VectorSprite_Load(s, b.bytes.data(), b.bytes.size(), 3, 4));
    EXPECT_TRUE(s.use_mask) << "a run-time file with masks collides by them";
    EXPECT_EQ(s.width, 10);
    EXPECT_EQ(s.height, 2);
    EXPECT_EQ(s.num_subimages, 2);
    ASSERT_EQ(s.mask_count, 2);
    // A row of 10 pixels takes 2 bytes, leftmost pixel in the top bit. In mask 0, row 0 is 6 set
    // and 4 clear, 0xFC 0x00; row 1 is the other 2 clear and 8 set, 0x3F 0xC0. The bits after
    // pixel 9 stay 0, even in the full mask.
    const uint8_t expected[2][4] = {{0xFC, 0x00, 0x3F, 0xC0}, {0xFF, 0xC0, 0xFF, 0xC0}};
    for (int m = 0; m < 2; ++m) {
        const uint8_t* mask = s.GetFrameMask(m);
        ASSERT_NE(mask, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(mask[i], expected[m][i]) << "mask " << m << " byte " << i;
    }
    EXPECT_TRUE(s.MaskSolid(s.GetFrameMask(0), 5, 0));
    EXPECT_FALSE(s.MaskSolid(s.GetFrameMask(0), 6, 0));
    EXPECT_FALSE(s.MaskSolid(s.GetFrameMask(0), 1, 1));
    EXPECT_TRUE(s.MaskSolid(s.GetFrameMask(0), 2, 1));
    EXPECT_FLOAT_EQ(s.bbox_left, 0.0f);
    EXPECT_FLOAT_EQ(s.bbox_top, 1.0f);
    EXPECT_FLOAT_EQ(s.bbox_right, 10.0f);
    EXPECT_FLOAT_EQ(s.bbox_bottom, 5.0f);
    EXPECT_EQ(s.xoffset, 3);
    EXPECT_EQ(s.yoffset, 4);
    // Farthest box corner from (3, 4): (10, 1) at sqrt(49 + 9) = 7.6.
    EXPECT_EQ(s.radius, 7);
}

TEST(VectorDataTest, WithoutMasksTheSizeIsTheFarBoundAndRecordsKeepTheirBox)
{
    VectorBlock b;
    b.Header(4).U(0);
    b.Timeline(1, 100, 250, 40, 399).Frame(0);
    // A record of the game data that does not collide by masks keeps the
    // record's box and origin.
    CSprite record;
    record.vector_from_data = true;
    record.use_mask = false;
    // No bound of the timeline gives 33, so finding it after the load shows the record's box was
    // kept.
    record.bbox_right = 33;
    record.xoffset = 2;
    ASSERT_TRUE(VectorSprite_Load(record, b.bytes.data(), b.bytes.size(), 9, 9));
    EXPECT_EQ(record.width, 12) << "Xmax 12.5 truncated, not Xmax - Xmin";
    EXPECT_EQ(record.height, 19);
    EXPECT_FLOAT_EQ(record.bbox_right, 33.0f);
    EXPECT_EQ(record.xoffset, 2);
    EXPECT_EQ(record.mask_data, nullptr);

    // A run-time file takes the timeline's box and the given origin, and
    // drops per-pixel collisions it has no masks for.
    CSprite file;
    file.vector_from_data = false;
    file.bbox_mode = 2;
    ASSERT_TRUE(VectorSprite_Load(file, b.bytes.data(), b.bytes.size(), 9, 8));
    EXPECT_FALSE(file.use_mask);
    EXPECT_EQ(file.bbox_mode, 0);
    // 100 / 20 = 5 and 399 / 20 = 19.95: the box keeps the fraction that the whole-number size
    // drops.
    EXPECT_FLOAT_EQ(file.bbox_left, 5.0f);
    EXPECT_FLOAT_EQ(file.bbox_bottom, 19.95f);
    EXPECT_EQ(file.xoffset, 9);
    EXPECT_EQ(file.yoffset, 8);
}

TEST(VectorDataTest, DamagedBlocksAreRefusedAndChangeNothing)
{
    EXPECT_FALSE(VectorSprite_Load(*std::make_unique<CSprite>(), nullptr, 0, 0, 0));

    // Every truncation of a complete block falls short somewhere.
    VectorBlock full = ShapeBlock(6);
    full.bytes.resize(full.bytes.size() - 20); // drop the empty frame ...
    full.Frame(1, 0, 0, 0, 0).Object(0, 1, 0); // ... for one with an object
    // Counted back from the end, 100 bytes of object, 20 of frame and 36 of timeline header lead
    // to the header's first word. Its words 6, 7 and 8 are the mask count, width and height, so
    // this declares one mask of 8 x 1, which the run byte 0x87 fills. The sums hold only until the
    // mask is appended.
    full.bytes[full.bytes.size() - 100 - 20 - 36 + 4 * 6] = 1; // and one mask
    full.bytes[full.bytes.size() - 100 - 20 - 36 + 4 * 7] = 8;
    full.bytes[full.bytes.size() - 100 - 20 - 36 + 4 * 8] = 1;
    full.U(1).Raw({0x87});
    {
        // The complete block must load; otherwise the cuts below could be refused for some other
        // reason and prove nothing.
        CSprite whole;
        ASSERT_TRUE(VectorSprite_Load(whole, full.bytes.data(), full.bytes.size(), 0, 0));
        ASSERT_EQ(whole.mask_count, 1);
        ASSERT_EQ(whole.vector_data->vector_timeline->frames[0].objects.size(), 1u);
    }
    for (size_t cut = 0; cut < full.bytes.size(); ++cut) {
        CSprite s;
        // A width this block does not give: finding it unchanged shows that a load which fails
        // late has not written the size on the way.
        s.width = 77;
        EXPECT_FALSE(VectorSprite_Load(s, full.bytes.data(), cut, 0, 0)) << "cut at " << cut;
        EXPECT_EQ(s.vector_data, nullptr);
        EXPECT_EQ(s.width, 77);
    }

    // Counts far beyond the data are refused before anything is sized.
    struct Case {
        const char* what;
        VectorBlock block;
    };
    // Some sizes wrap in 32 bits: 0x40000000 gradient entries of 8 bytes are 2^33, which becomes
    // 0, and the product of the two mask sides becomes 0 as well. A check on the wrapped product
    // would accept them.
    std::vector<Case> cases;
    cases.push_back({"item count", VectorBlock().Header(4).U(0x7FFFFFFF)});
    cases.push_back({"group count", VectorBlock().Header(4).U(1).Words({1, 1, 0, 0, 0, 0, 0xFFFFFFFFu})});
    cases.push_back({"vertex count", VectorBlock().Header(4).U(1).Words({1, 1, 0, 0, 0, 0, 1, 0, 0, 1})
                                        .Words({0, -1u, -1u, 0xFFFFFFFFu, 0, 0, 0, 0})});
    cases.push_back({"gradient entries", VectorBlock().Header(4).U(1).Words({1, 1, 0, 0, 0, 0, 1, 1, 0, 0})
                                            .Words({2, 0}).Matrix(1, 0, 0, 0, 1, 0).U(0x40000000)});
    cases.push_back({"bitmap data", VectorBlock().Header(4).U(1).Words({2, 1, 6, 1, 1, 0x7FFFFFFF, 0, 0})});
    cases.push_back({"frame count", VectorBlock().Header(4).U(0).Timeline(0x10000000, 0, 0, 0, 0)});
    cases.push_back({"object count", VectorBlock().Header(4).U(0).Timeline(1, 0, 0, 0, 0).Frame(0x01000000)});
    cases.push_back({"mask size", VectorBlock().Header(4).U(0).Timeline(0, 0, 0, 0, 0, 1, 0x40000000, 0x40000000)
                                     .U(0)});
    cases.push_back({"mask length", VectorBlock().Header(4).U(0).Timeline(0, 0, 0, 0, 0, 1, 8, 8).U(0x7FFFFFF0)});
    cases.push_back({"JPEG tables", VectorBlock().U(0x00FFFFFF)});
    // Converting a NaN or a float beyond the range of int to int is undefined in C++, so such
    // bounds have to be refused before a size is taken from them.
    cases.push_back({"bounds beyond any size", VectorBlock().Header(4).U(0).Timeline(0, 0, 1e30f, 0, 10)});
    cases.push_back({"bounds not a number", VectorBlock().Header(4).U(0).Timeline(0, 0, 10, 0, std::nanf(""))});
    {
        // A triangle naming vertex 3 of a sub-shape with three vertices.
        VectorBlock b = ShapeBlock(4);
        // Offset 132: 8 for header and item count, 8 for kind and id, 16 stored words, 4 group
        // count, 12 style counts, 8 fill, 4 line colour, 32 sub-shape head, 24 vertices, 8 edge
        // and 8 for two indices. It is the low byte of the third index, so 2 becomes 3. The fringe
        // counts of version 5 would move it.
        b.bytes[8 + 8 + 16 + 4 + 12 + 8 + 4 + 32 + 24 + 8 + 8] = 3;
        cases.push_back({"triangle index", b});
    }
    for (const Case& c : cases) {
        CSprite s;
        EXPECT_FALSE(VectorSprite_Load(s, c.block.bytes.data(), c.block.bytes.size(), 0, 0)) << c.what;
        EXPECT_EQ(s.vector_data, nullptr) << c.what;
    }
}

TEST(VectorDataTest, SpriteRecordsOfTheVectorKindLoadTheirBlock)
{
    VectorBlock block = ShapeBlock(4);
    // The record head is zero but for the words set below, which put stores low byte first. The
    // format word then lands at 0x44 and the block at 0x48.
    std::vector<uint8_t> image(0x44, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0x30, 1);           // origin
    put(0x34, 2);
    put(0x38, 0xFFFFFFFFu); // new layout
    put(0x3C, 1);           // record version
    put(0x40, 1);           // vector
    VectorBlock body;
    body.U(3);              // a format word below 8: no texture entries
    image.insert(image.end(), body.bytes.begin(), body.bytes.end());
    image.insert(image.end(), block.bytes.begin(), block.bytes.end());
    // The source holds a bare pointer into image, so it is made after the inserts, which may move
    // the vector's storage.
    SpriteDataSource source{image.data(), static_cast<uint32_t>(image.size()), false};

    CSprite s;
    s.LoadFromRecord(source, 0);
    EXPECT_EQ(s.type, SPRITE_VECTOR);
    ASSERT_NE(s.vector_data, nullptr);
    EXPECT_EQ(s.vector_data->vector_item_count(), 1);
    EXPECT_EQ(s.num_subimages, 1);
    EXPECT_EQ(s.width, 10);
    s.Clear();
    EXPECT_EQ(s.vector_data, nullptr);

    // Four bytes short, the block ends inside its last frame. VectorSprite_Load reports that by
    // returning false; loading through a record throws instead.
    source.size -= 4;
    EXPECT_THROW(s.LoadFromRecord(source, 0), SpriteDataError);
}

} // namespace
