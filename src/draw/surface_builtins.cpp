// Surface and texture built-ins: creating, resizing and freeing surfaces,
// binding them as targets, drawing them, reading them back, saving and
// copying them, and the corner-id, texture-scale and texture-UV switches.
// The surfaces themselves, their table and target stack are the renderer's.
#include "draw/draw_builtins.h"

#include "core/debug_events.h"
#include "core/memory_manager.h"
#include "draw/draw_support.h"
#include "render/d3d_functions.h"
#include "render/draw_state.h"
#include "render/image_decode.h"
#include "render/png_write.h"
#include "render/render_state_manager.h"
#include "render/surface.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "room/room.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

// The limit is inclusive: a resize to 8192 by 8192 passes, while 8193 on either side is refused.
constexpr int32_t kMaxSurfaceSize = 8192;

// The surface of an id, or null after reporting it.
Surface* Existing(int32_t id)
{
    Surface* s = GR_Surface_Find(id);
    // Null is still returned after the report, so a caller must test the result and leave before
    // using the surface.
    if (!s) RaiseRuntimeError("Trying to use non-existing surface.");
    return s;
}

// Maps the global draw alpha from 0..255 to the 0..1 range of the renderer's calls, for the
// built-ins that take no alpha of their own: 255 gives 1 and 51 gives 0.2.
float DrawAlphaUnit()
{
    return static_cast<float>(g_DrawAlpha) / 255.0f;
}

// Reads a w by h block of the surface's texture back from the device and writes it as a PNG. No
// file is written when the texture has no device object or the read gives nothing. Callers flush
// the vertex batch first, because this helper does not.
void SaveRegion(const Surface& s, const char* fileName, int32_t x, int32_t y, int32_t w, int32_t h)
{
    D3DTexture* texture = GR_Texture_GetD3DTexture(s.texture);
    if (!texture) return;
    uint8_t* pixels = GR_D3D_ReadPixels(texture, x, y, w, h);
    if (!pixels) return;
    write_png_file(fileName, pixels, w, h);
    // The pixel block belongs to this function once the read succeeds, so it is released here
    // after the file is written.
    MemoryManager::Free(pixels);
}

// Shared by both pixel getters, which differ only in how many bits they keep. Argument 0 is the
// surface, 1 and 2 are x and y. A missing surface is reported and reads as 0.
uint32_t SurfacePixel(RValue* args)
{
    const Surface* s = Existing(HVGetInt32(args, 0));
    if (!s) return 0;
    const int32_t x = HVGetInt32(args, 1), y = HVGetInt32(args, 2);
    // Draws can still be waiting in the batch; without the flush the pixel would show the surface
    // as it was before them.
    BatchFlush();
    return Draw_ReadPixel(GR_Texture_GetD3DTexture(s->texture), x, y);
}

// Copies a rectangle of one surface to x, y of another. With whole set, the passed source
// rectangle is ignored and replaced by the full surface, so a 320 by 240 source copies 0, 0, 320,
// 240. Both ids are checked before the target or any state is touched, so a missing surface
// changes nothing.
void CopyRegion(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh, bool whole)
{
    const Surface* d = Existing(destination);
    if (!d) return;
    const Surface* s = Existing(source);
    if (!s) return;
    if (whole) {
        sx = sy = 0;
        sw = s->width;
        sh = s->height;
    }
    // Both texture ids are taken before the target changes, so the surface records are not read
    // again after that.
    const int32_t sourceTexture = s->texture, destinationTexture = d->texture;
    // Leaving here needs no cleanup, as nothing has been pushed yet. From here on, PopStates and
    // then GR_Surface_ResetTarget must both run, undoing the steps in reverse order.
    if (!GR_Surface_SetTarget(0, destination)) return;
    // The two state changes below last only until PopStates, so the states the script had set come
    // back after the copy.
    RenderStateManager::PushStates();
    RenderStateManager::SetRenderState(12, destination != 0 ? 1 : 0);
    RenderStateManager::SetRenderState(1, 0);
    GR_D3D_CopyTextureRegion(GR_Texture_GetD3DTexture(destinationTexture), x, y,
                             GR_Texture_GetD3DTexture(sourceTexture), sx, sy, sw, sh);
    RenderStateManager::PopStates();
    GR_Surface_ResetTarget();
}

} // namespace

