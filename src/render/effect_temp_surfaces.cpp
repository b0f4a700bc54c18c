/*
 * Hands out surfaces from one shared list and takes them back for later reuse. Acquiring marks a
 * free entry or adds a new one. Releasing clears the mark and stamps the entry with the frame
 * counter, and the sweep compares that stamp with the counter, so entries age only while the
 * counter advances.
 */
#include "render/effect_temp_surfaces.h"

#include <vector>

#include "core/debug_console.h"
#include "render/surface.h"
#include "render/vertex_batch.h"

namespace {

struct TempSurface {
    int32_t width, height;
    int32_t surface;
    int32_t released;
    bool inUse;
};

std::vector<TempSurface> pool;
int32_t frameCounter = 0;

void FreeSurface(int32_t surface)
{
    if (surface == g_ApplicationSurfaceId) return;
    // Vertices still queued may draw from this surface, so they go out before it is freed.
    BatchFlush();
    GR_Surface_Free(surface, true);
}

} // namespace

namespace EffectsManager {

int32_t AcquireTempSurface(int32_t width, int32_t height)
{
    for (TempSurface& t : pool) {
        if (t.inUse || t.width != width || t.height != height || !GR_Surface_Exists(t.surface)) continue;
        t.inUse = true;
        return t.surface;
    }
    const int32_t surface = GR_Surface_Create(width, height, -1);
    if (surface < 0) return -1;
    pool.push_back({width, height, surface, -1, true});
    return surface;
}

void ReleaseTempSurface(int32_t surface)
{
    for (TempSurface& t : pool) {
        if (t.surface != surface) continue;
        if (!t.inUse) {
            OutputConsole->Output("Temporary surface %d released while not in use\n", surface);
            continue;
        }
        t.inUse = false;
        t.released = frameCounter;
    }
}

void FreeUnusedTempSurfaces()
{
    for (size_t i = 0; i < pool.size();) {
        const TempSurface& t = pool[i];
        // An entry released in frame 10 stays while the counter is 10 or 11 and goes at 12.
        const bool recent = t.inUse || (t.released >= 0 && frameCounter - t.released <= 1);
        if (recent && GR_Surface_Exists(t.surface)) {
            ++i;
            continue;
        }
        if (GR_Surface_Exists(t.surface)) FreeSurface(t.surface);
        // The last entry moves into this slot, so i stays put to check it next.
        pool[i] = pool.back();
        pool.pop_back();
    }
}

void FreeAllTempSurfaces()
{
    for (const TempSurface& t : pool)
        if (GR_Surface_Exists(t.surface)) FreeSurface(t.surface);
    pool.clear();
}

int32_t FrameCounter()
{
    return frameCounter;
}

void AdvanceFrameCounter()
{
    ++frameCounter;
}

} // namespace EffectsManager
