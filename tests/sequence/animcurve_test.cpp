// Animation curves: sampling and evaluation per channel type, the ACRV
// reader over good and damaged chunks, the curve table and the built-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "resource/asset_lookup.h"
#include "sequence/animcurve.h"
#include "sequence/animcurve_builtins.h"
#include "sequence/animcurve_load.h"
#include "script_values.h"

namespace {

// Checks animation curves from single channels up to the script built-ins. Channels built from
// lists of points are sampled and evaluated directly. Hand-laid chunk bytes and a built game go
// through the loader, and damaged copies of those bytes must be refused. Curve creation, loading,
// name lookup and the built-ins share one global table, so the fixture empties it before and after
// a test and the expected indices can start at 0. The last two tests act as a script would,
// through direct calls of built-ins and prototype properties.
struct Pt {
    // Handles may be left out, as in {0.5f, 3}. They are offsets from the point, not positions:
    // -0.3 on a point at x = 1 means 0.7.
    float x, v, inX = 0, inY = 0, outX = 0, outY = 0;
};

// Builds a channel the way native code has to: fields are written directly, so points and channel
// are marked as changed by hand. The default of 16 iterations is what the sample counts in the
// tests below are worked out from.
AnimationCurveChannel* MakeChannel(int32_t type, const std::vector<Pt>& pts, int32_t iterations = 16)
{
    auto* channel = new AnimationCurveChannel();
    channel->type = type;
    channel->iterations = iterations;
    for (const Pt& p : pts) {
        auto* point = new CurvePoint();
        point->posx = p.x;
        point->value = p.v;
        point->bezierInX = p.inX;
        point->bezierInY = p.inY;
        point->bezierOutX = p.outX;
        point->bezierOutY = p.outY;
        // A direct write to a field goes unnoticed until the point is marked; the resampling test
        // below relies on the same call to make samples stale.
        point->MarkChanged();
        channel->AppendPoint(point);
    }
    channel->MarkChanged();
    return channel;
}

class AnimCurves : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The property names need the variable-name tables, which a game has
        // before it makes any curve (the prototypes are built once).
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        // Indices are given out from the lowest free slot, so a curve left by an earlier test
        // would shift the numbers expected here.
        AnimationCurve_ClearTable();
    }
    void TearDown() override { AnimationCurve_ClearTable(); }
};

TEST_F(AnimCurves, LinearEvaluationClampsThePositionAndContinuesTheLine)
{
    struct Case {
        std::vector<Pt> points;
        float x;
        float expected;
    };
    // Evaluation first clamps x to 0..1, then extends the nearest segment. From (0.2, 2) to (0.6,
    // 6) the slope is 10, so x = 0.1 gives 2 - 0.1 * 10 = 1 and x = 1 gives 6 + 0.4 * 10 = 10.
    // Positions -3 and 7 become 0 and 1 first, which is why they give 0 and 10 and not a value far
    // along the line.
    const Case cases[] = {
        {{{0, 0}, {1, 10}}, 0.25f, 2.5f},
        {{{0, 0}, {1, 10}}, -3.0f, 0.0f},
        {{{0, 0}, {1, 10}}, 7.0f, 10.0f},
        {{{0.2f, 2}, {0.6f, 6}}, 0.1f, 1.0f},
        {{{0.2f, 2}, {0.6f, 6}}, 1.0f, 10.0f},
        {{{0, 0}, {0.5f, 3}, {0.5f, 8}}, 0.7f, 3.0f},  // equal x: the left sample
        {{{0, 0}, {0.5f, 4}, {1, 0}}, 0.75f, 2.0f},
        {{{0.3f, 7}}, 0.9f, 7.0f},  // one point: its value
        {{}, 0.5f, 0.0f},           // no points: 0
    };
    for (const Case& c : cases) {
        AnimationCurveChannel* channel = MakeChannel(ANIMCURVE_LINEAR, c.points);
        EXPECT_FLOAT_EQ(channel->Evaluate(c.x), c.expected) << "x=" << c.x;
    }
}

