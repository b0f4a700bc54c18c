/*
 * Keeps a CPU-side record of what is bound to the device: one texture per stage in stages, and
 * render-target sets in targetStack up to top. A bind goes through GR_D3D_PrepareTexture, which
 * may build or rebuild the device objects, and then to Gpu_BindTexture; an empty stage gets the
 * white texture while its record stays null. Stack edits reach the device through
 * GR_D3D_ApplyRenderTargets, which also takes the current colour targets off the stages so that
 * none is read while drawn into.
 */
#include "render/d3d_targets.h"

#include <algorithm>
#include <vector>

#include "core/debug_console.h"
#include "render/d3d_display.h"
#include "render/d3d_state_block.h"
#include "render/d3d_texture.h"
#include "render/render_state_manager.h"
#include "render/shader_program.h"
#include "render/vertex_batch.h"

uint32_t g_TextureBindCount = 0;

namespace {

constexpr int32_t kStages = 8;
// Level 0 is the base set, so eight pushes fit above it.
constexpr int32_t kStackSize = 9;

D3DTexture* stages[kStages] = {};
RenderTargetSet targetStack[kStackSize];
int32_t top = 0;
D3DTexture* whiteTexture = nullptr;
D3DTexture* screenTarget = nullptr;

// Leaves stages[stage] alone; callers set it to null, so the stage still counts as empty. Mip mode
// -1 never rebuilds objects that already exist.
void BindWhite(int32_t stage)
{
    if (whiteTexture) {
        GR_D3D_PrepareTexture(whiteTexture, true, -1, nullptr, 0, 0);
        Gpu_BindTexture(stage, whiteTexture->resources ? whiteTexture->resources->texture : 0);
    } else {
        Gpu_BindTexture(stage, 0);
    }
    ++g_TextureBindCount;
}

void EnsureObjects(D3DTexture* t)
{
    if (!t->resources) SetupD3DTexture(t, -1, nullptr, 0, 0);
}

} // namespace

