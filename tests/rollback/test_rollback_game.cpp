// Rollback games run through the main loop's frame step: a local sync test
// rolls every frame back, re-runs it and compares checksums; the player
// objects move by their inputs; room changes, resets and the lock on
// managed instances behave as the frame step promises.
#include <gtest/gtest.h>

#include "game/instance_builtins.h"
#include "game/main_loop.h"
#include "input/input_state.h"
#include "lib/math_builtins.h"
#include "object/instance.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_manager.h"
#include "rollback/rollback_session.h"
#include "rollback/rollback_state.h"
#include "rollback/rollback_variables.h"
#include "rollback/synctest_backend.h"
#include "rollback_game_fixture.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "room/run_commands.h"
#include "value/runtime_error.h"
#include "../core/capture_console.h"
#include "vm/instance_access.h"

namespace {

constexpr int32_t kRightKey = 39;

// The cast gives null both when no session exists and when the session is of another kind, so
// tests assert the result before they read its mismatch count.
SyncTestBackend* SyncTest()
{
    return dynamic_cast<SyncTestBackend*>(Rollback_Session());
}

// One argument to rollback_create_game makes a local sync test, here with two players. Pressing
// and releasing a key in mid-run makes the replay depend on recorded input: a rerun that lost a
// frame's input could end at another position and show up as a mismatch.
TEST_F(RollbackGameTest, SyncTestReplaysEveryFrameWithEqualChecksums)
{
    StartGame();
    Call("rollback_define_player", {Real(0)});
    Call("rollback_create_game", {Real(2)});
    ASSERT_NE(SyncTest(), nullptr);
    EXPECT_EQ(g_MainLoop.frameCallback, RollbackFrameStep);

    // The first step reports the game running; player objects come with the next.
    Step();
    ASSERT_TRUE(g_RollbackManager.game_running);
    IO_KeyDown(kRightKey, false);
    Step(20);
    IO_KeyUp(kRightKey);
    // The release is latched late just as the press was, so the player is still moving when the
    // key goes up. These steps let it come to rest before its position is read.
    Step(5);

    EXPECT_EQ(SyncTest()->MismatchCount(), 0);
    CInstance* local = PlayerObject(0);
    CInstance* remote = PlayerObject(1);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(remote, nullptr);
    EXPECT_NE(local, remote);
    // Held for 20 frames at 2 pixels a frame (the key latches one frame later).
    EXPECT_FLOAT_EQ(local->i_x, 40.0f);
    EXPECT_GT(local->i_y, 0.0f);
    EXPECT_EQ(g_RollbackVariables.currentFrame, static_cast<int64_t>(g_RollbackManager.current_frame));
    // 1 + 20 + 5 = 26 steps were taken, and the first only reports the game running, which leaves
    // at least 25 simulated frames.
    EXPECT_GE(g_RollbackManager.current_frame, 25u);
    EXPECT_GT(Rollback_Diagnostics().stateBytes, 0);
    // The saved state holds one instance for each of the two players.
    EXPECT_EQ(Rollback_Diagnostics().stateInstances, 2);
}

// The counterpart of the test above, which a checker that never reported anything would also pass.
// With s_nonDeterministic set, a rerun gives another result than the first run, and the count must
// rise.
TEST_F(RollbackGameTest, SyncTestFindsStateThatTheRerunCannotReproduce)
{
    StartGame();
    Call("rollback_define_player", {Real(0)});
    Call("rollback_create_game", {Real(1)});
    s_nonDeterministic = true;
    Step(8);
    // The session is still there after eight steps, so a mismatch is counted and does not end it.
    ASSERT_NE(SyncTest(), nullptr);
    EXPECT_GT(SyncTest()->MismatchCount(), 0);
}

TEST_F(RollbackGameTest, DrawStageRandomNumbersDoNotReachTheSimulation)
{
    StartGame();
    Call("rollback_define_player", {Real(0)});
    // The second argument 0 picks the plain single-player session instead of the sync test.
    Call("rollback_create_game", {Real(1), Real(0)});
    Step(3);
    // Outside the frame step the ordinary generator is in place and free.
    EXPECT_FALSE(RandomSeedReadOnly);
    uint8_t simulation[RandomWell512::kStateSize];
    std::memcpy(simulation, g_RollbackManager.game_random_state, sizeof simulation);
    // These draws stand for what drawing code might do between steps. They advance the ordinary
    // generator, while the manager's copy of the simulation's state must stay the same byte for
    // byte, or the next simulated frame would depend on how much was drawn.
    for (int i = 0; i < 50; ++i) RandomWell512::Next();
    EXPECT_EQ(std::memcmp(simulation, g_RollbackManager.game_random_state, sizeof simulation), 0);
}

// Leaving works in two phases. rollback_leave_game clears game_running at once, while the session,
// the frame callback and the local player id are checked only after the next step, which carries
// out the reset.
TEST_F(RollbackGameTest, LeavingResetsAtTheNextStepAndTheOrdinaryStepReturns)
{
    StartGame();
    Call("rollback_create_game", {Real(1), Real(0)});
    Step(2);
    // A new definition could change the record size under the live session, so it is refused with
    // an exception.
    EXPECT_THROW(Call("rollback_define_input", {Struct({{"a", 65}})}), HVQESException);
    Call("rollback_leave_game");
    EXPECT_FALSE(g_RollbackManager.game_running);
    Step();
    EXPECT_EQ(g_MainLoop.frameCallback, nullptr);
    EXPECT_EQ(Rollback_Session(), nullptr);
    EXPECT_FALSE(g_RollbackManager.session_created);
    EXPECT_EQ(g_RollbackManager.local_player_id, -1);
    // Set-up functions work again after the reset.
    Call("rollback_define_input", {Struct({{"a", 65}})});
    // One key is a one-bit field, rounded up to a whole byte.
    EXPECT_EQ(g_RollbackInputs.inputBytes, 1);
}

// With manual start, creating the game does not run it: three steps pass and the frame counter
// stays at 0. rollback_start_game releases it, and the steps after that call make the player
// objects.
TEST_F(RollbackGameTest, ManagedInstancesAreReadOnlyBeforeTheGameRuns)
{
    StartGame();
    Call("rollback_use_manual_start");
    Call("rollback_define_player", {Real(0)});
    Call("rollback_create_game", {Real(1), Real(0)});
    Step(3);
    // Waiting for rollback_start_game: no player objects, no simulated frame.
    EXPECT_FALSE(g_RollbackManager.game_running);
    EXPECT_EQ(PlayerObject(0), nullptr);
    EXPECT_EQ(g_RollbackManager.current_frame, 0u);
    // Between steps the read-only count is back at 0, so a lock taken inside a step has to be
    // paired with a release before the step returns.
    EXPECT_EQ(g_ManagedGuard.readOnlyCount, 0);
    Call("rollback_start_game");
    Step(3);
    EXPECT_TRUE(g_RollbackManager.game_running);
    EXPECT_NE(PlayerObject(0), nullptr);
}

TEST_F(RollbackGameTest, ARoomChangeInTheSimulationCreatesThePlayersInTheNewRoom)
{
    StartGame();
    Call("rollback_define_player", {Real(0)});
    Call("rollback_create_game", {Real(1), Real(0)});
    Step(3);
    CInstance* before = PlayerObject(0);
    ASSERT_NE(before, nullptr);
    // The old room's player may be freed by the collector during the change.
    const int32_t beforeId = before->i_id;
    // RoomSwitchCode holds the index of the room to go to, here 1, and kRoomSwitchNone when no
    // change is waiting.
    RoomSwitchCode = 1;
    // The change is requested outside the update stage here, so the next
    // simulated frame carries it out at its end.
    Step();
    EXPECT_EQ(CurrentRoomIndex, 1);
    CInstance* after = PlayerObject(0);
    ASSERT_NE(after, nullptr);
    // A different id shows that the player was made anew in this room and not carried over from
    // the old one.
    EXPECT_NE(after->i_id, beforeId);
    // The request has to be cleared once it is carried out, or a following frame would change
    // rooms again.
    EXPECT_EQ(RoomSwitchCode, kRoomSwitchNone);
}

TEST_F(RollbackGameTest, CreateGameChoosesTheSessionByItsArguments)
{
    StartGame();
    struct Case {
        std::vector<double> args;
        int32_t sessionType;
        bool raises;
    };
    // The first argument is the number of players, the second turns the sync test on or off, and
    // leaving it out counts as on. So {1} is a sync test, {1, 0} a single-player session, and {2,
    // 0} would be online, which raises here. Five players are refused outright. For rows that
    // raise, sessionType is not compared.
    const Case cases[] = {
        {{1}, kSessionSyncTest, false},
        {{1, 0}, kSessionSingle, false},
        {{3, 1}, kSessionSyncTest, false},
        {{2, 0}, kSessionOnline, true},
        {{5}, kSessionNone, true},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Real(a));
        if (c.raises) {
            EXPECT_THROW(Call("rollback_create_game", args), HVQESException) << c.args[0];
        } else {
            Call("rollback_create_game", args);
            EXPECT_EQ(g_RollbackManager.session_type, c.sessionType) << c.args[0];
            EXPECT_NE(Rollback_Session(), nullptr);
        }
        // Every call, refused or not, counts as creation until the reset.
        EXPECT_TRUE(g_RollbackManager.session_created);
        // The request takes effect in the frame step. Calling that step directly does not depend
        // on a refused row having installed it as the main loop's callback. Without the reset the
        // next row would meet session_created already set.
        RequestReset();
        RollbackFrameStep(nullptr);
    }
}

