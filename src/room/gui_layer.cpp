/*
 * Works out how GUI coordinates land on the window and loads that mapping for drawing.
 * GUI_BeginPass sets the viewport and projection, then ApplyGUIProjection loads the view matrix
 * from GUI_ComputeTransform and derives the visible bounds from the same scales and offsets. The
 * projection has its origin at the window's centre, which is why the offsets are negative half
 * sizes. Computing the transform also rewrites the global inverse matrix, so input mapping follows
 * the latest call.
 */
#include "room/gui_layer.h"

#include <cmath>

#include "input/view_port_table.h"
#include "render/d3d_display.h"
#include "render/d3d_functions.h"
#include "render/graphics_device.h"
#include "render/surface.h"

GuiSettings g_GuiSettings;
Matrix44 g_WindowToGUIMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

namespace {

// The size checks matter to GuiArea, which divides by both the width and the height.
bool SurfaceInUse()
{
    return g_ViewPortTable.applicationSurfaceInUse && g_ApplicationSurfaceId != kNoApplicationSurface &&
           g_ApplicationSurfaceWidth > 0 && g_ApplicationSurfaceHeight > 0;
}

// The window area the GUI is spread over: the whole window, or the
// letterboxed application surface.
void GuiArea(float winW, float winH, float* areaW, float* areaH)
{
    *areaW = winW;
    *areaH = winH;
    if (!g_D3DDisplay.keepAspect || !SurfaceInUse()) return;
    const float sw = static_cast<float>(g_ApplicationSurfaceWidth), sh = static_cast<float>(g_ApplicationSurfaceHeight);
    const float aspect = sw / sh;
    // The window is taller than the surface's shape, so the bars go above and below. A 1000x1000
    // window with a 1600x900 surface gives h 562.5, bar 218 and a height of 780 - 218 = 562, in
    // whole pixels.
    if (winH > winW / aspect) {
        const float h = (sh / sw) * winW;
        const float bar = std::trunc((winH - h) / 2);
        *areaH = std::trunc(bar + h) - bar;
    } else {
        // The window is wider than the surface's shape: full height, with bars at the sides.
        const float w = aspect * winH;
        const float bar = std::trunc((winW - w) / 2);
        *areaW = std::trunc(bar + w) - bar;
    }
}

ViewBounds g_GuiBounds;

} // namespace

void GUI_ComputeTransform(Matrix44* view, float* scaleX, float* scaleY, float* offsetX, float* offsetY)
{
    const float winW = static_cast<float>(g_D3DDisplay.backBufferWidth);
    const float winH = static_cast<float>(g_D3DDisplay.backBufferHeight);
    const GuiSettings& gui = g_GuiSettings;
    float sx, sy, tx, ty;
    if (!gui.maximise) {
        const bool surface = g_ApplicationSurfaceId != kNoApplicationSurface;
        // A negative size means unset. Width and height are decided separately, so one can be set
        // while the other follows the surface or window.
        float guiW = gui.width >= 0 ? static_cast<float>(gui.width)
                                    : (surface ? static_cast<float>(g_ApplicationSurfaceWidth) : winW);
        float guiH = gui.height >= 0 ? static_cast<float>(gui.height)
                                     : (surface ? static_cast<float>(g_ApplicationSurfaceHeight) : winH);
        float areaW, areaH;
        GuiArea(winW, winH, &areaW, &areaH);
        // A zero GUI size would make the transform infinite: draw 1:1 instead.
        if (guiW <= 0) guiW = areaW;
        if (guiH <= 0) guiH = areaH;
        // A 640 wide GUI over a 1920 wide area gives sx 3 and tx -960, so GUI x 0 lands on the
        // left edge and 640 on the right.
        sx = areaW / guiW;
        sy = areaH / guiH;
        tx = -areaW / 2;
        ty = -areaH / 2;
    } else {
        sx = gui.scaleX;
        sy = gui.scaleY;
        tx = -std::floor(winW / 2);
        ty = -std::floor(winH / 2);
        // The unset marker is a huge number, so adding it would push the GUI far out of sight.
        if (gui.offsetX != kGuiNoOffset) tx += gui.offsetX;
        if (gui.offsetY != kGuiNoOffset) ty += gui.offsetY;
    }
    Matrix_Identity(*view);
    view->m[0][0] = sx;
    view->m[1][1] = sy;
    view->m[3][0] = tx;
    view->m[3][1] = ty;
    // Puts depth 0 about midway between the near plane 1 and far plane 32000 of the projection in
    // GUI_BeginPass.
    view->m[3][2] = 16000.0f;

    // The inverse mapping: take the window centre and the offset off a pixel, then divide by the
    // scale. With the numbers above, pixel 960 gives 320.
    Matrix44& m = g_WindowToGUIMatrix;
    m = Matrix44{};
    m.m[0][0] = 1 / sx;
    m.m[1][1] = 1 / sy;
    m.m[3][0] = -(winW / 2 + tx) / sx;
    m.m[3][1] = -(winH / 2 + ty) / sy;
    m.m[2][2] = 1;
    m.m[3][2] = -1;
    m.m[3][3] = 1;
    *scaleX = sx;
    *scaleY = sy;
    *offsetX = tx;
    *offsetY = ty;
}

void ApplyGUIProjection()
{
    Matrix44 view;
    float sx, sy, tx, ty;
    GUI_ComputeTransform(&view, &sx, &sy, &tx, &ty);
    if (GR_D3D_HasDevice()) GR_D3D_SetMatrix(kMatrixView, view);
    const float winW = static_cast<float>(g_D3DDisplay.backBufferWidth);
    const float winH = static_cast<float>(g_D3DDisplay.backBufferHeight);
    // Maps the window edges back to GUI units, rounding outwards so partly shown units count.
    // Letterbox bars are included: a 1000 wide window with an 800 wide area and GUI gives -100 to
    // 900.
    g_GuiBounds.left = std::trunc(std::floor((-winW / 2 - tx) / sx));
    g_GuiBounds.right = std::trunc(std::ceil((winW / 2 - tx) / sx));
    g_GuiBounds.top = std::trunc(std::floor((-winH / 2 - ty) / sy));
    g_GuiBounds.bottom = std::trunc(std::ceil((winH / 2 - ty) / sy));
    g_ViewBounds = g_GuiBounds;
}

void GUI_BeginPass()
{
    const int32_t w = g_D3DDisplay.backBufferWidth, h = g_D3DDisplay.backBufferHeight;
    GR_SetViewport(0, 0, w, h);
    if (GR_D3D_HasDevice()) {
        Matrix44 projection;
        // The negative height flips the y axis, so GUI y grows downwards.
        Matrix_Orthographic(projection, static_cast<float>(w), static_cast<float>(-h), 1.0f, 32000.0f);
        GR_D3D_SetMatrix(kMatrixProjection, projection);
    }
    ApplyGUIProjection();
}

ViewBounds GUI_Bounds()
{
    return g_GuiBounds;
}
