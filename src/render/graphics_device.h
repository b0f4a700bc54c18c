// The graphics device as the frame loop and the start-up splash drive it:
// device creation, frame begin and end, clears, the draw batch and textures
// made from image files. Every operation reports failure the way its callers
// expect when there is no device; this build opens no device yet, so frames
// are run without drawing and no texture is ever made.
#pragma once

#include <cstddef>
#include <cstdint>

// Textured 2D vertex of the batch (stride 24).
struct SVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

enum : int32_t { kPrimitiveTriangleFan = 6 };
enum : int32_t { kClearColour = 1, kClearDepth = 2, kClearStencil = 4 };

// Creates the device; false when graphics are not available.
bool GR_D3D_Init();
bool GR_D3D_HasDevice();
void GR_D3D_BeginFrame();
void GR_D3D_EndFrame();
void GR_D3D_Present();
void GR_D3D_Clear(uint32_t colour, float depth, int32_t flags);

// Frame begin and end of the main loop; false without a device. Without
// present, End_Frame only runs the frame wait.
bool Start_Frame();
bool End_Frame(bool present);

// Orthographic projection of width by height (height negative: y grows down).
void GR_D3D_SetOrthoProjection(float width, float height, float nearZ, float farZ);

// Reserves count vertices of a primitive in the current batch; null when
// there is nowhere to draw.
SVertex* BatchAllocVertices(int32_t primitive, int32_t texture, int32_t count);
void BatchFlush();

// Texture from PNG (or engine image) bytes; -1 when none could be made.
int32_t GR_D3D_CreateTextureFromImage(const void* bytes, size_t size);
void GR_D3D_FreeTexture(int32_t texture);
// Size of a texture; 0 by 0 for none.
void GR_Texture_GetSize(int32_t texture, int32_t* width, int32_t* height);

// The drawable screen size.
void GR_D3D_GetScreenSize(int32_t* width, int32_t* height);
// A new MemoryManager block of width x height pixels (4 bytes each) read
// back from the back buffer at (x, y); null without a device.
uint8_t* GR_D3D_ReadBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height);

// Texture filtering of every sampler stage.
bool RenderState_FilterAllStages();
void RenderState_SetFilterAllStages(bool on);
