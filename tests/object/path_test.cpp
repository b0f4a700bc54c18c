// Paths: the sampled polyline of straight and smooth paths, positions along
// it, the point edits' index rules, the path table and the PATH chunk reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "object/path.h"
#include "object/path_table.h"
#include "object_fixture.h"

namespace {

// Turns the samples into pairs, which compare with == as whole lists. The speed of each sample is
// left out.
std::vector<std::pair<float, float>> Samples(const CPath& p)
{
    std::vector<std::pair<float, float>> out;
    for (const PathSamplePoint& s : p.Samples()) out.push_back({s.x, s.y});
    return out;
}

CPath Make(int32_t kind, bool closed, int32_t precision, const std::vector<PathPoint>& points)
{
    CPath p;
    p.SetStored(kind, closed, precision, points);
    return p;
}

using Points = std::vector<std::pair<float, float>>;

// A closed straight path ends with its first point again, so its length is 30 + 40 + 50 = 120
// against 70 when open. At precision 0 a smooth path is not divided at all, which leaves the end
// points and the direct distance of 50. For the short legs the curve runs from (1, 0) to (2, 1),
// the middles of the legs, with (2, 0) as its control point; its midpoint is a quarter, a half and
// a quarter of these, (1.75, 0.25).
TEST(Path, SampledPolylines)
{
    const PathPoint a{0, 0, 100}, b{30, 0, 100}, c{30, 40, 100};
    const struct {
        const char* what;
        CPath path;
        Points samples;
        float length;
    } cases[] = {
        {"straight closed", Make(0, true, 4, {a, b, c}), {{0, 0}, {30, 0}, {30, 40}, {0, 0}}, 120},
        {"straight open", Make(0, false, 4, {a, b, c}), {{0, 0}, {30, 0}, {30, 40}}, 70},
        {"smooth open, two points", Make(1, false, 4, {a, b}), {{0, 0}, {30, 0}}, 30},
        {"smooth open, one point", Make(1, false, 4, {a}), {{0, 0}, {0, 0}}, 0},
        {"smooth closed, one point", Make(1, true, 4, {a}), {{0, 0}, {0, 0}}, 0},
        {"smooth open, precision 0", Make(1, false, 0, {a, b, c}), {{0, 0}, {30, 40}}, 50},
        // Legs of at most 4 units: each curve gives only its midpoint.
        {"smooth short legs", Make(1, false, 8, {{0, 0, 100}, {2, 0, 100}, {2, 2, 100}}),
         {{0, 0}, {1.75f, 0.25f}, {2, 2}}, 0},
        {"empty", Make(0, true, 4, {}), {}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Samples(c.path), c.samples) << c.what;
        // A length of 0 in the table means that the length is not compared.
        if (c.length > 0) {
            EXPECT_FLOAT_EQ(c.path.GetLength(), c.length) << c.what;
        }
    }
}

// The position is a fraction of the whole length, here 20. At 0.25 that is 5 units, halfway along
// the first leg, so the speed is halfway between 100 and 50, which is 75. Values below 0 or above
// 1 give the end points.
TEST(Path, PositionsAlongThePath)
{
    const CPath p = Make(0, false, 4, {{0, 0, 100}, {10, 0, 50}, {10, 10, 100}});
    const struct {
        float t, x, y, speed;
    } cases[] = {
        {0, 0, 0, 100}, {-1, 0, 0, 100}, {0.25f, 5, 0, 75}, {0.5f, 10, 0, 50}, {0.75f, 10, 5, 75}, {1, 10, 10, 100},
        {7, 10, 10, 100},
    };
    for (const auto& c : cases) {
        float x, y, speed;
        p.GetPosition(c.t, &x, &y, &speed);
        EXPECT_FLOAT_EQ(x, c.x) << c.t;
        EXPECT_FLOAT_EQ(y, c.y) << c.t;
        EXPECT_FLOAT_EQ(speed, c.speed) << c.t;
    }
    float x, y, speed;
    // A path without points still fills in all three results: the origin at speed 100.
    CPath().GetPosition(0.5f, &x, &y, &speed);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(speed, 100);
}

TEST(Path, SettersAndPointEditsKeepTheirRanges)
{
    CPath p;
    EXPECT_TRUE(p.GetClosed());
    EXPECT_EQ(p.GetKind(), 0);
    EXPECT_EQ(p.GetPrecision(), 4);
    // A kind other than 1 is stored as 0, and a precision is clamped to the range 0 to 8.
    for (const auto& [kind, stored] : std::vector<std::pair<int, int>>{{1, 1}, {2, 0}, {-1, 0}, {0, 0}}) {
        p.SetKind(kind);
        EXPECT_EQ(p.GetKind(), stored) << kind;
    }
    for (const auto& [precision, stored] : std::vector<std::pair<int, int>>{{12, 8}, {-3, 0}, {5, 5}}) {
        p.SetPrecision(precision);
        EXPECT_EQ(p.GetPrecision(), stored) << precision;
    }
    p.AddPoint(1, 1, 100);
    p.InsertPoint(1, 2, 2, 100);   // at the count: appends
    p.InsertPoint(3, 3, 3, 100);   // beyond it: nothing
    // Changing or deleting at an index that names no point does nothing, so the count stays at 2.
    p.ChangePoint(5, 9, 9, 9);
    p.DeletePoint(-1);
    EXPECT_EQ(p.GetCount(), 2);
    EXPECT_EQ(p.GetPoint(1).x, 2);
    EXPECT_EQ(p.GetPoint(7).speed, 1);   // outside: the neutral point

    CPath q = Make(0, false, 4, {{0, 0, 100}, {10, 0, 100}, {10, 20, 100}});
    q.Rotate(90);
    float cx, cy;
    // The centre is that of the bounding box, (5, 10); the average of the three points would be
    // about (6.67, 6.67). Turning around it by 90 degrees swaps the width and height of the box
    // but leaves its centre in place.
    q.GetCentre(&cx, &cy);
    EXPECT_FLOAT_EQ(cx, 5);
    EXPECT_FLOAT_EQ(cy, 10);
    q.Mirror();
    q.Reverse();
    EXPECT_EQ(q.GetCount(), 3);
}

TEST(PathTable, SlotsAreNeverReused)
{
    // The table is global and these tests have no fixture to clear it, so paths left by an earlier
    // test would shift the indices expected here.
    Path_FreeAll();
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Add(), 1);
    EXPECT_STREQ(Path_GetName(1), "__newpath1");
    EXPECT_TRUE(Path_Delete(0));
    EXPECT_FALSE(Path_Delete(0));
    // The count includes emptied slots, so after index 0 is deleted the next path gets index 2. An
    // index held by a game therefore does not come to mean another path through a later Path_Add.
    EXPECT_EQ(Path_Count(), 2);
    EXPECT_EQ(Path_CountLive(), 1);
    EXPECT_STREQ(Path_GetName(0), "<undefined>");
    EXPECT_EQ(Path_Add(), 2);
    EXPECT_EQ(Path_Find("__newpath2"), 2);
    // Duplicating an emptied slot fails without using up an index, so the next copy lands in slot
    // 3.
    EXPECT_EQ(Path_Duplicate(0), -1);
    EXPECT_EQ(Path_Duplicate(1), 3);
    EXPECT_TRUE(Path_Assign(0, 1));   // an emptied slot gets a new, unnamed path
    EXPECT_TRUE(Path_Exists(0));
    // This text is what Path_GetName returns for a missing path, not a stored name, so looking it
    // up finds nothing, not even the unnamed path in slot 0.
    EXPECT_EQ(Path_Find("<undefined>"), -1);
    Path_FreeAll();
    EXPECT_EQ(Path_Count(), 0);
}

