#include "render/render_state_manager.h"

#include <cstring>
#include <vector>

#include "render/d3d_state_block.h"
#include "render/d3d_targets.h"

uint32_t g_BaseTextureStage = 0;

namespace {

using RS = RenderStateManager;

struct States {
    uint32_t render[RS::kRenderStates];
    uint32_t sampler[RS::kStages][RS::kSamplerStates];
};

States desired, applied;
uint64_t renderChanged = 0;
uint32_t samplerChanged[RS::kStages] = {};
uint64_t anyChange = 0;
std::vector<States> stack;

uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

States Defaults()
{
    States s{};
    s.render[1] = 0;
    s.render[2] = 3;
    s.render[4] = 0;
    s.render[6] = 5;
    s.render[7] = 6;
    s.render[8] = 2;
    s.render[9] = 4;
    s.render[12] = 1;
    s.render[15] = 0xFFFFFFFFu;
    s.render[18] = FloatBits(1.0f);
    s.render[21] = 0;
    s.render[24] = 0xF;
    s.render[29] = 8;
    s.render[26] = s.render[27] = s.render[28] = 1;
    s.render[31] = s.render[32] = 0xFFFFFFFFu;
    s.render[34] = 5;
    s.render[35] = 6;
    for (auto& stage : s.sampler) {
        stage[0] = stage[1] = 0;
        stage[2] = stage[3] = 0;
        stage[4] = 0;
        stage[6] = FloatBits(3.402823466e38f);
        stage[8] = 1;
    }
    return s;
}

} // namespace

void RenderStateManager::SetRenderState(int32_t state, uint32_t value)
{
    if (state < 0 || state >= kRenderStates || desired.render[state] == value) return;
    desired.render[state] = value;
    renderChanged |= 1ull << state;
    anyChange |= 1;
}

void RenderStateManager::SetSamplerState(int32_t stage, int32_t state, uint32_t value)
{
    if (stage < 0 || stage >= kStages || state < 0 || state >= kSamplerStates) return;
    if (desired.sampler[stage][state] == value) return;
    desired.sampler[stage][state] = value;
    samplerChanged[stage] |= 1u << state;
    anyChange |= 2;
}

uint32_t RenderStateManager::GetRenderState(int32_t state)
{
    return state >= 0 && state < kRenderStates ? desired.render[state] : 0;
}

uint32_t RenderStateManager::GetSamplerState(int32_t stage, int32_t state)
{
    if (stage < 0 || stage >= kStages || state < 0 || state >= kSamplerStates) return 0;
    return desired.sampler[stage][state];
}

uint32_t RenderStateManager::GetAppliedSamplerState(int32_t stage, int32_t state)
{
    if (stage < 0 || stage >= kStages || state < 0 || state >= kSamplerStates) return 0;
    return applied.sampler[stage][state];
}

void RenderStateManager::PushStates()
{
    stack.push_back(desired);
}

void RenderStateManager::PopStates()
{
    if (stack.empty()) return;
    const States top = stack.back();
    stack.pop_back();
    for (int32_t i = 0; i < kRenderStates; ++i) SetRenderState(i, top.render[i]);
    for (int32_t s = 0; s < kStages; ++s)
        for (int32_t i = 0; i < kSamplerStates; ++i) SetSamplerState(s, i, top.sampler[s][i]);
}

void RenderStateManager::Flush()
{
    if (!anyChange) return;
    for (int32_t i = 0; i < kRenderStates; ++i) {
        if (!(renderChanged & (1ull << i))) continue;
        GR_D3D_SetRenderState(i, desired.render[i]);
        applied.render[i] = desired.render[i];
    }
    for (int32_t s = 0; s < kStages; ++s) {
        if (!samplerChanged[s]) continue;
        const bool hasTexture = GR_D3D_StageHasTexture(s);
        for (int32_t i = 0; i < kSamplerStates; ++i) {
            if (!(samplerChanged[s] & (1u << i))) continue;
            if (i < 9) GR_D3D_SetSamplerState(s, i, desired.sampler[s][i], hasTexture);
            applied.sampler[s][i] = desired.sampler[s][i];
        }
        samplerChanged[s] = 0;
    }
    renderChanged = 0;
    anyChange = 0;
}

uint64_t RenderStateManager::AnyChange()
{
    return anyChange;
}

void RenderStateManager::RestoreDefaults()
{
    desired = Defaults();
    applied = desired;
    stack.clear();
    renderChanged = ~0ull >> (64 - kRenderStates);
    for (uint32_t& mask : samplerChanged) mask = (1u << kSamplerStates) - 1;
    anyChange = 3;
}
