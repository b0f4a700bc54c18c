/*
 * Brings up a room game with its sprites loaded and gives tests short ways to create instances and
 * call built-ins. SetUp installs the sprite services, and StartWithSprites then loads the game,
 * reads its sprites and starts it, after which instances can be made. TearDown ends the game
 * before it empties the sprite table.
 */
#include "sprite_room_fixture.h"

#include "asset/sprite_table.h"
#include "object/instance.h"
#include "object/sprite_services.h"
#include "room/run_commands.h"
#include "value/builtin_function_table.h"

void SpriteRoomTest::SetUp()
{
    RoomGameTest::SetUp();
    SpriteServices_Install();
}

void SpriteRoomTest::TearDown()
{
    RoomGameTest::TearDown();
    Sprite_ResetTable();
}

void SpriteRoomTest::StartWithSprites(GameBuilder& builder)
{
    RoomDesc room;
    room.name = "room0";
    builder.rooms.push_back(room);
    LoadOrFail(builder);
    // Sprites are read between loading and Start, so they are already in the table when the room
    // begins.
    const BuiltChunk sprites = GameImage_FindChunk(m_image, "SPRT");
    ASSERT_NE(sprites.payload, 0u);
    const SpriteDataSource source{m_image.data(), static_cast<uint32_t>(m_image.size()), builder.header.major >= 2};
    std::string error;
    ASSERT_TRUE(SPRT_Load(source, sprites.payload, sprites.length, &error)) << error;
    Start();
}

SpriteDesc SpriteRoomTest::Block(const std::string& name, int32_t w, int32_t h)
{
    SpriteDesc s;
    s.name = name;
    s.width = w;
    s.height = h;
    // Box edges are inclusive: a block 16 pixels wide has its right edge at 15.
    s.bboxRight = w - 1;
    s.bboxBottom = h - 1;
    s.maskKind = 0;
    return s;
}

CInstance* SpriteRoomTest::Make(int32_t objectIndex, float x, float y)
{
    return Run_InstanceCreateDepth(objectIndex, x, y, 0, nullptr, nullptr);
}

RValue SpriteRoomTest::Call(const char* name, const std::vector<double>& args, CInstance* self, CInstance* other)
{
    int32_t index = -1;
    EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
    std::vector<RValue> values(args.size());
    for (size_t k = 0; k < args.size(); ++k)
        InitReal(values[k], args[k]);
    RValue result;
    InitUndefined(result);
    // An unknown name has already failed the test; the result then stays undefined instead of the
    // table being read at -1.
    if (index >= 0)
        BuiltinFunctions[index].function(result, self, other, static_cast<int>(values.size()),
                                         values.empty() ? nullptr : values.data());
    return result;
}
