/*
 * Keeps the table of drawing surfaces, each an id tied to a render-target texture, and the stack
 * that switches drawing to a surface and back. Entries live in hash buckets that own them;
 * creating, resizing and freeing work on the entry and its texture separately. Setting slot 0
 * saves the viewport, view, culling switch and all four bound targets, and GR_Surface_ResetTarget
 * restores them, so the two must be paired. The draw functions look up the surface's texture and
 * pass it on to the texture drawing code. Operations that change targets or textures flush the
 * vertex batch first, so queued vertices are drawn under the old state.
 */
#include "render/surface.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "platform/gpu/gpu_device.h"
#include "render/d3d_functions.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/texture_draw.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"
#include "value/runtime_error.h"

int32_t g_ApplicationSurfaceId = kNoApplicationSurface;
// A separate copy of the application surface's size, which the width and height getters return in
// place of the table entry's.
int32_t g_ApplicationSurfaceWidth = -1, g_ApplicationSurfaceHeight = -1;
ApplicationSurfaceResize g_ApplicationSurfaceResize;

namespace {

// Must stay a power of two, since BucketOf masks with this value less one.
constexpr int32_t kBuckets = 128;
constexpr int32_t kStackEntries = 17;
constexpr float kDegToRad = 0.017453292f;

// What one GR_Surface_SetTarget on slot 0 has to put back later.
struct StackEntry {
    D3DViewport viewport;
    float rect[4];
    float angle;
    // Filled only when cameraSaved is true; otherwise only rect and angle describe the view.
    Matrix44 view, projection;
    bool cameraSaved;
    bool cullOff;
    int32_t targets[4];
};

// The buckets own these objects; GR_Surface_Remove and SurfaceTable_Clear delete them.
std::vector<Surface*> buckets[kBuckets];
// Where the search for a free id begins. Freeing surfaces does not lower it, so an old id is not
// handed straight to a new surface.
int32_t nextId = 0;
// Surface ids bound to the four slots, with -1 for none.
int32_t targets[4] = {-1, -1, -1, -1};
StackEntry stack[kStackEntries];
int32_t stackCount = 0;
SurfaceCameraServices cameras;
bool useCameras = false;

std::vector<Surface*>& BucketOf(int32_t id)
{
    // The unsigned cast keeps negative ids inside the array: 130 goes to bucket 2 and -1 to bucket
    // 127.
    return buckets[static_cast<uint32_t>(id) & (kBuckets - 1)];
}

void SetApplicationSize(int32_t id, int32_t width, int32_t height)
{
    // Lets callers report every size change without checking which surface it concerns.
    if (id != g_ApplicationSurfaceId) return;
    g_ApplicationSurfaceWidth = width;
    g_ApplicationSurfaceHeight = height;
}

} // namespace

void Surface_SetCameraServices(const SurfaceCameraServices& services, bool layersAndCameras)
{
    cameras = services;
    // Switches only the camera calls. The GUI hooks in GR_Surface_ResetTarget are used whenever
    // they are set.
    useCameras = layersAndCameras;
}

Surface* GR_Surface_Find(int32_t id)
{
    for (Surface* s : BucketOf(id))
        if (s->id == id) return s;
    return nullptr;
}

bool GR_Surface_Exists(int32_t id)
{
    return GR_Surface_Find(id) != nullptr;
}

// Returns copies in id order, so the caller can create or free surfaces while walking the result,
// but will not see those changes in it.
std::vector<Surface> GR_Surface_All()
{
    std::vector<Surface> all;
    for (const std::vector<Surface*>& bucket : buckets)
        for (const Surface* s : bucket) all.push_back(*s);
    std::sort(all.begin(), all.end(), [](const Surface& a, const Surface& b) { return a.id < b.id; });
    return all;
}

// Deletes the entry only; its texture has to be released beforehand.
bool GR_Surface_Remove(int32_t id)
{
    std::vector<Surface*>& bucket = BucketOf(id);
    const auto it = std::find_if(bucket.begin(), bucket.end(), [id](const Surface* s) { return s->id == id; });
    if (it == bucket.end()) return false;
    delete *it;
    bucket.erase(it);
    return true;
}

// A negative id makes a new entry. Any other id must already exist and gets a new texture, which
// is how GR_Surface_Resize uses it; the old texture must be released before, because its number is
// overwritten.
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id)
{
    Surface* s = nullptr;
    if (id < 0) {
        id = nextId;
        while (GR_Surface_Exists(id)) ++id;
        s = new Surface{id, -1, 0, 0};
        nextId = id + 1;
        BucketOf(id).push_back(s);
    } else {
        s = GR_Surface_Find(id);
        if (!s) return -1;
    }
    const int32_t texture = GR_Texture_CreateTarget(width, height);
    // A failed creation removes the entry even when it existed before, so a failed resize makes
    // the surface disappear.
    if (texture < 0) {
        SetApplicationSize(id, 1, 1);
        GR_Surface_Remove(id);
        return -1;
    }
    s->texture = texture;
    s->width = width;
    s->height = height;
    SetApplicationSize(id, width, height);
    return id;
}