TEST(PathTable, ChunkReaderTakesStoredValuesAndRefusesDamage)
{
    GameBuilder b;
    PathDesc smooth;
    smooth.name = "swoop";
    smooth.kind = 1;
    smooth.closed = false;
    smooth.precision = 12;   // stored values are taken as they are
    smooth.points = {{0, 0, 100}, {64, 0, 100}, {64, 64, 100}};
    b.paths = {smooth};
    std::vector<uint8_t> image = b.Build();
    const BuiltChunk path = GameImage_FindChunk(image, "PATH");
    ASSERT_NE(path.payload, 0u);
    std::string error;
    ASSERT_TRUE(Path_Load(image.data(), static_cast<uint32_t>(image.size()), path.payload, path.length, &error))
        << error;
    EXPECT_EQ(Path_Find("swoop"), 0);
    EXPECT_EQ(Path_Get(0)->GetPrecision(), 12);
    EXPECT_EQ(Path_Get(0)->GetCount(), 3);
    // Halving a curve to depth 8 gives at most 2^8 - 1 = 255 midpoints, plus the two end points.
    // Depth 12 would allow 4095.
    EXPECT_LE(Path_Get(0)->Samples().size(), 2u + 255u);   // cut at the depth of precision 8

    const uint32_t record = GameImage_Word(image, path.payload + 4);
    GameImage_SetWord(image, record + 16, 0x40000000);   // far more points than the file holds
    EXPECT_FALSE(Path_Load(image.data(), static_cast<uint32_t>(image.size()), path.payload, path.length, &error));
    EXPECT_NE(error.find("PATH chunk"), std::string::npos) << error;
    // The refused load also removes "swoop" from the successful load before it, so no older paths
    // remain.
    EXPECT_EQ(Path_Count(), 0);
}

} // namespace
