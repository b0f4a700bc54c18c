/*
 * Fills particle systems by hand, draws them through the batch and checks either the pixels read
 * back or the vertices still waiting in the batch. The type and system tables are global, so the
 * fixture empties them around each test. Pixel tests call Clear before drawing, while counting
 * tests call BatchFlush first so that the count starts from nothing. Images that replace built-in
 * shapes need two steps in order: EMBI_Load reads the chunk, then ParticleShapes_FindEmbedded
 * matches its names to shapes. The last test needs only the shapes' alpha function and runs
 * without the device fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset/particle_draw.h"
#include "asset/particle_shapes.h"
#include "asset/particle_system.h"
#include "asset/particle_type.h"
#include "render/render_state_manager.h"
#include "sprite_draw_fixture.h"

namespace {

constexpr uint32_t kMagenta = 0xFFFF00FFu, kGrey = 0xFF808080u;

// Particles on the device with alpha blending on: one system at (0, 0) and
// one square-shaped type; the shape textures are made as they are drawn.
class ParticleDrawTest : public SpriteDrawDevice {
protected:
    void SetUp() override
    {
        SpriteDrawDevice::SetUp();
        // A skip in the base only leaves the base's SetUp, so it has to be tested again here
        // before the render state is touched. Googletest still runs TearDown after a skip.
        if (IsSkipped()) return;
        RenderStateManager::SetRenderState(12, 1);
        ParticleType_DeleteAll();
        ParticleSystem_FreeTable();
        system = ParticleSystem_NewRecord();
        type = ParticleType_Create();
        ParticleType_Get(type)->shape = 2;
    }
    void TearDown() override
    {
        // Particle state, shape textures and the embedded list go before the base takes down its
        // own part. EMBI_Clear keeps the images of one test from replacing shapes in the next.
        ParticleSystem_FreeTable();
        ParticleType_DeleteAll();
        ParticleShapes_FreeTextures();
        EMBI_Clear();
        SpriteDrawDevice::TearDown();
    }

    // A particle of `typeIndex` at (x, y): size 0.25 (a 16 x 16 quad), life 10.
    Particle* Add(int32_t typeIndex, float x, float y, uint32_t colour, int32_t sys = -1)
    {
        // The pointer leads into the system's particle array, which may move when it grows, so
        // callers finish with it before the next Add. A negative sys picks the fixture's system.
        Particle* p = ParticleSystem_AppendParticle(ParticleSystem_Get(sys < 0 ? system : sys), x, y, typeIndex);
        p->size = 0.25f;
        p->life = 10;
        p->age = 0;
        p->angle = 0;
        p->colour = colour & 0xFFFFFF;
        p->alpha = 1;
        p->wiggleSeed = 0;
        p->frameOffset = 0;
        return p;
    }

    int32_t system = -1, type = -1;
};

TEST_F(ParticleDrawTest, ShapeQuadsAreScaledAboutTheTruncatedPosition)
{
    Add(type, 20.7f, 20.2f, kRed)->size = 0.5f;
    Clear();
    ParticleSystem_DrawIt(system);
    // The square fills texels 6..57 of the 64 x 64 image; the quad is
    // 32 x 32 around (20, 20), so it shows from x 7 to 32.
    EXPECT_TRUE(NearColour(Pixel(20, 20), kRed));
    EXPECT_TRUE(NearColour(Pixel(8, 8), kRed));
    EXPECT_TRUE(NearColour(Pixel(32, 20), kRed));
    // Rounding 20.7 would centre the quad on 21 and put the square's last column at x 33, so this
    // pixel tells the two apart.
    EXPECT_EQ(Pixel(33, 20), kBlack) << "the position is truncated, not rounded";
    EXPECT_EQ(Pixel(5, 20), kBlack);
    EXPECT_EQ(Pixel(20, 34), kBlack);

    // 64 x 0.25 x 2 gives 32 pixels across and 64 x 0.25 gives 16 down, so the quad spans x 4 to
    // 36 and y 12 to 28.
    ParticleSystem_Get(system)->particles[0].size = 0.25f;
    ParticleType_Get(type)->xscale = 2;
    Clear();
    ParticleSystem_DrawIt(system);
    EXPECT_TRUE(NearColour(Pixel(31, 20), kRed)) << "x scale 2: 32 wide";
    EXPECT_EQ(Pixel(20, 30), kBlack) << "y scale 1: 16 high";
}

TEST_F(ParticleDrawTest, DrawingOrderDecidesWhichParticleIsOnTop)
{
    Add(type, 20, 20, kRed);
    Add(type, 20, 20, kGreen);
    Clear();
    ParticleSystem_DrawIt(system);
    EXPECT_TRUE(NearColour(Pixel(20, 20), kGreen)) << "old to new: the newest on top";
    ParticleSystem_SetDrawOrder(system, false);
    Clear();
    ParticleSystem_DrawIt(system);
    EXPECT_TRUE(NearColour(Pixel(20, 20), kRed)) << "new to old: the oldest on top";

    ParticleSystem_SetAutomaticDraw(system, false);
    Clear();
    ParticleSystem_DrawIfAutomatic(system);
    EXPECT_EQ(Pixel(20, 20), kBlack);
}

TEST_F(ParticleDrawTest, BadParticlesEndOrSkipTheDrawing)
{
    const int32_t badShape = ParticleType_Create();
    ParticleType_Get(badShape)->shape = 14;
    struct Case {
        const char* what;
        int32_t firstType;
        int32_t firstLife;
        int32_t vertices; // of the whole draw, the good particle included
    };
    // One quad is two triangles, 6 vertices. The bad particle comes first, so a drawing that ends
    // there leaves 0, while one that skips it still queues the good particle.
    const Case cases[] = {
        {"a life below 1 ends the drawing", type, 0, 0},
        {"a shape outside 0..13 ends the drawing", badShape, 10, 0},
        {"a missing type is skipped", 77, 10, 6},
    };
    for (const Case& c : cases) {
        ParticleSystem_ClearParticles(system);
        Particle* first = Add(type, 10, 10, kRed);
        first->type = c.firstType;
        first->life = c.firstLife;
        Add(type, 30, 30, kGreen);
        // Only queued vertices are counted, so the batch is emptied before the draw and read
        // before the next flush.
        BatchFlush();
        ParticleSystem_DrawIt(system);
        EXPECT_EQ(Batch_VertexCount(), c.vertices) << c.what;
        EXPECT_EQ(RenderStateManager::GetRenderState(7), 6u) << c.what << ": normal blending restored";
        BatchFlush();
    }
}

TEST_F(ParticleDrawTest, AdditiveTypesAddAndNormalBlendingComesBack)
{
    const int32_t additive = ParticleType_Create();
    ParticleType_Get(additive)->shape = 2;
    ParticleType_Get(additive)->additive = true;
    // The additive particle is the older one and is drawn first, so blending has to switch back in
    // the middle of the draw.
    Add(additive, 16, 16, kRed);
    Add(type, 44, 16, kRed);
    Clear();
    QueueQuad(0, 0, 64, 48, kGrey);
    ParticleSystem_DrawIt(system);
    // The red channel is 0x80 + 0xFF, held at 0xFF; green and blue are 0x80 + 0.
    EXPECT_TRUE(NearColour(Pixel(16, 16), 0xFF8080FFu)) << "grey plus red";
    EXPECT_TRUE(NearColour(Pixel(44, 16), kRed)) << "normal blending for the next type";
    for (int32_t state : {6, 34}) EXPECT_EQ(RenderStateManager::GetRenderState(state), 5u);
    for (int32_t state : {7, 35}) EXPECT_EQ(RenderStateManager::GetRenderState(state), 6u);
}

TEST_F(ParticleDrawTest, SpriteParticlesPickTheirFrame)
{
    static const uint32_t colours[8] = {kRed, kGreen, kBlue, kWhite, kYellow, kCyan, kMagenta, kGrey};
    MakePage(64, 8, [](int32_t x, int32_t) { return colours[x / 8]; });
    std::vector<PageFrame> frames;
    for (int16_t i = 0; i < 8; ++i) frames.push_back({static_cast<int16_t>(i * 8), 0, 8, 8});
    ASSERT_NE(LoadSprite("sprite_eight", 8, 8, frames), nullptr);
    const int32_t sprited = ParticleType_Create();
    struct Case {
        bool animate, stretch;
        int32_t age, offset;
        uint32_t colour;
    };
    // With stretch the animation spans the life once: 8 x age / life, cut to a whole number, so
    // age 15 of 40 gives 3. Without it the frame advances by one per step of age and wraps, 15 mod
    // 8 = 7. With animate off the age plays no part.
    const Case cases[] = {
        {true, true, 20, 0, kYellow},  // 8 x 20 / 40 = 4
        {true, true, 15, 1, kYellow},  // 3 + 1
        {true, false, 15, 0, kGrey},   // 15 wraps to 7
        {false, false, 15, 2, kBlue},  // the offset only
    };
    for (const Case& c : cases) {
        ParticleType_Get(sprited)->spriteIndex = 0;
        ParticleType_Get(sprited)->animate = c.animate;
        ParticleType_Get(sprited)->stretch = c.stretch;
        ParticleSystem_ClearParticles(system);
        Particle* p = Add(sprited, 20, 20, 0xFFFFFF);
        p->size = 1;
        p->life = 40;
        p->age = c.age;
        p->frameOffset = c.offset;
        Clear();
        ParticleSystem_DrawIt(system);
        EXPECT_TRUE(NearColour(Pixel(23, 23), c.colour)) << "age " << c.age << " offset " << c.offset;
    }
}

TEST_F(ParticleDrawTest, DepthWalkVisitsAutomaticSystemsFromTheBack)
{
    ParticleSystem_Get(system)->depth = 5;
    const int32_t near = ParticleSystem_NewRecord(), front = ParticleSystem_NewRecord(),
                  hidden = ParticleSystem_NewRecord();
    ParticleSystem_Get(near)->depth = 5.005f;
    ParticleSystem_Get(front)->depth = 0;
    ParticleSystem_Get(hidden)->depth = 9;
    ParticleSystem_SetAutomaticDraw(hidden, false);
    for (int32_t s : {system, near, front, hidden}) Add(type, 10, 10, kRed, s);

    // The hidden system at 9 is left out, or it would be the maximum. Each step gives the largest
    // depth strictly below the one passed in, and kParticleNoDepth ends the walk.
    EXPECT_FLOAT_EQ(ParticleSystem_GetMaxDepth(), 5.005f);
    EXPECT_FLOAT_EQ(ParticleSystem_GetNextDepth(5.005f), 5);
    EXPECT_FLOAT_EQ(ParticleSystem_GetNextDepth(5), 0);
    EXPECT_EQ(ParticleSystem_GetNextDepth(0), kParticleNoDepth);
    BatchFlush();
    // Two systems with one quad each make 12 vertices. Depths are matched with a tolerance that
    // covers a difference of 0.005.
    ParticleSystem_DrawAtDepth(5);
    EXPECT_EQ(Batch_VertexCount(), 12) << "the systems at 5 and 5.005";
    BatchFlush();

    ParticleSystem_FreeTable();
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), kParticleNoDepth);
}

// A game data image with an EMBI chunk built from (name, entry) pairs; an
// empty name writes a record without name.
struct EmbiImage {
    FontImage image;
    uint32_t payload = 0, length = 0;

    void Build(uint32_t version, const std::vector<std::string>& names, int16_t texture)
    {
        // Names and entries are written first because the records hold their offsets. The payload
        // is then the version at 0, the count at 4 and 8 bytes per record: name offset at 8 + 8i,
        // entry offset at 12 + 8i.
        std::vector<std::pair<uint32_t, uint32_t>> records;
        for (const std::string& n : names) {
            const uint32_t name = n.empty() ? 0 : image.String(n);
            records.push_back({name, image.Entry(0, 0, 64, 64, 0, 64, texture)});
        }
        image.Align4();
        payload = image.Pos();
        image.U32(version);
        image.U32(static_cast<uint32_t>(records.size()));
        for (const auto& [name, entry] : records) {
            image.U32(name);
            image.U32(entry);
        }
        length = image.Pos() - payload;
    }
    // The whole image is passed with the chunk's range, as record offsets count from the start of
    // the image. Embedded shapes point into image.bytes, so this object must outlive their use and
    // its bytes must not grow after loading.
    bool Load(std::string* error)
    {
        return EMBI_Load(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), payload, length, error);
    }
};

TEST_F(ParticleDrawTest, EmbeddedImagesReplaceShapesByNameSubstring)
{
    EmbiImage embi;
    embi.Build(1, {"", "my_pt_shape_disk_big", "pt_shape_disk", "pt_shape_pixel2", "pt_shape_star"}, 0);
    std::string error;
    ASSERT_TRUE(embi.Load(&error)) << error;
    EXPECT_EQ(EMBI_Count(), 5);
    ParticleShapes_FindEmbedded();
    const uint8_t* base = embi.image.bytes.data();
    // Record 3 has its entry offset at payload + 12 + 24. The comparison is by address, so the
    // shape must refer to the image itself and not to a copy.
    auto entryOf = [&](int32_t record) { return base + embi.image.Word(embi.payload + 12 + 8 * record); };
    EXPECT_EQ(ParticleShapes_Embedded(1), entryOf(1)) << "substring match; the earlier entry wins";
    EXPECT_EQ(ParticleShapes_Embedded(0), entryOf(3));
    EXPECT_EQ(ParticleShapes_Embedded(4), entryOf(4));
    EXPECT_EQ(ParticleShapes_Embedded(2), nullptr);
    EXPECT_EQ(ParticleShapes_Embedded(5), nullptr);

    EmbiImage other;
    other.Build(2, {"pt_shape_star"}, 0);
    ASSERT_TRUE(other.Load(&error));
    EXPECT_EQ(EMBI_Count(), 0) << "another version leaves the list empty";
    // Matching again, now against an empty list, must drop the star found before.
    ParticleShapes_FindEmbedded();
    EXPECT_EQ(ParticleShapes_Embedded(4), nullptr);
}

TEST_F(ParticleDrawTest, DamagedEmbeddedImageChunksAreRefused)
{
    struct Case {
        const char* what;
        uint32_t patchAt; // payload offset of the word to overwrite
        uint32_t value;
    };
    // The intact chunk is 16 bytes with one record, while a count of 3 would need 8 + 3 x 8 = 32.
    // The other cases overwrite the two offsets of record 0.
    const Case cases[] = {
        {"count beyond the chunk", 4, 3},
        {"name outside the file", 8, 0x7FFFFFF0u},
        {"entry outside the file", 12, 0x7FFFFFF0u},
    };
    for (const Case& c : cases) {
        EmbiImage embi;
        embi.Build(1, {"pt_shape_star"}, 0);
        embi.image.Put(embi.payload + c.patchAt, c.value);
        std::string error;
        EXPECT_FALSE(embi.Load(&error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(EMBI_Count(), 0) << c.what;
    }
    EmbiImage unterminated;
    unterminated.Build(1, {"pt_shape_star"}, 0);
    // The name offset will point at the last byte of the image, an 'x' with no zero after it: the
    // start is in range, but the string has no end inside the file.
    const uint32_t tail = static_cast<uint32_t>(unterminated.image.bytes.size());
    unterminated.image.bytes.push_back('x');
    unterminated.image.Put(unterminated.payload + 8, tail);
    std::string error;
    EXPECT_FALSE(unterminated.Load(&error)) << "a name running to the end of the file";
}

TEST_F(ParticleDrawTest, EmbeddedShapeImagesDrawWithTheirEntry)
{
    // The page is white despite the variable's name; the red seen below comes from the particle's
    // colour.
    const int32_t red = MakePage(64, 64, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
    EmbiImage embi;
    embi.Build(1, {"pt_shape_star"}, static_cast<int16_t>(red));
    std::string error;
    ASSERT_TRUE(embi.Load(&error)) << error;
    ParticleShapes_FindEmbedded();
    const int32_t star = ParticleType_Create();
    ParticleType_Get(star)->shape = 4;
    Add(star, 16, 16, kRed);
    Add(type, 44, 16, kGreen);
    Clear();
    ParticleSystem_DrawIt(system);
    EXPECT_TRUE(NearColour(Pixel(9, 9), kRed)) << "the corner of the opaque embedded image";
    EXPECT_TRUE(NearColour(Pixel(44, 16), kGreen)) << "other shapes keep their texture";
    // The square's quad starts at x 36 with 4 texels to a pixel, so x 37 shows texel 4, before the
    // square's first texel 6.
    EXPECT_EQ(Pixel(37, 9), kBlack);
}

TEST(ParticleShapeImages, ShapesHaveTheirDescribedForms)
{
    auto opaque = [](int32_t shape) {
        int32_t n = 0;
        for (int32_t y = 0; y < kParticleShapeSize; ++y)
            for (int32_t x = 0; x < kParticleShapeSize; ++x) n += ParticleShapes_Alpha(shape, x, y) == 255;
        return n;
    };
    auto maxAlpha = [](int32_t shape) {
        int32_t m = 0;
        for (int32_t y = 0; y < kParticleShapeSize; ++y)
            for (int32_t x = 0; x < kParticleShapeSize; ++x) m = std::max<int32_t>(m, ParticleShapes_Alpha(shape, x, y));
        return m;
    };
    EXPECT_EQ(opaque(0), 25) << "pixel: a 5 x 5 dot";
    EXPECT_EQ(opaque(3), 56 * 11) << "line: 56 x 11";
    EXPECT_GT(opaque(1), 2500) << "disk";
    // The square fills texels 6..57 both ways, 52 x 52 = 2704, a little above the bound.
    EXPECT_GT(opaque(2), 2500) << "square";
    EXPECT_GT(opaque(13), 300) << "snow";
    EXPECT_LT(maxAlpha(11), 100) << "cloud";
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
        const bool hollow = shape == 5 || shape == 6;
        EXPECT_EQ(ParticleShapes_Alpha(shape, 31, 31) > 0, !hollow) << shape << ": the centre";
        EXPECT_EQ(ParticleShapes_Alpha(shape, 0, 0), 0) << shape << ": corners stay clear";
    }
    for (int32_t soft : {4, 5, 6, 7, 8, 9, 10, 12}) {
        // One middling alpha on row 32 is enough. The limits 20 and 235 keep nearly clear and
        // nearly opaque texels from passing as a soft edge.
        bool graded = false;
        for (int32_t x = 0; x < kParticleShapeSize && !graded; ++x) {
            const uint8_t a = ParticleShapes_Alpha(soft, x, 32);
            graded = a > 20 && a < 235;
        }
        EXPECT_TRUE(graded) << ParticleShape_Name(soft) << " has soft alpha";
    }
    EXPECT_STREQ(ParticleShape_Name(0), "pt_shape_pixel");
    EXPECT_STREQ(ParticleShape_Name(13), "pt_shape_snow");
}

} // namespace