void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The -1 is set first, so it stands as the result when the size is refused; a created
    // surface's id replaces it at the end.
    InitReal(result, -1);
    const int32_t w = HVGetInt32(args, 0), h = HVGetInt32(args, 1);
    if (w <= 0 || h <= 0) {
        RaiseRuntimeError("Can't create a surface with either a width or height with a value less than or equal to zero");
        return;
    }
    const int32_t id = GR_Surface_Create(w, h, -1);
    Debug_AddMessage(kDebugEventGraphics, "Create %ix%i surface (id %i)", w, h, id);
    InitReal(result, id);
}

// Always fails: the script gets -1 and a runtime error, and the arguments are not read.
void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, -1);
    RaiseRuntimeError("surface_create_ext() not supported");
}

// Sets the result to 1 on success only. A refused size, an unknown id or a failed resize leaves
// the result as the caller passed it in.
void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = HVGetInt32(args, 0), w = HVGetInt32(args, 1), h = HVGetInt32(args, 2);
    if (w < 1 || h < 1 || w > kMaxSurfaceSize || h > kMaxSurfaceSize) {
        RaiseRuntimeError("Invalid surface dimensions");
        return;
    }
    // The application surface is not resized on the spot: the wanted size is recorded with its
    // flag set, and success is reported at once. This test comes before the existence check, so
    // the request is taken even when that id has no surface at the moment.
    if (id == g_ApplicationSurfaceId) {
        g_ApplicationSurfaceResize = {w, h, true};
        InitReal(result, 1);
        return;
    }
    if (!GR_Surface_Exists(id)) {
        RaiseRuntimeError("Surface does not exist");
        return;
    }
    if (!GR_Surface_Resize(id, w, h)) return;
    Debug_AddMessage(kDebugEventGraphics, "Resize surface to %ix%i (id %i)", w, h, id);
    InitReal(result, 1);
}

void F_SurfaceFree(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = HVGetInt32(args, 0);
    // A negative id, such as the -1 of a failed create, is ignored without an error.
    if (id < 0) return;
    // A surface that is still a target must not disappear under the renderer, so it is reported
    // and kept until the script resets the target.
    if (GR_Surface_IsTarget(id)) {
        RaiseRuntimeError("Surface in use via surface_set_target(). It can not be freed until it has been removed "
                          "from the surface stack.");
        return;
    }
    GR_Surface_Free(id, false);
    Debug_AddMessage(kDebugEventGraphics, "Free surface (id %i)", id);
}

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, GR_Surface_Exists(HVGetInt32(args, 0)) ? 1 : 0);
}

// Does not go through Existing, so an unknown id raises no error here and the renderer's lookup
// decides the value.
void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, GR_Surface_GetWidth(HVGetInt32(args, 0)));
}

void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, GR_Surface_GetHeight(HVGetInt32(args, 0)));
}

// The texture id travels inside a pointer value; it is a number, not an address to follow. A
// missing surface gives -1 without an error. F_TextureGetUVs takes such values back and tells them
// apart from page entries.
void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const Surface* s = GR_Surface_Find(HVGetInt32(args, 0));
    InitPtr(result, reinterpret_cast<void*>(static_cast<intptr_t>(s ? s->texture : -1)));
}

// The script's flag means "disabled" while the global means "enabled", so it is inverted here and
// inverted back in F_SurfaceGetDepthDisable. Passing true stores false.
void F_SurfaceDepthDisable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_SurfaceDepthEnabled = !HVGetBool(args, 0);
}

void F_SurfaceGetDepthDisable(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, g_SurfaceDepthEnabled ? 0 : 1);
}

// The single-target form: it works on slot 0, where F_SurfaceSetTargetExt takes the slot from the
// script. The result is 1 when the renderer accepted the target and 0 when it did not.
void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, GR_Surface_SetTarget(0, HVGetInt32(args, 0)) ? 1 : 0);
}

