/*
 * Turns whole textures, parts of them and page entries into coloured vertices written straight
 * into the current batch. A draw call looks up its texture, works out screen corners and source
 * coordinates, builds the colour words, then reserves vertices through Reserve and fills them in.
 * PlaceCorners does the rotation for the draws that take an angle, and WriteOrderA or
 * GR_Draw_TexturedQuad emits most single quads, while the tiled draws write their grids
 * themselves. Depth comes from the shared g_CurrentDepth at the time of writing, so it must be set
 * before the call. A result of true means the texture was found, not that vertices were written.
 */
#include "render/texture_draw.h"

#include <algorithm>
#include <cmath>

#include "platform/gpu/gpu_device.h"
#include "render/draw_state.h"
#include "render/texture_page_entry.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"

// While this is true, GR_Texture_DrawEntryTiled draws a single image instead of a grid, because
// its grid is sized from the flat rectangle in g_ViewBounds.
bool g_PerspectiveCamera = false;

namespace {

// A screen position. Arrays of four run clockwise from the top-left, and WriteOrderA pairs index i
// with colour i, so the order must be kept.
struct Corner {
    float x, y;
};

// Corners top-left, top-right, bottom-right, bottom-left of the box
// (left, top)-(right, bottom) around the pivot, rotated when |angle| reaches
// the threshold.
void PlaceCorners(Corner out[4], float x, float y, float left, float top, float right, float bottom, float angle,
                  float threshold)
{
    const float px[4] = {left, right, right, left}, py[4] = {top, top, bottom, bottom};
    // A threshold of 0 turns rotation off whatever the angle is; the unrotated draws pass 0 for
    // both. Angles below the threshold skip the sine and cosine and leave the box exactly
    // axis-aligned.
    if (threshold <= 0.0f || std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) out[i] = {x + px[i], y + py[i]};
        return;
    }
    const float c = std::cos(angle), s = std::sin(angle);
    // Screen y grows downwards, so a positive angle turns anticlockwise as seen. With angle pi/2,
    // c is 0 and s is 1, and the offset (10, 0) lands at (x, y - 10), straight above the pivot.
    for (int i = 0; i < 4; ++i) out[i] = {x + c * px[i] + s * py[i], y - s * px[i] + c * py[i]};
}

// Single gateway to the batch for the code here. Null means there is no device, the count is not
// positive or the batch gave nothing, so callers must test the result before writing. The caller
// has to fill all count vertices it asked for.
TexturedVertex* Reserve(D3DTexture* texture, int32_t primitive, int32_t count)
{
    if (!Gpu_HasDevice() || count <= 0) return nullptr;
    return static_cast<TexturedVertex*>(BatchAllocVertices(primitive, texture, 24, count));
}

// Order A: top-left, top-right, bottom-right, bottom-right, bottom-left,
// top-left; colours by vertex position c0, c1, c2, c2, c3, c0.
void WriteOrderA(D3DTexture* texture, const Corner q[4], float u0, float v0, float u1, float v1, const uint32_t c[4])
{
    // Two triangles share the diagonal from top-left to bottom-right, so those two corners are
    // written twice with identical position, coordinates and colour.
    TexturedVertex* v = Reserve(texture, kPrimitiveTriangleList, 6);
    if (!v) return;
    const float z = g_CurrentDepth;
    v[0] = {u0, v0, c[0], q[0].x, q[0].y, z};
    v[1] = {u1, v0, c[1], q[1].x, q[1].y, z};
    v[2] = {u1, v1, c[2], q[2].x, q[2].y, z};
    v[3] = {u1, v1, c[2], q[2].x, q[2].y, z};
    v[4] = {u0, v1, c[3], q[3].x, q[3].y, z};
    v[5] = {u0, v0, c[0], q[0].x, q[0].y, z};
}

uint32_t InlineColour(uint32_t colour, float alpha)
{
    // The alpha byte replaces the top byte of the colour, which is masked off first. With an alpha
    // byte of 0x80, 0xFF123456 becomes 0x80123456.
    return GR_AlphaByte(alpha) << 24 | (colour & 0xFFFFFFu);
}

