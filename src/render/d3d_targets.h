// Texture stages and render targets: which texture each of the eight pixel
// stages holds (so rebinding costs nothing and a render target is never
// sampled), the stack of render-target sets that surfaces push and pop, and
// the back-end's two own textures: the 16 x 16 white texture bound wherever
// no texture is wanted, and the screen target every frame is drawn into.
#pragma once

#include <cstdint>

struct D3DTexture;

struct RenderTargetSet {
    D3DTexture* colour[4] = {};
    D3DTexture* depth = nullptr;
};

void GR_D3D_SetTexture(int32_t stage, D3DTexture* texture, bool force);
void GR_D3D_ResetTextureStages();
D3DTexture* GR_D3D_StageTexture(int32_t stage);
bool GR_D3D_StageHasTexture(int32_t stage);
// Texture bindings made (cleared by the debug overlay each frame).
extern uint32_t g_TextureBindCount;

// False when the stack is full (top 8).
bool GR_D3D_PushRenderTarget();
// False for a slot above 3; slot 0 is also the depth target.
bool GR_D3D_SetRenderTarget(int32_t slot, D3DTexture* texture);
bool GR_D3D_PopRenderTarget();
void GR_D3D_ApplyRenderTargets();
const RenderTargetSet& GR_D3D_TopRenderTargets();
RenderTargetSet& GR_D3D_TopRenderTargetsForWrite();
int32_t GR_D3D_RenderTargetTop();
// Whether the texture is a colour target of any stack entry up to the top.
bool GR_D3D_IsColourTarget(const D3DTexture* texture);
// Forgets the texture in every colour and depth slot up to the top.
void GR_D3D_RemoveFromTargetStack(const D3DTexture* texture);
// Unbinds the texture from every stage holding it (not forced).
void GR_D3D_UnbindTexture(const D3DTexture* texture);

// Whether a white textured quad drawn now through the built-in shader would
// write its texels unchanged and nothing else: no shader, blending, alpha,
// depth or stencil test (without which no depth is written), fog, write mask
// or wireframe.
bool GR_D3D_DrawsPlainCopy();
// Copies the top-left width x height pixels of source unchanged into those of
// dest; false (nothing copied) when either lacks its device texture or dest is
// multisampled.
bool GR_D3D_CopyTarget(D3DTexture* source, D3DTexture* dest, int32_t width, int32_t height);

void GR_D3D_CreateWhiteTexture();
void GR_D3D_CreateScreenTarget();
void GR_D3D_RecreateDefaultTextures();
void GR_D3D_RecreateScreenTarget();
void GR_D3D_FreeDefaultTextures();
D3DTexture* GR_D3D_ScreenTarget();
