// Tilemaps through their built-ins on a tileset read from a background
// chunk: cells read and written by cell and by pixel, tile indices checked
// against the tileset through the masks, resizing, maps without cells, and
// the tile data word helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/capture_console.h"
#include "asset/background.h"
#include "room/tilemap_draw.h"
#include "room/layer_builtins.h"
#include "room/layer_records.h"
#include "sprite_room_fixture.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

RValue N(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

// What a built-in call left behind. The value stays -999 when the call threw or its result was
// neither a number nor a bool, so it cannot be mistaken for the -1 and 0 that the tilemap
// functions return.
struct Outcome {
    double value = -999;
    bool isBool = false;
    std::string error;
};

Outcome Invoke(const char* name, std::vector<RValue> args)
{
    Outcome out;
    RValue result;
    InitUndefined(result);
    int32_t index = -1;
    EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
    if (index < 0) return out;
    try {
        BuiltinFunctions[index].function(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    } catch (const HVQESException& e) {
        // Errors raised by a built-in are kept as text, so a test can compare the message instead
        // of being ended by the exception.
        out.error = e.message;
    }
    // The kind is recorded apart from the number because a refused tilemap_set returns a bool
    // false, which as a number alone would look like a real 0.
    out.isBool = KindOf(result) == VALUE_BOOL;
    if (KindOf(result) == VALUE_REAL || out.isBool) out.value = result.val;
    // The number has been copied out by now, so whatever the result still holds can be released.
    FreeRValue(&result);
    return out;
}

// For calls that are expected to succeed: any error text fails the test, while Invoke leaves that
// judgement to the caller.
double Real(const char* name, std::vector<RValue> args)
{
    const Outcome o = Invoke(name, std::move(args));
    EXPECT_EQ(o.error, "") << name;
    return o.value;
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    std::memcpy(bytes.data() + at, &v, 4);
}

// A background chunk with one tile set of 16 x 16 pixel tiles, 16 tiles of
// one frame each, at file offset 0.
std::vector<uint8_t> TilesetChunk()
{
    // Eight bytes of count and record offset, a 64 byte record, then 16 frame entries of four
    // bytes: 136 bytes in all.
    std::vector<uint8_t> bytes(8 + 64 + 16 * 4, 0);
    PutU32(bytes, 0, 1);
    PutU32(bytes, 4, 8);
    const size_t r = 8;
    PutU32(bytes, r + 20, 2);    // tile-set block version
    PutU32(bytes, r + 24, 16);   // tile width
    PutU32(bytes, r + 28, 16);   // tile height
    PutU32(bytes, r + 40, 4);    // columns
    PutU32(bytes, r + 44, 1);    // frames per tile
    PutU32(bytes, r + 48, 16);   // tile count
    // With one frame per tile, each tile's entry is its own index. The entries follow the record,
    // so tile 3 is at byte 8 + 64 + 12 = 84.
    for (uint32_t t = 0; t < 16; ++t) PutU32(bytes, r + 64 + 4 * t, t);
    return bytes;
}

class TilemapBuiltinsTest : public SpriteRoomTest {
protected:
    void SetUp() override
    {
        SpriteRoomTest::SetUp();
        RegisterLayerFunctions();
        GameBuilder b;
        RoomDesc room;
        room.name = "room_tiles";
        RoomLayerDesc ground;
        ground.name = "Ground";
        ground.id = 10;
        // The offset lets the pixel tests tell whether the layer's position is added to the map's
        // own.
        ground.x = 100;
        room.layers.push_back(ground);
        b.rooms.push_back(room);
        b.sprites = {Block("block", 16, 16)};
        StartWithSprites(b);
        m_chunk = TilesetChunk();
        std::string error;
        // The bytes are held in a member, so they outlive the loaded backgrounds, which TearDown
        // frees before the fixture is destroyed.
        ASSERT_TRUE(Background_Load(m_chunk.data(), static_cast<uint32_t>(m_chunk.size()), 0,
                                    static_cast<uint32_t>(m_chunk.size()), true, &error))
            << error;
        m_previousConsole = OutputConsole;
        OutputConsole = &m_log;
        // Layer 10, position 32, 0, tileset 0, and a size of 10 columns by 8 rows. It needs the
        // started room and the loaded tileset.
        m_map = Real("layer_tilemap_create", {N(10), N(32), N(0), N(0), N(10), N(8)});
    }
    void TearDown() override
    {
        // The console pointer is global and must stop pointing at m_log before the fixture goes
        // away.
        OutputConsole = m_previousConsole;
        // The global mask outlives a test, and the cell test leaves it at 4294967295, so it is put
        // back for the next one.
        LayerManager::SetGlobalTileMask(0x7FFFFFFF);
        Background_FreeAll();
        SpriteRoomTest::TearDown();
    }
    std::vector<uint8_t> m_chunk;
    CaptureConsole m_log;
    IDebugConsole* m_previousConsole = nullptr;
    double m_map = -1;
};

TEST_F(TilemapBuiltinsTest, CellsAreReadAndWrittenInsideTheMap)
{
    EXPECT_EQ(Real("tilemap_get_tile_width", {N(m_map)}), 16);
    // Columns run from 0 to 9 and rows from 0 to 7; a cell just past either end reads -1, while an
    // unset cell inside reads 0.
    for (const auto& [cx, cy, expected] : std::vector<std::tuple<int, int, double>>{
             {0, 0, 0}, {9, 7, 0}, {10, 0, -1}, {-1, 0, -1}, {0, 8, -1}})
        EXPECT_EQ(Real("tilemap_get", {N(m_map), N(cx), N(cy)}), expected) << cx << "," << cy;

    // Tile indices are checked against the tileset's 16 tiles.
    Outcome outside = Invoke("tilemap_set", {N(m_map), N(16), N(1), N(1)});
    // A bad index is refused with a bool false and a log line, not with an error.
    EXPECT_TRUE(outside.isBool);
    EXPECT_EQ(outside.value, 0);
    EXPECT_NE(m_log.text.find("tilemap_set() - tile index outside tile set size\n"), std::string::npos);
    // Index 15 is the last one in the tileset, and the mirror bit is left out of the check but
    // stored: 268435456 + 15 = 268435471.
    EXPECT_EQ(Invoke("tilemap_set", {N(m_map), N(15 | 0x10000000), N(1), N(1)}).value, 1);
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(1), N(1)}), 268435471.0);

    // With the map's mask at 0xF, index 100 is tested as 4 and stored whole.
    Real("tilemap_set_mask", {N(m_map), N(0xF)});
    EXPECT_EQ(Invoke("tilemap_set", {N(m_map), N(100), N(2), N(2)}).value, 1);
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(2), N(2)}), 100);
    // A global mask of 0 makes every index pass.
    Real("tilemap_set_mask", {N(m_map), N(0x7FFFFFFF)});
    Real("tilemap_set_global_mask", {N(0)});
    EXPECT_EQ(Invoke("tilemap_set", {N(m_map), N(500), N(3), N(3)}).value, 1);
    // All 32 bits of the mask come back as an unsigned number, not as -1.
    Real("tilemap_set_global_mask", {N(4294967295.0)});
    EXPECT_EQ(Real("tilemap_get_global_mask", {}), 4294967295.0);
}