// Frees the texture but leaves the entry registered with the old texture number. The caller must
// then remove the entry or give it another texture.
Surface* GR_Surface_ReleaseTexture(int32_t id)
{
    Surface* s = GR_Surface_Find(id);
    if (!s) return nullptr;
    // A surface that is bound now is taken off by popping one stack level before its texture is
    // freed.
    if (std::find(std::begin(targets), std::end(targets), id) != std::end(targets)) GR_Surface_ResetTarget();
    GR_Texture_Free(s->texture);
    return s;
}

void GR_Surface_Free(int32_t id, bool force)
{
    // Without force, a request to free the application surface is ignored.
    if (!force && id == g_ApplicationSurfaceId) return;
    BatchFlush();
    GR_Surface_ReleaseTexture(id);
    GR_Surface_Remove(id);
}

bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height)
{
    // Saved stack levels count as well, since popping them would bind the texture that a resize
    // frees.
    if (GR_Surface_IsTarget(id)) {
        RaiseRuntimeError("Surface in use via surface_set_target(). It can not be resized until it has been removed "
                          "from the surface stack.");
        return false;
    }
    BatchFlush();
    Surface* s = GR_Surface_ReleaseTexture(id);
    if (!s) return false;
    // The entry must not go on naming the freed texture while the new one is being made.
    s->texture = -1;
    s->width = s->height = 0;
    SetApplicationSize(id, 1, 1);
    return GR_Surface_Create(width, height, id) >= 0;
}

void GR_Surface_FreeAll()
{
    for (auto& bucket : buckets) {
        // Works on a copy, because releasing a texture can pop the target stack and run hooks,
        // which must not disturb this loop.
        const std::vector<Surface*> copy = bucket;
        for (Surface* s : copy) GR_Surface_ReleaseTexture(s->id);
    }
    SurfaceTable_Clear();
    g_ApplicationSurfaceId = kNoApplicationSurface;
}

// Deletes the entries without freeing their textures; GR_Surface_FreeAll releases those first.
void SurfaceTable_Clear()
{
    for (auto& bucket : buckets) {
        for (Surface* s : bucket) delete s;
        bucket.clear();
    }
}

int32_t GR_Surface_GetWidth(int32_t id)
{
    if (id == g_ApplicationSurfaceId) return g_ApplicationSurfaceWidth;
    const Surface* s = GR_Surface_Find(id);
    return s ? s->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id)
{
    if (id == g_ApplicationSurfaceId) return g_ApplicationSurfaceHeight;
    const Surface* s = GR_Surface_Find(id);
    return s ? s->height : -1;
}

int32_t GR_Surface_GetTexture(int32_t id)
{
    const Surface* s = GR_Surface_Find(id);
    return s ? s->texture : -1;
}

// Looks at the bound targets and at each saved level of the stack.
bool GR_Surface_IsTarget(int32_t id)
{
    if (std::find(std::begin(targets), std::end(targets), id) != std::end(targets)) return true;
    for (int32_t i = 0; i < stackCount; ++i)
        if (std::find(std::begin(stack[i].targets), std::end(stack[i].targets), id) != std::end(stack[i].targets))
            return true;
    return false;
}

int32_t GR_Surface_GetTarget()
{
    return targets[0];
}

int32_t GR_Surface_GetTargetExt(int32_t slot)
{
    return slot >= 0 && slot < 4 ? targets[slot] : -1;
}

int32_t GR_Surface_StackCount()
{
    return stackCount;
}

