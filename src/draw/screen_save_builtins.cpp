// screen_save and screen_save_part: the visible game image, or a part of
// the window's image, written as a PNG file (opaque).
#include "draw/draw_builtins.h"

#include <algorithm>

#include "core/memory_manager.h"
#include "draw/draw_support.h"
#include "input/window_input.h"
#include "render/d3d_display.h"
#include "render/d3d_functions.h"
#include "render/png_write.h"
#include "render/surface.h"
#include "render/vertex_batch.h"
#include "value/arg_fetchers.h"

namespace {

// Reads an area of the current target and writes it to the file. Callers pass a size already cut
// to the visible part, and a failed read ends the call without a file or an error.
void SaveArea(const char* fileName, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Queued vertices must reach the target before it is read, or the latest drawing would be
    // absent from the image.
    BatchFlush();
    uint8_t* pixels = GR_D3D_ReadPixels(Draw_CurrentTarget(), x, y, w, h);
    if (!pixels) return;
    // Widening before the multiplication keeps the pixel count from overflowing 32 bits.
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    // A pixel takes four bytes with alpha last; forcing it to 255 discards whatever alpha the
    // drawing left in the target.
    for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 0xFF;
    write_png_file(fileName, pixels, w, h);
    // The pixel buffer belongs to this function once it is read, and is released after the file
    // has been written.
    MemoryManager::Free(pixels);
}

} // namespace

void F_ScreenSave(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* fileName = HVGetString(args, 0);
    const int32_t W = g_D3DDisplay.backBufferWidth, H = g_D3DDisplay.backBufferHeight;
    int32_t left = 0, top = 0, right = W, bottom = H;
    const bool applicationSurface = GR_Surface_Exists(g_ApplicationSurfaceId);
    const float w = static_cast<float>(g_ApplicationSurfaceWidth), h = static_cast<float>(g_ApplicationSurfaceHeight);
    // The size tests protect the divisions below. If any condition fails, the whole back buffer is
    // saved.
    if (applicationSurface && g_D3DDisplay.keepAspect && w > 0.0f && h > 0.0f) {
        const float fw = static_cast<float>(W), fh = static_cast<float>(H);
        // Bars above and below: an 800x800 back buffer with a 320x240 surface shows an image 600
        // high, so top is 100 and bottom 700.
        if (fh > fw / (w / h)) {
            top = static_cast<int32_t>((fh - fw * h / w) / 2.0f);
            bottom = top + static_cast<int32_t>(fw * h / w);
        } else {
            // Bars at the sides: a 1920x1080 back buffer with the same surface shows an image 1440
            // wide, so left is 240 and right 1680.
            left = static_cast<int32_t>((fw - fh * w / h) / 2.0f);
            right = left + static_cast<int32_t>(fh * w / h);
        }
    }
    SaveArea(fileName, left, top, right - left, bottom - top);
}

void F_ScreenSavePart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* fileName = HVGetString(args, 0);
    int32_t x = HVGetInt32(args, 1), y = HVGetInt32(args, 2), w = HVGetInt32(args, 3), h = HVGetInt32(args, 4);
    // The part beyond the left edge is taken off the width, so the right edge stays put: x -10
    // with w 50 becomes x 0 with w 40.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    int32_t clientWidth = 0, clientHeight = 0;
    Window_GetClientSize(&clientWidth, &clientHeight);
    // Cuts the area at the window's far edges, which needs x and y already clamped. In a window
    // 800 wide, x 780 with w 50 leaves 20; x 900 leaves a negative width, caught below.
    w = std::min(w, clientWidth - x);
    h = std::min(h, clientHeight - y);
    if (w <= 0 || h <= 0) return;
    SaveArea(fileName, x, y, w, h);
}