void GR_D3D_SetTexture(int32_t stage, D3DTexture* t, bool force)
{
    if (stage < 0 || stage >= kStages) return;
    // Forcing skips both the same-texture shortcut and the target checks. The checks look at the
    // top set only, and not at the base level.
    if (!force) {
        if (stages[stage] == t) return;
        if (top > 0 && t) {
            const RenderTargetSet& set = targetStack[top];
            if (set.depth == t) {
                OutputConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            if (std::find(std::begin(set.colour), std::end(set.colour), t) != std::end(set.colour)) {
                OutputConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
                return;
            }
        }
    }
    if (!Gpu_HasDevice()) return;
    if (!stages[stage] && t) StateDirtyBits |= kDirtySampler0 << stage;
    stages[stage] = t;
    if (!t) {
        BindWhite(stage);
        return;
    }
    // Preparing may replace the device objects, so the texture handle is read only afterwards.
    const int32_t mipMode = static_cast<int32_t>(RenderStateManager::GetAppliedSamplerState(stage, 9));
    GR_D3D_PrepareTexture(t, true, mipMode, nullptr, 0, 0);
    if (t->resources && t->resources->texture) {
        Gpu_BindTexture(stage, t->resources->texture);
        ++g_TextureBindCount;
    } else {
        // Forgetting the texture lets a later call with it try again instead of stopping at the
        // same-texture shortcut.
        stages[stage] = nullptr;
        BindWhite(stage);
    }
}

void GR_D3D_ResetTextureStages()
{
    if (!Gpu_HasDevice()) return;
    for (int32_t s = 0; s < kStages; ++s) {
        stages[s] = nullptr;
        BindWhite(s);
    }
}

D3DTexture* GR_D3D_StageTexture(int32_t stage)
{
    return stage >= 0 && stage < kStages ? stages[stage] : nullptr;
}

bool GR_D3D_StageHasTexture(int32_t stage)
{
    return GR_D3D_StageTexture(stage) != nullptr;
}

bool GR_D3D_PushRenderTarget()
{
    if (top >= kStackSize - 1) return false;
    ++top;
    // The new level starts as a copy, so the device's targets need no change until a slot is set.
    targetStack[top] = targetStack[top - 1];
    return true;
}

bool GR_D3D_SetRenderTarget(int32_t slot, D3DTexture* t)
{
    // Queued vertices belong to the old target and must be drawn before it changes.
    BatchFlush();
    if (slot < 0 || slot > 3) return false;
    targetStack[top].colour[slot] = t;
    if (slot == 0) targetStack[top].depth = t;
    GR_D3D_ApplyRenderTargets();
    return true;
}

bool GR_D3D_PopRenderTarget()
{
    BatchFlush();
    // At the base level nothing is popped; the base set is just applied again.
    if (top > 0) --top;
    GR_D3D_ApplyRenderTargets();
    return true;
}

void GR_D3D_ApplyRenderTargets()
{
    if (top < 0 || !Gpu_HasDevice()) return;
    RenderTargetSet& set = targetStack[top];
    uint32_t colour[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        D3DTexture* c = set.colour[i];
        if (!c) continue;
        EnsureObjects(c);
        // Being bound counts as being drawn into, which is what makes the next D3DTexture_Resolve
        // do its work.
        if (c->resources && (c->resources->flags & kResourcesMultisampled))
            c->resources->flags |= kResourcesDrawnInto;
        colour[i] = D3DTexture_DrawTarget(c);
        for (int32_t s = 0; s < kStages; ++s)
            if (stages[s] == c) GR_D3D_SetTexture(s, nullptr, true);
    }
    uint32_t depth = 0;
    if (set.depth) {
        EnsureObjects(set.depth);
        if (set.depth->resources) depth = set.depth->resources->depth;
    }
    Gpu_SetRenderTargets(colour, depth);
}

const RenderTargetSet& GR_D3D_TopRenderTargets()
{
    return targetStack[top];
}

RenderTargetSet& GR_D3D_TopRenderTargetsForWrite()
{
    return targetStack[top];
}

int32_t GR_D3D_RenderTargetTop()
{
    return top;
}

bool GR_D3D_IsColourTarget(const D3DTexture* t)
{
    for (int32_t level = 0; level <= top; ++level)
        for (const D3DTexture* c : targetStack[level].colour)
            if (c == t) return true;
    return false;
}

// Edits the stack only; the device keeps its targets until the next GR_D3D_ApplyRenderTargets.
void GR_D3D_RemoveFromTargetStack(const D3DTexture* t)
{
    for (int32_t level = 0; level <= top; ++level) {
        for (D3DTexture*& c : targetStack[level].colour)
            if (c == t) c = nullptr;
        if (targetStack[level].depth == t) targetStack[level].depth = nullptr;
    }
}

void GR_D3D_UnbindTexture(const D3DTexture* t)
{
    for (int32_t s = 0; s < kStages; ++s)
        if (stages[s] == t) GR_D3D_SetTexture(s, nullptr, false);
}

bool GR_D3D_DrawsPlainCopy()
{
    const D3DStateBlock& b = g_D3DStateBlock;
    return g_CurrentShader == nullptr && !b.blendEnable && !b.alphaTest && !b.depthTest && !b.stencilEnable &&
           !b.fogEnable && b.colourWriteMask == 0xF && b.fillMode == 3;
}

bool GR_D3D_CopyTarget(D3DTexture* source, D3DTexture* dest, int32_t width, int32_t height)
{
    if (!source || !dest || !Gpu_HasDevice()) return false;
    EnsureObjects(source);
    EnsureObjects(dest);
    if (!dest->resources || dest->resources->multisampled || !dest->resources->texture) return false;
    if (!source->resources || !source->resources->texture) return false;
    // The copy reads the single-sample texture, so pending multisampled drawing has to be resolved
    // into it first.
    D3DTexture_Resolve(source);
    Gpu_CopyTexture(source->resources->texture, dest->resources->texture, width, height);
    return true;
}

void GR_D3D_CreateWhiteTexture()
{
    whiteTexture = D3DTexture_Create(16, 16, 1, 0, 6);
    const std::vector<uint32_t> white(16 * 16, 0xFFFFFFFFu);
    GR_D3D_SetTexturePixels(whiteTexture, 16, 16, reinterpret_cast<const uint8_t*>(white.data()));
}

void GR_D3D_CreateScreenTarget()
{
    // At least 1 x 1, because D3DTexture_Create returns an empty record for a zero size.
    screenTarget = D3DTexture_Create(std::max(g_D3DDisplay.windowWidth, 1), std::max(g_D3DDisplay.windowHeight, 1),
                                     1, kCreateRenderTarget | kCreateDepth | kCreateResident, 6);
    EnsureObjects(screenTarget);
    D3DTexture_Resolve(screenTarget);
}

void GR_D3D_FreeDefaultTextures()
{
    // The screen target goes first: unbinding it from a stage binds white there. Its pointer is
    // cleared only after the call, since GR_D3D_FreeTexture compares against it to allow freeing a
    // current target.
    GR_D3D_FreeTexture(screenTarget);
    screenTarget = nullptr;
    GR_D3D_FreeTexture(whiteTexture);
    whiteTexture = nullptr;
}

void GR_D3D_RecreateDefaultTextures()
{
    GR_D3D_FreeDefaultTextures();
    GR_D3D_CreateWhiteTexture();
    GR_D3D_CreateScreenTarget();
}

// Freeing nulls the stack slots that held the old target, and the new one is not entered in them
// here.
void GR_D3D_RecreateScreenTarget()
{
    GR_D3D_FreeTexture(screenTarget);
    screenTarget = nullptr;
    GR_D3D_CreateScreenTarget();
}

D3DTexture* GR_D3D_ScreenTarget()
{
    return screenTarget;
}