TEST_F(AnimCurves, BezierSamplesTwiceTheIterationsPerSegment)
{
    AnimationCurveChannel* channel = MakeChannel(ANIMCURVE_BEZIER, {{0, 0}, {1, 1}});
    // One segment at 16 iterations gives 2 * 16 steps plus the closing point, 33 samples.
    EXPECT_EQ(channel->GetSamples().size(), 33u);
    // Handles on the line make the curve the straight line itself.
    EXPECT_NEAR(channel->Evaluate(0.5f), 0.5f, 1e-5);
    // Flat handles ease in and out: a smoothstep-like value at a quarter.
    AnimationCurveChannel* eased =
        MakeChannel(ANIMCURVE_BEZIER, {{0, 0, 0, 0, 0.3f, 0}, {1, 1, -0.3f, 0, 0, 0}}, 64);
    // The control points are (0, 0), (0.3, 0), (0.7, 1) and (1, 1). At t = 0.25 the cubic is at
    // about x = 0.241, y = 0.156, well below the diagonal.
    EXPECT_LT(eased->Evaluate(0.25f), 0.25f);
    // The handles mirror each other, so t = 0.5 falls on (0.5, 0.5). The tolerance allows for
    // reading between samples.
    EXPECT_NEAR(eased->Evaluate(0.5f), 0.5f, 1e-3);
    EXPECT_FLOAT_EQ(eased->Evaluate(1.0f), 1.0f);
    // Fewer than two points: no samples, evaluation gives 0.
    AnimationCurveChannel* single = MakeChannel(ANIMCURVE_BEZIER, {{0, 5}});
    // This differs from a linear channel, where a single point gives its own value: here the 5 is
    // not returned.
    EXPECT_TRUE(single->GetSamples().empty());
    EXPECT_FLOAT_EQ(single->Evaluate(0.5f), 0.0f);
}

TEST_F(AnimCurves, CatmullRomSamplesStayInsideEachSegmentAndPassThroughThePoints)
{
    AnimationCurveChannel* channel = MakeChannel(ANIMCURVE_CATMULL_ROM, {{0, 0}, {0.5f, 40}, {1, 10}});
    const std::vector<CurveSample>& s = channel->GetSamples();
    // Two segments of 16 samples plus the closing point. Catmull-Rom takes the iteration count
    // once per segment, where Bezier takes it twice.
    ASSERT_EQ(s.size(), 33u);
    for (size_t seg = 0; seg < 2; ++seg) {
        // The x of the point that closes the segment, which its samples may reach but not pass.
        const float end = seg == 0 ? 0.5f : 1.0f;
        for (size_t j = 0; j < 16; ++j) {
            const CurveSample& a = s[seg * 16 + j];
            EXPECT_LE(a.x, end);
            // The first sample of a segment has no predecessor within it, and for segment 0 the
            // index j - 1 would wrap around.
            if (j > 0) {
                // Samples must not run backwards in x, or a position could fall into two places of
                // the curve.
                EXPECT_GE(a.x, s[seg * 16 + j - 1].x);
            }
        }
    }
    // Each segment starts on its point (values scaled by the range 40 and back).
    EXPECT_NEAR(s[0].y, 0.0f, 1e-4);
    // Sample 16 opens the second segment, so it must sit on the middle point (0.5, 40).
    EXPECT_NEAR(s[16].x, 0.5f, 1e-6);
    EXPECT_NEAR(s[16].y, 40.0f, 1e-3);
    // The closing sample is compared more tightly than the inner ones, since it should be the last
    // point's own value.
    EXPECT_FLOAT_EQ(s[32].y, 10.0f);
    EXPECT_NEAR(channel->Evaluate(0.5f), 40.0f, 1e-3);
    // Values inside [0.2, 0.7] are not scaled: the first sample is the first point.
    AnimationCurveChannel* small = MakeChannel(ANIMCURVE_CATMULL_ROM, {{0, 0.2f}, {1, 0.7f}});
    EXPECT_NEAR(small->GetSamples()[0].y, 0.2f, 1e-6);
    // With two points the curve is symmetric about its middle, which gives (0.2 + 0.7) / 2 = 0.45.
    EXPECT_NEAR(small->Evaluate(0.5f), 0.45f, 1e-3);
}

TEST_F(AnimCurves, ChangesResampleOnTheNextEvaluation)
{
    AnimationCurveChannel* channel = MakeChannel(ANIMCURVE_BEZIER, {{0, 0}, {1, 1}});
    // The address of the sample buffer serves as a witness: a second request with nothing changed
    // must hand back the same buffer.
    const CurveSample* first = channel->GetSamples().data();
    EXPECT_FALSE(channel->SamplesStale());
    EXPECT_EQ(channel->GetSamples().data(), first);
    channel->iterations = 4;
    // The iteration count is a plain field, so the old samples are dropped and the channel marked
    // by hand. The rebuild then has 2 * 4 + 1 = 9 samples.
    channel->samples.clear();
    channel->MarkChanged();
    EXPECT_EQ(channel->GetSamples().size(), 9u);
    channel->points[1]->value = 3;
    // This time the point alone is marked, not its channel, so the staleness check has to take the
    // points into account.
    channel->points[1]->MarkChanged();
    EXPECT_TRUE(channel->SamplesStale());
    EXPECT_FLOAT_EQ(channel->Evaluate(1.0f), 3.0f);
}

