/*
 * Runs a multiplayer game as a replacement for the main loop's frame step. RollbackFrameStep
 * carries out a requested reset first; otherwise it polls the session, hands over the local input
 * and calls RollbackAdvance, then draws outside the simulation. RollbackAdvance takes the
 * synchronized inputs, runs one update, settles a room change and only then reports the frame as
 * done. Nearly all functions share g_RollbackManager, with g_RollbackVariables holding the values
 * exposed alongside it. Errors met inside session calls are parked in pending_error and raised at
 * the end of the step.
 */
#include "rollback/rollback_manager.h"

#include <strings.h>

#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "core/main_loop_state.h"
#include "core/timing.h"
#include "lib/math_builtins.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_session.h"
#include "rollback/rollback_state.h"
#include "rollback/rollback_variables.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "room/run_commands.h"
#include "value/method_object.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/instance_access.h"

RollbackGameManager g_RollbackManager;

namespace {

RollbackHost g_Host;

// One stage of the game's frame step, when installed.
void RunStage(void (*stage)())
{
    if (stage) stage();
}

// Swaps the global generator for another state for the length of a scope.
class RandomSwap {
public:
    // Saves the outer generator before loading the simulation's state, because both use the same
    // global generator and loading first would lose the outer state.
    RandomSwap(uint8_t* state, bool readOnly) : m_state(state)
    {
        RandomWell512::SaveState(m_saved);
        RandomWell512::RestoreState(m_state);
        RandomSeedReadOnly = readOnly;
    }
    // The advanced state is written back to m_state before the outer one returns. In the other
    // order the simulation's own draws would be lost and the outer sequence stored in their place.
    ~RandomSwap()
    {
        RandomSeedReadOnly = false;
        RandomWell512::SaveState(m_state);
        RandomWell512::RestoreState(m_saved);
    }
    RandomSwap(const RandomSwap&) = delete;
    RandomSwap& operator=(const RandomSwap&) = delete;

private:
    uint8_t* m_state;
    uint8_t m_saved[RandomWell512::kStateSize];
};

struct ManagedLockScope {
    explicit ManagedLockScope(const char* reason) { ManagedChangeLock_Enter(reason); }
    ~ManagedLockScope() { ManagedChangeLock_Leave(); }
    ManagedLockScope(const ManagedLockScope&) = delete;
    ManagedLockScope& operator=(const ManagedLockScope&) = delete;
};

// The frame number lives in three places, one unsigned and two signed. Changing it only through
// here keeps them equal.
void SetFrame(uint64_t frame)
{
    g_RollbackManager.current_frame = frame;
    CurrentFrame = static_cast<int64_t>(frame);
    g_RollbackVariables.currentFrame = static_cast<int64_t>(frame);
}

void DispatchStartEvent(bool first)
{
    RollbackGameManager& m = g_RollbackManager;
    RValue param;
    ScriptObject* s = NewPlainStruct(&param);
    s->AddReal("num_players", m.num_players);
    s->AddReal("player_id", m.local_player_id);
    s->AddBool("first_start", first);
    DispatchRollbackEvent(kRollbackStartEvent, 0, &param);
}

// Matches without regard to case and takes the first hit in the room's layer list, so "instances"
// finds "Instances". Null means no current room or no such layer, which CreatePlayerObjects turns
// into a runtime error.
CLayer* PlayerLayer()
{
    const std::string& wanted = g_RollbackManager.player_layer_name;
    const char* name = wanted.empty() ? "Instances" : wanted.c_str();
    if (!CurrentRoom) return nullptr;
    for (CLayer* layer = CurrentRoom->layers.first; layer; layer = layer->next)
        if (layer->name && strcasecmp(layer->name, name) == 0) return layer;
    return nullptr;
}

// An instance that refuses new variables is passed over silently, so its events may run without
// some or all of the player_ variables.
void SetIfExtensible(CInstance* instance, const char* name, const RValue& value)
{
    ScriptObject* o = AsObject(instance);
    if (!o->IsExtensible()) return;
    o->AddRValue(name, &value, 0);
}

// The reset of the game state at the start of a frame step.
void ResetGameState()
{
    RollbackGameManager& m = g_RollbackManager;
    OutputConsole->Output("Resetting the game state\n");
    // The session is closed before its bookkeeping is cleared. Fields not assigned here, such as
    // player_object_index and player_layer_name, keep their values for the next session.
    Rollback_Close();
    m.holder = false;
    m.create_players_pending = true;
    m.first_start_posted = m.session_created = m.reset_requested = false;
    m.server_info_received = m.game_running = m.use_player_prefs = false;
    m.num_players = 0;
    m.player_objects.clear();
    m.players.clear();
    m.players_to_create.clear();
    m.prefs_by_player.clear();
    m.local_player_id = -1;
    m.session_type = kSessionNone;
    m.local_prefs = PlayerPrefs{};
    // No state can bring back what was destroyed: deferred destructions are
    // carried out now, and later ones at once.
    DeferManagedDestroy = false;
    Room_RemoveDeadInstances(true);
    SettledFrame = 0;
    SetFrame(0);
    m.event_id = 0;
    m.wait_until = 0;
    m.pending_error.clear();
    g_RollbackVariables.eventId = 0;
    // Dispatching an undefined value with subtype -1 runs no event; it only replaces the held
    // parameter, which releases the struct pinned by the last event.
    RValue none;
    InitUndefined(none);
    DispatchRollbackEvent(-1, 0, &none);
    g_RollbackVariables.gameRunning = false;
    g_RollbackVariables.confirmedFrame = -1;
    g_ManagedGuard.active = false;
    // Hands the main loop back its own step, so this function is not entered again until a later
    // install.
    InstallRollbackFrameStep(false);
    ResetInputs();
}

} // namespace

