#include "render/graphics_device.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/math3d.h"
#include "core/memory_manager.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/gl_window.h"
#include "render/d3d_display.h"
#include "render/d3d_frame.h"
#include "render/d3d_functions.h"
#include "render/d3d_state_block.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/render_state_manager.h"
#include "render/vertex_batch.h"

namespace {

bool filterAllStages = false;
std::vector<D3DTexture*> textures;

D3DTexture* TextureById(int32_t id)
{
    return id >= 0 && id < static_cast<int32_t>(textures.size()) ? textures[static_cast<size_t>(id)] : nullptr;
}

void ApplyFilter()
{
    for (int32_t stage = 0; stage < RenderStateManager::kStages; ++stage) {
        RenderStateManager::SetSamplerState(stage, 0, filterAllStages ? 1 : 0);
        RenderStateManager::SetSamplerState(stage, 1, filterAllStages ? 1 : 0);
    }
}

} // namespace

bool GR_D3D_Init(uint32_t displayFlags)
{
    GR_D3D_ResetMatrices();
    GR_D3D_ResetStateBlock();
    RenderStateManager::RestoreDefaults();
    ApplyFilter();
    if (!GLWindow_IsOpen()) return true;
    int32_t width = 0, height = 0;
    GLWindow_GetDrawableSize(&width, &height);
    D3DDisplayState& d = g_D3DDisplay;
    d.windowWidth = d.backBufferWidth = d.lastWindowedWidth = std::max(width, 1);
    d.windowHeight = d.backBufferHeight = d.lastWindowedHeight = std::max(height, 1);
    GR_D3D_InitDisplay(displayFlags);
    if (!Gpu_HasDevice()) return true;
    GR_D3D_SetViewport(0, 0, d.windowWidth, d.windowHeight);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
    GR_D3D_SetOrthoProjection(static_cast<float>(d.windowWidth), -static_cast<float>(d.windowHeight), 1.0f,
                              32000.0f);
    return true;
}

bool GR_D3D_HasDevice()
{
    return Gpu_HasDevice();
}

void GR_D3D_Shutdown()
{
    for (D3DTexture*& t : textures) {
        GR_D3D_FreeTexture(t);
        t = nullptr;
    }
    textures.clear();
    GR_D3D_ReleaseAll();
}

void GR_D3D_Clear(uint32_t colour, float depth, int32_t flags)
{
    GR_D3D_Clear(colour, depth, 0, flags);
}

bool Start_Frame()
{
    if (!Gpu_HasDevice()) return false;
    GR_D3D_BeginFrame();
    return true;
}

bool End_Frame(bool present)
{
    if (!Gpu_HasDevice()) return false;
    GR_D3D_EndFrame();
    if (present)
        GR_D3D_Present();
    else
        GR_D3D_FrameWait();
    return true;
}

void GR_D3D_SetOrthoProjection(float width, float height, float nearZ, float farZ)
{
    const float w = std::abs(width), h = std::abs(height);
    Matrix44 view, projection;
    Matrix_LookAt(view, Vec3{w / 2, h / 2, -16000.0f}, Vec3{w / 2, h / 2, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    Matrix_Orthographic(projection, width, height, nearZ, farZ);
    GR_D3D_SetMatrix(kMatrixView, view);
    GR_D3D_SetMatrix(kMatrixProjection, projection);
}

SVertex* BatchAllocVertices(int32_t primitive, int32_t texture, int32_t count)
{
    if (!Gpu_HasDevice() || count <= 0) return nullptr;
    return static_cast<SVertex*>(BatchAllocVertices(primitive, TextureById(texture), 24, count));
}

int32_t GR_D3D_CreateTextureFromImage(const void* bytes, size_t size)
{
    if (!Gpu_HasDevice() || !bytes || size < 4 || size > UINT32_MAX) return -1;
    auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(size));
    std::memcpy(copy, bytes, size);
    D3DTexture* t = GR_D3D_CreateTextureFromImage(copy, static_cast<uint32_t>(size), nullptr, 0, false);
    if (!t) {
        MemoryManager::Free(copy);
        return -1;
    }
    const auto free = std::find(textures.begin(), textures.end(), nullptr);
    const int32_t id = static_cast<int32_t>(free - textures.begin());
    if (free == textures.end())
        textures.push_back(t);
    else
        *free = t;
    t->textureId = id;
    return id;
}

void GR_D3D_FreeTexture(int32_t texture)
{
    D3DTexture* t = TextureById(texture);
    if (!t) return;
    textures[static_cast<size_t>(texture)] = nullptr;
    GR_D3D_FreeTexture(t);
}

void GR_Texture_GetSize(int32_t texture, int32_t* width, int32_t* height)
{
    const D3DTexture* t = TextureById(texture);
    *width = t ? t->width : 0;
    *height = t ? t->height : 0;
}

void GR_D3D_GetScreenSize(int32_t* width, int32_t* height)
{
    *width = Gpu_HasDevice() ? g_D3DDisplay.windowWidth : 0;
    *height = Gpu_HasDevice() ? g_D3DDisplay.windowHeight : 0;
}

uint8_t* GR_D3D_ReadBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!Gpu_HasDevice()) return nullptr;
    D3DTexture* target = GR_D3D_TopRenderTargets().colour[0];
    uint8_t* pixels = GR_D3D_ReadPixels(target ? target : GR_D3D_ScreenTarget(), x, y, width, height);
    if (!pixels) return nullptr;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
    return pixels;
}

bool RenderState_FilterAllStages()
{
    return filterAllStages;
}

void RenderState_SetFilterAllStages(bool on)
{
    filterAllStages = on;
    ApplyFilter();
}
