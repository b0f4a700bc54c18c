/*
 * Checks that the game is deterministic by playing frames twice and comparing checksums of the
 * resulting states. SynchronizeInput hands out the inputs, and IncrementFrame saves the new state,
 * loads the one before it and has the game run the frame again through AdvanceFrame. That re-run
 * calls back into the same two methods, and _rollingback tells them to replay the recorded inputs
 * and not to start another check. Input is refused until DoPoll has reported the session running,
 * which may first require preferences and SetReady.
 */
#include "rollback/synctest_backend.h"

#include "rollback/local_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

SyncTestBackend::SyncTestBackend(RollbackCallbacks* callbacks, int32_t num_players, int32_t input_size,
                                 bool wait_for_ready, bool use_preferences)
    : _callbacks(callbacks),
      _sync(nullptr),
      _num_players(num_players),
      _input_size(input_size),
      _wait_for_ready(wait_for_ready),
      _use_preferences(use_preferences) {
    SyncConfig config;
    config.callbacks = callbacks;
    config.max_prediction_frames = 8;
    // With no players, _sync builds no input queues and its player loops do not touch the null
    // connect status. It serves here as frame counter and state ring, while inputs live in this
    // class.
    config.num_players = 0;
    config.input_size = input_size;
    _sync.Init(config);
    GameInput zero;
    zero.Init(nullptr, input_size);
    _current_inputs.assign(static_cast<size_t>(std::max(num_players, 0)), zero);
    _last_inputs = _current_inputs;
    _saved_inputs = _current_inputs;
}

int32_t SyncTestBackend::DoPoll() {
    const bool ready_pending = (_wait_for_ready || _use_preferences) && !_ready;
    if (!_running_reported && !ready_pending) {
        RollbackEvent event;
        event.code = kEventRunning;
        _callbacks->OnEvent(event);
        // Set after the callback, so input added from inside the running event's handler is still
        // refused.
        _running_reported = true;
    }
    return kRollbackOk;
}

int32_t SyncTestBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle) {
    if (player.number < 1 || player.number > _num_players) {
        return kRollbackPlayerOutOfRange;
    }
    if (handle != nullptr) *handle = player.number - 1;
    return kRollbackOk;
}

int32_t SyncTestBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) {
    if (!_running_reported) {
        return kRollbackNotSynchronized;
    }
    if (handle < 0 || handle >= _num_players) {
        return kRollbackPlayerOutOfRange;
    }
    GameInput& input = _current_inputs[static_cast<size_t>(handle)];
    const int32_t count = std::clamp(size, 0, _input_size);
    for (int32_t i = 0; i < count; ++i) {
        // Inputs are merged, so several calls in one frame add up: 0x01 and then 0x04 give 0x05.
        // IncrementFrame clears them for the next frame.
        input.bits[i] |= bytes[i];
    }
    return kRollbackOk;
}

int32_t SyncTestBackend::SynchronizeInput(uint8_t* values, int32_t size, int32_t* disconnect_flags) {
    if (size < _num_players * _input_size) {
        return kRollbackInvalidRequest;
    }
    if (!_rollingback) {
        // IncrementFrame saves from frame 1 on, so without this the first frame would have no
        // state to return to.
        if (_sync.GetFrameCount() == 0) {
            _sync.SaveCurrentFrame();
        }
        if (_random_inputs && _num_players > 1) {
            // Starts at 1 so that player 0 keeps the real input.
            for (size_t p = 1; p < _current_inputs.size(); ++p) {
                for (int32_t i = 0; i < _input_size; ++i) {
                    _current_inputs[p].bits[i] = static_cast<uint8_t>(std::rand() & 0xFF);
                }
            }
        }
        _last_inputs = _current_inputs;
    } else {
        // The re-run must see the very bytes of the first run, random ones included, or a
        // difference would say nothing about the game.
        _last_inputs = _saved_inputs;
    }
    for (int32_t p = 0; p < _num_players; ++p) {
        std::memcpy(values + p * _input_size, _last_inputs[static_cast<size_t>(p)].bits,
                    static_cast<size_t>(_input_size));
    }
    if (disconnect_flags != nullptr) *disconnect_flags = 0;
    return kRollbackOk;
}

