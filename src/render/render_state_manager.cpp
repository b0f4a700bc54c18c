/*
 * Keeps a wanted and an applied copy of the render and sampler states, so that only differences
 * need to reach the device. Setters change the wanted copy and mark a dirty bit, and Flush sends
 * the marked states and records them as applied. Push and pop save and restore the wanted copy on
 * a fixed-size stack. All of it lives in one static Manager, so a change has no effect on the
 * device until Flush runs.
 */
#include "render/render_state_manager.h"

#include <cstring>

#include "core/debug_console.h"
#include "render/d3d_state_block.h"
#include "render/d3d_targets.h"

uint32_t g_BaseTextureStage = 0;

namespace {

using RS = RenderStateManager;
constexpr int32_t kSamplerCount = RS::kStages * RS::kSamplerStates;
// A stack entry holds the render states first and the sampler states of every stage after them.
constexpr int32_t kEntryWords = RS::kRenderStates + kSamplerCount;

struct Manager {
    uint64_t renderDirtyMask = 0;
    uint64_t samplerDirtyMask[2] = {};
    uint32_t appliedRenderStates[RS::kRenderStates] = {};
    uint32_t appliedSamplerStates[kSamplerCount] = {};
    uint32_t renderStates[RS::kRenderStates] = {};
    uint32_t samplerStates[kSamplerCount] = {};
    uint64_t anyDirty = 0;
    uint32_t stateStack[RS::kStackEntries][kEntryWords] = {};
    int32_t stackDepth = 0;
};

Manager m;

// States are stored as 32-bit words, so float values are kept as their bit pattern: 1.0f becomes
// 0x3F800000.
constexpr uint32_t FloatBits(float f)
{
    return __builtin_bit_cast(uint32_t, f);
}

constexpr uint32_t kRenderDefaults[RS::kRenderStates] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, FloatBits(0.0f), FloatBits(1.0f), 0, 0, 0, 0, 3,
    15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6};
constexpr uint32_t kSamplerDefaults[RS::kSamplerStates] = {
    1, 1, 1, 1, 1, FloatBits(0.0f), FloatBits(16.0f), FloatBits(0.0f), 16, 2};

void Recompute()
{
    // Only zero or non-zero matters here: dirty samplers are folded into bit 0, which render state
    // 0 uses too.
    m.anyDirty = m.renderDirtyMask | ((m.samplerDirtyMask[0] | m.samplerDirtyMask[1]) ? 1u : 0u);
}

void SetSamplerIndex(int32_t index, uint32_t value)
{
    if (m.samplerStates[index] == value) return;
    // Sampler bits span two 64-bit words; index 70, for example, is bit 6 of word 1.
    const uint64_t bit = 1ull << (index % 64);
    uint64_t& word = m.samplerDirtyMask[index / 64];
    // Going back to the applied value clears the bit, so a change from 1 to 0 and back to 1 before
    // a flush sends nothing.
    if (value != m.appliedSamplerStates[index])
        word |= bit;
    else
        word &= ~bit;
    m.samplerStates[index] = value;
    Recompute();
}

bool SamplerInRange(int32_t stage, int32_t state)
{
    return stage >= 0 && stage < RS::kStages && state >= 0 && state < RS::kSamplerStates;
}

} // namespace

void RenderStateManager::SetDefaults()
{
    // Render state 0 keeps its applied value instead of taking the default; a pending change to it
    // is dropped.
    const uint32_t keep = m.appliedRenderStates[0];
    std::memcpy(m.renderStates, kRenderDefaults, sizeof kRenderDefaults);
    m.renderStates[0] = keep;
    std::memcpy(m.appliedRenderStates, m.renderStates, sizeof m.renderStates);
    for (int32_t i = 0; i < kSamplerCount; ++i)
        m.samplerStates[i] = m.appliedSamplerStates[i] = kSamplerDefaults[i % kSamplerStates];
    // Both copies now match, so without this the setters' comparison would leave nothing for Flush
    // to send.
    MarkAllDirty();
}

void RenderStateManager::Reset()
{
    m.stackDepth = 0;
    SetDefaults();
}

void RenderStateManager::MarkAllDirty()
{
    m.renderDirtyMask = ~0ull;
    m.samplerDirtyMask[0] = m.samplerDirtyMask[1] = ~0ull;
    m.anyDirty = ~0ull;
}

void RenderStateManager::SetRenderState(int32_t state, uint32_t value)
{
    if (state < 0 || state >= kRenderStates || m.renderStates[state] == value) return;
    if (value != m.appliedRenderStates[state])
        m.renderDirtyMask |= 1ull << state;
    else
        m.renderDirtyMask &= ~(1ull << state);
    m.renderStates[state] = value;
    Recompute();
}

