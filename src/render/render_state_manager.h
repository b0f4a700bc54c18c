// The renderer's desired render and sampler states. Callers change desired
// values at any time; the manager tracks which differ from the values last
// handed to the back-end (one bit per state), and a pending difference makes
// the next batch reservation start a new batch. Flush (run before every
// draw) hands only the differences to the back-end's state block. It also
// keeps the state stack of 31 saved levels (entry 31 is scratch) behind
// gpu_push_state / gpu_pop_state.
#pragma once

#include <cstdint>

class RenderStateManager {
public:
    static constexpr int32_t kRenderStates = 36;
    static constexpr int32_t kStages = 8;
    static constexpr int32_t kSamplerStates = 10;
    static constexpr int32_t kStackEntries = 32;

    // Defaults for desired and applied values (render state 0 keeps its
    // applied value), everything marked dirty so the next Flush applies all.
    static void SetDefaults();
    // Stack emptied, then SetDefaults.
    static void Reset();
    static void SetRenderState(int32_t state, uint32_t value);
    // Stages above 7 and states above 9 are ignored.
    static void SetSamplerState(int32_t stage, int32_t state, uint32_t value);
    // Desired values; 0 outside the ranges.
    static uint32_t GetRenderState(int32_t state);
    static uint32_t GetSamplerState(int32_t stage, int32_t state);
    // The applied value of a sampler state (state 9 is the stage's mip mode).
    static uint32_t GetAppliedSamplerState(int32_t stage, int32_t state);
    static void PushStates();
    static void PopStates();
    // States saved by the latest push; 0 (with a console line) when empty.
    static uint32_t PeekPrevState(int32_t state);
    static void Flush();
    // Every render and sampler state marked for the next Flush.
    static void MarkAllDirty();
    // Sampler states 0 and 1 of all stages: 1 when linear, else 0.
    static void SetFilterAllStages(bool linear);
    // Sampler states 2 and 3 of all stages: 0 (wrap) when repeat, else 1.
    static void SetRepeatAllStages(bool repeat);
    // Non-zero while a change waits for Flush.
    static uint64_t AnyChange();
};

// The base texture stage on which batches bind their texture.
extern uint32_t g_BaseTextureStage;
