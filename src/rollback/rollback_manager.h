// The game's side of a rollback session. While a session exists the frame
// step of the main loop is replaced by RollbackFrameStep: it polls the
// session, hands it the local player's input, runs the update stage only
// inside RollbackAdvance (once per frame and once per re-run frame) with the
// simulation's own copy of the random generator, keeps managed instances
// unchanged outside the simulation, creates one player object per player and
// resets everything when the session ends. One process-wide record, main
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/random_well512.h"
#include "rollback/rollback_types.h"
#include "value/rvalue.h"

class CInstance;

struct PlayerInfo {
    std::string name;
    std::string avatarUrl;
    int32_t avatarSprite = -1;
    std::string status;
    bool guest = false;
    std::string userId;
};

struct PlayerPrefs {
    uint32_t size = 0;
    bool set = false;
    uint8_t data[kRollbackMaxPreferences] = {};
};

enum RollbackSessionType : int32_t { kSessionSingle = 0, kSessionSyncTest = 1, kSessionOnline = 2, kSessionNone = 3 };

struct RollbackGameManager {
    bool create_players_pending = true;
    bool first_start_posted = false;
    bool session_created = false;
    bool reset_requested = false;
    bool server_info_received = false;
    bool game_running = false;
    int32_t num_players = 0;
    std::map<int32_t, int32_t> player_objects;
    std::map<int32_t, PlayerInfo> players;
    int32_t local_player_id = -1;
    int32_t input_frame_delay = -1;       // kept
    int32_t extra_network_latency = 0;    // kept
    int32_t player_object_index = -1;     // kept
    std::unordered_set<int32_t> players_to_create;
    std::string player_layer_name;        // kept
    int32_t session_type = kSessionNone;
    bool display_events = true;           // kept
    bool use_random_input = true;         // kept
    bool manual_start = false;            // kept
    bool late_join = false;               // kept
    bool use_player_prefs = false;
    PlayerPrefs local_prefs;
    std::map<int32_t, PlayerPrefs> prefs_by_player;
    uint64_t current_frame = 0;
    int64_t event_id = 0;
    uint8_t game_random_state[RandomWell512::kStateSize] = {};

    // Outside the record proper: whether a session holder exists, and the
    // end of a time-sync wait (microseconds, 0 none).
    bool holder = false;
    int64_t wait_until = 0;
    // Errors met inside the session's callbacks, raised once the session
    // call has returned to the frame step.
    std::string pending_error;
};

extern RollbackGameManager g_RollbackManager;

// The callbacks object every session of this game is given.
RollbackCallbacks* RollbackGameCallbacks();

void RollbackFrameStep(void* context);
bool RollbackAdvance();
void CreatePlayerObjects();
void CheckPersistentReferences();
void AddPlayerInfo(int32_t player, bool guest);
void SetPlayerStatus(int32_t player, const char* status);
// Encodes a script value (false when it cannot be written or does not fit).
bool PrefsFromValue(const RValue& value, PlayerPrefs* prefs);
void PrefsToValue(const PlayerPrefs& prefs, RValue* out);
void RequestReset();
// Installs or removes RollbackFrameStep as the main loop's frame step.
void InstallRollbackFrameStep(bool on);

// What a session takes from the game: the stages of a frame step, the room
// change between frames and the room a restored state was saved in, and the
// destruction of a player's instances. Installed by the runner's start-up;
// a stage that is not installed is skipped.
struct RollbackHost {
    void (*doIO)() = nullptr;
    void (*doUpdate)() = nullptr;
    void (*doDraw)() = nullptr;
    void (*doGarbageCollect)() = nullptr;
    // Carries out the pending room change; true when the game has ended.
    bool (*processRoomSwitch)() = nullptr;
    // Ends the current room and starts the room with that index.
    void (*switchRoom)(int32_t room) = nullptr;
    // Destroys every instance of a target, with their destroy events.
    void (*destroyInstancesOf)(int32_t target) = nullptr;
};
void Rollback_SetHost(const RollbackHost& host);
const RollbackHost& Rollback_Host();
// Subtypes of the asynchronous events (type 7) a session runs.
constexpr int32_t kRollbackStartEvent = 77;
constexpr int32_t kRollbackSessionEvent = 78;
// Sets rollback_event_id and rollback_event_param and runs the event
// (kRollbackStartEvent or kRollbackSessionEvent) on every instance of the room.
void DispatchRollbackEvent(int32_t subtype, int64_t eventId, RValue* param);
// Raises the error kept from inside a session call, if any.
void RaisePendingRollbackError();
// The managed-change lock: creation, destruction and variable writes of
// managed instances are refused while it is held.
void ManagedChangeLock_Enter(const char* reason);
void ManagedChangeLock_Leave();