TEST_F(AnimCurves, TableReusesTheLowestFreeSlot)
{
    AnimationCurve* c[6];
    // The loop variable is a reference to the array element, so the assignment fills the array
    // itself.
    for (AnimationCurve*& curve : c) curve = AnimationCurve_Create();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c[i]->index, i);
    // Slot 5 is freed before slot 2, yet 2 is handed out first: the lowest index wins, not the
    // order of freeing.
    AnimationCurve_Free(c[5]);
    AnimationCurve_Free(c[2]);
    EXPECT_FALSE(AnimationCurve_Exists(2));
    EXPECT_EQ(AnimationCurve_Create()->index, 2);
    EXPECT_EQ(AnimationCurve_Create()->index, 5);
    // Four curves survived and two were created again, so the count is back at 6 without the table
    // having grown.
    EXPECT_EQ(AnimationCurve_Count(), 6);
    EXPECT_EQ(AnimationCurve_Get(-1), nullptr);
    EXPECT_EQ(AnimationCurve_Get(99), nullptr);
}

// Builds a game image with an ACRV payload at offset 8 and strings after it.
class AcrvImage {
public:
    // Values are appended in the byte order of the machine and without padding, so records after a
    // string may start at an odd offset.
    void U32(uint32_t v) { Bytes(&v, 4); }
    void F32(float v) { Bytes(&v, 4); }
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    }
    // A string record; returns the offset of its characters.
    uint32_t Str(const char* s)
    {
        // The stored length leaves out the terminating zero, though the zero is written too.
        // "fade" therefore takes 4 + 5 = 9 bytes.
        U32(static_cast<uint32_t>(std::strlen(s)));
        // Taken after the length is written, so the offset points at the characters and the length
        // sits in the four bytes before it.
        const uint32_t at = static_cast<uint32_t>(data.size());
        Bytes(s, std::strlen(s) + 1);
        return at;
    }
    // Overwrites four bytes in place without growing the image, so the position must lie at least
    // four bytes before its end.
    void Put(size_t at, uint32_t v) { std::memcpy(&data[at], &v, 4); }
    std::vector<uint8_t> data;
};

// Two curves: "fade" with one linear channel "alpha" (0,0)-(1,1), and a
// record offset of 0 (an empty slot).
AcrvImage MakeAcrv(uint32_t* payloadLength)
{
    AcrvImage img;
    // Eight filler bytes put the payload at offset 8, the position the tests pass to the loader.
    img.U32(0);
    img.U32(0);
    const size_t payload = img.data.size();
    img.U32(1);
    // Three table positions, of which two will hold a curve.
    img.U32(3);
    const size_t offsets = img.data.size();
    // Placeholders, since the position of the record is not known until the strings before it are
    // written.
    img.U32(0);
    img.U32(0);
    img.U32(0);
    *payloadLength = static_cast<uint32_t>(img.data.size() - payload);
    const uint32_t curveName = img.Str("fade");
    const uint32_t channelName = img.Str("alpha");
    // The payload ends at 28, the strings take 9 and 10 bytes, so the curve record starts at
    // offset 47. It lies outside the payload length of 20, and the loader reaches it through its
    // offset.
    const uint32_t record = static_cast<uint32_t>(img.data.size());
    img.U32(curveName);
    img.U32(0);
    img.U32(1);
    // The channel record follows the curve's three values directly: name, type, iterations and
    // point count, 16 bytes before the points begin.
    img.U32(channelName);
    img.U32(0);
    img.U32(16);
    img.U32(2);
    // Six floats a point, x and value before the four handle offsets, so the two points take 48
    // bytes.
    for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 0.f, 0.f}) img.F32(f);
    img.Put(offsets, record);
    // Positions 0 and 2 share one record, which must still load as two separate curves of the same
    // name.
    img.Put(offsets + 8, record);
    return img;
}

