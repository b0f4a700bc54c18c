// The 2D view and the drawing state around the five transform matrices: the
// view as last set (rooms, cameras and surfaces save and restore it), the
// room rectangle it shows (for culling), the drawing depth written into every
// 2D vertex, the viewport, the lazily rebuilt frustum and the cull-off flag.
// Matrix writers follow one rule (GR_D3D_SetMatrix): flush the batch, store,
// recompute world-view and world-view-projection, upload, mark the frustum
// stale when the view or projection changed; nothing without a device.
#pragma once

#include <cstdint>

#include "core/math3d.h"

struct ViewRect {
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
};

struct ViewBounds {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Six planes {a, b, c, d}; a point is inside a plane when a x + b y + c z + d >= 0.
struct Frustum {
    float planes[6][4];

    static void FromMatrix(Frustum& out, const Matrix44& m);
};

extern ViewRect g_CurrentView;
extern ViewBounds g_ViewBounds;
extern float g_CurrentDepth;
extern bool g_FrustumStale;
// While set, sprite drawing skips its frustum test.
extern bool g_CullOff;

void GR_SetView(float x, float y, float width, float height, float angle);
void GR_ComputeViewBounds(float x, float y, float width, float height, float angle);
// Depth clamped to -16000..16000.
void GR_SetDepth(float z);
// Flushes and sets the viewport; nothing without a device.
void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// Rebuilt from view x projection when stale.
const Frustum& GR_GetFrustum();