// A counter rather than a flag, so locks may nest: two enters need two leaves. The reason shown is
// that of the latest enter, and leaving does not bring back an earlier one.
void ManagedChangeLock_Enter(const char* reason)
{
    ++g_ManagedGuard.readOnlyCount;
    g_ManagedGuard.reason = reason;
}

void ManagedChangeLock_Leave()
{
    // A leave without a matching enter is ignored, which keeps the count from dropping below zero.
    if (g_ManagedGuard.readOnlyCount > 0) --g_ManagedGuard.readOnlyCount;
}

void Rollback_SetHost(const RollbackHost& host)
{
    g_Host = host;
}

const RollbackHost& Rollback_Host()
{
    return g_Host;
}

void InstallRollbackFrameStep(bool on)
{
    g_MainLoop.frameCallback = on ? RollbackFrameStep : nullptr;
    g_MainLoop.frameCallbackContext = nullptr;
}

void DispatchRollbackEvent(int32_t subtype, int64_t eventId, RValue* param)
{
    RollbackGameManager& m = g_RollbackManager;
    // The struct of the event in hand stays pinned until the next replaces it.
    RValue& held = g_RollbackVariables.eventParam;
    if (KindOf(held) == VALUE_OBJECT && held.pObj) RemoveFromObjectContainer(held.pObj);
    held = *param;
    if (KindOf(held) == VALUE_OBJECT && held.pObj) AddToObjectContainer(held.pObj);
    m.event_id = eventId;
    g_RollbackVariables.eventId = static_cast<double>(eventId);
    // A negative subtype updates the parameter and event id without running anything, which
    // ResetGameState uses to clear them.
    if (subtype >= 0) DispatchEventToAll(EVENT_OTHER, subtype);
}

void RaisePendingRollbackError()
{
    std::string& pending = g_RollbackManager.pending_error;
    if (pending.empty()) return;
    // The text is moved out and the member cleared before raising, so the same error is not raised
    // again on the next step.
    const std::string text = std::move(pending);
    pending.clear();
    RaiseRuntimeError("%s", text.c_str());
}

