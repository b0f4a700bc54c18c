// The drawing operations of CSprite: each reduces the frame index, culls
// against the view frustum while a non-orthographic camera is active, and
// dispatches by sprite type to the texture drawing of the renderer, the
// nine-slice drawing, or the vector and skeleton hooks.
#include <cmath>
#include <cstring>

#include "asset/nine_slice.h"
#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "core/profiler.h"
#include "render/d3d_functions.h"
#include "render/texture_draw.h"
#include "render/texture_page_entry.h"
#include "render/view_state.h"
#include "value/runtime_error.h"

CInstance* g_DrawingInstance = nullptr;
void (*SpriteSkeletonDraw)(CSprite& sprite, SkeletonFrameRule rule, float frame, float x, float y, float xscale,
                           float yscale, float angle, uint32_t colour, float alpha) = nullptr;
void (*SpriteVectorDrawFrame)(CSprite& sprite, int32_t frame, float xorigin, float yorigin, float x, float y,
                              float xscale, float yscale, float angle, uint32_t colour, float alpha) = nullptr;
void (*SpriteVectorDrawTiled)(CSprite& sprite, int32_t frame, float x, float y, float xscale, float yscale,
                              bool htile, bool vtile, float regionLeft, float regionTop, float regionWidth,
                              float regionHeight, uint32_t colour, float alpha) = nullptr;

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;
constexpr const char* kNineSliceRefused =
    "This function can't be used to draw sprites that have nine-slice drawing enabled";

// A frame index reduced into 0..count-1 (count >= 1).
int32_t WrapFrame(int64_t frame, int32_t count)
{
    int64_t f = frame % count;
    if (f < 0) f += count;
    return static_cast<int32_t>(f);
}

// A real frame value as a whole number, clamped so that huge values stay
// representable before the remainder is taken.
int64_t WholeFrame(double value)
{
    if (!(value == value)) return 0;
    if (value > 9.0e18) return static_cast<int64_t>(9.0e18);
    if (value < -9.0e18) return static_cast<int64_t>(-9.0e18);
    return static_cast<int64_t>(value);
}

int32_t FrameFloor(const CSprite& s, float subimg) { return WrapFrame(WholeFrame(std::floor(subimg)), s.num_subimages); }
int32_t FrameTrunc(const CSprite& s, float subimg) { return WrapFrame(WholeFrame(subimg), s.num_subimages); }

// True while a camera other than the orthographic 2D one is active and
// culling is not switched off; the default 2D view is culled by room drawing.
bool CullingActive() { return g_PerspectiveCamera && !g_CullOff; }

// Whether a sphere touches the view frustum, the point taken through the
// world matrix and the radius through its largest axis scale.
bool SphereInFrustum(float x, float y, float z, float r)
{
    const Matrix44& w = g_D3DMatrices[kMatrixWorld];
    float scale = 0;
    for (int j = 0; j < 3; ++j) {
        const float len = std::sqrt(w.m[0][j] * w.m[0][j] + w.m[1][j] * w.m[1][j] + w.m[2][j] * w.m[2][j]);
        if (len > scale) scale = len;
    }
    const Frustum& f = GR_GetFrustum();
    const float px = x * w.m[0][0] + y * w.m[1][0] + z * w.m[2][0] + w.m[3][0];
    const float py = x * w.m[0][1] + y * w.m[1][1] + z * w.m[2][1] + w.m[3][1];
    const float pz = x * w.m[0][2] + y * w.m[1][2] + z * w.m[2][2] + w.m[3][2];
    for (const auto& p : f.planes)
        if (p[0] * px + p[1] * py + p[2] * pz + p[3] < -(scale * r)) return false;
    return true;
}

bool Culled(const CSprite& s, float x, float y, float xscale, float yscale)
{
    if (!CullingActive()) return false;
    const float r = std::fmax(std::fabs(s.radius * xscale), std::fabs(s.radius * yscale));
    return !SphereInFrustum(x, y, g_CurrentDepth, r);
}

const char* NameOf(const CSprite& s) { return s.name ? s.name : ""; }