void RenderStateManager::SetSamplerState(int32_t stage, int32_t state, uint32_t value)
{
    if (SamplerInRange(stage, state)) SetSamplerIndex(stage * kSamplerStates + state, value);
}

uint32_t RenderStateManager::GetRenderState(int32_t state)
{
    return state >= 0 && state < kRenderStates ? m.renderStates[state] : 0;
}

uint32_t RenderStateManager::GetSamplerState(int32_t stage, int32_t state)
{
    return SamplerInRange(stage, state) ? m.samplerStates[stage * kSamplerStates + state] : 0;
}

// Reads the copy last recorded as applied, which can differ from GetSamplerState until the next
// Flush.
uint32_t RenderStateManager::GetAppliedSamplerState(int32_t stage, int32_t state)
{
    return SamplerInRange(stage, state) ? m.appliedSamplerStates[stage * kSamplerStates + state] : 0;
}

void RenderStateManager::PushStates()
{
    uint32_t* entry = m.stateStack[m.stackDepth];
    std::memcpy(entry, m.renderStates, sizeof m.renderStates);
    std::memcpy(entry + kRenderStates, m.samplerStates, sizeof m.samplerStates);
    // The depth stops at kStackEntries - 1, which keeps the write above inside the array.
    if (m.stackDepth >= kStackEntries - 1)
        MainConsole->Output("GPU state stack has run out of space\n");
    else
        ++m.stackDepth;
}

void RenderStateManager::PopStates()
{
    if (m.stackDepth == 0)
        MainConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    else
        --m.stackDepth;
    const uint32_t* entry = m.stateStack[m.stackDepth];
    // Restoring through the setters marks only states that differ from the applied copy; the
    // device is not touched until Flush.
    for (int32_t i = 0; i < kRenderStates; ++i) SetRenderState(i, entry[i]);
    for (int32_t i = 0; i < kSamplerCount; ++i) SetSamplerIndex(i, entry[kRenderStates + i]);
}

// Reads a render state from the newest saved entry without popping it. An empty stack or a state
// out of range gives 0.
uint32_t RenderStateManager::PeekPrevState(int32_t state)
{
    if (m.stackDepth == 0) {
        MainConsole->Output("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    return state >= 0 && state < kRenderStates ? m.stateStack[m.stackDepth - 1][state] : 0;
}

void RenderStateManager::Flush()
{
    if (m.renderDirtyMask) {
        for (int32_t i = 0; i < kRenderStates; ++i) {
            if (!(m.renderDirtyMask & (1ull << i))) continue;
            GR_D3D_SetRenderState(i, m.renderStates[i]);
            m.appliedRenderStates[i] = m.renderStates[i];
        }
        // Cleared as a whole, because MarkAllDirty also sets bits beyond the last state, which the
        // loop doesn't visit.
        m.renderDirtyMask = 0;
    }
    if (m.samplerDirtyMask[0] | m.samplerDirtyMask[1]) {
        for (int32_t i = 0; i < kSamplerCount; ++i) {
            if (!(m.samplerDirtyMask[i / 64] & (1ull << (i % 64)))) continue;
            const int32_t stage = i / kSamplerStates, state = i % kSamplerStates;
            // Sampler states from 9 up are recorded as applied but not sent from here.
            if (state < 9) GR_D3D_SetSamplerState(stage, state, m.samplerStates[i], GR_D3D_StageHasTexture(stage));
            m.appliedSamplerStates[i] = m.samplerStates[i];
        }
        m.samplerDirtyMask[0] = m.samplerDirtyMask[1] = 0;
    }
    m.anyDirty = 0;
}

// Sets sampler states 0 and 1 on every stage, 1 for linear and 0 otherwise; stages already at that
// value stay unmarked.
void RenderStateManager::SetFilterAllStages(bool linear)
{
    for (int32_t stage = 0; stage < kStages; ++stage) {
        SetSamplerState(stage, 0, linear ? 1 : 0);
        SetSamplerState(stage, 1, linear ? 1 : 0);
    }
}

// Sampler states 2 and 3 are inverted against the flag: 0 repeats and 1 does not.
void RenderStateManager::SetRepeatAllStages(bool repeat)
{
    for (int32_t stage = 0; stage < kStages; ++stage) {
        SetSamplerState(stage, 2, repeat ? 0 : 1);
        SetSamplerState(stage, 3, repeat ? 0 : 1);
    }
}

// Non-zero means a Flush is due; the bits don't reliably tell which state changed.
uint64_t RenderStateManager::AnyChange()
{
    return m.anyDirty;
}

