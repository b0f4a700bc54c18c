// Surfaces: off-screen render targets addressed by a surface id, each a
// render-target texture of the texture table. The four target slots and the
// surface stack behind surface_set_target / surface_reset_target save and
// restore the viewport, the view (or the active camera) and the bound
// targets. The application surface is an ordinary surface whose id room
// drawing keeps in g_ApplicationSurfaceId.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math3d.h"

class TBitmap;

struct Surface {
    int32_t id;
    int32_t texture; // -1 while it has none
    int32_t width, height;
};

constexpr int32_t kNoApplicationSurface = static_cast<int32_t>(0xFEEEDEADu);
extern int32_t g_ApplicationSurfaceId;
extern int32_t g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight;

// A size for the application surface that room drawing carries out before
// it next draws (surface_resize of the application surface).
struct ApplicationSurfaceResize {
    int32_t width = 0, height = 0;
    bool pending = false;
};
extern ApplicationSurfaceResize g_ApplicationSurfaceResize;

// What a slot-0 target saves of the view when the game uses layers and
// cameras: room drawing installs these (the camera lives with it).
struct SurfaceCameraServices {
    // True with the active camera's view rectangle, angle and matrices.
    bool (*saveActiveCamera)(float rect[4], float* angle, Matrix44* view, Matrix44* projection) = nullptr;
    // Points the default camera at the surface and makes it active.
    void (*setupDefaultViewCamera)(float x, float y, float width, float height, float angle) = nullptr;
    // Restores the saved view; the matrices only when a camera was saved.
    void (*restoreViewCamera)(const float rect[4], float angle, const Matrix44* view, const Matrix44* projection) =
        nullptr;
    // The GUI pass: when it is running and the stack empties, it starts again.
    bool (*guiPassRunning)() = nullptr;
    void (*guiBeginPass)() = nullptr;
};
// Installed with layersAndCameras true for games of the layer model.
void Surface_SetCameraServices(const SurfaceCameraServices& services, bool layersAndCameras);

Surface* GR_Surface_Find(int32_t id);
bool GR_Surface_Exists(int32_t id);
bool GR_Surface_Remove(int32_t id);
// id < 0: a new id; id >= 0: re-creates the texture of that record. -1 on failure.
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id);
Surface* GR_Surface_ReleaseTexture(int32_t id);
void GR_Surface_Free(int32_t id, bool force);
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height);
void GR_Surface_FreeAll();
// Forgets every record without touching textures (the texture table is being emptied).
void SurfaceTable_Clear();

int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
int32_t GR_Surface_GetTexture(int32_t id);
bool GR_Surface_IsTarget(int32_t id);
int32_t GR_Surface_GetTarget();
int32_t GR_Surface_GetTargetExt(int32_t slot);
int32_t GR_Surface_StackCount();
// Every surface record, by id.
std::vector<Surface> GR_Surface_All();

// Copies the surface's pixels unchanged into the top-left of the one colour
// target bound; false (nothing copied) when no single other target is bound
// or the copy cannot be made.
bool GR_Surface_CopyToTarget(int32_t id);

bool GR_Surface_SetTarget(int32_t slot, int32_t id);
bool GR_Surface_ResetTarget();

bool GR_Surface_Draw(int32_t id, float x, float y);
// Angles in degrees.
bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        float alpha);
bool GR_Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha);
bool GR_Surface_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, uint32_t colour, float alpha);
bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha);
bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, float regionLeft,
                          float regionTop, float regionWidth, float regionHeight, uint32_t colour, float alpha);

// A 32-bit bitmap of the region (bytes R, G, B, A); pixels outside the
// surface are 0. Null without a device or surface.
TBitmap* GR_Surface_CopyToTBitmap(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h);