uint32_t RoundedColour(uint32_t colour, float alpha)
{
    // Clamping comes before the conversion so that the result fits in eight bits: alpha 2.0 gives
    // 510, cut to 255. Alpha 0.5 gives 127.5, which lround takes away from zero to 128, or 0x80.
    const float a = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
    return static_cast<uint32_t>(std::lround(a)) << 24 | (colour & 0xFFFFFFu);
}

CTexture* Loaded(int32_t id)
{
    // The load has to succeed before the record is fetched. A failure comes back as null, which
    // the draws by id turn into false with nothing written.
    if (!GR_Texture_EnsureLoaded(id, false, false, false, true)) return nullptr;
    return GR_Texture_Get(id, false, false, false, true);
}

CTexture* EntryTexture(const TexturePageEntry* entry)
{
    // A null entry is accepted here and reads as having no texture. Callers therefore test the
    // returned texture before they touch the entry itself.
    return entry ? GR_Texture_Get(entry->texture, false, false, false, true) : nullptr;
}

void RepairTargetSize(TexturePageEntry* entry)
{
    // The change is stored in the caller's entry and lasts beyond this draw, which is why the
    // functions that use it take a non-const entry. A size of 0 would collapse the quad to
    // nothing.
    if (entry->crop_width == 0) entry->crop_width = 1;
    if (entry->crop_height == 0) entry->crop_height = 1;
}

void EntryUVs(const TexturePageEntry& e, const CTexture& t, float& u0, float& v0, float& u1, float& v1)
{
    // Converts page pixels to texture coordinates. With x = 64, w = 32 and a texel width of 1/256,
    // u0 is 0.25 and u1 is 0.375.
    u0 = e.x * t.texelWidth;
    v0 = e.y * t.texelHeight;
    u1 = (e.x + e.w) * t.texelWidth;
    v1 = (e.y + e.h) * t.texelHeight;
}

// Steps 1 to 3 of drawing part of an entry: cut the part to the trimmed
// image's top-left corner, moving the draw position with what is cut away.
void ClipTopLeft(const TexturePageEntry& e, float left, float top, float& w, float& h, float& x, float& y,
                 float xscale, float yscale, float angle, float& dl, float& dt)
{
    // The size and position are references, so the caller's own values change. Only the left and
    // top edges are handled here; the right and bottom limits are left to the caller. dl and dt
    // return where the part begins, measured from the trimmed image's corner.
    const float s = std::sin(angle), c = std::cos(angle);
    if (e.x_offset <= left) {
        dl = left - e.x_offset;
    } else {
        // The part begins in the trimmed-away margin. With x_offset 10, left 4 and w 20, d is 6: w
        // shrinks to 14 and, at angle 0, x moves right by 6 * xscale. The width goes negative when
        // the part ends before the image begins.
        const float d = e.x_offset - left;
        dl = 0;
        w -= d;
        x += d * c * xscale;
        y -= d * s * yscale;
    }
    if (e.y_offset <= top) {
        dt = top - e.y_offset;
    } else {
        const float d = e.y_offset - top;
        dt = 0;
        h -= d;
        x += d * s * xscale;
        y += d * c * yscale;
    }
}

// The w x h part at (left, top) of a whole texture, its top-left at (x, y).
bool DrawTexturePart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                     float yscale, float angle, float threshold, const uint32_t c[4])
{
    CTexture* t = Loaded(id);
    if (!t) return false;
    Corner q[4];
    // The pivot is the part's own top-left corner, so rotation swings the part around (x, y). The
    // part is not cut to the texture's size, so a rectangle reaching outside it gives coordinates
    // outside the image.
    PlaceCorners(q, x, y, 0, 0, w * xscale, h * yscale, angle, threshold);
    WriteOrderA(t->texture, q, left * t->texelWidth, top * t->texelHeight, (left + w) * t->texelWidth,
                (top + h) * t->texelHeight, c);
    return true;
}

} // namespace

bool GR_Texture_Draw(int32_t id, float x, float y)
{
    CTexture* t = Loaded(id);
    if (!t) return false;
    // White leaves the texture's colours as they are, and the global draw alpha, held as 0 to 255,
    // is scaled to the 0 to 1 range expected here.
    const uint32_t* c = GR_GetQuadColours(0xFFFFFFFFu, static_cast<float>(g_DrawAlpha) / 255.0f);
    Corner q[4];
    PlaceCorners(q, x, y, 0, 0, t->width, t->height, 0, 0);
    WriteOrderA(t->texture, q, 0, 0, t->width * t->texelWidth, t->height * t->texelHeight, c);
    return true;
}

