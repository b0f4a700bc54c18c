// The game's RollbackCallbacks: a saved state is {u64 frame, i32 room, the
// instance section, the last frame's input bytes, the 72-byte random
// generator}; the instance id list of a save travels as the state's extra
// buffer {count, ids}. Session events change the manager and reach the
// scripts as the rollback session event.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "core/debug_console.h"
#include "core/timing.h"
#include "core/main_loop_state.h"
#include "lib/math_builtins.h"
#include "object/collision_pass.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_manager.h"
#include "rollback/rollback_report.h"
#include "rollback/rollback_session.h"
#include "rollback/rollback_state.h"
#include "rollback/rollback_variables.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "room/room_table.h"
#include "asset/sprite_table.h"
#include "value/script_object.h"
#include "room/run_commands.h"

namespace {

// A compressed state never inflates beyond this (the largest state a peer
// may send is far smaller).
constexpr size_t kMaxInflatedState = 64u << 20;

// Uses malloc because FreeBuffer releases with free; the receiver owns the copy. An empty input
// still allocates one byte, so null means only that memory ran out.
uint8_t* HeapCopy(const uint8_t* data, size_t size)
{
    auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (copy && size) std::memcpy(copy, data, size);
    return copy;
}

// The first error wins: later ones, often consequences of it, are dropped until the pending text
// is cleared.
void KeepError(const std::string& text)
{
    std::string& pending = g_RollbackManager.pending_error;
    if (pending.empty()) pending = text;
}

// The saved id list from a state's extra buffer; false when it does not fit.
bool ReadIdList(const void* extra, int32_t extraBytes, std::vector<int32_t>* ids)
{
    if (!extra || extraBytes < 4) return false;
    int32_t count = 0;
    std::memcpy(&count, extra, 4);
    // The limit is found by division, so a huge count cannot overflow a multiplication. With
    // extraBytes 12 there is room for (12 - 4) / 4 = 2 ids, and a count of 3 is refused before the
    // vector is resized.
    if (count < 0 || static_cast<size_t>(count) > (static_cast<size_t>(extraBytes) - 4) / 4) return false;
    ids->resize(static_cast<size_t>(count));
    if (count) std::memcpy(ids->data(), static_cast<const uint8_t*>(extra) + 4, static_cast<size_t>(count) * 4);
    return true;
}

// Session events arrive inside the frame step, while the generator in place
// is the simulation's: it is seeded, and its copy kept in step.
void SeedSimulation()
{
    RandomWell512::SetSeed(0);
    RandomWell512::SaveState(g_RollbackManager.game_random_state);
}

// Holds no data of its own: saves, loads and events all work on the global manager, inputs and
// variables. SaveGameState and LoadGameState must agree byte for byte on the layout, and a field
// added to one has to be added to the other and to the check before loading.
class GameCallbacks final : public RollbackCallbacks {
public:
    // Builds the state in a vector and then hands out heap copies. A failure in the instance
    // section does not cut the state short: the error is kept, both buffers are still delivered
    // for the session to release, and the result is false.
    bool SaveGameState(uint8_t** buffer, int32_t* length, void** extra, int32_t* extraValue) override
    {
        RollbackGameManager& m = g_RollbackManager;
        std::vector<uint8_t> bytes;
        bytes.reserve(128);
        StateWriter w{bytes};
        w.U64(m.current_frame);
        w.I32(CurrentRoom ? CurrentRoomIndex : -1);
        // Marks where the instances begin, so the diagnostics count only their bytes and not the
        // 12 bytes of frame and room.
        const size_t sectionStart = bytes.size();
        std::vector<int32_t> ids;
        int32_t count = 0;
        std::string error;
        const bool ok = SaveManagedInstances(bytes, &ids, &count, &error);
        if (!ok) KeepError(error);
        Rollback_SetStateDiagnostics(static_cast<int32_t>(bytes.size() - sectionStart), count);
        const std::vector<uint8_t>& inputs = g_RollbackInputs.lastFrame;
        // Written without a length. Loading takes the size from its own lastFrame, so the buffers
        // must have the same size at save and load.
        w.Bytes(inputs.data(), inputs.size());
        uint8_t random[RandomWell512::kStateSize];
        RandomWell512::SaveState(random);
        w.Bytes(random, sizeof random);

        *buffer = HeapCopy(bytes.data(), bytes.size());
        *length = static_cast<int32_t>(bytes.size());
        // ReadIdList expects this order, count first and then four bytes per id: three ids make 16
        // bytes.
        std::vector<uint8_t> list;
        StateWriter lw{list};
        lw.I32(count);
        for (int32_t id : ids) lw.I32(id);
        *extra = HeapCopy(list.data(), list.size());
        *extraValue = static_cast<int32_t>(list.size());
        return ok;
    }

