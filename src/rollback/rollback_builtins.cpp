/*
 * Backs the script calls that set up, start and query a rollback game. Most of them check whether
 * the call is allowed at this moment, then write to the shared game manager or forward to the
 * session. Settings wait in the manager until F_RollbackCreateGame reads them, starts a sync-test
 * or single-player session, raises the holder flag and adds the players. Setters that stay legal
 * afterwards test holder and pass the new value on at once. Input and player info can be read only
 * while game_running is up, which the running event in the callbacks raises.
 */
#include "rollback/rollback_builtins.h"

#include <algorithm>
#include <string>

#include "core/command_line.h"
#include "core/debug_console.h"
#include "lib/math_builtins.h"
#include "object/collision_pass.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_manager.h"
#include "rollback/rollback_session.h"
#include "rollback/rollback_variables.h"
#include "room/room_instances.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/instance_access.h"

namespace {

// The api host rollback_api_server names when the command line gives none.
std::string g_ApiHost = "localhost";
// Has static storage, so the character pointer handed on by UpdateApiServer does not dangle when
// that function returns. A new assignment may invalidate the old pointer, so the two are updated
// together.
std::string g_ApiServer;

// Gives each script function one signature: the result is written through the first parameter and
// the arguments are args[0] to args[argc - 1]. The macro is undefined again after the last
// function.
#define ROLLBACK_FN(name)                                                                                    \
    void name(RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,            \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

RollbackGameManager& M() { return g_RollbackManager; }

// Tests session_created, which rollback_create_game raises before it looks at its arguments and
// rollback_join_game raises although it starts nothing. Set-up calls are refused after either of
// them for as long as the flag stays up.
void RequireBeforeCreation(const char* name)
{
    if (M().session_created)
        RaiseRuntimeError("%s must be called before rollback_create_game and rollback_join_game.", name);
}

// True from choosing an online session until kEventConnectedToRelay sets server_info_received, the
// event that also assigns the local player number. For sync-test and single-player sessions it is
// false at once, so callers need no case of their own.
bool OnlineBeforeServerInfo()
{
    return M().session_type == kSessionOnline && !M().server_info_received;
}

// Returns the text after the first '=' of the first argument that begins with the key:
// api_env=example gives example. A missing key and a key without '=' both give an empty string,
// which callers read as not given.
std::string CommandLineValue(const char* key)
{
    const auto& args = CommandLine_Arguments();
    const size_t keyLength = std::char_traits<char>::length(key);
    for (size_t i = 1; i < args.size(); ++i) {
        // compare clamps to the argument's length, so one shorter than the key is simply unequal.
        if (args[i].compare(0, keyLength, key) != 0) continue;
        const size_t eq = args[i].find('=');
        return eq == std::string::npos ? std::string() : args[i].substr(eq + 1);
    }
    return {};
}

// A generator state of all zeros gives only zeros; the simulation's copy
// starts from seed 0 until the game starts and seeds it again.
void SeedUnsetSimulation()
{
    uint8_t* state = g_RollbackManager.game_random_state;
    // One nonzero byte is enough to show that the state has been seeded or restored before, and
    // then it is left alone.
    if (std::any_of(state, state + RandomWell512::kStateSize, [](uint8_t b) { return b != 0; })) return;
    // Seeding works only on the generator in place. Its state is put aside, seed 0 is expanded and
    // copied to the simulation's buffer, and the old state is put back; without this, creating a
    // game would disturb the random numbers drawn outside the simulation.
    uint8_t outside[RandomWell512::kStateSize];
    RandomWell512::SaveState(outside);
    RandomWell512::SetSeed(0);
    RandomWell512::SaveState(state);
    RandomWell512::RestoreState(outside);
}

void UpdateApiServer()
{
    const std::string given = CommandLineValue("api_env");
    g_ApiServer = "https://" + (given.empty() ? g_ApiHost : given);
    g_RollbackVariables.apiServer = g_ApiServer.c_str();
}

// The player of rollback_get_input and rollback_get_info: the argument, or
// the calling instance's "player_id".
int32_t PlayerArgument(CInstance* self, int argc, RValue* args, const char* missing)
{
    if (argc > 0) return HVGetInt32(args, 0);
    const RValue* id = self ? AsObject(self)->GetPropertyByName("player_id") : nullptr;
    // A null self, an instance without the property and a property never given a value all end in
    // the caller's own error text.
    if (!id || KindOf(*id) == VALUE_UNSET) {
        RaiseRuntimeError("%s", missing);
        return 0;
    }
    // The fetcher takes a mutable argument array, so a local copy serves as an array of one
    // element.
    RValue copy = *id;
    return HVGetInt32(&copy, 0);
}

// Only records the choice; rollback_create_game hands it to whichever session it starts.
ROLLBACK_FN(F_RollbackUseManualStart)
{
    InitUndefined(result);
    RequireBeforeCreation("rollback_use_manual_start");
    M().manual_start = true;
}

ROLLBACK_FN(F_RollbackUseLateJoin)
{
    InitUndefined(result);
    RequireBeforeCreation("rollback_use_late_join");
    M().late_join = true;
}

ROLLBACK_FN(F_RollbackChat)
{
    InitUndefined(result);
    if (OnlineBeforeServerInfo())
        RaiseRuntimeError("Could not call rollback_chat before fully connected to the game. Try waiting for the "
                          "rollback_game_info event.");
    HVGetString(args, 0);
    if (argc > 1) HVGetInt32(args, 1);
}

// The argument is optional: without it preferences are switched on and local_prefs stays as it
// was.
ROLLBACK_FN(F_RollbackUsePlayerPrefs)
{
    InitUndefined(result);
    RequireBeforeCreation("rollback_use_player_prefs");
    M().use_player_prefs = true;
    if (argc > 0) {
        PlayerPrefs prefs;
        // Converted into a local first, so a value that cannot be converted leaves the earlier
        // local_prefs in place.
        if (PrefsFromValue(args[0], &prefs)) M().local_prefs = prefs;
        RaisePendingRollbackError();
    }
}

// Preferences must be switched on and the game not yet running. The value then goes one of two
// ways: straight to a session that can take it, or into local_prefs, which rollback_create_game or
// the relay's connected event passes on later.
ROLLBACK_FN(F_RollbackSetPlayerPrefs)
{
    InitUndefined(result);
    RollbackGameManager& m = M();
    if (!m.use_player_prefs)
        RaiseRuntimeError("rollback_use_player_prefs must be called before rollback_set_player_prefs.");
    if (m.game_running) RaiseRuntimeError("rollback_set_player_prefs has to be called before rollback_start_game.");
    PlayerPrefs prefs;
    if (!PrefsFromValue(args[0], &prefs)) {
        RaisePendingRollbackError();
        return;
    }
    if (m.holder && !OnlineBeforeServerInfo()) {
        if (Rollback_SetPreferences(prefs.data, static_cast<int32_t>(prefs.size)) != kRollbackOk)
            RaiseRuntimeError("rollback_set_player_prefs failed to set the preferences.");
        return;
    }
    m.local_prefs = prefs;
}

// The answer normally comes from prefs_by_player, which the preferences event fills. Before the
// server info arrives, the local player is answered from local_prefs instead. A player without
// preferences yields undefined, not an error.
ROLLBACK_FN(F_RollbackGetPlayerPrefs)
{
    InitUndefined(result);
    RollbackGameManager& m = M();
    if (!m.use_player_prefs)
        RaiseRuntimeError("rollback_use_player_prefs must be called before rollback_get_player_prefs.");
    const int32_t player = argc > 0 ? HVGetInt32(args, 0) : m.local_player_id;
    if (OnlineBeforeServerInfo() && player == m.local_player_id && m.local_prefs.set) {
        PrefsToValue(m.local_prefs, &result);
        return;
    }
    const auto found = m.prefs_by_player.find(player);
    if (found != m.prefs_by_player.end() && found->second.set) PrefsToValue(found->second, &result);
}

// After creation a repeated call with the same object is still accepted, and may change the layer
// name; only a different object raises the error.
ROLLBACK_FN(F_RollbackDefinePlayer)
{
    InitUndefined(result);
    RollbackGameManager& m = M();
    const int32_t object = HVGetInt32(args, 0);
    if (m.session_created && object != m.player_object_index)
        RaiseRuntimeError("rollback_define_player must be called before rollback_create_game and rollback_join_game.");
    if (argc > 1 && KindOf(args[1]) == VALUE_STRING) m.player_layer_name = HVGetString(args, 1);
    m.player_object_index = object;
}

ROLLBACK_FN(F_RollbackDefineInput)
{
    InitUndefined(result);
    RequireBeforeCreation("rollback_define_input");
    // The kind is tested before pObj is read, because only an object value holds a pointer there.
    // Anything but a struct is ignored without an error.
    if (argc > 0 && KindOf(args[0]) == VALUE_OBJECT && args[0].pObj && args[0].pObj->objectKind == OBJECT_KIND_STRUCT)
        DefineInputs(args[0].pObj);
}

ROLLBACK_FN(F_RollbackDefineMockInput)
{
    InitUndefined(result);
    RequireBeforeCreation("rollback_define_mock_input");
    // The first argument is not read unless the second is a struct.
    if (argc > 1 && KindOf(args[1]) == VALUE_OBJECT && args[1].pObj && args[1].pObj->objectKind == OBJECT_KIND_STRUCT)
        DefineMockInputs(HVGetInt32(args, 0), args[1].pObj);
}

// Keeps the value even when a session takes it at once, because the relay's connected event sends
// input_frame_delay again.
ROLLBACK_FN(F_RollbackDefineInputFrameDelay)
{
    InitUndefined(result);
    M().input_frame_delay = HVGetInt32(args, 0);
    if (M().holder) Rollback_SetFrameDelay(M().input_frame_delay);
}

// Works like the input delay: stored for later and forwarded at once if a session is held.
ROLLBACK_FN(F_RollbackDefineExtraNetworkLatency)
{
    InitUndefined(result);
    M().extra_network_latency = HVGetInt32(args, 0);
    if (M().holder) Rollback_SetNetworkDelay(M().extra_network_latency);
}

// The order matters. Flags that lock the set-up calls go up first, then the arguments choose the
// session type, then inputs and the generator are prepared, and only then does a session start and
// receive its players.
ROLLBACK_FN(F_RollbackCreateGame)
{
    InitUndefined(result);
    RollbackGameManager& m = M();
    // Undone by CollisionTree_IncludeManaged in rollback_leave_game and in the game-ended event.
    CollisionTree_ExcludeManaged();
    m.session_created = true;
    RandomSeedReadOnly = true;
    // Only a warning; creation goes on.
    if (const CInstance* instance = Instance_Of(self); instance && !(instance->m_Instflags & INSTANCE_MANAGED))
        OutputConsole->Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    const std::string host = CommandLineValue("api_env");
    if (!host.empty()) g_ApiHost = host;
    UpdateApiServer();
    const int32_t players = HVGetInt32(args, 0);
    if (players < 1 || players > 4)
        RaiseRuntimeError("rollback_create_game, number of players set to %d but must be in the range 1 to 4.", players);
    m.num_players = players;
    // Leaving out the second argument means a sync test. So (2) is a sync test of two players, (1,
    // false) is single player and (2, false) is online, which is refused just below.
    const bool syncTest = argc < 2 || HVGetBool(args, 1);
    m.session_type = syncTest ? kSessionSyncTest : (players == 1 ? kSessionSingle : kSessionOnline);
    if (m.session_type == kSessionOnline)
        RaiseRuntimeError("Multiplayer rollback is only supported in the velmora target.");
    // Has to come before the session starts, since inputBytes is handed over there as the size of
    // one player's input.
    EnsureDefaultInputs();
    SeedUnsetSimulation();
    RollbackCallbacks* callbacks = RollbackGameCallbacks();
    g_ManagedGuard.active = true;
    if (m.session_type == kSessionSyncTest) {
        OutputConsole->Output("Starting in local synctest mode, all events will fire twice.\n");
        StartSyncTestSession(callbacks, players, g_RollbackInputs.inputBytes, m.manual_start, m.use_player_prefs);
        // Raised only after the session has started, because the setters above take holder as
        // leave to call into it.
        m.holder = true;
        Rollback_SetRandomInputs(m.use_random_input);
        InstallRollbackFrameStep(true);
        DeferManagedDestroy = true;
        m.local_player_id = 0;
        // This machine plays all slots, but only slot 0 is added as local. Player numbers count
        // from 1 while infos and preferences count from 0: with two players, i = 1 adds remote
        // player number 2 and sets preferences for index 1. Each slot receives the same local
        // preferences.
        for (int32_t i = 0; i < players; ++i) {
            AddPlayerInfo(i, i != 0);
            RollbackPlayer player;
            player.kind = i == 0 ? kPlayerLocal : kPlayerRemote;
            player.number = i + 1;
            int32_t handle = 0;
            Rollback_AddPlayer(player, &handle);
            if (m.local_prefs.set &&
                Rollback_SetPlayerPreferences(m.local_prefs.data, static_cast<int32_t>(m.local_prefs.size), i) !=
                    kRollbackOk)
                RaiseRuntimeError("rollback_create_game failed to set the default player preferences.");
        }
        return;
    }
    OutputConsole->Output("Starting in single player mode.\n");
    StartLocalSession(callbacks, m.manual_start, m.use_player_prefs);
    m.holder = true;
    InstallRollbackFrameStep(true);
    m.local_player_id = 0;
    AddPlayerInfo(0, false);
    // The lone player is added with the default values of RollbackPlayer; neither kind nor number
    // is set here.
    RollbackPlayer player;
    int32_t handle = 0;
    Rollback_AddPlayer(player, &handle);
    if (m.local_prefs.set &&
        Rollback_SetPreferences(m.local_prefs.data, static_cast<int32_t>(m.local_prefs.size)) != kRollbackOk)
        RaiseRuntimeError("rollback_create_game failed to set the default player preferences.");
}

// Returns false and starts no session, yet raises session_created, so the set-up functions refuse
// to run after it.
ROLLBACK_FN(F_RollbackJoinGame)
{
    InitBool(result, false);
    CollisionTree_ExcludeManaged();
    M().session_created = true;
    RandomSeedReadOnly = true;
    OutputConsole->Output("Warning: You can only join multiplayer games in the velmora target.\n");
}

ROLLBACK_FN(F_RollbackStartGame)
{
    InitUndefined(result);
    // Without a session, or once the game runs, the call does nothing. game_running rises only
    // with the running event, so repeated calls before that reach the session again.
    if (Rollback_Session() && !M().game_running) Rollback_SetReady();
}

ROLLBACK_FN(F_RollbackLeaveGame)
{
    InitUndefined(result);
    CollisionTree_IncludeManaged();
    RequestReset();
}

ROLLBACK_FN(F_RollbackGetInput)
{
    InitUndefined(result);
    // The running event sizes the input buffers before scripts can read them, hence the refusal
    // until then.
    if (!M().game_running)
        RaiseRuntimeError("Do not read player input before the game has started. Call to rollback_get_input().");
    const int32_t player = PlayerArgument(self, argc, args,
                                          "Could not find player_id on this instance, you need to pass it in to "
                                          "rollback_get_input().");
    BuildInputStruct(&result, player, M().session_type == kSessionSyncTest);
}

// The player must be in the range 0 to num_players - 1. One without an entry in players gets a
// made-up name such as "local player 1" in single-player and sync-test games, and an error in
// other sessions.
ROLLBACK_FN(F_RollbackGetInfo)
{
    InitUndefined(result);
    RollbackGameManager& m = M();
    if (!m.game_running)
        RaiseRuntimeError("Do not read player info before the game has started. Call to rollback_get_info().");
    const int32_t player = PlayerArgument(self, argc, args,
                                          "Could not find player_id on this instance, you need to pass it in to "
                                          "rollback_get_info().");
    ScriptObject* info = NewPlainStruct(&result);
    if (player < 0 || player >= m.num_players) {
        RaiseRuntimeError("Info player_id %d is out of range.", player);
        return;
    }
    const auto found = m.players.find(player);
    // Stands in for a missing entry, so the fields below take the defaults of PlayerInfo.
    const PlayerInfo none;
    if (found != m.players.end()) {
        info->AddString("player_name", found->second.name.c_str());
    } else if (m.num_players == 1 || m.session_type == kSessionSyncTest) {
        info->AddString("player_name", ("local player " + std::to_string(player)).c_str());
    } else {
        RaiseRuntimeError("Failed to get user info for player_id %d.", player);
    }
    const PlayerInfo& p = found != m.players.end() ? found->second : none;
    info->AddString("player_avatar_url", p.avatarUrl.c_str());
    info->AddReal("player_avatar_sprite", p.avatarSprite);
    info->AddString("player_type", p.guest ? "Guest" : "User");
    info->AddString("player_user_id", p.userId.c_str());
}

ROLLBACK_FN(F_RollbackUseRandomInput)
{
    InitUndefined(result);
    M().use_random_input = HVGetBool(args, 0);
    if (M().holder) Rollback_SetRandomInputs(M().use_random_input);
}

ROLLBACK_FN(F_RollbackDisplayEvents)
{
    InitUndefined(result);
    M().display_events = argc > 0 ? HVGetBool(args, 0) : true;
}

// True only when a session is held and accepts the new generation; in all other cases the script
// gets false.
ROLLBACK_FN(F_RollbackSyncOnFrame)
{
    InitBool(result, false);
    if (!M().holder) return;
    InitBool(result, Rollback_Session() && Rollback_StartNewGeneration(false) == kRollbackOk);
}

#undef ROLLBACK_FN

} // namespace

void RegisterRollbackFunctions()
{
    // Gives the api server variable a value before a script can create a game.
    UpdateApiServer();
    AddBuiltinFunction("rollback_use_manual_start", F_RollbackUseManualStart, 0);
    AddBuiltinFunction("rollback_use_late_join", F_RollbackUseLateJoin, 0);
    AddBuiltinFunction("rollback_chat", F_RollbackChat, 2);
    AddBuiltinFunction("rollback_use_player_prefs", F_RollbackUsePlayerPrefs, 1);
    AddBuiltinFunction("rollback_set_player_prefs", F_RollbackSetPlayerPrefs, 1);
    AddBuiltinFunction("rollback_get_player_prefs", F_RollbackGetPlayerPrefs, 1);
    AddBuiltinFunction("rollback_define_player", F_RollbackDefinePlayer, 1);
    AddBuiltinFunction("rollback_define_input", F_RollbackDefineInput, 1);
    AddBuiltinFunction("rollback_define_mock_input", F_RollbackDefineMockInput, 1);
    AddBuiltinFunction("rollback_define_input_frame_delay", F_RollbackDefineInputFrameDelay, 1);
    AddBuiltinFunction("rollback_define_extra_network_latency", F_RollbackDefineExtraNetworkLatency, 1);
    AddBuiltinFunction("rollback_create_game", F_RollbackCreateGame, 1);
    AddBuiltinFunction("rollback_join_game", F_RollbackJoinGame, 1);
    AddBuiltinFunction("rollback_start_game", F_RollbackStartGame, 1);
    AddBuiltinFunction("rollback_leave_game", F_RollbackLeaveGame, 1);
    AddBuiltinFunction("rollback_get_input", F_RollbackGetInput, 1);
    AddBuiltinFunction("rollback_get_info", F_RollbackGetInfo, 1);
    AddBuiltinFunction("rollback_use_random_input", F_RollbackUseRandomInput, 1);
    AddBuiltinFunction("rollback_display_events", F_RollbackDisplayEvents, 1);
    AddBuiltinFunction("rollback_sync_on_frame", F_RollbackSyncOnFrame, 1);
}
