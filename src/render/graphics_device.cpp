#include "render/graphics_device.h"

namespace {

bool filterAllStages = false;

} // namespace

bool GR_D3D_Init()
{
    return true;
}

bool GR_D3D_HasDevice()
{
    return false;
}

void GR_D3D_BeginFrame() {}

void GR_D3D_EndFrame() {}

void GR_D3D_Present() {}

void GR_D3D_Clear(uint32_t, float, int32_t) {}

bool Start_Frame()
{
    return GR_D3D_HasDevice();
}

bool End_Frame(bool)
{
    return GR_D3D_HasDevice();
}

void GR_D3D_SetOrthoProjection(float, float, float, float) {}

SVertex* BatchAllocVertices(int32_t, int32_t, int32_t)
{
    return nullptr;
}

void BatchFlush() {}

int32_t GR_D3D_CreateTextureFromImage(const void*, size_t)
{
    return -1;
}

void GR_D3D_FreeTexture(int32_t) {}

void GR_Texture_GetSize(int32_t, int32_t* width, int32_t* height)
{
    *width = 0;
    *height = 0;
}

void GR_D3D_GetScreenSize(int32_t* width, int32_t* height)
{
    *width = 0;
    *height = 0;
}

uint8_t* GR_D3D_ReadBackBuffer(int32_t, int32_t, int32_t, int32_t)
{
    return nullptr;
}

bool RenderState_FilterAllStages()
{
    return filterAllStages;
}

void RenderState_SetFilterAllStages(bool on)
{
    filterAllStages = on;
}