TEST_F(TilemapBuiltinsTest, PixelsMapToCellsThroughTheMapAndLayerOffsets)
{
    // The map starts at x 32 on a layer at x 100: pixel 132 is column 0.
    const struct {
        double x;
        double column;
    } cases[] = {{131.9, -1}, {132, 0}, {163.9, 1}, {132 + 160, -1}};
    // Ten columns of 16 pixels end at 132 + 160 = 292, the first pixel outside. Pixel 163.9 is
    // 31.9 into the map, hence column 1.
    for (const auto& c : cases)
        EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {N(m_map), N(c.x), N(5)}), c.column) << c.x;
    EXPECT_EQ(Real("tilemap_get_cell_y_at_pixel", {N(m_map), N(140), N(127.9)}), 7);
    // Pixel 170 is 38 into the map, column 2, and pixel 20 is in row 1, so the cell functions must
    // find the tile at 2, 1.
    EXPECT_EQ(Invoke("tilemap_set_at_pixel", {N(m_map), N(5), N(170), N(20)}).value, 1);
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(2), N(1)}), 5);
    EXPECT_EQ(Real("tilemap_get_at_pixel", {N(m_map), N(170), N(20)}), 5);

    // No tileset 3 is loaded. The pixel functions then raise an error instead of returning -1, and
    // only the setter's message ends in a newline.
    Real("tilemap_tileset", {N(m_map), N(3)});
    EXPECT_EQ(Invoke("tilemap_get_at_pixel", {N(m_map), N(170), N(20)}).error,
              "tilemap_get_at_pixel() - could not find tileset for this map");
    EXPECT_EQ(Invoke("tilemap_set_at_pixel", {N(m_map), N(1), N(170), N(20)}).error,
              "tilemap_set_at_pixel() - could not find tileset for this map\n");
}

TEST_F(TilemapBuiltinsTest, ResizingKeepsCellsAndEmptyMapsHaveNoCells)
{
    Invoke("tilemap_set", {N(m_map), N(7), N(0), N(0)});
    Invoke("tilemap_set", {N(m_map), N(9), N(9), N(7)});
    // A width of 0 is raised to 1, so column 0 and its tile 7 survive.
    Real("tilemap_set_width", {N(m_map), N(0)});
    EXPECT_EQ(Real("tilemap_get_width", {N(m_map)}), 1);
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(0), N(0)}), 7);
    // Growing keeps the old cells and fills the new columns with 0; cell 11, 7 is the last of the
    // widened map.
    Real("tilemap_set_width", {N(m_map), N(12)});
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(0), N(0)}), 7);
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(11), N(7)}), 0);
    Real("tilemap_clear", {N(m_map), N(3)});
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(11), N(7)}), 3);

    // Unlike tilemap_set_width, creation accepts a width of 0 and gives a map without cells.
    // Writing to it is logged and returns 0, but reading from it is an error.
    const double empty = Real("layer_tilemap_create", {N(10), N(0), N(0), N(0), N(0), N(5)});
    EXPECT_EQ(Invoke("tilemap_set", {N(empty), N(1), N(0), N(0)}).value, 0);
    EXPECT_NE(m_log.text.find("tilemap_set() - tilemap is 0 by 0, not setting anything\n"), std::string::npos);
    EXPECT_EQ(Invoke("tilemap_get", {N(empty), N(0), N(0)}).error, "tilemap_get() - tilemap element corrupted");
    const double negative = Real("layer_tilemap_create", {N(10), N(0), N(0), N(0), N(-4), N(5)});
    EXPECT_EQ(Real("tilemap_get_width", {N(negative)}), 0);
    EXPECT_EQ(Real("layer_tilemap_get_id", {N(10)}), -1) << "created maps carry no name";
}