TEST_F(AnimCurves, AcrvChunkFillsTheTableAtChunkPositions)
{
    uint32_t length = 0;
    AcrvImage img = MakeAcrv(&length);
    std::string error;
    ASSERT_TRUE(AnimationCurve_Load(img.data.data(), static_cast<uint32_t>(img.data.size()), 8, length, &error))
        << error;
    // Existing curves are counted, not table positions: there are three positions, and the middle
    // one is empty.
    EXPECT_EQ(AnimationCurve_Count(), 2);
    EXPECT_FALSE(AnimationCurve_Exists(1));
    AnimationCurve* curve = AnimationCurve_Get(2);
    ASSERT_NE(curve, nullptr);
    // The index comes from the position in the chunk, as both curves are read from the same
    // record.
    EXPECT_EQ(curve->index, 2);
    EXPECT_TRUE(curve->createdInIDE);
    EXPECT_STREQ(AnimationCurve_GetName(0), "fade");
    // Positions 0 and 2 both hold a "fade", and the lookup gives the first of them.
    EXPECT_EQ(AnimationCurve_FindIndex("fade"), 0);
    ASSERT_EQ(curve->channels.size(), 1u);
    EXPECT_EQ(curve->channels[0]->name, "alpha");
    EXPECT_FLOAT_EQ(curve->channels[0]->Evaluate(0.3f), 0.3f);
    // The asset lookup knows curves by name, and their names by index.
    int32_t type = ASSET_NONE;
    EXPECT_EQ(Asset_FindByName("fade", &type), 0);
    EXPECT_EQ(type, ASSET_ANIMCURVE);
    EXPECT_STREQ(Asset_GetName(2, ASSET_ANIMCURVE), "fade");
    EXPECT_EQ(Asset_GetName(1, ASSET_ANIMCURVE), nullptr);
}

TEST_F(AnimCurves, BuiltGameCarriesItsCurves)
{
    GameBuilder builder;
    GameDescription_Parse("curve ease\n"
                          "    channel x 2 8\n"
                          "    point 0 0 0 0 0.25 0\n"
                          "    point 1 1 -0.25 0 0 0\n"
                          "    channel y\n"
                          "    point 0 5\n"
                          "    point 1 -5\n"
                          "end\n",
                          builder);
    const std::vector<uint8_t> image = builder.Build();
    uint32_t payload = 0, length = 0;
    // Walks the chunks behind the 8-byte outer header: four bytes of name, four of size, then the
    // data. The loop condition makes sure a whole chunk header fits before it is read.
    for (size_t pos = 8; pos + 8 <= image.size();) {
        uint32_t size;
        // Copied rather than read through a cast pointer, because a position in a byte buffer need
        // not be aligned.
        std::memcpy(&size, &image[pos + 4], 4);
        if (std::memcmp(&image[pos], "ACRV", 4) == 0) {
            payload = static_cast<uint32_t>(pos + 8);
            length = size;
        }
        pos += 8 + size;
    }
    // Zero can stand for "not found", since the earliest possible payload starts at 16.
    ASSERT_NE(payload, 0u);
    std::string error;
    ASSERT_TRUE(AnimationCurve_Load(image.data(), static_cast<uint32_t>(image.size()), payload, length, &error))
        << error;
    AnimationCurve* curve = AnimationCurve_Find("ease");
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->channels.size(), 2u);
    EXPECT_EQ(curve->channels[0]->type, ANIMCURVE_BEZIER);
    // The description gives this channel 8 iterations, so one segment has 2 * 8 + 1 = 17 samples.
    EXPECT_EQ(curve->channels[0]->GetSamples().size(), 17u);
    EXPECT_NEAR(curve->channels[0]->Evaluate(0.5f), 0.5f, 1e-3);
    // A channel line without a type ends up linear: 5 + 0.25 * (-5 - 5) = 2.5.
    EXPECT_FLOAT_EQ(curve->channels[1]->Evaluate(0.25f), 2.5f);
}