bool GR_Texture_DrawExt(int32_t id, float originX, float originY, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha)
{
    CTexture* t = Loaded(id);
    if (!t) return false;
    const uint32_t word = InlineColour(colour, alpha), c[4] = {word, word, word, word};
    // A record without a size is given 8 by 8 pixels, and 0.125 is 1/8, so the source coordinates
    // still run from 0 to 1. This is written to the texture record itself and must happen before
    // the corners are computed from it.
    if (t->width == 0 || t->height == 0) {
        t->width = t->height = t->gpuWidth = t->gpuHeight = 8;
        t->texelWidth = t->texelHeight = 0.125f;
    }
    // The origin is scaled along with the image, so that point of the texture lands on (x, y) and
    // is the centre of rotation. With originX 16, xscale 2 and width 32, the box runs from -32 to
    // 32.
    const float left = -xscale * originX, top = -yscale * originY;
    const float right = t->width * xscale + left, bottom = t->height * yscale + top;
    Corner q[4];
    PlaceCorners(q, x, y, left, top, right, bottom, angle, 0.001f);
    WriteOrderA(t->texture, q, 0, 0, t->width * t->texelWidth, t->height * t->texelHeight, c);
    return true;
}

bool GR_Texture_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha)
{
    const uint32_t word = InlineColour(colour, alpha), c[4] = {word, word, word, word};
    return DrawTexturePart(id, left, top, w, h, x, y, xscale, yscale, angle, 0.001f, c);
}

bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha)
{
    // One alpha serves all four corners, and any alpha in c1 to c4 is dropped. The rotation
    // threshold is ten times finer than in GR_Texture_DrawPart: an angle of 0.0005 rotates here
    // but not there.
    const uint32_t a = GR_AlphaByte(alpha) << 24;
    const uint32_t c[4] = {a | (c1 & 0xFFFFFFu), a | (c2 & 0xFFFFFFu), a | (c3 & 0xFFFFFFu), a | (c4 & 0xFFFFFFu)};
    return DrawTexturePart(id, left, top, w, h, x, y, xscale, yscale, angle, 0.0001f, c);
}

bool GR_Texture_DrawTiled(int32_t id, float originX, float originY, float x, float y, float xscale, float yscale,
                          bool htile, bool vtile, float regionLeft, float regionTop, float regionWidth,
                          float regionHeight, uint32_t colour, float alpha)
{
    CTexture* t = Loaded(id);
    if (!t) return false;
    const int32_t tileW = static_cast<int32_t>(t->width * xscale), tileH = static_cast<int32_t>(t->height * yscale);
    // Steps are whole pixels. Rejecting zero or negative steps protects the remainder in start
    // from dividing by zero and the loops below from never advancing.
    if (tileW <= 0 || tileH <= 0) return false;
    const uint32_t word = RoundedColour(colour, alpha);
    // Finds the first tile position on one axis. A tiled axis is brought to between -tile and 0,
    // then moved right until the tile reaches the region's start. Position 37 with tile 16 gives
    // 5, then -11; for a region starting at 100 it steps on to 85, whose tile ends at 101. An
    // untiled axis just keeps the rounded position.
    auto start = [](float position, int32_t tile, float regionStart, bool tiled) {
        int32_t g = static_cast<int32_t>(std::lround(position));
        if (!tiled) return g;
        g %= tile;
        if (g > 0) g -= tile;
        while (regionStart > static_cast<float>(g + tile)) g += tile;
        return g;
    };
    int32_t gx = start(x, tileW, regionLeft, htile);
    if (!(regionLeft + regionWidth > static_cast<float>(gx))) return true;
    const float ox = -xscale * originX, oy = -yscale * originY;
    const float w = t->width * xscale, h = t->height * yscale;
    const float u1 = t->width * t->texelWidth, v1 = t->height * t->texelHeight;
    // Both loops test at the end, so an axis that is not tiled is drawn once. The row start is
    // worked out afresh for each column because the inner loop advances it.
    do {
        int32_t gy = start(y, tileH, regionTop, vtile);
        if (regionTop + regionHeight > static_cast<float>(gy)) {
            do {
                // Each tile is its own reservation of four vertices, listed around its edge from
                // the top-left.
                TexturedVertex* v = Reserve(t->texture, 6, 4);
                if (!v) return true;
                const float left = static_cast<float>(gx) + ox, top = static_cast<float>(gy) + oy;
                const float z = g_CurrentDepth;
                v[0] = {0, 0, word, left, top, z};
                v[1] = {u1, 0, word, left + w, top, z};
                v[2] = {u1, v1, word, left + w, top + h, z};
                v[3] = {0, v1, word, left, top + h, z};
                gy += tileH;
            } while (vtile && static_cast<float>(gy) < regionTop + regionHeight);
        }
        gx += tileW;
    } while (htile && static_cast<float>(gx) < regionLeft + regionWidth);
    return true;
}

