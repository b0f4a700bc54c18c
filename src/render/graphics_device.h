// The graphics device as the frame loop, the start-up splash and the screen
// save drive it: device creation on the main window, frame begin and end,
// clears, the draw batch with textured 2D vertices and textures made from
// image files, kept in a small id table. Without a device (no window, or no
// OpenGL) frames run without drawing and no texture is made.
#pragma once

#include <cstddef>
#include <cstdint>

// Textured 2D vertex of the batch (vertex format 24: u, v, colour, x, y, z),
// built from position, colour and texture coordinate in that order.
struct SVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;

    SVertex() = default;
    SVertex(float px, float py, float pz, uint32_t c, float tu, float tv)
        : u(tu), v(tv), colour(c), x(px), y(py), z(pz)
    {
    }
};
static_assert(sizeof(SVertex) == 24);

enum : int32_t { kPrimitiveTriangleFan = 6 };
enum : int32_t { kClearColour = 1, kClearDepth = 2, kClearStencil = 4 };

// Creates the device on the main window (with the start-up display flags);
// false when there is no window or no device could be made on it.
bool GR_D3D_Init(uint32_t displayFlags = 0);
bool GR_D3D_HasDevice();
// Releases the device and every object made on it.
void GR_D3D_Shutdown();
// The display's first set-up on the main window; true also when no device
// could be made (the game then runs without drawing).
bool GR_D3D_InitDisplay(uint32_t displayFlags);
// Releases every device object and the device.
void GR_D3D_ReleaseAll();
// Applies the pending fullscreen and window-size request.
void GR_D3D_ApplyDisplayMode();
void GR_D3D_BeginFrame();
void GR_D3D_EndFrame();
bool GR_D3D_Present();
void GR_D3D_Clear(uint32_t colour, float depth, int32_t flags);

// Frame begin and end of the main loop; false without a device. Without
// present, End_Frame only runs the frame wait.
bool Start_Frame();
bool End_Frame(bool present);
// Microseconds the last present took apart from its frame-rate wait (0 when
// the frame was not presented).
extern int64_t g_PresentTime;
// After the window was resized: surfaces freed, the display reset, the
// targets cleared and the render state applied again.
void GR_D3D_ResetAfterResize();

// The default 2D view of width by height (height negative: y grows down):
// a camera looking at the centre and an orthographic projection.
void GR_D3D_SetOrthoProjection(float width, float height, float nearZ, float farZ);

// Reserves count vertices of a primitive in the current batch; null when
// there is nowhere to draw.
SVertex* BatchAllocVertices(int32_t primitive, int32_t texture, int32_t count);
void BatchFlush();

// Texture-table id of a texture from PNG (or engine image) bytes, which are
// copied; -1 when none could be made.
int32_t GR_D3D_CreateTextureFromImage(const void* bytes, size_t size);
void GR_D3D_FreeTexture(int32_t texture);
// Size of a texture; 0 by 0 for none.
void GR_Texture_GetSize(int32_t texture, int32_t* width, int32_t* height);

// Texture filtering of every sampler stage (the texture-interpolation flag).
bool RenderState_FilterAllStages();
void RenderState_SetFilterAllStages(bool on);

// The drawable region: at most the screen limit (the window's client size
// when the device started, then the back-buffer size of every display
// reset). Setting a new size moves the viewport and the 2D view onto it.
void GR_D3D_SetScreenSize(int32_t width, int32_t height);
void GR_D3D_SetScreenLimit(int32_t width, int32_t height);
void GR_GetScreenSize(int32_t* width, int32_t* height);
// Re-applies every render and sampler state; nothing without a device.
void GR_D3D_RestoreRenderState();
// Clears colour, depth and stencil of the bound targets.
void GR_Draw_Clear(uint32_t colour);
// colour (24 bits) with alpha 0..1 as its top byte.
void GR_Draw_ClearAlpha(uint32_t colour, float alpha);
