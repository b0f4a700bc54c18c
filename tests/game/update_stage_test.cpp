#include <gtest/gtest.h>

#include "game/update_stage.h"
#include "room/room.h"

// The loop paces to the current room's speed; a speed below 1 is repaired to
// 1 in the room itself, and without a room the loop runs at 60.
TEST(UpdateStage, RoomSpeedTable)
{
    CRoom* saved = CurrentRoom;
    CurrentRoom = nullptr;
    EXPECT_EQ(Update_RoomSpeed(), 60);

    CRoom room;
    CurrentRoom = &room;
    const struct { int32_t speed; int32_t rate; } cases[] = {{30, 30}, {144, 144}, {0, 1}, {-5, 1}};
    for (const auto& c : cases) {
        room.speed = c.speed;
        EXPECT_EQ(Update_RoomSpeed(), c.rate) << c.speed;
        EXPECT_EQ(room.speed, c.rate) << c.speed;
    }
    CurrentRoom = saved;
}