TEST_F(RollbackGameTest, SetUpFunctionsAnswerBeforeAndAfterCreation)
{
    StartGame();
    EXPECT_EQ(KindOf(Call("rollback_sync_on_frame")), VALUE_BOOL);
    EXPECT_EQ(Call("rollback_sync_on_frame").val, 0.0);
    Call("rollback_use_player_prefs");
    // Asking for the preferences of a player who has none gives undefined instead of raising.
    EXPECT_EQ(KindOf(Call("rollback_get_player_prefs", {Real(3)})), VALUE_UNDEFINED);
    Call("rollback_define_player", {Real(0), Text("Instances")});
    Call("rollback_create_game", {Real(1), Real(0)});
    // The same object may be named again (with another layer), another may not.
    Call("rollback_define_player", {Real(0), Text("instances")});
    EXPECT_EQ(g_RollbackManager.player_layer_name, "instances");
    EXPECT_THROW(Call("rollback_define_player", {Real(1)}), HVQESException);
    // No step has run since the creation, and reading input this early raises. The mock input test
    // reads it after stepping.
    EXPECT_THROW(Call("rollback_get_input", {Real(0)}), HVQESException);
}

// The joining event only queues the player, and the next step makes the object. Player 0 must keep
// its instance, since remaking it would throw away the state it has built up.
TEST_F(RollbackGameTest, ALateJoinerGetsOnlyItsOwnObjectAfterTheNextFrame)
{
    StartGame();
    Call("rollback_define_player", {Real(0)});
    Call("rollback_create_game", {Real(1), Real(0)});
    Step(3);
    CInstance* first = PlayerObject(0);
    ASSERT_NE(first, nullptr);
    const int32_t firstId = first->i_id;
    // -1 marks a slot without an object, which sets the game up as though player 1 had not arrived
    // yet.
    g_RollbackManager.player_objects[1] = -1;
    RollbackEvent joining;
    joining.code = kEventPlayerJoining;
    joining.player = 1;
    RollbackGameCallbacks()->OnEvent(joining);
    EXPECT_EQ(PlayerObject(1), nullptr);
    Step();
    ASSERT_NE(PlayerObject(1), nullptr);
    ASSERT_NE(PlayerObject(0), nullptr);
    EXPECT_EQ(PlayerObject(0)->i_id, firstId);
    // An entry left in the queue could have the object created a second time in a later frame.
    EXPECT_TRUE(g_RollbackManager.players_to_create.empty());
}