void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t slot = HVGetInt32(args, 0);
    InitReal(result, GR_Surface_SetTarget(slot, HVGetInt32(args, 1)) ? 1 : 0);
}

void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, GR_Surface_ResetTarget() ? 1 : 0);
}

void F_SurfaceGetTarget(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, GR_Surface_GetTarget());
}

void F_SurfaceGetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The unsigned cast lets one comparison refuse both ends: -1 becomes 4294967295, which is
    // above 3 and gives -1, while slots 0 to 3 are looked up.
    const uint32_t slot = static_cast<uint32_t>(HVGetInt32(args, 0));
    InitReal(result, slot > 3 ? -1 : GR_Surface_GetTargetExt(static_cast<int32_t>(slot)));
}

void F_DrawSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = HVGetInt32(args, 0);
    // Only the check matters here; the draw call takes the id and finds the surface itself.
    if (!Existing(id)) return;
    GR_Surface_Draw(id, HVGetFloat(args, 1), HVGetFloat(args, 2));
}

void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = HVGetInt32(args, 0);
    if (!Existing(id)) return;
    GR_Surface_DrawExt(id, HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3), HVGetFloat(args, 4),
                       HVGetFloat(args, 5), static_cast<uint32_t>(HVGetInt32(args, 6)), HVGetFloat(args, 7));
}

// The script gives only position and size. White (0xFFFFFF) and the global draw alpha fill the
// places that F_DrawSurfaceStretchedExt reads from arguments 5 and 6.
void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = HVGetInt32(args, 0);
    if (!Existing(id)) return;
    GR_Surface_DrawStretched(id, HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3), HVGetFloat(args, 4),
                             0xFFFFFF, DrawAlphaUnit());
}

void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = HVGetInt32(args, 0);
    if (!Existing(id)) return;
    GR_Surface_DrawStretched(id, HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3), HVGetFloat(args, 4),
                             static_cast<uint32_t>(HVGetInt32(args, 5)), HVGetFloat(args, 6));
}

void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = HVGetInt32(args, 0);
    // Reading into locals fixes the order in which the arguments are converted; inside a call's
    // argument list C++ leaves that order open.
    const float l = HVGetFloat(args, 1), t = HVGetFloat(args, 2), w = HVGetFloat(args, 3), h = HVGetFloat(args, 4);
    const float x = HVGetFloat(args, 5), y = HVGetFloat(args, 6);
    // The short form's defaults: scale 1 on both axes, white, and the global draw alpha.
    GR_Surface_DrawPart(id, l, t, w, h, x, y, 1, 1, 0xFFFFFF, DrawAlphaUnit());
}

void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = HVGetInt32(args, 0);
    const float l = HVGetFloat(args, 1), t = HVGetFloat(args, 2), w = HVGetFloat(args, 3), h = HVGetFloat(args, 4);
    const float x = HVGetFloat(args, 5), y = HVGetFloat(args, 6), xs = HVGetFloat(args, 7), ys = HVGetFloat(args, 8);
    const uint32_t colour = static_cast<uint32_t>(HVGetInt32(args, 9));
    GR_Surface_DrawPart(id, l, t, w, h, x, y, xs, ys, colour, HVGetFloat(args, 10));
}

void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = HVGetInt32(args, 0);
    if (!Existing(id)) return;
    uint32_t c[4];
    // The four colours are arguments 10 to 13: i = 0 reads 10 and i = 3 reads 13, which leaves 14
    // for the alpha.
    for (int i = 0; i < 4; ++i) c[i] = static_cast<uint32_t>(HVGetInt32(args, 10 + i));
    GR_Surface_DrawGeneral(id, HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3), HVGetFloat(args, 4),
                           HVGetFloat(args, 5), HVGetFloat(args, 6), HVGetFloat(args, 7), HVGetFloat(args, 8),
                           HVGetFloat(args, 9), c[0], c[1], c[2], c[3], HVGetFloat(args, 14));
}

