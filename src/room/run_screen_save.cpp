/*
 * Copies the back buffer to a PNG: pending drawing is flushed, the pixels are read and reordered,
 * then written. Run_ScreenSave owns the pixel buffer and frees it after writing.
 */
#include "room/run_screen_save.h"

#include <utility>

#include "core/memory_manager.h"
#include "render/graphics_device.h"
#include "render/png_write.h"
#include "value/runtime_error.h"

void SwapRedAndBlue(uint8_t* pixels, int32_t width, int32_t height)
{
    // Widened before multiplying, so a large image cannot overflow int32_t.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}

void Run_ScreenSave(const char* fileName)
{
    if (!fileName || !fileName[0]) {
        RaiseRuntimeError("Trying to save screen to empty image file name.");
        return;
    }
    // Batched geometry must reach the back buffer before it is read.
    BatchFlush();
    int32_t width = 0, height = 0;
    GR_D3D_GetScreenSize(&width, &height);
    uint8_t* pixels = GR_D3D_ReadBackBuffer(0, 0, width, height);
    if (!pixels) return;
    SwapRedAndBlue(pixels, width, height);
    write_png_file(fileName, pixels, width, height);
    MemoryManager::Free(pixels);
}
