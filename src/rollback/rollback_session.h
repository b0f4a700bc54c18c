// The interface of every rollback session and the holder that keeps the one
// session of the process.
//
// The game drives a session once per frame: DoPoll; AddLocalInput for each
// local player; SynchronizeInput; the game's step; IncrementFrame. During a
// catch-up the session calls RollbackCallbacks::AdvanceFrame, inside which
// the game makes the same calls for the re-run frame. Every operation
// returns a RollbackResult and none throws; the defaults below are those of
// a session kind that does not offer the operation.
#pragma once

#include "rollback/rollback_types.h"

#include <cstdint>
#include <memory>

class RollbackSession {
public:
    virtual ~RollbackSession() = default;
    virtual int32_t DoPoll() { return kRollbackOk; }
    virtual int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle) = 0;
    virtual int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) = 0;
    virtual int32_t SynchronizeInput(uint8_t* values, int32_t size, int32_t* disconnect_flags) = 0;
    virtual int32_t IncrementFrame() { return kRollbackOk; }
    virtual int32_t DisconnectPlayer(int32_t /*handle*/) { return kRollbackOk; }
    virtual int32_t GetNetworkStats(RollbackNetworkStats* /*stats*/, int32_t /*handle*/) { return kRollbackOk; }
    virtual int32_t SetFrameDelay(int32_t /*delay*/) { return kRollbackUnsupported; }
    virtual int32_t SetDisconnectTimeout(int32_t /*ms*/) { return kRollbackUnsupported; }
    virtual int32_t SetDisconnectNotifyStart(int32_t /*ms*/) { return kRollbackUnsupported; }
    virtual int32_t SetChecksumReporting(bool /*on*/) { return kRollbackUnsupported; }
    virtual int32_t SetRandomInputs(bool /*on*/) { return kRollbackUnsupported; }
    // Begins a new generation with the next frame. Every player calls it at
    // the end of the same frame, after the step and before IncrementFrame;
    // while that frame's inputs are not all confirmed it returns 12 and marks
    // the frame to be re-run, and the call made again in the re-run succeeds.
    virtual int32_t StartNewGeneration(bool /*apply*/) { return kRollbackUnsupported; }
    virtual int32_t SetReady() { return kRollbackUnsupported; }
    virtual int32_t SendChat(const char* /*text*/, int32_t /*receiver*/) { return kRollbackUnsupported; }
    virtual int32_t SetPlayerPreferences(const uint8_t* /*bytes*/, int32_t /*length*/, int32_t /*player*/) {
        return kRollbackUnsupported;
    }
    virtual int32_t SetPreferences(const uint8_t* /*bytes*/, int32_t /*length*/) { return kRollbackUnsupported; }
    virtual int32_t SetUserToken(const char* /*text*/) { return kRollbackUnsupported; }
    virtual int32_t SetNetworkDelay(int32_t /*ms*/) { return kRollbackUnsupported; }
    virtual int32_t GetLastConfirmedFrame() { return -1; }
    virtual void UpdateDiagnostics(RollbackDiagnostics* /*diagnostics*/) {}
};

// --- The session holder ----------------------------------------------------
// Starting a session first destroys the one held (releasing its socket),
// then builds the new one. The forwarding
// functions return 1 (kRollbackNoSession) when no session is held, and
// Rollback_GetLastConfirmedFrame -1.

int32_t StartLocalSession(RollbackCallbacks* callbacks, bool wait_for_ready, bool use_preferences);
int32_t StartSyncTestSession(RollbackCallbacks* callbacks, int32_t num_players, int32_t input_size,
                             bool wait_for_ready, bool use_preferences);
int32_t StartSpectatorSession(RollbackCallbacks* callbacks, uint16_t local_port, int32_t input_size,
                              int32_t num_players, const char* host, uint16_t host_port);
int32_t StartP2PSession(RollbackCallbacks* callbacks, int32_t input_size, uint32_t relay_game_id,
                        const char* relay_host, uint16_t relay_port, uint64_t relay_client_value,
                        const char* user_token, bool wait_for_ready, bool use_preferences);
// Holds a session built elsewhere (a back-end made over another transport).
void Rollback_HoldSession(std::unique_ptr<RollbackSession> session);

RollbackSession* Rollback_Session();
const RollbackDiagnostics& Rollback_Diagnostics();
// The game's part of the diagnostics: the last saved state's instance section.
void Rollback_SetStateDiagnostics(int32_t bytes, int32_t instances);

// DoPoll, then UpdateDiagnostics into the holder's record.
int32_t Rollback_Poll();
int32_t Rollback_Close();
int32_t Rollback_AddPlayer(const RollbackPlayer& player, int32_t* handle);
int32_t Rollback_AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size);
int32_t Rollback_SynchronizeInput(uint8_t* values, int32_t size, int32_t* disconnect_flags);
int32_t Rollback_IncrementFrame();
int32_t Rollback_DisconnectPlayer(int32_t handle);
int32_t Rollback_GetNetworkStats(RollbackNetworkStats* stats, int32_t handle);
int32_t Rollback_SetFrameDelay(int32_t delay);
int32_t Rollback_SetDisconnectTimeout(int32_t ms);
int32_t Rollback_SetDisconnectNotifyStart(int32_t ms);
int32_t Rollback_SetChecksumReporting(bool on);
int32_t Rollback_SetRandomInputs(bool on);
int32_t Rollback_StartNewGeneration(bool apply);
int32_t Rollback_SetReady();
int32_t Rollback_SendChat(const char* text, int32_t receiver);
int32_t Rollback_SetPlayerPreferences(const uint8_t* bytes, int32_t length, int32_t player);
int32_t Rollback_SetPreferences(const uint8_t* bytes, int32_t length);
int32_t Rollback_SetUserToken(const char* text);
int32_t Rollback_SetNetworkDelay(int32_t ms);
int32_t Rollback_GetLastConfirmedFrame();