namespace {

// Tiles the surface using the current room's width and height. It reads CurrentRoom without a
// test, so callers must have checked that a room exists, and they check the surface as well.
void DrawTiled(RValue* args, float xscale, float yscale, uint32_t colour, float alpha)
{
    GR_Surface_DrawTiled(HVGetInt32(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2), xscale, yscale, 0, 0,
                         static_cast<float>(CurrentRoom->width), static_cast<float>(CurrentRoom->height), colour,
                         alpha);
}

} // namespace

void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The room is tested first, so with no room the call ends quietly and a missing surface is not
    // reported.
    if (!CurrentRoom || !Existing(HVGetInt32(args, 0))) return;
    DrawTiled(args, 1, 1, 0xFFFFFF, DrawAlphaUnit());
}

void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!CurrentRoom || !Existing(HVGetInt32(args, 0))) return;
    DrawTiled(args, HVGetFloat(args, 3), HVGetFloat(args, 4), static_cast<uint32_t>(HVGetInt32(args, 5)),
              HVGetFloat(args, 6));
}

void F_SurfaceSave(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = HVGetInt32(args, 0);
    const char* fileName = HVGetString(args, 1);
    const Surface* s = Existing(id);
    if (!s) return;
    // Pending draws have to reach the surface before its pixels are read, or the saved image would
    // lack them.
    BatchFlush();
    SaveRegion(*s, fileName, 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
}

void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = HVGetInt32(args, 0);
    const char* fileName = HVGetString(args, 1);
    const int32_t x = HVGetInt32(args, 2), y = HVGetInt32(args, 3), w = HVGetInt32(args, 4), h = HVGetInt32(args, 5);
    const Surface* s = Existing(id);
    // A missing surface has been reported by Existing; an empty or negative size is skipped
    // quietly, with no file written.
    if (!s || w <= 0 || h <= 0) return;
    BatchFlush();
    SaveRegion(*s, fileName, x, y, w, h);
}

void F_SurfaceGetPixel(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Keeps the low 24 bits and drops the top byte: 0xFF102030 becomes 0x102030.
    InitReal(result, SurfacePixel(args) & 0xFFFFFFu);
}

// Gives all 32 bits, including the top byte that F_SurfaceGetPixel masks off.
void F_SurfaceGetPixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, SurfacePixel(args));
}

void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The four zeros only fill the source rectangle's places; whole is true, so CopyRegion
    // replaces them with the source's full size.
    CopyRegion(HVGetInt32(args, 0), HVGetInt32(args, 1), HVGetInt32(args, 2), HVGetInt32(args, 3), 0, 0, 0, 0,
               true);
}

void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Arguments 4 to 7 are the source rectangle as x, y, width and height, and whole is false so
    // that they are used as given.
    CopyRegion(HVGetInt32(args, 0), HVGetInt32(args, 1), HVGetInt32(args, 2), HVGetInt32(args, 3),
               HVGetInt32(args, 4), HVGetInt32(args, 5), HVGetInt32(args, 6), HVGetInt32(args, 7), false);
}

void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_CornerIdMode = HVGetBool(args, 0);
}

void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t scale = HVGetInt32(args, 0);
    // A power of 2 has a single bit set, so clearing its lowest bit leaves 0: 8 & 7 is 0 and
    // passes, 6 & 5 is 4 and fails. The sign test is needed because 0 & -1 is also 0, and it stops
    // the subtraction from running on the lowest negative number.
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        RaiseRuntimeError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    g_TextureScale = scale;
}

void F_TextureGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Held in 64 bits because the argument may be a pointer, which 32 bits would cut short.
    const int64_t value = HVGetPtrOrInt(args, 0);
    // A script's number is read through only when it is one of the game's
    // page entries; any other gives the default UVs.
    if (Draw_IsEntryValue(value) && !Draw_IsKnownEntry(value)) {
        Draw_DefaultUVs(result, 8);
        return;
    }
    // Reached by known page entries and by plain numbers that do not look like an entry at all,
    // such as a surface's texture id.
    Draw_EntryUVs(result, value, 8);
}
