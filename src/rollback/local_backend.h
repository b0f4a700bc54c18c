// The session of a game on one machine with one player: no network, no
// prediction. Inputs given for a frame are ORed together and handed back by
// SynchronizeInput; IncrementFrame clears them. With wait_for_ready or
// use_preferences the game starts (event 1003) only after SetReady, which
// with use_preferences needs SetPreferences first.
#pragma once

#include "rollback/game_input.h"
#include "rollback/rollback_session.h"

class LocalBackend final : public RollbackSession {
public:
    LocalBackend(RollbackCallbacks* callbacks, bool wait_for_ready, bool use_preferences);

    int32_t DoPoll() override;
    int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t SynchronizeInput(uint8_t* values, int32_t size, int32_t* disconnect_flags) override;
    int32_t IncrementFrame() override;
    int32_t StartNewGeneration(bool) override { return kRollbackOk; }
    int32_t SetReady() override;
    int32_t SendChat(const char* text, int32_t receiver) override;
    int32_t SetPreferences(const uint8_t* bytes, int32_t length) override;
    int32_t GetLastConfirmedFrame() override { return _frame; }

private:
    RollbackCallbacks* _callbacks;
    bool _started = false;
    int32_t _frame = -1;
    uint8_t _input[kGameInputCapacity] = {};
    bool _wait_for_ready;
    bool _use_preferences;
    bool _preferences_received = false;
    bool _ready = false;
};

// Shared by the single-machine sessions: the chat and preferences events.
void Rollback_ReportChat(RollbackCallbacks* callbacks, int32_t sender, int32_t receiver, const char* text);
void Rollback_ReportPreferences(RollbackCallbacks* callbacks, int32_t player, const uint8_t* bytes, int32_t length);
