// The game's session callbacks: saved states load back to the same frame,
// inputs and random generator; states from a peer switch the room first;
// damaged states change nothing; compression round-trips; session events
// change the manager and reach the scripts, all but two of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "asset/sprite_table.h"
#include "core/random_well512.h"
#include "object/instance.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_manager.h"
#include "rollback/rollback_state.h"
#include "rollback_game_fixture.h"
#include "rollback/rollback_variables.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "room/run_commands.h"

namespace {

// Owns the two buffers that SaveGameState allocates and releases them with std::free. Pass it by
// reference: a copy would free the same buffers twice.
struct State {
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    void* extra = nullptr;
    int32_t extraLength = 0;
    ~State()
    {
        std::free(bytes);
        std::free(extra);
    }
};

class RollbackCallbacksTest : public RollbackGameTest {
protected:
    void SetUp() override
    {
        RollbackGameTest::SetUp();
        StartGame();
        g_RollbackManager.num_players = 2;
        // Two players with two bytes each give the four-byte input frame that the first test
        // stores and expects back.
        g_RollbackInputs.inputBytes = 2;
        ResizeInputBuffers(2);
    }
    RollbackCallbacks& Callbacks() { return *RollbackGameCallbacks(); }
    void Save(State& s) { Callbacks().SaveGameState(&s.bytes, &s.length, &s.extra, &s.extraLength); }
};

TEST_F(RollbackCallbacksTest, ASavedStateLoadsBackItsFrameInputsAndGenerator)
{
    CInstance* p = Room_CreateInstance(5, 6, 0);
    g_RollbackManager.current_frame = 41;
    g_RollbackInputs.lastFrame = {1, 2, 3, 4};
    RandomWell512::SetSeed(1234);
    State s;
    Save(s);
    uint8_t generator[RandomWell512::kStateSize];
    // Taken after Save, so the comparison at the end also requires that saving draws nothing from
    // the generator.
    RandomWell512::SaveState(generator);

    g_RollbackManager.current_frame = 50;
    g_RollbackInputs.lastFrame = {9, 9, 9, 9};
    // Moves the generator away from the saved point; without this the check would pass even if
    // loading left it alone.
    RandomWell512::Next();
    p->i_x = 100;
    ASSERT_TRUE(Callbacks().LoadGameState(s.bytes, s.length, s.extra, s.extraLength));
    EXPECT_EQ(g_RollbackManager.current_frame, 41u);
    // The frame is kept twice, in the manager and in the variables, and a load has to bring back
    // both.
    EXPECT_EQ(g_RollbackVariables.currentFrame, 41);
    EXPECT_EQ(g_RollbackInputs.lastFrame, (std::vector<uint8_t>{1, 2, 3, 4}));
    uint8_t loaded[RandomWell512::kStateSize];
    RandomWell512::SaveState(loaded);
    EXPECT_EQ(std::memcmp(generator, loaded, sizeof loaded), 0);
    // The old pointer is still used: with the id list passed along, the existing instance gets its
    // values back in place, here the x of 5 it was created with.
    EXPECT_FLOAT_EQ(p->i_x, 5);
}

TEST_F(RollbackCallbacksTest, DamagedStatesChangeNothing)
{
    Room_CreateInstance(0, 0, 0);
    g_RollbackManager.current_frame = 7;
    State s;
    Save(s);
    g_RollbackManager.current_frame = 9;
    for (int32_t cut : {0, 8, 12, s.length - 1}) {
        EXPECT_FALSE(Callbacks().LoadGameState(s.bytes, cut, s.extra, s.extraLength)) << cut;
        // Cleared after each cut, so an error from this loop cannot satisfy the check near the
        // end.
        g_RollbackManager.pending_error.clear();
    }
    // A state one byte longer than its parts, and an id list that claims more ids than it holds.
    std::vector<uint8_t> longer(s.bytes, s.bytes + s.length);
    longer.push_back(0);
    EXPECT_FALSE(Callbacks().LoadGameState(longer.data(), static_cast<int32_t>(longer.size()), s.extra, s.extraLength));
    int32_t claimed = 1000;
    std::vector<uint8_t> list(static_cast<uint8_t*>(s.extra), static_cast<uint8_t*>(s.extra) + s.extraLength);
    // The list starts with its count in four bytes; only that number is changed, the ids behind it
    // stay as they were.
    std::memcpy(list.data(), &claimed, 4);
    EXPECT_FALSE(Callbacks().LoadGameState(s.bytes, s.length, list.data(), static_cast<int32_t>(list.size())));
    EXPECT_FALSE(g_RollbackManager.pending_error.empty());
    g_RollbackManager.pending_error.clear();
    // The saved state holds frame 7, so a load that failed after applying its first parts could
    // show up here as 7 instead of 9.
    EXPECT_EQ(g_RollbackManager.current_frame, 9u);
}

TEST_F(RollbackCallbacksTest, AStateFromAPeerSwitchesTheRoomAndReplacesManagedInstances)
{
    CInstance* mine = Room_CreateInstance(0, 0, 0);
    mine->i_x = 12;
    State s;
    Save(s);
    // The switch takes effect in the Frame call, so the state from room 0 is loaded while room 1
    // is current.
    RoomSwitchCode = 1;
    Frame();
    ASSERT_EQ(CurrentRoomIndex, 1);
    CInstance* stranger = Room_CreateInstance(0, 0, 0);
    // The load removes this instance, so its id is noted now; the pointer must not be read
    // afterwards.
    const int32_t strangerId = stranger->i_id;
    g_RollbackManager.local_player_id = 0;

    // No id list is passed, which makes this a peer's state: managed instances are replaced and
    // not matched with existing ones, so the result is looked up anew below.
    ASSERT_TRUE(Callbacks().LoadGameState(s.bytes, s.length, nullptr, 0));
    EXPECT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(InstanceIdMap_Find(strangerId), nullptr);
    const std::vector<CInstance*> live = LiveManagedInstances();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_FLOAT_EQ(live[0]->i_x, 12);
    // The local player, 0, is queued for creation by the load.
    EXPECT_EQ(g_RollbackManager.players_to_create.count(0), 1u);
}

TEST_F(RollbackCallbacksTest, CompressionRoundTripsAndRefusesGarbage)
{
    std::vector<uint8_t> data(5000);
    // A short repeating pattern, so the packed size is sure to fall below 5000.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 7);
    uint8_t* packed = nullptr;
    int32_t packedLength = 0;
    ASSERT_TRUE(Callbacks().CompressState(data.data(), static_cast<int32_t>(data.size()), &packed, &packedLength));
    EXPECT_LT(packedLength, 5000);
    uint8_t* unpacked = nullptr;
    int32_t unpackedLength = 0;
    ASSERT_TRUE(Callbacks().DecompressState(packed, packedLength, &unpacked, &unpackedLength));
    EXPECT_EQ(std::vector<uint8_t>(unpacked, unpacked + unpackedLength), data);
    // Buffers handed out by the callbacks go back through FreeBuffer, and this one has to go
    // before its pointer is passed in again.
    Callbacks().FreeBuffer(unpacked);
    // A cut stream and bytes that are no stream at all.
    EXPECT_FALSE(Callbacks().DecompressState(packed, packedLength / 2, &unpacked, &unpackedLength));
    EXPECT_FALSE(Callbacks().DecompressState(data.data(), 100, &unpacked, &unpackedLength));
    Callbacks().FreeBuffer(packed);
}

TEST_F(RollbackCallbacksTest, SessionEventsReachTheScriptsExceptRunningAndTimeSync)
{
    struct Case {
        int32_t code;
        bool dispatched;
    };
    const Case cases[] = {{kEventConnectedToPeer, true}, {kEventSynchronizingWithPeer, true}, {kEventRunning, false},
                          {kEventTimeSync, false},       {kEventGameFull, true},              {kEventChat, true},
                          {kEventPlayerJoining, true},   {2000, true}};
    for (const Case& c : cases) {
        // No case uses -5, so finding it unchanged proves that nothing was dispatched.
        g_RollbackManager.event_id = -5;
        RollbackEvent event;
        event.code = c.code;
        event.b = 1;
        Callbacks().OnEvent(event);
        EXPECT_EQ(g_RollbackManager.event_id, c.dispatched ? c.code : -5) << c.code;
    }
    // The running event reaches no script, yet the game must count as running after the loop.
    EXPECT_TRUE(g_RollbackManager.game_running);
    EXPECT_EQ(KindOf(g_RollbackVariables.eventParam), VALUE_OBJECT);
}

TEST_F(RollbackCallbacksTest, EventsChangeThePlayersAndTheWait)
{
    // The player must be known first; after the disconnect the entry stays and only its status is
    // checked as changed.
    AddPlayerInfo(1, true);
    RollbackEvent disconnected;
    disconnected.code = kEventDisconnectedFromPeer;
    disconnected.player = 1;
    Callbacks().OnEvent(disconnected);
    EXPECT_EQ(g_RollbackManager.players[1].status, "DISCONNECTED");

    RollbackEvent wait;
    wait.code = kEventTimeSync;
    wait.a = 0;
    Callbacks().OnEvent(wait);
    // No frames to wait: the next step finds the time already passed.
    EXPECT_GT(g_RollbackManager.wait_until, 0);

    RollbackEvent joining;
    joining.code = kEventPlayerJoining;
    joining.player = 3;
    Callbacks().OnEvent(joining);
    // The callback queues the player and leaves the creation for later.
    EXPECT_EQ(g_RollbackManager.players_to_create.count(3), 1u);

    RollbackEvent ended;
    ended.code = kEventGameEnded;
    ended.text = "bye";
    Callbacks().OnEvent(ended);
    // The end of the game is recorded as a request, with the running flag cleared at once.
    EXPECT_TRUE(g_RollbackManager.reset_requested);
    EXPECT_FALSE(g_RollbackManager.game_running);
}

TEST_F(RollbackCallbacksTest, ReadyOnlyWhenEveryPlayerHasAnAvatar)
{
    // With no players there is nothing to wait for.
    EXPECT_TRUE(Callbacks().ReadyToStart(0, 0));
    // This entry stays -1 to the end, also where the answer becomes true, so the avatar decides
    // and not the player's object.
    g_RollbackManager.player_objects[0] = -1;
    EXPECT_FALSE(Callbacks().ReadyToStart(0, 1));
    // A player's info comes with a 64 by 64 placeholder avatar.
    AddPlayerInfo(0, false);
    const int32_t avatar = g_RollbackManager.players[0].avatarSprite;
    ASSERT_TRUE(Sprite_Exists(avatar));
    EXPECT_EQ(Sprite_Get(avatar)->width, 64);
    EXPECT_EQ(Sprite_Get(avatar)->height, 64);
    EXPECT_TRUE(Callbacks().ReadyToStart(0, 1));
    // A sprite just added (1 by 1) is no avatar yet.
    g_RollbackManager.players[0].avatarSprite = Sprite_AddNew();
    EXPECT_FALSE(Callbacks().ReadyToStart(0, 1));
}

} // namespace