TEST_F(RollbackGameTest, PlayerInfoNamesGuestsAndRefusesOtherPlayers)
{
    StartGame();
    Call("rollback_create_game", {Real(2)});
    Step();
    ASSERT_TRUE(g_RollbackManager.game_running);
    struct Case {
        int32_t player;
        const char* name;
        const char* type;
    };
    for (const Case& c : {Case{0, "player 0", "User"}, Case{1, "player 1", "Guest"}}) {
        RValue info = Call("rollback_get_info", {Real(c.player)});
        ASSERT_EQ(KindOf(info), VALUE_OBJECT);
        EXPECT_STREQ(info.pObj->GetPropertyByName("player_name")->pRefString->text, c.name);
        EXPECT_STREQ(info.pObj->GetPropertyByName("player_type")->pRefString->text, c.type);
    }
    // Players are numbered from 0, so 2 is the first number that a two-player game does not have.
    EXPECT_THROW(Call("rollback_get_info", {Real(2)}), HVQESException);
}

TEST_F(RollbackGameTest, SynchronizingIsLoggedOnceAtItsFirstStep)
{
    StartGame();
    CaptureConsole capture;
    IDebugConsole* previous = OutputConsole;
    OutputConsole = &capture;
    // Step a out of b gives the percentage: 1 of 4 is 25%. Steps 2 and 3 print nothing, yet their
    // events still update the event parameters, so count ends at 3.
    for (int32_t step : {1, 2, 3}) {
        RollbackEvent progress;
        progress.code = kEventSynchronizingWithPeer;
        progress.player = 1;
        progress.a = step;
        progress.b = 4;
        RollbackGameCallbacks()->OnEvent(progress);
    }
    // The console is put back because capture is a local object, and the global pointer must not
    // outlive it.
    OutputConsole = previous;
    EXPECT_EQ(capture.text, "Synchronizing with player 1, progress: 25%\n");
    EXPECT_EQ(g_RollbackManager.event_id, kEventSynchronizingWithPeer);
    EXPECT_EQ(g_RollbackVariables.eventParam.pObj->GetPropertyByName("count")->val, 3);
}