// Reports a failed frame draw: the first number when the frame had a page
// entry, the second when it had none (0 gives the unnumbered text).
void ReportFailure(const CSprite& s, bool hadEntry, int entryNumber, int idNumber)
{
    const int number = hadEntry ? entryNumber : idNumber;
    if (number == 0)
        OutputConsole->Output("Error attempting to draw sprite %s\n", NameOf(s));
    else
        OutputConsole->Output("Error attempting to draw sprite (%d) %s\n", number, NameOf(s));
}

bool NineSliceOn(const CSprite& s) { return s.type == SPRITE_BITMAP && s.HasNineSlice(); }

bool SkipsNegativeFrame(const CSprite& s, float subimg) { return s.sequence && subimg < 0; }

} // namespace

const TexturePageEntry* CSprite::Entry(int32_t frame) const
{
    if (!owned_entries.empty()) {
        if (frame < 0 || frame >= static_cast<int32_t>(owned_entries.size())) return nullptr;
        return &owned_entries[static_cast<size_t>(frame)];
    }
    if (frame < 0 || frame >= static_cast<int32_t>(texture_entries.size())) return nullptr;
    const uint32_t at = texture_entries[static_cast<size_t>(frame)];
    const SpriteDataSource& source = Sprite_DataSource();
    if (at == 0 || !source.image || at > source.size || source.size - at < sizeof(TexturePageEntry)) return nullptr;
    return reinterpret_cast<const TexturePageEntry*>(source.image + at);
}

bool CSprite::FrameEntry(int32_t frame, TexturePageEntry* entry) const
{
    const TexturePageEntry* at = Entry(frame);
    if (!at) return false;
    std::memcpy(entry, at, sizeof *entry);
    return entry->texture >= 0;
}

void CSprite::Draw(float subimg, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha)
{
    if (num_subimages < 1 || SkipsNegativeFrame(*this, subimg)) return;
    const ProfileProbe probe(kProfileRegion, kRegionSpriteDraw);
    const int32_t f = FrameFloor(*this, subimg);
    if (type == SPRITE_SKELETON) {
        if (SpriteSkeletonDraw)
            SpriteSkeletonDraw(*this, SkeletonFrameRule::DrawingInstance, subimg, x, y, xscale, yscale, angle, colour,
                               alpha);
        return;
    }
    if (Culled(*this, x, y, xscale, yscale)) return;
    if (type == SPRITE_VECTOR) {
        if (SpriteVectorDrawFrame)
            SpriteVectorDrawFrame(*this, f, static_cast<float>(xoffset), static_cast<float>(yoffset), x, y, xscale,
                                  yscale, angle, colour, alpha);
        return;
    }
    if (NineSliceOn(*this)) {
        NineSlice_Draw(*this, x, y, static_cast<float>(width) * xscale, static_cast<float>(height) * yscale, angle,
                       colour, alpha, f, false);
        return;
    }
    TexturePageEntry e;
    const bool hasEntry = FrameEntry(f, &e);
    if (!hasEntry || !GR_Texture_DrawEntryExt(&e, static_cast<float>(xoffset), static_cast<float>(yoffset), x, y,
                                              xscale, yscale, angle * kDegreesToRadians, colour, alpha))
        ReportFailure(*this, hasEntry, 0, 0);
}

void CSprite::DrawInstance(CInstance* instance, const SpritePlacement& in)
{
    if (num_subimages < 1 || !instance) return;
    if (type != SPRITE_SKELETON && Culled(*this, in.x, in.y, in.xscale, in.yscale)) return;
    const int32_t f = FrameTrunc(*this, in.image);
    if (type == SPRITE_SKELETON) {
        if (!SpriteSkeletonDraw) return;
        g_DrawingInstance = instance;
        SpriteSkeletonDraw(*this, SkeletonFrameRule::OwnInstance, in.image, in.x, in.y, in.xscale, in.yscale,
                           in.angle, in.colour, in.alpha);
        g_DrawingInstance = nullptr;
        return;
    }
    if (type == SPRITE_VECTOR) {
        if (SpriteVectorDrawFrame)
            SpriteVectorDrawFrame(*this, f, static_cast<float>(xoffset), static_cast<float>(yoffset), in.x, in.y,
                                  in.xscale, in.yscale, in.angle, in.colour, in.alpha);
        return;
    }
    if (NineSliceOn(*this)) {
        NineSlice_Draw(*this, in.x, in.y, static_cast<float>(width) * in.xscale, static_cast<float>(height) * in.yscale,
                       in.angle, in.colour, in.alpha, f, false);
        return;
    }
    TexturePageEntry e;
    const bool hasEntry = FrameEntry(f, &e);
    if (!hasEntry || !GR_Texture_DrawEntryExt(&e, static_cast<float>(xoffset), static_cast<float>(yoffset), in.x,
                                              in.y, in.xscale, in.yscale, in.angle * kDegreesToRadians, in.colour,
                                              in.alpha))
        ReportFailure(*this, hasEntry, 3, 4);
}