TEST_F(AnimCurves, DamagedAcrvChunkIsRefusedAndLeavesAnEmptyTable)
{
    uint32_t length = 0;
    const AcrvImage good = MakeAcrv(&length);
    // The image is 123 bytes long, so this is 123 - 16 - 48 = 59, where the channel's name offset
    // stands. The curve's name offset is then at 47, its channel count at 55 and the point count
    // at 71.
    const size_t record = good.data.size() - 16 - 48;  // the curve record starts 16 bytes before the points
    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Some values are chosen by arithmetic. 0x10000000 channels of 16 bytes make 2^32, and
    // 0x80000000 points of 24 bytes a multiple of 2^32, so a size computed in 32 bits would come
    // out as 0. Three points need 72 bytes where 48 are left. A name at offset 3 has no room for
    // the length in front of it.
    const Damage damages[] = {
        {"curve count too large", 12, 1000},
        {"negative curve count", 12, 0xFFFFFFFFu},
        {"record offset outside the file", 16, 0x7FFFFFF0u},
        {"curve name not a string", record - 12, 3},
        {"channel count too large", record - 4, 0x10000000u},
        {"point count too large", record + 12, 3},
        {"negative point count", record + 12, 0x80000000u},
    };
    for (const Damage& d : damages) {
        // A fresh copy keeps one damage from carrying over into the next case.
        AcrvImage img = good;
        img.Put(d.at, d.value);
        std::string error;
        EXPECT_FALSE(AnimationCurve_Load(img.data.data(), static_cast<uint32_t>(img.data.size()), 8, length, &error))
            << d.what;
        EXPECT_FALSE(error.empty()) << d.what;
        // A refused chunk must not leave behind curves that were read before the damage was met.
        EXPECT_EQ(AnimationCurve_Count(), 0) << d.what;
    }
    // A truncated file fails at every cut without reading past it.
    for (size_t cut = 0; cut < good.data.size(); cut += 3) {
        std::string error;
        // Keeps the chunk inside the shortened file: a cut at 20 leaves 12 payload bytes. Cuts
        // below 8 get length 0, because cut - 8 would wrap around as an unsigned value.
        const uint32_t len = cut >= 8 ? static_cast<uint32_t>(std::min<size_t>(length, cut - 8)) : 0;
        // The buffer stays whole and just the stated size shrinks, so a loader that ignored the
        // size would succeed and be caught here.
        EXPECT_FALSE(AnimationCurve_Load(good.data.data(), static_cast<uint32_t>(cut), 8, len, &error)) << cut;
    }
}

TEST_F(AnimCurves, BuiltinsFindEvaluateCreateAndDestroyCurves)
{
    uint32_t length = 0;
    AcrvImage img = MakeAcrv(&length);
    std::string error;
    ASSERT_TRUE(AnimationCurve_Load(img.data.data(), static_cast<uint32_t>(img.data.size()), 8, length, &error));
    RValue r;

    EXPECT_EQ(Call(F_animcurve_get, &r, {Num(0)}), "");
    ASSERT_EQ(KindOf(r), VALUE_OBJECT);
    AnimationCurve* fade = static_cast<AnimationCurve*>(r.pObj);
    EXPECT_EQ(fade, AnimationCurve_Get(0));
    EXPECT_EQ(Call(F_animcurve_get, &r, {Num(1)}), "animcurve_get() - specified curve not valid");
    EXPECT_EQ(Call(F_animcurve_get, &r, {}), "animcurve_get() - requires a curve ID");

    EXPECT_EQ(Call(F_animcurve_get_channel, &r, {Obj(fade), Num(0)}), "");
    ASSERT_EQ(KindOf(r), VALUE_OBJECT);
    // Call resets r on entry, so the channel is kept in a value of its own for the calls that
    // follow.
    RValue channel = r;
    EXPECT_EQ(Call(F_animcurve_get_channel, &r, {Obj(fade), Num(-1)}),
              "animcurve_get_channel() - specified channel index out of range");
    // A number naming an empty slot gives -1 without an error, while the wrong kind of struct in
    // the next call raises one.
    EXPECT_EQ(Call(F_animcurve_get_channel, &r, {Num(1), Num(0)}), "");
    EXPECT_DOUBLE_EQ(r.val, -1);
    EXPECT_EQ(Call(F_animcurve_get_channel, &r, {channel, Num(0)}),
              "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");

    EXPECT_EQ(Call(F_animcurve_channel_evaluate, &r, {channel, Num(0.25)}), "");
    EXPECT_DOUBLE_EQ(r.val, 0.25);
    EXPECT_EQ(Call(F_animcurve_channel_evaluate, &r, {channel, Num(-0.5)}), "");
    EXPECT_DOUBLE_EQ(r.val, 0);
    EXPECT_EQ(Call(F_animcurve_channel_evaluate, &r, {channel, Num(7)}), "");
    EXPECT_DOUBLE_EQ(r.val, 1);
    EXPECT_EQ(Call(F_animcurve_channel_evaluate, &r, {Obj(fade), Num(0)}),
              "animcurvechannel_evaluate() - first parameter is not valid animation curve channel");

    // Curve 0 came from the chunk, which marks it as made in the IDE, and such curves cannot be
    // destroyed by a script.
    EXPECT_EQ(Call(F_animcurve_destroy, &r, {Num(0)}),
              "animcurve_destroy() - can't delete a curve created in the IDE");
    EXPECT_EQ(Call(F_animcurve_create, &r, {}), "");
    ASSERT_EQ(KindOf(r), VALUE_OBJECT);
    auto* made = static_cast<AnimationCurve*>(r.pObj);
    // The chunk left position 1 empty, so the new curve goes there.
    EXPECT_EQ(made->index, 1);
    EXPECT_EQ(Call(F_animcurve_exists, &r, {Obj(made)}), "");
    EXPECT_DOUBLE_EQ(r.val, 1);
    EXPECT_EQ(Call(F_animcurve_destroy, &r, {Obj(made)}), "");
    EXPECT_EQ(Call(F_animcurve_exists, &r, {Obj(made)}), "");
    EXPECT_DOUBLE_EQ(r.val, 0);
    EXPECT_EQ(Call(F_animcurve_exists, &r, {Num(1)}), "");
    EXPECT_DOUBLE_EQ(r.val, 0);
    // Destroying took the curve out of the table, but a script may still hold the struct. Passed
    // as a struct, it is handed back without being looked up in the table.
    EXPECT_EQ(Call(F_animcurve_get, &r, {Obj(made)}), "");
    EXPECT_EQ(r.pObj, made);

    EXPECT_EQ(Call(F_animcurve_channel_new, &r, {}), "");
    EXPECT_EQ(r.pObj->objectKind, OBJECT_KIND_ANIMCURVE_CHANNEL);
    EXPECT_EQ(Call(F_animcurve_point_new, &r, {}), "");
    EXPECT_EQ(r.pObj->objectKind, OBJECT_KIND_ANIMCURVE_POINT);
}