    bool CompressState(const uint8_t* state, int32_t length, uint8_t** out, int32_t* outLength) override
    {
        if (!state || length <= 0) return false;
        // compressBound is the worst case for this length, so compress cannot run out of room; it
        // then lowers size to the bytes really used, and only those are copied out.
        uLongf size = compressBound(static_cast<uLong>(length));
        std::vector<uint8_t> packed(size);
        if (compress(packed.data(), &size, state, static_cast<uLong>(length)) != Z_OK || size == 0) return false;
        *out = HeapCopy(packed.data(), size);
        *outLength = static_cast<int32_t>(size);
        return *out != nullptr;
    }

    // The unpacked length is not given, so the output grows by chunks of 16 KiB. Only a stream
    // that reaches its end, stays within the limit and yields at least one byte is accepted.
    bool DecompressState(const uint8_t* data, int32_t length, uint8_t** out, int32_t* outLength) override
    {
        if (!data || length <= 0) return false;
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return false;
        std::vector<uint8_t> result;
        uint8_t chunk[16384];
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(length);
        int status = Z_OK;
        while (status == Z_OK) {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            status = inflate(&z, Z_NO_FLUSH);
            result.insert(result.end(), chunk, chunk + (sizeof chunk - z.avail_out));
            // Checked after each chunk, so the vector passes the limit by less than one chunk
            // before the loop stops. It overrides a stream that ended in that same chunk too.
            if (result.size() > kMaxInflatedState) status = Z_MEM_ERROR;
            // All input is used and the output still has room, yet no end was seen: the stream is
            // cut short. Without this the loop would ask again with nothing left to feed.
            if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) status = Z_DATA_ERROR;
        }
        // Runs before the result is judged, so failed streams release their zlib memory too.
        inflateEnd(&z);
        if (status != Z_STREAM_END || result.empty()) return false;
        *out = HeapCopy(result.data(), result.size());
        *outLength = static_cast<int32_t>(result.size());
        return *out != nullptr;
    }

