// The running room's global built-in variables read and write the room in
// play; without one they read their no-room values.
#include <gtest/gtest.h>

#include <vector>

#include "../vm/builtin_var_test_util.h"
#include "object/instance.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "room/room_table.h"
#include "room/run_commands.h"

namespace {

// Tests put m_room in play by pointing CurrentRoom at it; Place then adds instances that the
// fixture owns.
class RoomVariables : public BuiltinVarTest {
protected:
    void TearDown() override
    {
        // The placed instances are deleted only after the room they were placed in has been reset
        // and is no longer current.
        m_room.Reset();
        CurrentRoom = nullptr;
        CurrentRoomIndex = 0;
        for (CInstance* i : m_instances) delete i;
        Room_Init();
        // RoomWriteAsksForARoomChange leaves a request for room 2 here, which must not reach the
        // next test.
        RoomSwitchCode = kRoomSwitchNone;
        BuiltinVarTest::TearDown();
    }

    CInstance* Place()
    {
        CInstance* i = Room_CreateInstance(0, 0, -1);
        m_instances.push_back(i);
        return i;
    }

    CRoom m_room;
    std::vector<CInstance*> m_instances;
};

TEST_F(RoomVariables, WithoutARoomReadTheirNoRoomValues)
{
    EXPECT_EQ(Real("room"), -1);
    EXPECT_EQ(Real("instance_count"), -1);
    EXPECT_EQ(Real("instance_id", nullptr, 0), -4);
    EXPECT_EQ(Real("room_width"), 0);
    EXPECT_EQ(Text("room_caption"), "");
    EXPECT_EQ(Real("room_persistent"), 0);
    // With no room in play, the test asks only that the write goes through without failing.
    SetReal("room_width", 800);
}

TEST_F(RoomVariables, InstanceIdNeedsAnIndexInRange)
{
    CurrentRoom = &m_room;
    CurrentRoomIndex = 2;
    const CInstance* first = Place();
    const CInstance* second = Place();
    EXPECT_EQ(Real("instance_count"), 2);
    // Leaving the index out gives -4, as do -1 and 2, the indices on either side of the two placed
    // instances.
    EXPECT_EQ(Real("instance_id"), -4);
    EXPECT_EQ(Real("instance_id", nullptr, -1), -4);
    EXPECT_EQ(Real("instance_id", nullptr, 0), first->i_id);
    EXPECT_EQ(Real("instance_id", nullptr, 1), second->i_id);
    EXPECT_EQ(Real("instance_id", nullptr, 2), -4);
    EXPECT_EQ(Real("room"), 2);
    EXPECT_EQ(Real("room_speed"), 30);
    // Width is kept as a whole number, so the half is dropped, while 0.6 is large enough to count
    // as true.
    SetReal("room_width", 800.5);
    EXPECT_EQ(m_room.width, 800);
    SetReal("room_persistent", 0.6);
    EXPECT_TRUE(m_room.persistent);
}

TEST_F(RoomVariables, RoomWriteAsksForARoomChange)
{
    for (int n = 0; n < 3; ++n) Room_Append(new CRoom);
    Room_SetOrder({0, 1, 2});
    EXPECT_EQ(Real("room_first"), 0);
    EXPECT_EQ(Real("room_last"), 2);
    // The request shows up in the switch code: 2.5 asks for room 2.
    SetReal("room", 2.5);
    EXPECT_EQ(RoomSwitchCode, 2);
}

} // namespace
