/*
 * Collects the virtual keys whose shown flag is set, maps their GUI rectangles to window pixels
 * and draws each as two triangles. The mapping is worked out once per call, and the keys share a
 * single batch allocation between DebugDraw_Begin and DebugDraw_End. With no shown key or no
 * device, nothing is begun.
 */
#include "draw/virtual_key_draw.h"

#include <vector>

#include "draw/debug_draw.h"
#include "input/input_state.h"
#include "render/d3d_display.h"
#include "render/graphics_device.h"
#include "render/surface.h"
#include "render/vertex_batch.h"
#include "room/gui_layer.h"

namespace {

constexpr uint32_t kKeyColour = 0xFFFFFFFFu;
constexpr float kKeyDepth = 0.5f;

// GUI coordinates to window pixels: the GUI size spans the window less the
// letterbox bars.
struct GuiToWindow {
    float scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
    float X(float x) const { return x * scaleX + offsetX; }
    float Y(float y) const { return y * scaleY + offsetY; }
};

// Example: an 800 by 600 window, a 2:1 application surface and a 400 by 200 GUI give bars of 100
// above and below and a scale of 2 on both axes, so GUI 0, 0 lands at 0, 100 and 400, 200 at 800,
// 500.
GuiToWindow Mapping()
{
    const auto w = static_cast<float>(g_D3DDisplay.backBufferWidth);
    const auto h = static_cast<float>(g_D3DDisplay.backBufferHeight);
    // An unset GUI size falls back to the window's, which also keeps the divisor above zero while
    // the window has a size.
    const float guiW = g_GuiSettings.width > 0 ? static_cast<float>(g_GuiSettings.width) : w;
    const float guiH = g_GuiSettings.height > 0 ? static_cast<float>(g_GuiSettings.height) : h;
    float ox = 0, oy = 0;
    const auto sw = static_cast<float>(g_ApplicationSurfaceWidth), sh = static_cast<float>(g_ApplicationSurfaceHeight);
    // The size tests guard the divisions by sh and by aspect below.
    if (g_D3DDisplay.keepAspect && sw > 0 && sh > 0) {
        const float aspect = sw / sh;
        // A window taller than the game's shape gets bars above and below, otherwise at the sides.
        // The integer cast puts the edge on a whole pixel: 50.5 becomes 50.
        if (h > w / aspect) oy = static_cast<float>(static_cast<int32_t>((h - w / aspect) * 0.5f));
        else ox = static_cast<float>(static_cast<int32_t>((w - h * aspect) * 0.5f));
    }
    return GuiToWindow{(w - 2 * ox) / guiW, (h - 2 * oy) / guiH, ox, oy};
}

} // namespace

void VirtualKeys_Draw()
{
    std::vector<const VirtualKey*> shown;
    // The second bound stops the loop at kVirtualKeyCount even if the frame's count is larger.
    for (int32_t i = 0; i < g_InputFrame.virtualKeyCount && i < kVirtualKeyCount; ++i)
        if (g_InputFrame.virtualKeys[i].flags & kVirtualKeyShown) shown.push_back(&g_InputFrame.virtualKeys[i]);
    if (shown.empty() || !GR_D3D_HasDevice()) return;
    const GuiToWindow m = Mapping();
    DebugDraw_Begin();
    SVertex* v = BatchAllocVertices(kPrimitiveTriangleList, -1, static_cast<int32_t>(shown.size() * 6));
    for (const VirtualKey* key : shown) {
        // A failed allocation skips the writing, but DebugDraw_End still runs to match the begin.
        if (!v) break;
        const float left = m.X(static_cast<float>(key->left)), right = m.X(static_cast<float>(key->right));
        const float top = m.Y(static_cast<float>(key->top)), bottom = m.Y(static_cast<float>(key->bottom));
        *v++ = SVertex(left, top, kKeyDepth, kKeyColour, 0, 0);
        *v++ = SVertex(right, top, kKeyDepth, kKeyColour, 0, 0);
        *v++ = SVertex(right, bottom, kKeyDepth, kKeyColour, 0, 0);
        *v++ = SVertex(right, bottom, kKeyDepth, kKeyColour, 0, 0);
        *v++ = SVertex(left, bottom, kKeyDepth, kKeyColour, 0, 0);
        *v++ = SVertex(left, top, kKeyDepth, kKeyColour, 0, 0);
    }
    DebugDraw_End();
}