bool GR_Surface_SetTarget(int32_t slot, int32_t id)
{
    if (slot < 0 || slot > 3) return false;
    const bool changed = id != targets[slot];
    if (changed) {
        if (!Gpu_HasDevice()) return false;
        BatchFlush();
    }
    const Surface* s = GR_Surface_Find(id);
    if (!s) {
        RaiseRuntimeError("Trying to set a surface target that does not exist.");
        return false;
    }
    D3DTexture* texture = GR_Texture_GetD3DTexture(s->texture);
    if (!texture) return false;
    // The last usable index is 16, so an 18th nested call is refused.
    if (stackCount > kStackEntries - 1) {
        RaiseRuntimeError("Surface stack is full - ensure surface_reset_target() is called for each "
                          "surface_set_target().");
        return false;
    }
    // Slots 1 to 3 push nothing. They are undone by the next reset, because slot 0 saved all four:
    // after setting slot 0 and then slot 1, one reset restores both.
    if (slot != 0) {
        if (!changed) return true;
        targets[slot] = id;
        return GR_D3D_SetRenderTarget(slot, texture);
    }
    StackEntry& e = stack[stackCount];
    e.viewport = g_D3DViewport;
    e.cameraSaved = useCameras && cameras.saveActiveCamera &&
                    cameras.saveActiveCamera(e.rect, &e.angle, &e.view, &e.projection);
    // Without a camera to save, the plain view rectangle is kept.
    if (!e.cameraSaved) {
        e.rect[0] = g_CurrentView.x;
        e.rect[1] = g_CurrentView.y;
        e.rect[2] = g_CurrentView.width;
        e.rect[3] = g_CurrentView.height;
        e.angle = g_CurrentView.angle;
    }
    e.cullOff = g_CullOff;
    std::copy(std::begin(targets), std::end(targets), e.targets);
    ++stackCount;
    // Setting the same surface again still takes a stack level, so each set keeps its own reset;
    // that reset finds equal targets and leaves the GPU alone.
    if (!changed) return true;
    if (!GR_D3D_PushRenderTarget()) {
        RaiseRuntimeError("surface stack is full - ensure surface_reset_target() is called for each "
                          "surface_set_target().");
        return false;
    }
    if (!GR_D3D_SetRenderTarget(0, texture)) return false;
    // Drawing on the new target starts with a viewport and view that cover the whole surface, one
    // unit to a pixel.
    GR_SetViewport(0, 0, s->width, s->height);
    const float w = static_cast<float>(s->width), h = static_cast<float>(s->height);
    if (useCameras && cameras.setupDefaultViewCamera)
        cameras.setupDefaultViewCamera(0, 0, w, h, 0);
    else
        GR_SetView(0, 0, w, h, 0);
    targets[0] = id;
    return true;
}

bool GR_Surface_ResetTarget()
{
    if (stackCount == 0) {
        RaiseRuntimeError("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const StackEntry& e = stack[stackCount - 1];
    // All four slots are compared, so a change in slot 1 alone also counts.
    const bool changed = !std::equal(std::begin(targets), std::end(targets), e.targets);
    if (changed) {
        if (!Gpu_HasDevice()) return false;
        BatchFlush();
        BatchFlush();
        GR_D3D_PopRenderTarget();
    }
    // The entry stays readable after this, as its place in the array is reused only by the next
    // push.
    --stackCount;
    std::copy(std::begin(e.targets), std::end(e.targets), targets);
    g_CullOff = e.cullOff;
    // When the last level is popped during the GUI pass, that pass sets up its own view, so the
    // saved viewport and view are not restored.
    if (cameras.guiPassRunning && cameras.guiPassRunning() && stackCount == 0) {
        if (cameras.guiBeginPass) cameras.guiBeginPass();
        return true;
    }
    if (!changed) return true;
    GR_SetViewport(e.viewport.x, e.viewport.y, e.viewport.width, e.viewport.height);
    // Null matrices tell the service that no camera was saved and only the rectangle and angle
    // count.
    if (useCameras && cameras.restoreViewCamera)
        cameras.restoreViewCamera(e.rect, e.angle, e.cameraSaved ? &e.view : nullptr,
                                  e.cameraSaved ? &e.projection : nullptr);
    else
        GR_SetView(e.rect[0], e.rect[1], e.rect[2], e.rect[3], e.angle);
    return true;
}

bool GR_Surface_Draw(int32_t id, float x, float y)
{
    const Surface* s = GR_Surface_Find(id);
    return s && GR_Texture_Draw(s->texture, x, y);
}

bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        float alpha)
{
    const Surface* s = GR_Surface_Find(id);
    // Angles arrive in degrees and the texture code is given radians: 90 becomes about 1.571.
    return s && GR_Texture_DrawExt(s->texture, 0, 0, x, y, xscale, yscale, angle * kDegToRad, colour, alpha);
}

bool GR_Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    const Surface* s = GR_Surface_Find(id);
    // Written as a negation so that NaN sizes are refused too. The surface size is checked because
    // it is the divisor below.
    if (!s || !(w > 0) || !(h > 0) || s->width <= 0 || s->height <= 0) return false;
    // The target size becomes a scale: a width of 200 for a surface 50 wide gives 4.
    return GR_Texture_DrawExt(s->texture, 0, 0, x, y, w / static_cast<float>(s->width),
                              h / static_cast<float>(s->height), 0, colour, alpha);
}

