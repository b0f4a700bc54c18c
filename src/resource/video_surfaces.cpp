/*
 * Fills a set of surface callbacks and registers them with the video code in a single call.
 */
#include "resource/video_surfaces.h"

#include "audio/video_builtins.h"
#include "render/surface.h"
#include "render/texture_table.h"

void Video_InstallRenderSurfaces()
{
    VideoSurfaceServices services;
    services.exists = GR_Surface_Exists;
    services.create = [](int32_t width, int32_t height) {
        // The depth setting is global, so its old value is put back once the surface is made.
        const bool depth = g_SurfaceDepthEnabled;
        g_SurfaceDepthEnabled = false;
        const int32_t id = GR_Surface_Create(width, height, -1);
        g_SurfaceDepthEnabled = depth;
        return id;
    };
    services.remove = [](int32_t surface) { GR_Surface_Free(surface, true); };
    Video_SetSurfaceServices(services);
}
