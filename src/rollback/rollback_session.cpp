/*
 * Keeps the one session of the process in a function-local holder and passes the game's calls on
 * to it. Starting a session closes the held one first and then stores the new back-end, which the
 * free functions reach through the holder from then on. Polling also lets the session update the
 * holder's diagnostics record, which outlives the session and is shared with the figures the game
 * reports about its saved states.
 */
#include "rollback/rollback_session.h"

#include "rollback/local_backend.h"
#include "rollback/synctest_backend.h"

namespace {

struct Holder {
    std::unique_ptr<RollbackSession> session;
    // Not cleared when a session closes, so the last values stay readable between sessions.
    RollbackDiagnostics diagnostics;
};

// Built on first use, so it exists no matter which static initialiser of another unit calls in
// first.
Holder& TheHolder() {
    static Holder holder;
    return holder;
}

}  // namespace

void Rollback_HoldSession(std::unique_ptr<RollbackSession> session) {
    Holder& holder = TheHolder();
    // The old session is destroyed before the new one is stored, but the caller has already built
    // the new one by then. A back-end that needs something the old one holds, such as its port,
    // must be built after Rollback_Close, as the start functions here do.
    holder.session.reset();
    holder.session = std::move(session);
}

RollbackSession* Rollback_Session() { return TheHolder().session.get(); }

const RollbackDiagnostics& Rollback_Diagnostics() { return TheHolder().diagnostics; }

void Rollback_SetStateDiagnostics(int32_t bytes, int32_t instances) {
    TheHolder().diagnostics.stateBytes = bytes;
    TheHolder().diagnostics.stateInstances = instances;
}

int32_t StartLocalSession(RollbackCallbacks* callbacks, bool wait_for_ready, bool use_preferences) {
    Rollback_Close();
    Rollback_HoldSession(std::make_unique<LocalBackend>(callbacks, wait_for_ready, use_preferences));
    return kRollbackOk;
}

int32_t StartSyncTestSession(RollbackCallbacks* callbacks, int32_t num_players, int32_t input_size,
                             bool wait_for_ready, bool use_preferences) {
    Rollback_Close();
    Rollback_HoldSession(
        std::make_unique<SyncTestBackend>(callbacks, num_players, input_size, wait_for_ready, use_preferences));
    return kRollbackOk;
}

int32_t Rollback_Poll() {
    Holder& holder = TheHolder();
    if (!holder.session) return kRollbackNoSession;
    const int32_t result = holder.session->DoPoll();
    // The holder is tested again because it can be empty once DoPoll returns; the record then
    // keeps its earlier values.
    if (holder.session) holder.session->UpdateDiagnostics(&holder.diagnostics);
    return result;
}

int32_t Rollback_Close() {
    Holder& holder = TheHolder();
    if (!holder.session) return kRollbackNoSession;
    holder.session.reset();
    return kRollbackOk;
}

// Expands to a whole function body, so it can stand only once in a function. Without a session the
// arguments of the call are not evaluated.
#define ROLLBACK_FORWARD(call)                        \
    RollbackSession* session = Rollback_Session();    \
    return session != nullptr ? session->call : kRollbackNoSession

int32_t Rollback_AddPlayer(const RollbackPlayer& player, int32_t* handle) { ROLLBACK_FORWARD(AddPlayer(player, handle)); }
int32_t Rollback_AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) {
    ROLLBACK_FORWARD(AddLocalInput(handle, bytes, size));
}
int32_t Rollback_SynchronizeInput(uint8_t* values, int32_t size, int32_t* disconnect_flags) {
    ROLLBACK_FORWARD(SynchronizeInput(values, size, disconnect_flags));
}
int32_t Rollback_IncrementFrame() { ROLLBACK_FORWARD(IncrementFrame()); }
int32_t Rollback_DisconnectPlayer(int32_t handle) { ROLLBACK_FORWARD(DisconnectPlayer(handle)); }
int32_t Rollback_GetNetworkStats(RollbackNetworkStats* stats, int32_t handle) {
    ROLLBACK_FORWARD(GetNetworkStats(stats, handle));
}
int32_t Rollback_SetFrameDelay(int32_t delay) { ROLLBACK_FORWARD(SetFrameDelay(delay)); }
int32_t Rollback_SetDisconnectTimeout(int32_t ms) { ROLLBACK_FORWARD(SetDisconnectTimeout(ms)); }
int32_t Rollback_SetDisconnectNotifyStart(int32_t ms) { ROLLBACK_FORWARD(SetDisconnectNotifyStart(ms)); }
int32_t Rollback_SetChecksumReporting(bool on) { ROLLBACK_FORWARD(SetChecksumReporting(on)); }
int32_t Rollback_SetRandomInputs(bool on) { ROLLBACK_FORWARD(SetRandomInputs(on)); }
int32_t Rollback_StartNewGeneration(bool apply) { ROLLBACK_FORWARD(StartNewGeneration(apply)); }
int32_t Rollback_SetReady() { ROLLBACK_FORWARD(SetReady()); }
int32_t Rollback_SendChat(const char* text, int32_t receiver) { ROLLBACK_FORWARD(SendChat(text, receiver)); }
int32_t Rollback_SetPlayerPreferences(const uint8_t* bytes, int32_t length, int32_t player) {
    ROLLBACK_FORWARD(SetPlayerPreferences(bytes, length, player));
}
int32_t Rollback_SetPreferences(const uint8_t* bytes, int32_t length) { ROLLBACK_FORWARD(SetPreferences(bytes, length)); }
int32_t Rollback_SetUserToken(const char* text) { ROLLBACK_FORWARD(SetUserToken(text)); }
int32_t Rollback_SetNetworkDelay(int32_t ms) { ROLLBACK_FORWARD(SetNetworkDelay(ms)); }

int32_t Rollback_GetLastConfirmedFrame() {
    RollbackSession* session = Rollback_Session();
    return session != nullptr ? session->GetLastConfirmedFrame() : -1;
}
