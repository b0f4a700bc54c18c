// The session that checks on one machine that the game's save, load and
// re-run are deterministic: every frame after the first it loads the state
// of the previous frame, re-runs that frame once with the same inputs and
// compares the checksum of the re-run state with the first run; a re-run
// that stops before its frame is counted (the game ends or resets in it) is
// not compared. A mismatch writes both states through LogGameState
// ("state-original.log", "state-rollback.log"), lets the game compare them
// and prints a line to standard error; the session then goes on. Players 2
// and up may be fed random inputs.
#pragma once

#include "rollback/game_input.h"
#include "rollback/rollback_session.h"
#include "rollback/sync.h"

#include <vector>

class SyncTestBackend final : public RollbackSession {
public:
    SyncTestBackend(RollbackCallbacks* callbacks, int32_t num_players, int32_t input_size, bool wait_for_ready,
                    bool use_preferences);

    int32_t DoPoll() override;
    int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t SynchronizeInput(uint8_t* values, int32_t size, int32_t* disconnect_flags) override;
    int32_t IncrementFrame() override;
    int32_t SetRandomInputs(bool on) override;
    int32_t StartNewGeneration(bool apply) override;
    int32_t SetReady() override;
    int32_t SendChat(const char* text, int32_t receiver) override;
    int32_t SetPlayerPreferences(const uint8_t* bytes, int32_t length, int32_t player) override;
    int32_t SetPreferences(const uint8_t* bytes, int32_t length) override;
    int32_t GetLastConfirmedFrame() override;

    // Frames whose re-run did not reproduce the first run (for the game's
    // diagnostics and for tests).
    int32_t MismatchCount() const { return _mismatches; }

private:
    int32_t ReportPreferences(const uint8_t* bytes, int32_t length, int32_t player);

    RollbackCallbacks* _callbacks;
    Sync _sync;
    int32_t _num_players;
    int32_t _input_size;
    int32_t _last_verified = 0;
    int32_t _generation_frame = -1;
    bool _rollingback = false;
    bool _running_reported = false;
    bool _random_inputs = true;
    bool _wait_for_ready;
    bool _use_preferences;
    bool _ready = false;
    bool _preferences_received = false;
    std::vector<GameInput> _current_inputs;
    std::vector<GameInput> _last_inputs;
    std::vector<GameInput> _saved_inputs;
    int32_t _recorded_frame = -1;
    std::vector<uint8_t> _saved_state;
    uint32_t _saved_checksum = 0;
    int32_t _mismatches = 0;
};
