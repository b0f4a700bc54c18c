/*
 * Runs a session for a single player with no peers, so nothing is predicted or rolled back. Input
 * gathers in one buffer, is copied out by SynchronizeInput and cleared by IncrementFrame. DoPoll
 * has to start the session before input is accepted; if either option is on, SetReady must come
 * first, and with preferences in use SetPreferences must precede that.
 */
#include "rollback/local_backend.h"

#include <algorithm>
#include <cstring>

void Rollback_ReportChat(RollbackCallbacks* callbacks, int32_t sender, int32_t receiver, const char* text) {
    RollbackEvent event;
    event.code = kEventChat;
    event.player = sender;
    event.a = receiver;
    // The length search stops at kRollbackMaxChat, so longer text is cut; null becomes empty text.
    event.text.assign(text != nullptr ? text : "", strnlen(text != nullptr ? text : "", kRollbackMaxChat));
    callbacks->OnEvent(event);
}

void Rollback_ReportPreferences(RollbackCallbacks* callbacks, int32_t player, const uint8_t* bytes, int32_t length) {
    RollbackEvent event;
    event.code = kEventPlayerPreferences;
    event.player = player;
    event.a = length;
    if (bytes != nullptr) event.data.assign(bytes, bytes + length);
    callbacks->OnEvent(event);
}

LocalBackend::LocalBackend(RollbackCallbacks* callbacks, bool wait_for_ready, bool use_preferences)
    : _callbacks(callbacks), _wait_for_ready(wait_for_ready), _use_preferences(use_preferences) {}

int32_t LocalBackend::DoPoll() {
    const bool waiting = (_wait_for_ready || _use_preferences) && !_ready;
    if (!_started && !waiting) {
        RollbackEvent event;
        event.code = kEventRunning;
        _callbacks->OnEvent(event);
        // Set after the callback, so input added from within the running event is still refused.
        _started = true;
    }
    return kRollbackOk;
}

int32_t LocalBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle) {
    if (player.number != 1) {
        return kRollbackPlayerOutOfRange;
    }
    if (handle != nullptr) *handle = 0;
    return kRollbackOk;
}

int32_t LocalBackend::AddLocalInput(int32_t, const uint8_t* bytes, int32_t size) {
    if (!_started) {
        return kRollbackNotSynchronized;
    }
    const int32_t count = std::clamp(size, 0, kGameInputCapacity);
    for (int32_t i = 0; i < count; ++i) {
        // Calls within a frame are merged: 0x01 followed by 0x04 gives 0x05.
        _input[i] |= bytes[i];
    }
    return kRollbackOk;
}

int32_t LocalBackend::SynchronizeInput(uint8_t* values, int32_t size, int32_t* disconnect_flags) {
    std::memcpy(values, _input, static_cast<size_t>(std::clamp(size, 0, kGameInputCapacity)));
    if (disconnect_flags != nullptr) *disconnect_flags = 0;
    return kRollbackOk;
}

int32_t LocalBackend::IncrementFrame() {
    _frame++;
    // Without this, the merging in AddLocalInput would keep every pressed bit set in later frames.
    std::memset(_input, 0, sizeof _input);
    return kRollbackOk;
}

int32_t LocalBackend::SetReady() {
    if (_use_preferences && !_preferences_received) {
        return kRollbackInvalidRequest;
    }
    _ready = true;
    return kRollbackOk;
}

int32_t LocalBackend::SendChat(const char* text, int32_t receiver) {
    Rollback_ReportChat(_callbacks, 0, receiver, text);
    return kRollbackOk;
}

int32_t LocalBackend::SetPreferences(const uint8_t* bytes, int32_t length) {
    if (!_use_preferences || _started || length < 0) {
        return kRollbackInvalidRequest;
    }
    if (length > kRollbackMaxPreferences) {
        return kRollbackPreferencesTooLong;
    }
    Rollback_ReportPreferences(_callbacks, 0, bytes, length);
    // Set only after the event has been delivered; from then on SetReady can succeed.
    _preferences_received = true;
    return kRollbackOk;
}