    // Reads the state twice, first to check and then to apply. With an id list the instances are
    // restored in the present room; without one the state is taken as a whole new start: the local
    // player is queued for creation, the room is switched if needed and the managed instances are
    // cleared first.
    bool LoadGameState(const uint8_t* state, int32_t length, void* extra, int32_t extraValue) override
    {
        RollbackGameManager& m = g_RollbackManager;
        std::vector<int32_t> ids;
        // Kept apart from ids.empty(), because a list of zero ids is still a list and must not
        // lead to the room switch below.
        const bool haveIds = extra != nullptr;
        if (!state || length < 0 || (haveIds && !ReadIdList(extra, extraValue, &ids))) {
            KeepError("A rollback state could not be loaded (malformed input?).");
            return false;
        }
        // The whole state is checked before any of it is applied.
        StateReader check{state, static_cast<size_t>(length)};
        check.U64();
        const int32_t room = check.I32();
        std::string error;
        // What has to remain after the instance section: with 8 input bytes that is 8 + 72 = 80.
        const size_t tail = g_RollbackInputs.lastFrame.size() + RandomWell512::kStateSize;
        // Evaluated from left to right: the header must have been read in full, then the room must
        // exist, then the validation moves the reader past the instances. Whatever is left must
        // match the tail exactly, so missing and surplus bytes are both refused.
        if (check.failed || !Room_Exists(room) ||
            !ValidateInstanceSection(check, ids.empty() ? -1 : static_cast<int32_t>(ids.size()), &error) ||
            check.Left() != tail) {
            KeepError(error.empty() ? "A rollback state could not be loaded (malformed input?)." : error);
            return false;
        }

        // The first reader is used up, so a second one starts again at byte 0.
        StateReader r{state, static_cast<size_t>(length)};
        const uint64_t frame = r.U64();
        // The frame number lives in three places, the manager, the main loop and the script
        // variable, and all three have to move together.
        m.current_frame = frame;
        CurrentFrame = static_cast<int64_t>(frame);
        g_RollbackVariables.currentFrame = static_cast<int64_t>(frame);
        // Skips the room, which the check has already read.
        r.I32();
        if (!haveIds) {
            m.players_to_create.insert(m.local_player_id);
            if ((!CurrentRoom || CurrentRoomIndex != room) && Rollback_Host().switchRoom) Rollback_Host().switchRoom(room);
            // Comes after the switch, so managed instances of the newly entered room go as well
            // and do not mix with those loaded next.
            Room_RemoveManagedInstances();
        }
        if (!LoadManagedInstances(r, haveIds ? &ids : nullptr, &error)) {
            KeepError(error);
            return false;
        }
        std::vector<uint8_t>& inputs = g_RollbackInputs.lastFrame;
        // Fills the buffer at its present size; the tail check has made sure that many bytes are
        // there.
        r.Take(inputs.data(), inputs.size());
        uint8_t random[RandomWell512::kStateSize];
        r.Take(random, sizeof random);
        // Restored last, so any random number drawn while instances load cannot shift the
        // simulation's sequence.
        RandomWell512::RestoreState(random);
        return true;
    }

    // Prints a summary and then the bytes in rows of 32; the final output line carries the
    // remainder of an unfinished row.
    bool LogGameState(const char*, const uint8_t* state, int32_t length) override
    {
        OutputConsole->Output("--------------------------\n");
        StateSummary(state, length);
        OutputConsole->Output("\n");
        std::string line;
        // Two digits, a space and the terminator.
        char hex[4];
        for (int32_t i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, "%02x ", state[i]);
            line += hex;
            if ((i + 1) % 32 == 0) {
                OutputConsole->Output("%s\n", line.c_str());
                line.clear();
            }
        }
        OutputConsole->Output("%s\n--------------------------\n", line.c_str());
        return false;
    }

    bool CompareGameStates(const uint8_t* first, int32_t firstLength, const uint8_t* second,
                           int32_t secondLength) override
    {
        RollbackStateDiff(first, firstLength, second, secondLength);
        return true;
    }

    uint8_t* AllocBuffer(int32_t length) override
    {
        // At least one byte is requested, so null means a failed allocation and not a length of
        // zero. FreeBuffer is the counterpart.
        return static_cast<uint8_t*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
    }

    void FreeBuffer(void* buffer) override { std::free(buffer); }

    bool AdvanceFrame() override { return RollbackAdvance(); }

    bool OnEvent(const RollbackEvent& event) override;

    // Ready once each player in player_objects has an info entry and a loaded avatar sprite. A
    // sprite of 1 by 1 counts as not loaded yet. With no players listed the answer is true.
    bool ReadyToStart(int32_t, int32_t) override
    {
        const RollbackGameManager& m = g_RollbackManager;
        for (const auto& [player, instance] : m.player_objects) {
            const auto info = m.players.find(player);
            if (info == m.players.end()) return false;
            const CSprite* sprite = Sprite_Exists(info->second.avatarSprite) ? Sprite_Get(info->second.avatarSprite)
                                                                               : nullptr;
            if (!sprite || (sprite->width == 1 && sprite->height == 1)) return false;
        }
        return true;
    }
};

