// Hands the buffers the renderer's surfaces, for buffer_get_surface and
// buffer_set_surface (and the GIF and video code that share them): a
// surface's size, its pixels read back and pixels written into it, four
// bytes a pixel (red first), rows top to bottom. Installed once at start-up.
#pragma once

void Buffer_InstallRenderSurfaces();