// Reads or writes a property through the accessor on the object's prototype.
std::string Property(ScriptObject* o, const char* name, RValue* value, bool write, int32_t index = ARRAY_INDEX_WHOLE)
{
    return AccessProperty(PrototypeProperty(o, name), o, value, write, index);
}

TEST_F(AnimCurves, ScriptsBuildAChannelThroughItsProperties)
{
    RValue r;
    Call(F_animcurve_channel_new, &r, {});
    auto* channel = static_cast<AnimationCurveChannel*>(r.pObj);
    RefArray* points = CreateRefArray();
    // Makes the points (0, 0) and (1, 4), so the line passes through 2 at x = 0.5.
    for (double x : {0.0, 1.0}) {
        Call(F_animcurve_point_new, &r, {});
        RValue v = Num(x);
        EXPECT_EQ(Property(r.pObj, "posx", &v, true), "");
        v = Num(x * 4);
        EXPECT_EQ(Property(r.pObj, "value", &v, true), "");
        points->Push(&r);
    }
    RValue list;
    CreateArrayRValue(&list, points);
    EXPECT_EQ(Property(channel, "points", &list, true), "");
    ASSERT_EQ(channel->points.size(), 2u);
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 2.0f);
    // A changed point is seen by the next evaluation.
    RValue v = Num(8);
    // Nothing is marked by hand here: assigning the property must itself make the samples stale.
    // The line now ends at 8 and gives 4 in the middle.
    EXPECT_EQ(Property(channel->points[1], "value", &v, true), "");
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 4.0f);
    // Reads: one entry by index, out-of-range entries and indexed scalars refused.
    RValue out;
    InitUndefined(out);
    EXPECT_EQ(Property(channel, "points", &out, false, 1), "");
    EXPECT_EQ(out.pObj, channel->points[1]);
    EXPECT_EQ(Property(channel, "points", &out, false, 2), "Trying to access entry 2 in an array with 2 elements");
    EXPECT_EQ(Property(channel, "type", &out, false, 0), "trying to index a property which is not an array");
    // Writes of a wrong entry or a single element change nothing.
    RefArray* bad = CreateRefArray();
    // The entry is itself an array, so it cannot be taken for a point.
    bad->Push(&list);
    RValue badList;
    CreateArrayRValue(&badList, bad);
    EXPECT_EQ(Property(channel, "points", &badList, true),
              "Entry 0 in array passed to points property is not a point");
    // The list holds valid points, so the refusal is due to the index alone.
    EXPECT_EQ(Property(channel, "points", &list, true, 0),
              "Can't currently set an individual element of the points property");
    EXPECT_EQ(channel->points.size(), 2u);
    FreeRValue(&badList);
    FreeRValue(&list);
    FreeRValue(&out);
}

} // namespace