void RequestReset()
{
    // Only marks the reset. The work waits for the start of the next RollbackFrameStep, so a
    // request made during an update does not tear down the session underneath it; RollbackAdvance
    // sees the flag and stops early.
    g_RollbackManager.reset_requested = true;
    g_RollbackManager.game_running = false;
    g_RollbackVariables.gameRunning = false;
    // A join that made no session installed no frame step; the reset needs one.
    InstallRollbackFrameStep(true);
}

void AddPlayerInfo(int32_t player, bool guest)
{
    // Indexing creates the entry or reuses an existing one, and every field is then overwritten,
    // so a player who joins again keeps nothing from before. Player 3 is named "player 3".
    PlayerInfo& info = g_RollbackManager.players[player];
    info.name = "player " + std::to_string(player);
    info.avatarUrl.clear();
    info.status = "JOINED";
    info.guest = guest;
    info.userId.clear();
    info.avatarSprite = Sprite_FillPlaceholder(Sprite_AddNew());
}

void SetPlayerStatus(int32_t player, const char* status)
{
    // Uses find rather than indexing, since indexing would add an entry with an empty name for an
    // unknown player, and CreatePlayerObjects would take it as real user info.
    auto found = g_RollbackManager.players.find(player);
    if (found != g_RollbackManager.players.end()) found->second.status = status;
}

bool PrefsFromValue(const RValue& value, PlayerPrefs* prefs)
{
    // Encodes into a temporary buffer first, so a refused value leaves the caller's record
    // untouched. The reason goes to pending_error and is not raised here.
    std::vector<uint8_t> bytes;
    StateWriter w{bytes};
    RollbackStateSerializer serializer;
    const bool written = serializer.WriteValue(w, nullptr, value);
    if (!written) g_RollbackManager.pending_error = serializer.Error();
    // Preferences beyond the record's 800 bytes are refused, not cut.
    if (!written || bytes.size() > sizeof prefs->data) {
        if (written)
            g_RollbackManager.pending_error =
                "Player preferences take " + std::to_string(bytes.size()) + " bytes; at most 800 are allowed.";
        return false;
    }
    std::memcpy(prefs->data, bytes.data(), bytes.size());
    prefs->size = static_cast<uint32_t>(bytes.size());
    prefs->set = true;
    return true;
}

void PrefsToValue(const PlayerPrefs& prefs, RValue* out)
{
    InitUndefined(*out);
    // A recorded size larger than the buffer counts as zero, so the result stays undefined and
    // nothing is read past the data.
    const uint32_t size = prefs.size <= sizeof prefs.data ? prefs.size : 0;
    StateReader check{prefs.data, size};
    std::string error;
    if (size == 0 || !ValidateStateValue(check, -1, &error)) return;
    // Validation used up its own reader, so decoding starts again from the first byte with a fresh
    // one.
    StateReader r{prefs.data, size};
    static const std::vector<int32_t> kNoIds;
    RollbackStateDeserializer reader(kNoIds);
    reader.ReadValue(r, nullptr, nullptr, out);
}

void CheckPersistentReferences()
{
    // The checker is given all live managed instances, but only the persistent ones are examined.
    const std::vector<CInstance*> instances = LiveManagedInstances();
    RollbackReferenceChecker checker(instances);
    for (const CInstance* i : instances)
        if (i->m_Instflags & INSTANCE_PERSISTENT) checker.CheckInstance(i);
}

