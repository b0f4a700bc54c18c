// A tiny deterministic game for session tests: its state is a frame count
// and a running hash of every input it stepped with. It counts what the
// session asked of it and records the events it was sent.
#pragma once

#include "rollback/rollback_types.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Saved and loaded as raw bytes, so it must stay trivially copyable and hold no pointers.
struct FakeState {
    int32_t frame = 0;
    uint32_t hash = 17;
};

class FakeGame : public RollbackCallbacks {
public:
    FakeState state;
    // May stay empty: AdvanceFrame tests it first, since calling an empty std::function throws.
    std::function<void()> advance;  // one re-run frame during a catch-up
    std::vector<RollbackEvent> events;
    std::vector<std::string> loggedFiles;
    int saves = 0;
    int loads = 0;
    int advances = 0;
    int compares = 0;
    // AllocBuffer adds one and FreeBuffer takes one away, so it is 0 once every buffer has been
    // returned.
    int liveBuffers = 0;
    bool ready = true;
    // Set to make the next saves differ from what a re-run produces.
    uint32_t noise = 0;

    // The order of inputs matters, and overflow wraps because the hash is unsigned. From a fresh
    // state, the input 1 with flags 0 gives 17 * 31 + 1 = 528, then 528 * 7 = 3696.
    void Step(const uint8_t* inputs, int size, int disconnectFlags) {
        for (int i = 0; i < size; ++i) state.hash = state.hash * 31u + inputs[i];
        state.hash = state.hash * 7u + static_cast<uint32_t>(disconnectFlags);
        state.frame++;
    }

    bool HasEvent(int32_t code) const {
        for (const RollbackEvent& e : events) {
            if (e.code == code) return true;
        }
        return false;
    }

    bool SaveGameState(uint8_t** buffer, int32_t* length, void** extra, int32_t* extraValue) override {
        saves++;
        FakeState saved = state;
        // Only the saved copy is altered; the running state takes on the changed hash if this copy
        // is loaded later. A noise of 0 changes nothing.
        saved.hash ^= noise;
        *buffer = AllocBuffer(sizeof saved);
        std::memcpy(*buffer, &saved, sizeof saved);
        *length = sizeof saved;
        *extra = nullptr;
        *extraValue = 0;
        return true;
    }
    bool CompressState(const uint8_t* data, int32_t length, uint8_t** out, int32_t* outLength) override {
        *out = AllocBuffer(length);
        std::memcpy(*out, data, static_cast<size_t>(length));
        *outLength = length;
        return true;
    }
    bool LoadGameState(const uint8_t* data, int32_t length, void*, int32_t) override {
        loads++;
        // Data of another length leaves the state as it was, yet the load is still counted and
        // reported as successful.
        if (length == sizeof state) std::memcpy(&state, data, sizeof state);
        return true;
    }
    bool DecompressState(const uint8_t* data, int32_t length, uint8_t** out, int32_t* outLength) override {
        // Compression here is a plain copy, so the same copy undoes it and the length stays the
        // same.
        return CompressState(data, length, out, outLength);
    }
    bool LogGameState(const char* fileName, const uint8_t*, int32_t) override {
        loggedFiles.push_back(fileName);
        return true;
    }
    bool CompareGameStates(const uint8_t*, int32_t, const uint8_t*, int32_t) override {
        compares++;
        return true;
    }
    uint8_t* AllocBuffer(int32_t length) override {
        liveBuffers++;
        return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    }
    void FreeBuffer(void* buffer) override {
        // Counts the call even when the pointer is null, which std::free accepts.
        liveBuffers--;
        std::free(buffer);
    }
    bool AdvanceFrame() override {
        advances++;
        if (advance) advance();
        return true;
    }
    bool OnEvent(const RollbackEvent& event) override {
        events.push_back(event);
        return true;
    }
    bool ReadyToStart(int32_t, int32_t) override { return ready; }
};