bool GR_Surface_CopyToTarget(int32_t id)
{
    const Surface* s = GR_Surface_Find(id);
    const CTexture* t = s ? GR_Texture_Entry(s->texture) : nullptr;
    const RenderTargetSet& top = GR_D3D_TopRenderTargets();
    // Needs a bound colour target that is not the surface's own texture, since a copy onto itself
    // is refused.
    if (!t || !t->texture || !top.colour[0] || top.colour[0] == t->texture) return false;
    // The copy writes a single target, so it is refused while further slots are bound.
    if (top.colour[1] || top.colour[2] || top.colour[3]) return false;
    return GR_D3D_CopyTarget(t->texture, top.colour[0], s->width, s->height);
}

bool GR_Surface_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, uint32_t colour, float alpha)
{
    const Surface* s = GR_Surface_Find(id);
    // Raises an error for a missing surface, where the other draw functions here just return
    // false.
    if (!s) {
        RaiseRuntimeError("Trying to use non-existing surface.");
        return false;
    }
    return GR_Texture_DrawPart(s->texture, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha);
}

bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha)
{
    const Surface* s = GR_Surface_Find(id);
    return s && GR_Texture_DrawGeneral(s->texture, left, top, w, h, x, y, xscale, yscale, angle * kDegToRad, c1, c2,
                                       c3, c4, alpha);
}

bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, float regionLeft,
                          float regionTop, float regionWidth, float regionHeight, uint32_t colour, float alpha)
{
    const Surface* s = GR_Surface_Find(id);
    return s && GR_Texture_DrawTiled(s->texture, 0, 0, x, y, xscale, yscale, true, true, regionLeft, regionTop,
                                     regionWidth, regionHeight, colour, alpha);
}

TBitmap* GR_Surface_CopyToTBitmap(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!Gpu_HasDevice()) return nullptr;
    // Queued drawing may still be meant for this surface and has to reach the texture before it is
    // read.
    BatchFlush();
    const Surface* s = GR_Surface_Find(id);
    if (!s || w <= 0 || h <= 0) return nullptr;
    const CTexture* entry = GR_Texture_Get(s->texture, false, false, false, true);
    if (!entry || entry->borrowed || !entry->texture) return nullptr;
    D3DTexture* texture = entry->texture;
    const int32_t W = texture->width, H = texture->height;
    uint8_t* pixels = nullptr;
    // The sums are 64 bits wide so that a large position plus size cannot overflow and seem to
    // fit.
    if (x >= 0 && y >= 0 && static_cast<int64_t>(x) + w <= W && static_cast<int64_t>(y) + h <= H) {
        pixels = GR_D3D_ReadPixels(texture, x, y, w, h);
    } else {
        MainConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                            w, h);
        pixels = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(w) * h * 4, true));
        const int32_t cx = std::max(x, 0), cy = std::max(y, 0);
        // Clips the request to the texture. With a texture 100 wide, x = -10 and w = 50 read 40
        // columns from 0, while x = 80 and w = 50 read 20 columns from 80.
        const int32_t cw = std::min(x < 0 ? x + w : w, W - cx), ch = std::min(y < 0 ? y + h : h, H - cy);
        if (cw > 0 && ch > 0) {
            if (uint8_t* region = GR_D3D_ReadPixels(texture, cx, cy, cw, ch)) {
                // How far into the result the clipped part begins: x = -10 puts it at column 10,
                // while a position of 0 or more gives 0.
                const int32_t row0 = -std::min(y, 0), col0 = -std::min(x, 0);
                // Copied row by row because the region's rows are cw pixels long and the result's
                // are w.
                for (int32_t r = 0; r < ch; ++r)
                    std::memcpy(pixels + (static_cast<size_t>(row0 + r) * w + col0) * 4,
                                region + static_cast<size_t>(r) * cw * 4, static_cast<size_t>(cw) * 4);
                MemoryManager::Free(region);
            }
        }
    }
    if (!pixels) return nullptr;
    TBitmap* bitmap = TBitmap::Create();
    bitmap->SetPixelFormat(7);
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    if (bitmap->Lock(0, &row, &pitch) && row) {
        // The bitmap's row pitch may differ from w * 4, so the pixels cannot be copied in one
        // block.
        for (int32_t r = 0; r < h; ++r)
            std::memcpy(row + static_cast<size_t>(r) * pitch, pixels + static_cast<size_t>(r) * w * 4,
                        static_cast<size_t>(w) * 4);
    }
    bitmap->Unlock();
    // Both ways of getting the pixels leave the buffer to this function, which frees it once the
    // bitmap has its copy.
    MemoryManager::Free(pixels);
    return bitmap;
}
