// The ROOM reader and the room table: what a damaged chunk or an empty room
// order does, record formats, and the table operations.
#include <gtest/gtest.h>


#include "game/game_data.h"
#include "game/game_file.h"
#include "game/room_switch.h"
#include "room/room.h"
#include "room/room_table.h"
#include "room_fixture.h"

namespace {

// One layer is enough to tell from the layer count whether a room's layers were read or copied.
RoomDesc Plain(const std::string& name)
{
    RoomDesc r;
    r.name = name;
    RoomLayerDesc l;
    l.name = "Layer";
    l.id = 3;
    r.layers.push_back(l);
    return r;
}

TEST_F(RoomGameTest, DamagedRoomChunkFailsTheLoadWithAMessage)
{
    struct Case {
        const char* what;
        uint32_t wordFromPayload;   // word of the payload to overwrite
        uint32_t value;
    };
    // The second number is added to the payload position as it stands: 0 hits the room count, 4
    // the word right after it. Both new values lie far beyond such a small image.
    for (const Case& c : {Case{"room count", 0, 0x40000000u}, Case{"room offset", 4, 0xFFFFFFF0u}}) {
        GameBuilder b;
        b.rooms.push_back(Plain("room_a"));
        std::vector<uint8_t> image = b.Build();
        const uint32_t room = GameImage_FindChunk(image, "ROOM").payload;
        ASSERT_NE(room, 0u);
        GameImage_SetWord(image, room + c.wordFromPayload, c.value);
        // Load is bypassed here because the image has to be altered between building it and
        // handing it over.
        m_image = image;
        GameFile_SetImage(m_image.data(), static_cast<uint32_t>(m_image.size()), false);
        ASSERT_TRUE(WadPrescan());
        // The chunk walk still succeeds, since only the payload is damaged; the error must come
        // from Room_Prepare, which leaves no rooms behind.
        ASSERT_TRUE(ProcessChunks(g_pWadBase, g_WadSize));
        EXPECT_FALSE(Room_Prepare()) << c.what;
        EXPECT_NE(GameData_LastError().find("chunk ROOM"), std::string::npos) << GameData_LastError();
        EXPECT_EQ(Room_Count(), 0);
    }
}

TEST_F(RoomGameTest, EmptyRoomOrderIsALoadError)
{
    GameBuilder b;
    std::string error;
    // No room was added to the builder, so the order has no entries and Load must hand the message
    // out through `error`.
    EXPECT_FALSE(Load(b, &error));
    EXPECT_NE(error.find("room order is empty"), std::string::npos) << error;
}

TEST_F(RoomGameTest, RecordFormatOneReadsNoLayers)
{
    GameBuilder b;
    b.rooms.push_back(Plain("room_old"));
    // The format belongs to the single room: both rooms describe one layer, the first reads none,
    // and the second must still be read correctly after it.
    b.rooms.back().format = 1;
    b.rooms.push_back(Plain("room_new"));
    LoadOrFail(b);
    EXPECT_EQ(Room_Get(0)->layers.count, 0);
    EXPECT_EQ(Room_Get(1)->layers.count, 1);
}

TEST_F(RoomGameTest, RoomTableLookupsAndOrder)
{
    GameBuilder b;
    for (const char* n : {"room_a", "room_b", "room_c"}) b.rooms.push_back(Plain(n));
    // room_b (index 1) is left out of the order. It still counts and can be found by name, but has
    // no next room, while 2 is followed by 0 and 0 by nothing.
    b.header.roomOrder = {2, 0};
    LoadOrFail(b);
    EXPECT_EQ(Room_Count(), 3);
    EXPECT_EQ(Room_FindByName("room_b"), 1);
    EXPECT_EQ(Room_FindByName("ROOM_B"), -1);
    EXPECT_STREQ(Room_GetName(9), "<undefined>");
    EXPECT_EQ(Room_First(), 2);
    EXPECT_EQ(Room_Last(), 0);
    EXPECT_EQ(Room_Next(2), 0);
    EXPECT_EQ(Room_Previous(2), -1);
    EXPECT_EQ(Room_Next(0), -1);
    EXPECT_EQ(Room_Next(1), -1);
    // New rooms take the next free index, here 3 and then 4, and are named after it. A duplicate
    // copies the layers but not the name.
    EXPECT_EQ(Room_Add(), 3);
    EXPECT_STREQ(Room_GetName(3), "__newroom3");
    EXPECT_EQ(Room_Duplicate(1), 4);
    EXPECT_STREQ(Room_GetName(4), "__newroom4");
    EXPECT_EQ(Room_Get(4)->layers.count, 1);
    EXPECT_EQ(Room_Duplicate(9), -1);
    // Positions are cut toward zero, not rounded down: 10.9 becomes 10 and -3.2 becomes -3, not
    // -4.
    const int32_t id = Room_AddInstanceRecord(Room_Get(3), 10.9f, -3.2f, 0);
    ASSERT_EQ(Room_Get(3)->fileInstances.size(), 1u);
    EXPECT_EQ(Room_Get(3)->fileInstances[0].x, 10);
    EXPECT_EQ(Room_Get(3)->fileInstances[0].y, -3);
    EXPECT_EQ(Room_Get(3)->fileInstances[0].id, id);
}

} // namespace
