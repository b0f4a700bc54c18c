// The renderer's desired render and sampler states. Setting a value that
// differs from the desired one marks it changed; a pending change makes the
// next batch reservation start a new batch, and Flush (run after every batch)
// hands the changed values to the back-end's state block.
#pragma once

#include <cstdint>

class RenderStateManager {
public:
    static constexpr int32_t kRenderStates = 36;
    static constexpr int32_t kStages = 8;
    static constexpr int32_t kSamplerStates = 10;

    static void SetRenderState(int32_t state, uint32_t value);
    static void SetSamplerState(int32_t stage, int32_t state, uint32_t value);
    static uint32_t GetRenderState(int32_t state);
    static uint32_t GetSamplerState(int32_t stage, int32_t state);
    // The applied value of a sampler state (state 9 is the stage's mip mode).
    static uint32_t GetAppliedSamplerState(int32_t stage, int32_t state);
    static void PushStates();
    static void PopStates();
    static void Flush();
    // Non-zero while a change waits for Flush.
    static uint64_t AnyChange();
    // Initial values, every state marked changed so the next Flush writes all.
    static void RestoreDefaults();
};

// The base texture stage on which batches bind their texture.
extern uint32_t g_BaseTextureStage;