void CreatePlayerObjects()
{
    RollbackGameManager& m = g_RollbackManager;
    OutputConsole->Output("Creating %d player objects in room.\n", static_cast<int32_t>(m.player_objects.size()));
    if (m.player_object_index == -1) {
        OutputConsole->Output("If player objects are created manually, make sure they are managed or multiplayer may "
                              "not work correctly.\n");
        return;
    }
    if (!ObjectTable_Find(m.player_object_index)) {
        OutputConsole->Output("Could not find the provided player object: %d.\n", m.player_object_index);
        return;
    }
    CLayer* layer = PlayerLayer();
    if (!layer)
        RaiseRuntimeError("Could not get the layer to create players. You should pass layer name to the "
                          "rollback_define_player function or create Instances layer.");
    // An empty set means every player. With players_to_create holding only 2, just player 2 gets
    // an object; after a room change with nothing listed, all of them do. Moving the set out also
    // keeps the same players from being created again next frame.
    const std::unordered_set<int32_t> only = std::move(m.players_to_create);
    m.players_to_create.clear();
    for (auto& [player, instanceId] : m.player_objects) {
        if (!only.empty() && !only.count(player)) continue;
        CInstance* instance = Room_CreateInstanceOnLayer(0, 0, layer, m.player_object_index);
        if (!instance) continue;
        if (!(instance->m_Instflags & INSTANCE_MANAGED))
            RaiseRuntimeError("Player objects must be managed when running multiplayer games.");
        instanceId = instance->i_id;
        const auto info = m.players.find(player);
        RValue v;
        if (info != m.players.end()) {
            CreateStringRValue(&v, info->second.name.c_str());
        } else if (m.num_players == 1 || m.session_type == kSessionSyncTest) {
            CreateStringRValue(&v, ("local player " + std::to_string(player)).c_str());
        } else {
            RaiseRuntimeError("Failed to get user info for player_id %d.", player);
        }
        SetIfExtensible(instance, "player_name", v);
        FreeRValue(&v);
        // Defaults for a local player without an info record: empty avatar address and user id,
        // sprite -1, and type "User" because guest is false.
        const PlayerInfo none;
        const PlayerInfo& p = info != m.players.end() ? info->second : none;
        InitReal(v, player);
        SetIfExtensible(instance, "player_id", v);
        InitBool(v, player == m.local_player_id);
        SetIfExtensible(instance, "player_local", v);
        CreateStringRValue(&v, p.avatarUrl.c_str());
        SetIfExtensible(instance, "player_avatar_url", v);
        FreeRValue(&v);
        InitReal(v, p.avatarSprite);
        SetIfExtensible(instance, "player_avatar_sprite", v);
        CreateStringRValue(&v, p.guest ? "Guest" : "User");
        SetIfExtensible(instance, "player_type", v);
        FreeRValue(&v);
        CreateStringRValue(&v, p.userId.c_str());
        SetIfExtensible(instance, "player_user_id", v);
        FreeRValue(&v);
        const auto prefs = m.prefs_by_player.find(player);
        if (prefs != m.prefs_by_player.end())
            PrefsToValue(prefs->second, &v);
        else
            InitUndefined(v);
        SetIfExtensible(instance, "player_prefs", v);
        FreeRValue(&v);
        // Both events come after the player_ variables are set, so pre-create and create code can
        // already read them.
        DispatchEvent(instance, instance, EVENT_PRECREATE, 0);
        DispatchEvent(instance, instance, EVENT_CREATE, 0);
        instance->m_Instflags |= INSTANCE_CREATED;
    }
}