void CSprite::DrawSimple(float subimg, float x, float y)
{
    if (num_subimages < 1 || SkipsNegativeFrame(*this, subimg)) return;
    const ProfileProbe probe(kProfileRegion, kRegionSpriteDrawSimple);
    if (type == SPRITE_SKELETON) {
        if (SpriteSkeletonDraw)
            SpriteSkeletonDraw(*this, SkeletonFrameRule::Unchanged, subimg, x, y, 1, 1, 0, 0xFFFFFFFFu, 1.0f);
        return;
    }
    const int32_t f = FrameTrunc(*this, subimg);
    if (Culled(*this, x, y, 1, 1)) return;
    if (type == SPRITE_VECTOR) {
        if (SpriteVectorDrawFrame)
            SpriteVectorDrawFrame(*this, f, static_cast<float>(xoffset), static_cast<float>(yoffset), x, y, 1, 1, 0,
                                  0xFFFFFFFFu, 1.0f);
        return;
    }
    if (NineSliceOn(*this)) {
        NineSlice_Draw(*this, x, y, static_cast<float>(width), static_cast<float>(height), 0, 0xFFFFFFFFu, 1.0f, f,
                       false);
        return;
    }
    TexturePageEntry e;
    const bool hasEntry = FrameEntry(f, &e);
    if (!hasEntry || !GR_Texture_DrawEntry(&e, x - static_cast<float>(xoffset), y - static_cast<float>(yoffset)))
        ReportFailure(*this, hasEntry, 7, 6);
}

void CSprite::DrawInstanceSimple(CInstance* instance, const SpritePlacement& in)
{
    if (!instance) return;
    if (type != SPRITE_SKELETON && Culled(*this, in.x, in.y, 1, 1)) return;
    if (num_subimages < 1) return;
    const int32_t f = FrameTrunc(*this, in.image);
    if (type == SPRITE_SKELETON) {
        if (!SpriteSkeletonDraw) return;
        g_DrawingInstance = instance;
        SpriteSkeletonDraw(*this, SkeletonFrameRule::OwnInstance, in.image, in.x, in.y, 1, 1, 0, 0xFFFFFFFFu, 1.0f);
        g_DrawingInstance = nullptr;
        return;
    }
    if (type == SPRITE_VECTOR) {
        if (SpriteVectorDrawFrame)
            SpriteVectorDrawFrame(*this, f, static_cast<float>(xoffset), static_cast<float>(yoffset), in.x, in.y,
                                  1, 1, 0, 0xFFFFFFFFu, 1.0f);
        return;
    }
    if (NineSliceOn(*this)) {
        NineSlice_Draw(*this, in.x, in.y, static_cast<float>(width), static_cast<float>(height), 0, 0xFFFFFFFFu,
                       1.0f, f, false);
        return;
    }
    TexturePageEntry e;
    const bool hasEntry = FrameEntry(f, &e);
    if (!hasEntry || !GR_Texture_DrawEntry(&e, in.x - static_cast<float>(xoffset), in.y - static_cast<float>(yoffset)))
        ReportFailure(*this, hasEntry, 9, 8);
}

void CSprite::DrawPos(int32_t subimg, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      float alpha)
{
    if (num_subimages < 1 || SkipsNegativeFrame(*this, static_cast<float>(subimg))) return;
    if (NineSliceOn(*this)) {
        RaiseRuntimeError("%s", kNineSliceRefused);
        return;
    }
    if (type != SPRITE_BITMAP || (texture_entries.empty() && owned_entries.empty())) return;
    TexturePageEntry e;
    if (!FrameEntry(WrapFrame(subimg, num_subimages), &e) ||
        !GR_Texture_DrawEntryStretched(&e, x1, y1, x2, y2, x3, y3, x4, y4, alpha))
        ReportFailure(*this, true, 5, 5);
}