int32_t SyncTestBackend::IncrementFrame() {
    const int32_t previous = _sync.GetFrameCount();
    _sync.IncrementFrame();
    for (GameInput& input : _current_inputs) {
        std::fill(input.bits, input.bits + kGameInputCapacity, 0);
    }
    if (_rollingback) {
        return kRollbackOk;
    }
    const int32_t frame = _sync.GetFrameCount();
    _recorded_frame = frame;
    _saved_inputs = _last_inputs;
    const SavedFrame& saved = _sync.GetLastSavedFrame();
    // A copy is needed because the re-run saves into the same ring slot, which frees the original
    // buffer.
    _saved_state.assign(saved.state, saved.state + (saved.state != nullptr ? saved.state_size : 0));
    _saved_checksum = saved.checksum;

    // The two frames after a generation start are not replayed. With a start at 10, the steps to
    // 11 and 12 only move _last_verified on, and the step to 13 is checked again from 12.
    if (previous != _generation_frame && previous != _generation_frame + 1) {
        // A re-run that stopped before being counted leaves the counter at the loaded frame, so
        // the next step reaches an already recorded number and is passed over.
        if (frame <= _last_verified) {
            return kRollbackOk;
        }
        _sync.LoadFrame(_last_verified);
        _rollingback = true;
        // A re-run that stops before the frame is counted (the game ends or
        // resets in it) has no state to compare.
        const bool counted = _callbacks->AdvanceFrame();
        if (counted && _sync.GetFrameCount() != _recorded_frame) {
            std::fprintf(stderr, "Frame number %d does not match saved frame number %d\n", _sync.GetFrameCount(),
                         _recorded_frame);
            _mismatches++;
        }
        const SavedFrame& rerun = _sync.GetLastSavedFrame();
        // A mismatch is logged and counted, but the call still returns kRollbackOk and play goes
        // on from the re-run's state.
        if (counted && rerun.checksum != _saved_checksum) {
            const int32_t kept = static_cast<int32_t>(_saved_state.size());
            _callbacks->LogGameState("state-original.log", _saved_state.data(), kept);
            _callbacks->LogGameState("state-rollback.log", rerun.state, rerun.state_size);
            _callbacks->CompareGameStates(_saved_state.data(), kept, rerun.state, rerun.state_size);
            std::fprintf(stderr, "Checksum for frame %d does not match saved (%u != %u)\n", frame, rerun.checksum,
                         _saved_checksum);
            _mismatches++;
        }
        _rollingback = false;
    }
    _last_verified = frame;
    return kRollbackOk;
}

int32_t SyncTestBackend::SetRandomInputs(bool on) {
    _random_inputs = on;
    return kRollbackOk;
}

int32_t SyncTestBackend::StartNewGeneration(bool) {
    _generation_frame = _sync.GetFrameCount();
    return kRollbackOk;
}

int32_t SyncTestBackend::SetReady() {
    // One accepted report is enough, from whichever player it came.
    if (_use_preferences && !_preferences_received) {
        return kRollbackInvalidRequest;
    }
    _ready = true;
    return kRollbackOk;
}

int32_t SyncTestBackend::SendChat(const char* text, int32_t receiver) {
    Rollback_ReportChat(_callbacks, 0, receiver, text);
    return kRollbackOk;
}

// Preferences are taken only before the running event, so the order is preferences, SetReady, then
// DoPoll. A length of exactly kRollbackMaxPreferences is still accepted.
int32_t SyncTestBackend::ReportPreferences(const uint8_t* bytes, int32_t length, int32_t player) {
    if (!_use_preferences || _running_reported || length < 0) {
        return kRollbackInvalidRequest;
    }
    if (length > kRollbackMaxPreferences) {
        return kRollbackPreferencesTooLong;
    }
    Rollback_ReportPreferences(_callbacks, player, bytes, length);
    _preferences_received = true;
    return kRollbackOk;
}

int32_t SyncTestBackend::SetPlayerPreferences(const uint8_t* bytes, int32_t length, int32_t player) {
    return ReportPreferences(bytes, length, player);
}

int32_t SyncTestBackend::SetPreferences(const uint8_t* bytes, int32_t length) {
    return ReportPreferences(bytes, length, 0);
}

int32_t SyncTestBackend::GetLastConfirmedFrame() {
    // In the first run of frame 5 this gives 4, and in its re-run it gives 5. The lower bound
    // keeps frame 0 from giving -1.
    return std::max(_sync.GetFrameCount() - (_rollingback ? 0 : 1), 0);
}