bool RollbackAdvance()
{
    RollbackGameManager& m = g_RollbackManager;
    RollbackInputs& in = g_RollbackInputs;
    if (!Rollback_Session()) return false;
    // Inputs of all players lie back to back: with 4 bytes each and 2 players the block is 8
    // bytes, and player 1 owns bytes 4 to 7.
    const size_t all = static_cast<size_t>(in.inputBytes) * static_cast<size_t>(m.num_players);
    ResizeInputBuffers(m.num_players);
    if (Rollback_SynchronizeInput(in.frame.data(), static_cast<int32_t>(all), nullptr) != kRollbackOk) return false;
    const size_t bytes = static_cast<size_t>(in.inputBytes);
    for (size_t i = 0; i < static_cast<size_t>(m.num_players); ++i) {
        // lastFrame still holds the preceding frame's inputs here. It must be replaced only after
        // this loop, or previous and current would be equal and no change of input could be seen.
        std::memcpy(in.previous[i].data(), in.lastFrame.data() + i * bytes, bytes);
        std::memcpy(in.current[i].data(), in.frame.data() + i * bytes, bytes);
    }
    in.lastFrame = in.frame;
    RunStage(g_Host.doUpdate);
    if (m.reset_requested) return false;
    // A game that ends has no new generation to begin: only a room change does.
    if (RoomSwitchCode != kRoomSwitchNone && !RoomSwitchEndsGame()) {
        // The new generation has to be accepted before the room changes. On refusal the request is
        // dropped and the frame number stays as it was.
        if (Rollback_StartNewGeneration(true) != kRollbackOk) {
            OutputConsole->Output("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                                  static_cast<long>(m.current_frame), RoomSwitchCode);
            RoomSwitchCode = kRoomSwitchNone;
            return false;
        }
        OutputConsole->Output("Success sync_on_frame: %ld, change room to %d.\n", static_cast<long>(m.current_frame),
                              RoomSwitchCode);
    }
    // The number moves on before the room change, so the new room, its player objects and its
    // start event already see the next frame.
    SetFrame(m.current_frame + 1);
    const int32_t confirmed = Rollback_GetLastConfirmedFrame();
    SettledFrame = confirmed;
    g_RollbackVariables.confirmedFrame = confirmed;
    if (RoomSwitchCode != kRoomSwitchNone) {
        if (g_Host.processRoomSwitch && g_Host.processRoomSwitch()) return false;
        CheckPersistentReferences();
        CreatePlayerObjects();
        DispatchStartEvent(false);
    } else if (!m.players_to_create.empty()) {
        CreatePlayerObjects();
    }
    // Each early return above skips this call, so the session counts only frames that were carried
    // through to the end.
    Rollback_IncrementFrame();
    return true;
}

void RollbackFrameStep(void*)
{
    RollbackGameManager& m = g_RollbackManager;
    if (m.reset_requested) {
        ResetGameState();
        return;
    }
    if (!m.holder) return;
    {
        // The simulation's generator is active for everything in this block, including updates
        // before the game starts. Drawing happens after the block ends, so random draws made there
        // do not shift the simulation's sequence.
        RandomSwap simulation(m.game_random_state, true);
        DoFrameBegin();
        Rollback_Poll();
        // While a time-sync wait lasts, the step does no input, update or drawing, though the
        // session is still polled.
        const bool waiting = m.wait_until > 0 && Timing_Time() < m.wait_until;
        if (waiting) {
            RunStage(g_Host.doGarbageCollect);
            return;
        }
        m.wait_until = 0;
        RunStage(g_Host.doIO);
        if (!m.game_running) {
            ManagedLockScope lock("Managed object can't be changed before the game has started");
            RunStage(g_Host.doUpdate);
        } else {
            bool simulate = true;
            if (!m.first_start_posted) {
                m.first_start_posted = true;
                DispatchStartEvent(true);
                // If the start event asks for a room change, this step neither creates players nor
                // simulates. create_players_pending stays set, so creation is left to a later
                // step.
                simulate = RoomSwitchCode == kRoomSwitchNone;
            }
            if (simulate && m.create_players_pending) {
                m.create_players_pending = false;
                CheckPersistentReferences();
                CreatePlayerObjects();
            }
            if (simulate && m.local_player_id != -1) {
                const std::vector<uint8_t>& local = GatherLocalInput();
                // When the session does not accept the input, the frame is not simulated, but
                // drawing below still takes place.
                simulate = Rollback_AddLocalInput(m.local_player_id, local.data(), static_cast<int32_t>(local.size())) ==
                           kRollbackOk;
            }
            if (simulate) RollbackAdvance();
        }
    }
    {
        ManagedLockScope lock("Managed object can't be changed during the draw event");
        RunStage(g_Host.doDraw);
    }
    {
        RandomSwap simulation(m.game_random_state, true);
        RunStage(g_Host.doGarbageCollect);
    }
    RaisePendingRollbackError();
}