void CSprite::DrawStretched(int32_t subimg, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    if (num_subimages < 1) return;
    if (w <= 0 || h <= 0 || width < 1 || height < 1) return;
    if (SkipsNegativeFrame(*this, static_cast<float>(subimg))) return;
    const int32_t f = WrapFrame(subimg, num_subimages);
    const float xscale = w / static_cast<float>(width), yscale = h / static_cast<float>(height);
    if (type == SPRITE_VECTOR) {
        if (SpriteVectorDrawFrame) SpriteVectorDrawFrame(*this, f, 0, 0, x, y, xscale, yscale, 0, colour, alpha);
        return;
    }
    if (type != SPRITE_BITMAP) return;
    if (HasNineSlice()) {
        NineSlice_Draw(*this, x, y, w, h, 0, colour, alpha, f, true);
        return;
    }
    TexturePageEntry e;
    const bool hasEntry = FrameEntry(f, &e);
    if (!hasEntry || !GR_Texture_DrawEntryExt(&e, 0, 0, x, y, xscale, yscale, 0, colour, alpha))
        ReportFailure(*this, hasEntry, 10, 11);
}

void CSprite::DrawPart(int32_t subimg, float left, float top, float w, float h, float x, float y, float xscale,
                       float yscale, uint32_t colour, float alpha)
{
    if (num_subimages < 1 || SkipsNegativeFrame(*this, static_cast<float>(subimg))) return;
    if (type != SPRITE_BITMAP) return;
    if (HasNineSlice()) {
        RaiseRuntimeError("%s", kNineSliceRefused);
        return;
    }
    TexturePageEntry e;
    const bool hasEntry = FrameEntry(WrapFrame(subimg, num_subimages), &e);
    if (!hasEntry || !GR_Texture_DrawEntryPart(&e, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha))
        ReportFailure(*this, hasEntry, 12, 13);
}

void CSprite::DrawGeneral(int32_t subimg, float left, float top, float w, float h, float x, float y, float xscale,
                          float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    if (num_subimages < 1 || SkipsNegativeFrame(*this, static_cast<float>(subimg))) return;
    if (type != SPRITE_BITMAP) return;
    const int32_t f = WrapFrame(subimg, num_subimages);
    const float radians = angle * kDegreesToRadians;
    if (CullingActive()) {
        // The sphere around the rotated part rectangle.
        const float F = w * xscale, G = h * yscale, c = std::cos(radians), s = std::sin(radians);
        const float cx = (F * c + G * s) / 2 + x, cy = (G * c - F * s) / 2 + y;
        if (!SphereInFrustum(cx, cy, g_CurrentDepth, std::sqrt(F * F + G * G) / 2)) return;
    }
    if (HasNineSlice()) {
        RaiseRuntimeError("%s", kNineSliceRefused);
        return;
    }
    TexturePageEntry e;
    const bool hasEntry = FrameEntry(f, &e);
    if (!hasEntry ||
        !GR_Texture_DrawEntryGeneral(&e, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha))
        ReportFailure(*this, hasEntry, 14, 15);
}

void CSprite::DrawTiled(int32_t subimg, float x, float y, float xscale, float yscale, bool htile, bool vtile,
                        float regionLeft, float regionTop, float regionWidth, float regionHeight, uint32_t colour,
                        float alpha)
{
    if (num_subimages < 1 || SkipsNegativeFrame(*this, static_cast<float>(subimg))) return;
    const int32_t f = WrapFrame(subimg, num_subimages);
    if (type == SPRITE_VECTOR) {
        if (SpriteVectorDrawTiled)
            SpriteVectorDrawTiled(*this, f, x, y, xscale, yscale, htile, vtile, regionLeft, regionTop, regionWidth,
                                  regionHeight, colour, alpha);
        return;
    }
    if (type != SPRITE_BITMAP) return;
    if (HasNineSlice()) {
        RaiseRuntimeError("%s", kNineSliceRefused);
        return;
    }
    TexturePageEntry e;
    const bool hasEntry = FrameEntry(f, &e);
    if (!hasEntry || !GR_Texture_DrawEntryTiled(&e, static_cast<float>(xoffset), static_cast<float>(yoffset), x, y,
                                                xscale, yscale, htile, vtile, colour, alpha))
        ReportFailure(*this, hasEntry, 16, 17);
}