bool GR_Texture_DrawEntry(TexturePageEntry* entry, float x, float y)
{
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    RepairTargetSize(entry);
    const uint32_t* c = GR_GetQuadColours(0xFFFFFFFFu, static_cast<float>(g_DrawAlpha) / 255.0f);
    Corner q[4];
    // The offsets put the trimmed image back at its place within the untrimmed one. The drawn size
    // is the crop size, while the source rectangle uses w and h, so the two may differ and the
    // image is then scaled.
    PlaceCorners(q, x + entry->x_offset, y + entry->y_offset, 0, 0, entry->crop_width, entry->crop_height, 0, 0);
    float u0, v0, u1, v1;
    EntryUVs(*entry, *t, u0, v0, u1, v1);
    WriteOrderA(t->texture, q, u0, v0, u1, v1, c);
    return true;
}

bool GR_Texture_DrawEntryStretched(const TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3,
                                   float y3, float x4, float y4, float alpha)
{
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    const uint32_t* c = GR_GetQuadColours(0xFFFFFFFFu, alpha);
    // The caller's points are taken as top-left, top-right, bottom-right and bottom-left, and the
    // stored source rectangle fills them. Trim offsets and crop size play no part.
    const Corner q[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    float u0, v0, u1, v1;
    EntryUVs(*entry, *t, u0, v0, u1, v1);
    WriteOrderA(t->texture, q, u0, v0, u1, v1, c);
    return true;
}

bool GR_Texture_EntrySource(TexturePageEntry* entry, D3DTexture** texture, float uv[4])
{
    // On false neither output has been written, so the caller must not use them.
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    RepairTargetSize(entry);
    EntryUVs(*entry, *t, uv[0], uv[1], uv[2], uv[3]);
    *texture = t->texture;
    return true;
}

TexturedVertex* GR_Texture_ReserveTriangles(D3DTexture* texture, int32_t count)
{
    // The count is in vertices, not triangles, so a quad needs 6.
    return Reserve(texture, kPrimitiveTriangleList, count);
}

bool GR_Texture_DrawEntryExt(TexturePageEntry* entry, float originX, float originY, float x, float y, float xscale,
                             float yscale, float angle, uint32_t colour, float alpha)
{
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    RepairTargetSize(entry);
    // The origin is measured on the untrimmed image, hence the offset is taken off first. With
    // x_offset 4, originX 16 and xscale 2, left is -24; a crop width of 10 then puts right at -4.
    const float left = (entry->x_offset - originX) * xscale, top = (entry->y_offset - originY) * yscale;
    const float right = left + entry->crop_width * xscale, bottom = top + entry->crop_height * yscale;
    const uint32_t* c = GR_GetQuadColours(colour, alpha);
    Corner q[4];
    PlaceCorners(q, x, y, left, top, right, bottom, angle, 0.001f);
    float u0, v0, u1, v1;
    EntryUVs(*entry, *t, u0, v0, u1, v1);
    WriteOrderA(t->texture, q, u0, v0, u1, v1, c);
    return true;
}

bool GR_Texture_DrawEntryPart(const TexturePageEntry* entry, float left, float top, float w, float h, float x,
                              float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    float dl = 0, dt = 0;
    ClipTopLeft(*entry, left, top, w, h, x, y, xscale, yscale, angle, dl, dt);
    // Cuts the right and bottom sides to the trimmed image, which needs dl and dt from
    // ClipTopLeft. With dl 5, w 20 and a crop width of 18, w becomes 13.
    if (dl + w > entry->crop_width) w = entry->crop_width - dl;
    if (dt + h > entry->crop_height) h = entry->crop_height - dt;
    // A part lying wholly in the trimmed margin counts as drawn. The test must also stay ahead of
    // the divisions by the crop size below.
    if (w <= 0 || h <= 0 || entry->crop_width == 0 || entry->crop_height == 0) return true;
    const uint32_t* c = GR_GetQuadColours(colour, alpha);
    Corner q[4];
    PlaceCorners(q, x, y, 0, 0, w * xscale, h * yscale, angle, 0.001f);
    // Page pixels per drawn pixel, for entries stored at another size than they are drawn. With w
    // 32 and crop_width 64 the ratio is 0.5, so a cut of 10 drawn pixels skips 5 on the page.
    const float rx = static_cast<float>(entry->w) / entry->crop_width;
    const float ry = static_cast<float>(entry->h) / entry->crop_height;
    const float u0 = (entry->x + dl * rx) * t->texelWidth, u1 = (entry->x + dl * rx + w * rx) * t->texelWidth;
    const float v0 = (entry->y + dt * ry) * t->texelHeight, v1 = (entry->y + dt * ry + h * ry) * t->texelHeight;
    // Order B: top-left, top-right, bottom-left, top-right, bottom-right,
    // bottom-left; colours by vertex position.
    TexturedVertex* v = Reserve(t->texture, kPrimitiveTriangleList, 6);
    if (!v) return true;
    const float z = g_CurrentDepth;
    v[0] = {u0, v0, c[0], q[0].x, q[0].y, z};
    v[1] = {u1, v0, c[1], q[1].x, q[1].y, z};
    v[2] = {u0, v1, c[2], q[3].x, q[3].y, z};
    v[3] = {u1, v0, c[2], q[1].x, q[1].y, z};
    v[4] = {u1, v1, c[3], q[2].x, q[2].y, z};
    v[5] = {u0, v1, c[0], q[3].x, q[3].y, z};
    return true;
}

bool GR_Texture_DrawEntryGeneral(const TexturePageEntry* entry, float left, float top, float w, float h, float x,
                                 float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                 uint32_t c3, uint32_t c4, float alpha)
{
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    float dl = 0, dt = 0;
    ClipTopLeft(*entry, left, top, w, h, x, y, xscale, yscale, angle, dl, dt);
    w = std::min(static_cast<float>(entry->crop_width), w);
    h = std::min(static_cast<float>(entry->crop_height), h);
    const uint32_t a = static_cast<uint32_t>(std::lround(std::clamp(alpha * 255.0f, 0.0f, 255.0f))) << 24;
    uint32_t c[4] = {a | (c1 & 0xFFFFFFu), a | (c2 & 0xFFFFFFu), a | (c3 & 0xFFFFFFu), a | (c4 & 0xFFFFFFu)};
    // The two cleared bits hold the corner number 0 to 3, so all other colour bits survive. White
    // at corner 0 becomes 0xFFFEFFFE and at corner 3 stays 0xFFFFFFFF.
    if (g_CornerIdMode) {
        // Corner marks in the lowest bit of red and of blue.
        const uint32_t marks[4] = {0x00000u, 0x00001u, 0x10000u, 0x10001u};
        for (int i = 0; i < 4; ++i) c[i] = (c[i] & 0xFFFEFFFEu) | marks[i];
    }
    Corner q[4];
    PlaceCorners(q, x, y, 0, 0, w * xscale, h * yscale, angle, 0.0001f);
    return GR_Draw_TexturedQuad(t->texture, q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y,
                                (entry->x + dl) * t->texelWidth, (entry->y + dt) * t->texelHeight,
                                (entry->x + dl + w) * t->texelWidth, (entry->y + dt + h) * t->texelHeight, c[0], c[1],
                                c[2], c[3]);
}

bool GR_Texture_DrawEntryTiled(TexturePageEntry* entry, float originX, float originY, float x, float y,
                               float xscale, float yscale, bool htile, bool vtile, uint32_t colour, float alpha)
{
    // Scales this close to zero are refused before the tile size is used as a divisor.
    if (std::fabs(xscale) < 0.0001f || std::fabs(yscale) < 0.0001f) return false;
    CTexture* t = EntryTexture(entry);
    if (!t) return false;
    if ((!htile && !vtile) || g_PerspectiveCamera)
        return GR_Texture_DrawEntryExt(entry, originX, originY, x, y, xscale, yscale, 0, colour, alpha);
    const ViewBounds& b = g_ViewBounds;
    // Steps use the untrimmed size, so trimmed margins stay as gaps between tiles, and the
    // absolute scale, so the grid advances right and down even for a mirrored image.
    const float sx = entry->original_width * std::fabs(xscale), sy = entry->original_height * std::fabs(yscale);
    if (sx <= 0 || sy <= 0) return true;
    int32_t columns = 1, rows = 1;
    float x0 = x, y0 = y;
    if (htile) {
        // The two extra columns make up for x0 starting up to two steps left of the view. For a
        // view from 0 to 640, sx 64 and x 100, this gives 12 columns; x0 is 36 - 64 = -28, and the
        // grid reaches 740. Rows work the same way.
        columns = static_cast<int32_t>(((b.right - b.left) + sx - 1) / sx + 2);
        x0 = std::fmod(x - b.left, sx) + b.left - sx;
    }
    if (vtile) {
        rows = static_cast<int32_t>(((b.bottom - b.top) + sy - 1) / sy + 2);
        y0 = std::fmod(y - b.top, sy) + b.top - sy;
    }
    if (columns <= 0 || rows <= 0) return true;
    const uint32_t* colours = GR_GetQuadColours(colour, alpha);
    const uint32_t c[4] = {colours[0], colours[1], colours[2], colours[3]};
    float u0, v0, u1, v1;
    EntryUVs(*entry, *t, u0, v0, u1, v1);
    // Widened before multiplying, so a large grid of tiny tiles does not overflow 32 bits.
    int64_t remaining = static_cast<int64_t>(rows) * columns * 6;
    // These live outside the block loop because a block may end in the middle of a row and the
    // next one carries on from there.
    int32_t row = 0, column = 0;
    while (remaining > 0) {
        // Rounded down to whole quads: 0x4000 is 16384, giving at most 16380 vertices or 2730
        // tiles. A grid of 3000 tiles goes out as 16380 and then 1620. The remainder stays a
        // multiple of 6, so it reaches exactly 0.
        const int32_t block = static_cast<int32_t>(std::min<int64_t>(remaining, 0x4000) / 6 * 6);
        TexturedVertex* v = Reserve(t->texture, kPrimitiveTriangleList, block);
        if (!v) return true;
        const float z = g_CurrentDepth;
        for (int32_t i = 0; i < block; i += 6) {
            const float left = x0 + column * sx + entry->x_offset * std::fabs(xscale);
            const float right = left + entry->crop_width * xscale;
            const float top = y0 + row * sy + entry->y_offset * std::fabs(yscale);
            const float bottom = top + entry->crop_height * yscale;
            // Order C: bottom-left, top-left, top-right, top-right,
            // bottom-right, bottom-left.
            v[i] = {u0, v1, c[0], left, bottom, z};
            v[i + 1] = {u0, v0, c[1], left, top, z};
            v[i + 2] = {u1, v0, c[2], right, top, z};
            v[i + 3] = {u1, v0, c[2], right, top, z};
            v[i + 4] = {u1, v1, c[3], right, bottom, z};
            v[i + 5] = {u0, v1, c[0], left, bottom, z};
            if (++column == columns) {
                column = 0;
                ++row;
            }
        }
        remaining -= block;
    }
    return true;
}

bool GR_Draw_TexturedQuad(D3DTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4, float u0, float v0, float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4)
{
    // Colours and positions are used as passed, with no alpha or corner marks added, so callers
    // must finish their colour words first.
    TexturedVertex* v = Reserve(texture, kPrimitiveTriangleList, 6);
    if (!v) return true;
    const float z = g_CurrentDepth;
    v[0] = {u0, v0, c1, x1, y1, z};
    v[1] = {u1, v0, c2, x2, y2, z};
    v[2] = {u1, v1, c3, x3, y3, z};
    v[3] = {u1, v1, c3, x3, y3, z};
    v[4] = {u0, v1, c4, x4, y4, z};
    v[5] = {u0, v0, c1, x1, y1, z};
    return true;
}