TEST_F(TilemapBuiltinsTest, TileDataWords)
{
    // Mirror is 0x10000000, flip 0x20000000 and rotate 0x40000000. A flag is set only by a value
    // above 0.5, so 0.5 leaves it clear and 0.51 sets it. Reading the index keeps the low 19 bits,
    // which turns -1 into 524287, and emptying a tile clears its index but keeps its flags.
    const struct {
        const char* name;
        std::vector<double> args;
        double expected;
    } cases[] = {
        {"tile_set_empty", {0x30000005}, 0x30000000},
        {"tile_set_index", {0x10000001, 0x80000}, 0x10080000},
        {"tile_set_flip", {1, 0.5}, 1},
        {"tile_set_flip", {1, 0.51}, 0x20000001},
        {"tile_set_mirror", {0x10000001, 0}, 1},
        {"tile_set_rotate", {1, 1}, 0x40000001},
        {"tile_get_empty", {0x10000000}, 1},
        {"tile_get_index", {-1}, 524287},
        {"tile_get_flip", {0x20000000}, 1},
        {"tile_get_mirror", {0x20000000}, 0},
        {"tile_get_rotate", {0x40000000}, 1},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(N(a));
        EXPECT_EQ(Real(c.name, args), c.expected) << c.name;
    }
}

TEST_F(TilemapBuiltinsTest, DrawingBuiltinsCheckTheirTilemapTilesetAndTileIndex)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* log;   // null: nothing logged
    };
    const Case cases[] = {
        {"draw_tilemap", {999, 0, 0}, "draw_tilemap() - couldn't find specified tilemap\n"},
        {"draw_tilemap", {m_map, 0, 0}, nullptr},
        {"draw_tile", {7, 1, 0, 0, 0}, "draw_tile() - couldn't find specified tilemap\n"},
        {"draw_tile", {0, 16, 0, 0, 0}, "draw_tile() - tile index outside tile set count\n"},
        // The mirror bit is not part of the index; index 0 draws nothing.
        {"draw_tile", {0, 0x10000003, 0, 0, 0}, nullptr},
        {"draw_tile", {0, 0, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a null log really means this call wrote nothing.
        m_log.text.clear();
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(N(a));
        // The result is -1 whether or not the call was refused, so only the log tells the cases
        // apart.
        EXPECT_EQ(Real(c.name, args), -1) << c.name;
        EXPECT_EQ(m_log.text, c.log ? c.log : "") << c.name;
    }
    EXPECT_EQ(Invoke("draw_tile", {N(0), N(1)}).error, "draw_tile() - wrong number of arguments");
}

// Tile 1 of a two-frame tileset animates 1 -> 5, tile 2 as 2 -> 6.
TEST(TilesetFrames, FramesPickTheAnimationEntryAndStayInsideTheTable)
{
    // Frame f of tile t is entry t * 2 + f, so tile 1 at frame 1 reads entry 3, which is 5.
    const uint32_t frames[] = {0, 0, 1, 5, 2, 6};
    CBackground tileset;
    tileset.framesPerTile = 2;
    tileset.tileCount = 3;
    tileset.frames = frames;
    EXPECT_EQ(Tileset_FrameTile(tileset, 1, 1), 5u);
    EXPECT_EQ(Tileset_FrameTile(tileset, 2, 0), 2u);
    // Frame -1 reads the entry before the tile's first frame.
    EXPECT_EQ(Tileset_FrameTile(tileset, 2, -1), 5u);
    // These fall outside the six entries and give 0: tile 0 at frame -1 would be entry -1, and
    // tile 3 at frame 0 entry 6.
    EXPECT_EQ(Tileset_FrameTile(tileset, 0, -1), 0u);
    EXPECT_EQ(Tileset_FrameTile(tileset, 3, 0), 0u);
    EXPECT_EQ(Tileset_FrameTile(tileset, 0x7FFFF, 1), 0u);
    // Without a frame table, even a tile inside the count gives 0.
    tileset.frames = nullptr;
    EXPECT_EQ(Tileset_FrameTile(tileset, 1, 0), 0u);
}

} // namespace