// A refused join returns 0 and raises nothing, but it still counts as a creation and locks set-up
// functions such as rollback_use_late_join. Leaving therefore has to work without a running game,
// so that set-up becomes possible again.
TEST_F(RollbackGameTest, LeavingAfterARefusedJoinStillResets)
{
    StartGame();
    EXPECT_EQ(Call("rollback_join_game", {Real(0)}).val, 0.0);
    EXPECT_TRUE(g_RollbackManager.session_created);
    EXPECT_THROW(Call("rollback_use_late_join"), HVQESException);
    Call("rollback_leave_game");
    Step();
    EXPECT_FALSE(g_RollbackManager.session_created);
    EXPECT_EQ(g_MainLoop.frameCallback, nullptr);
    Call("rollback_use_late_join");
    EXPECT_TRUE(g_RollbackManager.late_join);
}

TEST_F(RollbackGameTest, InstancesMadeAndDestroyedByTheSimulationReplayAlike)
{
    StartGame();
    Call("rollback_define_player", {Real(0)});
    Call("rollback_create_game", {Real(1)});
    s_fireBullets = true;
    Step();
    IO_KeyDown(kRightKey, false);
    Step(30);
    ASSERT_NE(SyncTest(), nullptr);
    EXPECT_EQ(SyncTest()->MismatchCount(), 0);
    // The count has a floor and a ceiling: above 0 shows that the simulation made bullets, below
    // 10 shows that they do not pile up while frames are rolled back and run again.
    int32_t bullets = 0;
    for (CInstance* i : LiveManagedInstances()) bullets += i->i_objectindex == 2 ? 1 : 0;
    EXPECT_GT(bullets, 0);
    EXPECT_LT(bullets, 10);
    // A destroyed bullet waits for the confirmed frame to pass it; leaving
    // the game carries out every destruction still waiting.
    CInstance* bullet = nullptr;
    for (CInstance* i : LiveManagedInstances())
        if (i->i_objectindex == 2) bullet = i;
    ASSERT_NE(bullet, nullptr);
    DestroyInstancesOf(nullptr, nullptr, bullet->i_id, true);
    // The instance is only marked: the pending flag is set and the dead flag is not, so bullet can
    // still be read here. A rollback to an earlier frame may need it again.
    EXPECT_EQ(bullet->m_Instflags & (INSTANCE_PENDING_DESTROY | INSTANCE_DEAD), INSTANCE_PENDING_DESTROY);
    EXPECT_GT(PendingDeletionCount, 0);
    Call("rollback_leave_game");
    Step();
    EXPECT_FALSE(DeferManagedDestroy);
    EXPECT_EQ(PendingDeletionCount, 0);
    // The room's list is walked because bullet itself may have been freed by the step above.
    for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->i_roomnext)
        EXPECT_FALSE(i->m_Instflags & INSTANCE_PENDING_DESTROY);
}

TEST_F(RollbackGameTest, MockInputsReadTheLocalDevicesInASyncTest)
{
    StartGame();
    Call("rollback_define_mock_input", {Real(1), Struct({{"fire", 70}, {"aim", 99999}})});
    Call("rollback_create_game", {Real(2)});
    Step();
    // The step before this ran with the key up, and the next one sees it down. That makes fire 1
    // and, because the previous frame had it released, fire_pressed 1 as well.
    IO_KeyDown(70, false);
    Step();
    RValue input = Call("rollback_get_input", {Real(1)});
    ASSERT_EQ(KindOf(input), VALUE_OBJECT);
    const RValue* fire = input.pObj->GetPropertyByName("fire");
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(KindOf(*fire), VALUE_BOOL);
    EXPECT_EQ(fire->val, 1.0);
    EXPECT_EQ(input.pObj->GetPropertyByName("fire_pressed")->val, 1.0);
    // A code that names no control reads as released.
    EXPECT_EQ(input.pObj->GetPropertyByName("aim")->val, 0.0);
    // Player 0 has no mocks and reads its own record.
    RValue local = Call("rollback_get_input", {Real(0)});
    // fire belongs to the mock definition of player 1 and must not turn up in another player's
    // struct.
    EXPECT_FALSE(local.pObj->HasOwnPropertyByName("fire"));
}

} // namespace
