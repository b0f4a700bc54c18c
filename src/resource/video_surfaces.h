// Hands video_draw the renderer's surfaces: made without a depth buffer, and
// freed with the pending drawing flushed first. Installed once at start-up.
#pragma once

void Video_InstallRenderSurfaces();