// Each case updates the manager and fills the struct that scripts will see; dispatch is cleared
// for events that stay internal. A code without a case still reaches the scripts, with an empty
// struct.
bool GameCallbacks::OnEvent(const RollbackEvent& event)
{
    RollbackGameManager& m = g_RollbackManager;
    RValue param;
    ScriptObject* s = NewPlainStruct(&param);
    bool dispatch = true;
    switch (event.code) {
    case kEventConnectedToPeer:
        OutputConsole->Output("Connected to player %d.\n", event.player);
        // -1 means that no instance belongs to the player yet; the disconnect case tests for it
        // before destroying anything.
        m.player_objects[event.player] = -1;
        s->AddReal("player_id", event.player);
        break;
    case kEventSynchronizingWithPeer:
        // Printed for the first step only, where the progress is one part of the total: with
        // event.b = 5 that is 20%. The inner test avoids a division by zero.
        if (event.a == 1)
            OutputConsole->Output("Synchronizing with player %d, progress: %d%%\n", event.player,
                                  100 / (event.b > 0 ? event.b : 1));
        s->AddReal("player_id", event.player);
        s->AddReal("count", event.a);
        s->AddReal("total", event.b);
        break;
    case kEventSynchronizedWithPeer:
        OutputConsole->Output("Synchronized with player %d.\n", event.player);
        s->AddReal("player_id", event.player);
        break;
    case kEventRunning:
        OutputConsole->Output("Game is running! You are player %u.\n", static_cast<uint32_t>(m.local_player_id));
        m.player_objects[m.local_player_id] = -1;
        // In a sync test no other machine announces its players, so all slots are entered here.
        if (m.session_type == kSessionSyncTest)
            for (int32_t p = 0; p < m.num_players; ++p) m.player_objects[p] = -1;
        m.game_running = true;
        g_RollbackVariables.gameRunning = true;
        // num_players has to be final by now, as it decides the size of the input buffers that
        // saving and loading rely on.
        ResizeInputBuffers(m.num_players);
        m.current_frame = 0;
        CurrentFrame = 0;
        g_RollbackVariables.currentFrame = 0;
        // The simulation's generator starts from seed 0 on every machine.
        SeedSimulation();
        // Clears whatever animation ran before the start, so frame 0 does not depend on how long a
        // machine waited.
        for (CInstance* i : LiveManagedInstances()) i->i_imageindex = 0;
        dispatch = false;
        break;
    case kEventDisconnectedFromPeer: {
        OutputConsole->Output("Disconnected from player %u.\n", static_cast<uint32_t>(event.player));
        auto found = m.player_objects.find(event.player);
        if (found != m.player_objects.end()) {
            // The instances go before the entry is erased, since the entry holds the value that
            // names them. Once it is gone, ReadyToStart no longer waits for this player.
            if (found->second != -1 && Rollback_Host().destroyInstancesOf)
                Rollback_Host().destroyInstancesOf(found->second);
            m.player_objects.erase(found);
        }
        SetPlayerStatus(event.player, "DISCONNECTED");
        s->AddReal("player_id", event.player);
        break;
    }
    case kEventTimeSync: {
        const double rate = GetCurrentFrameRate() > 0 ? GetCurrentFrameRate() : 60.0;
        // Turns a number of frames into microseconds to wait: 3 frames at 60 per second give
        // 50000. An unknown or zero rate counts as 60, which also avoids dividing by zero.
        m.wait_until = Timing_Time() + static_cast<int64_t>(event.a * 1000000.0 / rate);
        dispatch = false;
        break;
    }
    case kEventConnectionInterrupted:
        OutputConsole->Output("Connection to player %u interrupted, timeout: %d\n", static_cast<uint32_t>(event.player),
                              event.a);
        SetPlayerStatus(event.player, "INTERRUPTED");
        s->AddReal("player_id", event.player);
        s->AddReal("timeout", event.a);
        break;
    case kEventConnectionResumed:
        OutputConsole->Output("Connection to player %u resumed.\n", static_cast<uint32_t>(event.player));
        SetPlayerStatus(event.player, "RESUMED");
        s->AddReal("player_id", event.player);
        break;
    case kEventGameFull:
        OutputConsole->Output("Game is full!\n");
        break;
    case kEventConnectedToRelay:
        OutputConsole->Output("Server says you are player %d of total %d players.\n", event.player, event.a);
        SeedSimulation();
        m.local_player_id = event.player;
        m.num_players = event.a;
        m.server_info_received = true;
        // Settings made before the connection were only stored, so they are sent now.
        // server_info_received is already up, and later preference changes go straight to the
        // session.
        Rollback_SetFrameDelay(m.input_frame_delay);
        Rollback_SetNetworkDelay(m.extra_network_latency);
        if (m.use_player_prefs && m.local_prefs.set)
            Rollback_SetPreferences(m.local_prefs.data, static_cast<int32_t>(m.local_prefs.size));
        s->AddReal("player_id", event.player);
        s->AddReal("num_players", event.a);
        break;
    case kEventConnectionRefused:
        OutputConsole->Output("Client version unsupported\n");
        break;
    case kEventProtocolNotSupported:
        OutputConsole->Output("Unsupported protocol version. Error: %s\n", event.text.c_str());
        RequestReset();
        break;
    case kEventGameEnded:
        OutputConsole->Output("The game has ended. Error: %s\n", event.text.c_str());
        // Same two steps as rollback_leave_game, taken here because the session ended the game.
        CollisionTree_IncludeManaged();
        RequestReset();
        break;
    case kEventChat:
        // A receiver of -1 means everyone; scripts get the same -1 in the "to" field.
        if (event.a == -1)
            OutputConsole->Output("Received chat message from player %d to everyone: \"%s\".\n", event.player,
                                  event.text.c_str());
        else
            OutputConsole->Output("Received chat message from player %d to %d: \"%s\".\n", event.player, event.a,
                                  event.text.c_str());
        s->AddString("message", event.text.c_str());
        s->AddReal("from", event.player);
        s->AddReal("to", event.a);
        break;
    case kEventPlayerPreferences: {
        OutputConsole->Output("Preferences set for player %d.\n", event.player);
        PlayerPrefs& prefs = m.prefs_by_player[event.player];
        // Cleared first, so a shorter set leaves no bytes of the previous one behind. Data beyond
        // the capacity of PlayerPrefs is cut off.
        prefs = PlayerPrefs{};
        const size_t size = std::min(event.data.size(), sizeof prefs.data);
        if (size) std::memcpy(prefs.data, event.data.data(), size);
        prefs.size = static_cast<uint32_t>(size);
        prefs.set = true;
        RValue value;
        PrefsToValue(prefs, &value);
        s->AddRValue("preferences", &value, 0);
        FreeRValue(&value);
        s->AddReal("player_id", event.player);
        break;
    }
    case kEventHighLatency:
        OutputConsole->Output("Latency too high, not allowed to join game.\n");
        break;
    case kEventPlayerJoining:
        // Only queues the player; LoadGameState uses the same set for the local player.
        m.players_to_create.insert(event.player);
        break;
    default:
        break;
    }
    if (dispatch) DispatchRollbackEvent(kRollbackSessionEvent, event.code, &param);
    return true;
}

} // namespace

RollbackCallbacks* RollbackGameCallbacks()
{
    // One object serves all sessions. It is built on the first call and lives until the program
    // ends, so callers must not delete it.
    static GameCallbacks callbacks;
    return &callbacks;
}
