/*
 * Draws the frames of vector sprites as triangle lists written straight into the vertex batch.
 * DrawTiled repeats DrawFrame; DrawFrame builds the sprite matrix, walks the frame's objects in
 * stored order and keeps a stencil count of the clip masks in force; DrawObject works out the
 * fringe width and DrawShape emits fills and strokes. Points pass through shared scratch tables
 * that the next sub-shape overwrites, so TransformPoints must run right before its EmitPart and
 * drawing cannot be nested. DrawFrame saves the sampler and render states it changes and puts them
 * back at the end.
 */
#include "asset/vector_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "asset/vector_data.h"
#include "core/debug_console.h"
#include "render/d3d_functions.h"
#include "render/d3d_texture.h"
#include "render/draw_state.h"
#include "render/render_state_manager.h"
#include "render/shader_program.h"
#include "render/texture_page_entry.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"

bool SWFAAEnabled = false;
// Multiplies the fringe width: at 1 a fringe vector of length 1 spans about one pixel on screen,
// at 2 about two.
float SWFAALevel = 1.0f;

namespace {

constexpr float kTwips = 0.05f;
// Indices are 16 bits, so 65536 slots cover any index a sub-shape can hold.
constexpr size_t kScratchPoints = 65536;
// Per reservation: whole fringe quads (six vertices per edge) and whole
// triangles, each run fitting one batch.
constexpr size_t kFringeEdgesPerRun = 2730;
// A full run is 5461 x 3 = 16383 vertices, and a full fringe run 2730 x 6 = 16380.
constexpr size_t kTrianglesPerRun = 5461;
constexpr uint32_t kFormatPlain = 16;
constexpr uint32_t kFormatTextured = 24;

enum : int32_t {
    kStateZWrite = 4,
    kStateColourWrite = 24,
    kStateStencilEnable = 25,
    kStateStencilPass = 28,
    kStateStencilFunc = 29,
    kStateStencilRef = 30,
};
// Always and equal are comparisons for kStateStencilFunc, the other three operations for
// kStateStencilPass; the two sets are numbered separately, so the value 8 occurs in both.
enum : uint32_t { kStencilAlways = 8, kStencilEqual = 3, kStencilIncrement = 7, kStencilDecrement = 8, kStencilKeep = 1 };

// Scratch tables shared by every sub-shape: inner and outer points of the
// fill and of the stroke.
SWFPoint g_FillPoints[kScratchPoints];
SWFPoint g_FillFringePoints[kScratchPoints];
SWFPoint g_LinePoints[kScratchPoints];
SWFPoint g_LineFringePoints[kScratchPoints];

int32_t ClampByte(int32_t v)
{
    return std::clamp(v, 0, 255);
}

// The channels must already lie in 0..255, or their bits would spill into the neighbours. {0x10,
// 0x20, 0x30, 0xFF} packs to 0xFF302010.
uint32_t Pack(const int32_t c[4])
{
    return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16 |
           static_cast<uint32_t>(c[3]) << 24;
}


// Row-vector product without z, for the flat shape matrices and the texture matrices alike.
SWFPoint Apply(const Matrix44& m, float x, float y)
{
    return {x * m.m[0][0] + y * m.m[1][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + m.m[3][1]};
}

// The page entry at `index` of the sprite's list, read from the game data.
bool PageEntry(const CSprite& sprite, int32_t index, TexturePageEntry* entry)
{
    if (index < 0 || static_cast<size_t>(index) >= sprite.texture_entries.size())
        return false;
    const uint32_t at = sprite.texture_entries[static_cast<size_t>(index)];
    const SpriteDataSource& source = Sprite_DataSource();
    // An offset of 0 counts as no entry. Testing the offset against the size first keeps the
    // subtraction from wrapping, so the copy below stays inside the image.
    if (at == 0 || !source.image || at > source.size || source.size - at < sizeof(TexturePageEntry))
        return false;
    std::memcpy(entry, source.image + at, sizeof *entry);
    return true;
}

D3DTexture* PageTexture(const TexturePageEntry& e)
{
    const CTexture* t = GR_Texture_Get(e.texture, false, false, true, false);
    return t ? t->texture : nullptr;
}

// How the vertices of one part are coloured and textured.
struct PartStyle {
    // The inner colour goes to triangles and the inside edge of fringes, the outer one to the far
    // edge; interpolation between them makes the soft border.
    uint32_t inner = 0, outer = 0;
    D3DTexture* texture = nullptr;
    bool textured = false;
    bool constantUV = false; // solids on a texture: every vertex at (u, v)
    float u = 0, v = 0;
    Matrix44 uvMatrix{};     // otherwise: shape-space point to texture coordinates
};

// Writes one vertex of the part: its screen point, the shape-space point for
// texture coordinates and its colour.
void PutVertex(uint8_t*& out, const PartStyle& style, const SWFPoint& screen, float sx, float sy, uint32_t colour)
{
    const float z = g_CurrentDepth;
    if (!style.textured) {
        const PlainVertex v{screen.x, screen.y, z, colour};
        std::memcpy(out, &v, sizeof v);
        out += sizeof v;
        return;
    }
    TexturedVertex v{style.u, style.v, colour, screen.x, screen.y, z};
    if (!style.constantUV) {
        const SWFPoint uv = Apply(style.uvMatrix, sx, sy);
        v.u = uv.x;
        v.v = uv.y;
    }
    std::memcpy(out, &v, sizeof v);
    out += sizeof v;
}

// The shape-space data of one part (fill or stroke).
struct PartGeometry {
    const std::vector<SWFPoint>& vertices;
    const std::vector<uint16_t>& triangles;
    const std::vector<uint16_t>& fringeEdges;
    const std::vector<SWFPoint>& fringeVectors;
    const SWFPoint* inner;
    const SWFPoint* outer;
    size_t count; // transformed points
};

// Fringes (when asked for) then triangles, in runs that fit one batch each;
// returns the triangles reserved. The loader has checked every index against
// its vertex count.
int32_t EmitPart(const PartGeometry& g, const PartStyle& style, bool fringes, float aaScale)
{
    // The format has to agree with the vertex struct PutVertex writes, and both follow
    // style.textured.
    const uint32_t format = style.textured ? kFormatTextured : kFormatPlain;
    int32_t triangles = 0;
    if (fringes) {
        const size_t edges = g.fringeEdges.size() / 2;
        for (size_t first = 0; first < edges; first += kFringeEdgesPerRun) {
            const size_t n = std::min(kFringeEdgesPerRun, edges - first);
            // The reserved vertices are written in full before the next reservation is made.
            auto* out = static_cast<uint8_t*>(
                BatchAllocVertices(kPrimitiveTriangleList, style.texture, format, static_cast<int32_t>(n * 6)));
            for (size_t e = first; e < first + n; ++e) {
                const uint16_t i = g.fringeEdges[e * 2], j = g.fringeEdges[e * 2 + 1];
                const SWFPoint& vi = g.vertices[i];
                const SWFPoint& vj = g.vertices[j];
                // The vector list may be shorter than the vertices; a missing vector puts the
                // outer point on the inner one.
                const SWFPoint fi = i < g.fringeVectors.size() ? g.fringeVectors[i] : SWFPoint{0, 0};
                const SWFPoint fj = j < g.fringeVectors.size() ? g.fringeVectors[j] : SWFPoint{0, 0};
                // The outer point in shape space, displaced exactly as TransformPoints displaced
                // the screen point, so texture coordinates run on smoothly across the fringe.
                const float oix = vi.x + fi.x * aaScale, oiy = vi.y + fi.y * aaScale;
                const float ojx = vj.x + fj.x * aaScale, ojy = vj.y + fj.y * aaScale;
                // Two triangles make the quad of one edge: inner i, inner j, outer i, then outer
                // i, inner j, outer j. Both share the diagonal from inner j to outer i.
                PutVertex(out, style, g.inner[i], vi.x, vi.y, style.inner);
                PutVertex(out, style, g.inner[j], vj.x, vj.y, style.inner);
                PutVertex(out, style, g.outer[i], oix, oiy, style.outer);
                PutVertex(out, style, g.outer[i], oix, oiy, style.outer);
                PutVertex(out, style, g.inner[j], vj.x, vj.y, style.inner);
                PutVertex(out, style, g.outer[j], ojx, ojy, style.outer);
            }
            triangles += static_cast<int32_t>(n * 2);
        }
    }
    const size_t count = g.triangles.size() / 3;
    // A part of 6000 triangles goes out as runs of 5461 and 539; cutting at whole triangles keeps
    // one from being split between reservations.
    for (size_t first = 0; first < count; first += kTrianglesPerRun) {
        const size_t n = std::min(kTrianglesPerRun, count - first);
        auto* out = static_cast<uint8_t*>(
            BatchAllocVertices(kPrimitiveTriangleList, style.texture, format, static_cast<int32_t>(n * 3)));
        for (size_t k = first * 3; k < (first + n) * 3; ++k) {
            const uint16_t i = g.triangles[k];
            PutVertex(out, style, g.inner[i], g.vertices[i].x, g.vertices[i].y, style.inner);
        }
        triangles += static_cast<int32_t>(n);
    }
    return triangles;
}

// Inner points through Mo; outer points add the fringe vectors scaled by the
// anti-aliasing scale (vertices without a vector get a fringe of no width).
void TransformPoints(const std::vector<SWFPoint>& vertices, const std::vector<SWFPoint>* fringeVectors, size_t count,
                     const Matrix44& mo, float s, SWFPoint* inner, SWFPoint* outer)
{
    for (size_t i = 0; i < count; ++i)
        inner[i] = Apply(mo, vertices[i].x, vertices[i].y);
    // Without fringe vectors the outer table keeps whatever an earlier part left in it.
    if (!fringeVectors)
        return;
    for (size_t i = 0; i < count; ++i) {
        const SWFPoint f = i < fringeVectors->size() ? (*fringeVectors)[i] : SWFPoint{0, 0};
        // The vector is a displacement, so it goes through the 2 x 2 part of the matrix alone; the
        // translation is already in the inner point. A vector (1, 0) with s = 20 and a matrix
        // scale of 0.05 moves the point by 1 pixel.
        const float vx = f.x * s, vy = f.y * s;
        outer[i] = {inner[i].x + vx * mo.m[0][0] + vy * mo.m[1][0], inner[i].y + vx * mo.m[0][1] + vy * mo.m[1][1]};
    }
}

// Inner and outer colours of a solid colour c under the colour transform.
void SolidColours(uint32_t c, const SWFDrawColours& colours, const int32_t mult[4], const int32_t add[4],
                  const int32_t fringeAdd[4], PartStyle& style)
{
    int32_t inner[4], outer[4];
    for (int k = 0; k < 4; ++k) {
        const auto ck = static_cast<int32_t>((c >> (8 * k)) & 0xFF);
        // The sprite colour is applied first, then the object's multiplier, where 256 means
        // unchanged, then its offset. With channel 200, colour 128, multiplier 128 and offset 10:
        // 200 x 128 >> 8 = 100, 100 x 128 >> 8 = 50, plus 10 gives 60. The clamp is needed because
        // offsets and multipliers are signed and unbounded.
        inner[k] = ClampByte(((mult[k] * ((ck * colours.a[k]) >> 8)) >> 8) + add[k]);
        // DrawFrame passes an outer alpha of 0, so the outer edge ends with just the alpha offset.
        outer[k] = ClampByte(((mult[k] * ((ck * colours.b[k]) >> 8)) >> 8) + fringeAdd[k]);
    }
    style.inner = Pack(inner);
    style.outer = Pack(outer);
}

// Like SolidColours but with no fill colour of its own; the vertex colour then tints the texture.
// A colour of 255 with multiplier 256 and offset 0 stays 255.
void TexturedColours(const SWFDrawColours& colours, const int32_t mult[4], const int32_t add[4],
                     const int32_t fringeAdd[4], PartStyle& style)
{
    int32_t inner[4], outer[4];
    for (int k = 0; k < 4; ++k) {
        inner[k] = ClampByte(((colours.a[k] * mult[k]) >> 8) + add[k]);
        outer[k] = ClampByte(((colours.b[k] * mult[k]) >> 8) + fringeAdd[k]);
    }
    style.inner = Pack(inner);
    style.outer = Pack(outer);
}

// Slots 2 and 3 are the pair DrawFrame saves and restores; 0 repeats the texture and 1 clamps it.
void SetSamplerWrap(uint32_t value)
{
    RenderStateManager::SetSamplerState(0, 2, value);
    RenderStateManager::SetSamplerState(0, 3, value);
}

// The texture and texture matrix of a gradient or bitmap fill. False when
// the part draws nothing; `endGroup` is set when a page texture cannot be
// obtained (the group's later sub-shapes are not drawn either).
bool FillTexture(const CSprite& sprite, const SWFFillStyle& fill, const Matrix44& gradientBase, PartStyle& style,
                 bool& endGroup)
{
    TexturePageEntry e{};
    if (fill.kind == SWF_FILL_GRADIENT) {
        // The gradient was either rendered into a texture of the fill's own or packed on a texture
        // page.
        if (fill.texture_page < 0) {
            if (!fill.texture)
                return false;
            style.texture = fill.texture;
            Matrix_Multiply(style.uvMatrix, fill.matrix, gradientBase);
        } else {
            // An unusable entry skips this part alone, while a page without a texture also ends
            // the group.
            if (!PageEntry(sprite, fill.texture_page, &e))
                return false;
            style.texture = PageTexture(e);
            if (!style.texture || style.texture->width <= 0 || style.texture->height <= 0) {
                endGroup = true;
                return false;
            }
            const auto tw = static_cast<float>(style.texture->width), th = static_cast<float>(style.texture->height);
            // Gradient coordinates 0..1 are laid from the first to the last texel of the entry,
            // hence the minus one. With x = 10, w = 256 and a page 1024 wide, 0 maps to 10 / 1024
            // and 1 to 265 / 1024.
            Matrix44 page = Matrix_Scaling(static_cast<float>(e.w - 1) / tw, static_cast<float>(e.h - 1) / th);
            page.m[3][0] = static_cast<float>(e.x) / tw;
            page.m[3][1] = static_cast<float>(e.y) / th;
            Matrix44 base;
            // Row-vector order: the fill's matrix acts first, then the gradient base, then the
            // placement on the page.
            Matrix_Multiply(base, fill.matrix, gradientBase);
            Matrix_Multiply(style.uvMatrix, base, page);
        }
        SetSamplerWrap(1);
        return true;
    }
    // Bitmap fill.
    const auto& items = sprite.vector_data->vector_items;
    // A bitmap the loader could not resolve has slot -1 and ends here.
    if (fill.item_index < 0 || static_cast<size_t>(fill.item_index) >= items.size())
        return false;
    const SWFItem* item = items[static_cast<size_t>(fill.item_index)].get();
    if (!item || item->kind != SWF_ITEM_BITMAP)
        return false;
    const auto& bitmap = static_cast<const SWFBitmap&>(*item);
    if (bitmap.texture_page < 0) {
        style.texture = bitmap.texture;
        if (!style.texture || style.texture->width <= 0 || style.texture->height <= 0)
            return false;
        // The fill matrix gives bitmap pixels; dividing by the texture size turns them into
        // texture coordinates.
        Matrix_Multiply(style.uvMatrix, fill.matrix,
                        Matrix_Scaling(1.0f / static_cast<float>(style.texture->width),
                                       1.0f / static_cast<float>(style.texture->height)));
    } else {
        if (!PageEntry(sprite, bitmap.texture_page, &e))
            return false;
        style.texture = PageTexture(e);
        if (!style.texture || style.texture->width <= 0 || style.texture->height <= 0) {
            endGroup = true;
            return false;
        }
        // These sizes divide below, and an empty entry has nothing to show.
        if (e.original_width == 0 || e.original_height == 0 || e.w == 0 || e.h == 0)
            return false;
        const float kx = static_cast<float>(e.w) / e.original_width;
        const float ky = static_cast<float>(e.h) / e.original_height;
        Matrix44 step;
        // The entry may be stored smaller than the original, so its position is expressed in
        // original pixels before the common scaling. With w = 50 of an original 100, kx is 0.5; at
        // x = 20 on a page 200 wide, bitmap pixel 100 becomes (100 + 40) x 0.5 / 200 = 0.35, which
        // is page pixel 70.
        Matrix_Multiply(step, fill.matrix, Matrix_Translation(e.x / kx, e.y / ky));
        Matrix_Multiply(style.uvMatrix, step,
                        Matrix_Scaling(kx / static_cast<float>(style.texture->width),
                                       ky / static_cast<float>(style.texture->height)));
    }
    // Bit 1 is masked off, so modes 0 and 2 repeat and the others clamp.
    SetSamplerWrap((fill.mode & ~2) == 0 ? 0 : 1);
    return true;
}

} // namespace

// Returns the number of triangles reserved, fringes included. Within a sub-shape the fill goes out
// before the stroke, so the stroke lies on top.
int32_t VectorSprite_DrawShape(CSprite& sprite, const SWFShape& shape, const Matrix44& objectMatrix, float aaScale,
                               bool antiAlias, bool texturedSolids, const Matrix44& gradientBase,
                               const SWFDrawColours& colours, const int32_t mult[4], const int32_t add[4],
                               const int32_t fringeAdd[4], D3DTexture* solidTexture, float u, float v)
{
    int32_t triangles = 0;
    PartStyle solid;
    solid.textured = texturedSolids;
    // With a solid texture every vertex of a solid part samples the one point (u, v), so the
    // shape's texture matrix plays no part.
    solid.constantUV = true;
    solid.texture = texturedSolids ? solidTexture : nullptr;
    solid.u = u;
    solid.v = v;

    for (const SWFStyleGroup& group : shape.groups) {
        // Reset for each group, so a missing page texture in one group does not stop the next.
        bool endGroup = false;
        for (const SWFSubShape& sub : group.sub_shapes) {
            // Fill part.
            if (sub.fill_style >= 0 && !sub.fill_triangles.empty()) {
                if (sub.fill_vertices.size() > kScratchPoints) {
                    MainConsole->Output("SWF subshape has too many verts!!\n");
                    // Leaves the sub-shape altogether, its stroke included, before the scratch
                    // tables could overflow.
                    continue;
                }
                const bool fringes = antiAlias && !sub.fill_fringe_vectors.empty();
                if (fringes && sub.fill_fringe_vectors.size() > kScratchPoints) {
                    MainConsole->Output("SWF subshape has too many aa verts!!\n");
                    continue;
                }
                TransformPoints(sub.fill_vertices, fringes ? &sub.fill_fringe_vectors : nullptr,
                                sub.fill_vertices.size(), objectMatrix, aaScale, g_FillPoints, g_FillFringePoints);
                // An index past the styles or a null style draws no fill, but the stroke below is
                // still considered.
                const SWFFillStyle* fill = static_cast<size_t>(sub.fill_style) < group.fill_styles.size()
                                               ? group.fill_styles[static_cast<size_t>(sub.fill_style)].get()
                                               : nullptr;
                const PartGeometry g{sub.fill_vertices,   sub.fill_triangles, sub.fill_fringe_edges,
                                     sub.fill_fringe_vectors, g_FillPoints,   g_FillFringePoints,
                                     sub.fill_vertices.size()};
                if (fill && fill->kind == SWF_FILL_SOLID) {
                    // A copy, so the colours set for this part do not leak into the next.
                    PartStyle style = solid;
                    SolidColours(fill->colour, colours, mult, add, fringeAdd, style);
                    triangles += EmitPart(g, style, fringes && !sub.fill_fringe_edges.empty(), aaScale);
                } else if (fill && (fill->kind == SWF_FILL_GRADIENT || fill->kind == SWF_FILL_BITMAP)) {
                    PartStyle style;
                    style.textured = true;
                    if (FillTexture(sprite, *fill, gradientBase, style, endGroup)) {
                        TexturedColours(colours, mult, add, fringeAdd, style);
                        triangles += EmitPart(g, style, fringes && !sub.fill_fringe_edges.empty(), aaScale);
                    } else if (endGroup) {
                        break;
                    }
                }
            }
            // Stroke part.
            if (sub.line_style >= 0 && !sub.line_triangles.empty() &&
                static_cast<size_t>(sub.line_style) < group.line_colours.size()) {
                // The cut loses nothing that is drawn: a triangle index is at most 65535, and the
                // loader has checked it against the vertex count.
                const size_t count = std::min(sub.line_vertices.size(), kScratchPoints);
                const bool fringes = antiAlias && !sub.line_fringe_vectors.empty();
                TransformPoints(sub.line_vertices, fringes ? &sub.line_fringe_vectors : nullptr, count, objectMatrix,
                                aaScale, g_LinePoints, g_LineFringePoints);
                PartStyle style = solid;
                SolidColours(group.line_colours[static_cast<size_t>(sub.line_style)], colours, mult, add, fringeAdd,
                             style);
                const PartGeometry g{sub.line_vertices,   sub.line_triangles, sub.line_fringe_edges,
                                     sub.line_fringe_vectors, g_LinePoints,   g_LineFringePoints, count};
                triangles += EmitPart(g, style, antiAlias && !sub.line_fringe_edges.empty(), aaScale);
            }
        }
    }
    return triangles;
}

// Places one object and draws it if its item is a shape; bitmaps are reached through the fills of
// shapes. The item tests come after the projection and page lookup but before anything is drawn.
void VectorSprite_DrawObject(CSprite& sprite, const SWFFrameObject& object, const Matrix44& frame,
                             const Matrix44& gradientBase, const SWFDrawColours& colours, bool antiAlias)
{
    if (object.present == 0)
        return;
    Matrix44 mo;
    // The object's matrix acts first, then that of the whole sprite.
    Matrix_Multiply(mo, object.matrix, frame);

    float s = 1.0f;
    if (antiAlias) {
        Matrix44 p;
        // The transforms are chained in the order world, view, projection, so p takes shape-space
        // points to clip space.
        Matrix_Multiply(p, mo, g_D3DMatrices[kMatrixWorld]);
        Matrix_Multiply(p, p, g_D3DMatrices[kMatrixView]);
        Matrix_Multiply(p, p, g_D3DMatrices[kMatrixProjection]);
        const float z = g_CurrentDepth;
        auto project = [&](float x, float y) {
            const float cx = x * p.m[0][0] + y * p.m[1][0] + z * p.m[2][0] + p.m[3][0];
            const float cy = x * p.m[0][1] + y * p.m[1][1] + z * p.m[2][1] + p.m[3][1];
            const float cw = x * p.m[0][3] + y * p.m[1][3] + z * p.m[2][3] + p.m[3][3];
            // Dividing by w gives -1..1 across the viewport, so multiplying by its full size
            // yields twice the pixels; the halving below makes up for that. Only distances are
            // used, so neither the centre offset nor the direction of y matters.
            return SWFPoint{cx / cw * static_cast<float>(g_D3DViewport.width),
                            cy / cw * static_cast<float>(g_D3DViewport.height)};
        };
        // The images of the two unit steps tell how many pixels a shape unit covers along each
        // axis, measured at the object's own origin.
        const SWFPoint o = project(0, 0), px = project(1, 0), py = project(0, 1);
        float l1 = std::hypot(px.x - o.x, px.y - o.y);
        float l2 = std::hypot(py.x - o.x, py.y - o.y);
        // The negated test also turns NaN, as from a division by a w of 0, into 0.
        if (!(l1 > 0))
            l1 = 0;
        if (!(l2 > 0))
            l2 = 0;
        // The larger axis sets the scale, so a fringe does not get wider than intended along it.
        // At sprite scale 1 a unit is 0.05 pixel, giving m = 0.05 and s = 20 units per pixel; a
        // degenerate matrix falls back to 1.
        const float m = std::max(l1, l2) * 0.5f;
        s = (m > 0 ? 1.0f / m : 1.0f) * SWFAALevel;
    }

    D3DTexture* solidTexture = nullptr;
    float u = 0, v = 0;
    TexturePageEntry e{};
    // The first page entry serves the solids: its top left corner becomes the point they sample.
    if (PageEntry(sprite, 0, &e)) {
        solidTexture = PageTexture(e);
        if (solidTexture && solidTexture->width > 0 && solidTexture->height > 0) {
            u = static_cast<float>(e.x) / static_cast<float>(solidTexture->width);
            v = static_cast<float>(e.y) / static_cast<float>(solidTexture->height);
        } else {
            solidTexture = nullptr;
        }
    }
    // Without a current shader solids are sent as untextured vertices even when the page exists.
    const bool texturedSolids = solidTexture != nullptr && g_CurrentShader != nullptr;

    const auto& items = sprite.vector_data->vector_items;
    if (object.item_index < 0 || static_cast<size_t>(object.item_index) >= items.size())
        return;
    const SWFItem* item = items[static_cast<size_t>(object.item_index)].get();
    if (!item || item->kind != SWF_ITEM_SHAPE)
        return;
    VectorSprite_DrawShape(sprite, static_cast<const SWFShape&>(*item), mo, s, antiAlias, texturedSolids,
                           gradientBase, colours, object.colour_mult, object.colour_add, object.fringe_add,
                           solidTexture, u, v);
}

void VectorSprite_DrawFrame(CSprite& sprite, int32_t image, float originX, float originY, float x, float y,
                            float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const SWFVectorData* data = sprite.vector_data.get();
    if (!data || !data->vector_timeline || data->vector_timeline->frames.empty())
        return;
    const auto& frames = data->vector_timeline->frames;
    const auto count = static_cast<int32_t>(frames.size());
    // The remainder takes the sign of image, so negative numbers are shifted up: with 10 frames,
    // 12 gives 2 and -1 gives 9.
    int32_t f = image % count;
    if (f < 0)
        f += count;
    const SWFFrame& frame = frames[static_cast<size_t>(f)];

    SWFDrawColours colours{};
    const float a = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
    // NaN passes through the clamp, and converting it to an integer would be undefined, so it
    // becomes 0.
    const int32_t alphaByte = std::isnan(a) ? 0 : static_cast<int32_t>(a);
    for (int k = 0; k < 3; ++k)
        colours.a[k] = colours.b[k] = static_cast<int32_t>((colour >> (8 * k)) & 0xFF);
    colours.a[3] = alphaByte;
    // Zero alpha on the outer side makes fringes fade out; the other channels match the inner
    // colour, so the hue does not change on the way.
    colours.b[3] = 0;

    const float radians = angle * 0.017453292f;
    const float c = std::cos(radians), sn = std::sin(radians);
    Matrix44 rotation;
    Matrix_Identity(rotation);
    rotation.m[0][0] = c;
    // With y pointing down a positive angle turns counterclockwise: at 90 degrees the point (1, 0)
    // goes to (0, -1).
    rotation.m[0][1] = -sn;
    rotation.m[1][0] = sn;
    rotation.m[1][1] = c;
    Matrix44 m;
    // The origin is in pixels and the shapes in twips, so it is converted before it is subtracted.
    // With origin 16, xscale 2 and x = 100, a point at 720 twips becomes (720 - 320) x 0.1 + 100 =
    // 140. Scaling and rotation have to come after this shift to act about the origin.
    Matrix_Multiply(m, Matrix_Translation(-originX / kTwips, -originY / kTwips),
                    Matrix_Scaling(xscale * kTwips, yscale * kTwips));
    Matrix_Multiply(m, m, rotation);
    Matrix_Multiply(m, m, Matrix_Translation(x, y));
    // The factor is 1 / 32768, so with the half added below gradient coordinates -16384..16384
    // become 0..1.
    Matrix44 g = Matrix_Scaling(3.0517578e-05f, 3.0517578e-05f);
    g.m[3][0] = 0.5f;
    g.m[3][1] = 0.5f;

    // FillTexture changes these two sampler states according to the fill, so they are remembered
    // for the end.
    const uint32_t wrapU = RenderStateManager::GetSamplerState(0, 2);
    const uint32_t wrapV = RenderStateManager::GetSamplerState(0, 3);
    const int32_t saved[] = {kStateStencilRef,  kStateStencilEnable, kStateStencilFunc,
                             kStateStencilPass, kStateColourWrite,   kStateZWrite};
    uint32_t savedValues[6];
    for (int i = 0; i < 6; ++i)
        savedValues[i] = RenderStateManager::GetRenderState(saved[i]);
    // The positions 4 and 5 follow the order of the saved list and must move with it.
    const uint32_t colourWrite = savedValues[4], zWrite = savedValues[5];

    // Masks change the stencil count alone: colour and depth writes are off, and the test passes
    // whatever the count is.
    auto maskDrawing = [&](uint32_t pass) {
        RenderStateManager::SetRenderState(kStateStencilFunc, kStencilAlways);
        RenderStateManager::SetRenderState(kStateStencilPass, pass);
        RenderStateManager::SetRenderState(kStateColourWrite, 0);
        RenderStateManager::SetRenderState(kStateZWrite, 0);
    };
    // Draws where the count equals the number of active masks, that is, inside all of them at
    // once. This relies on the stencil being 0 there before the frame starts.
    auto clippedDrawing = [&](int32_t level) {
        RenderStateManager::SetRenderState(kStateStencilRef, static_cast<uint32_t>(level));
        RenderStateManager::SetRenderState(kStateStencilFunc, kStencilEqual);
        RenderStateManager::SetRenderState(kStateStencilPass, kStencilKeep);
        RenderStateManager::SetRenderState(kStateColourWrite, colourWrite);
        RenderStateManager::SetRenderState(kStateZWrite, zWrite);
    };

    std::vector<const SWFFrameObject*> masks;
    // No more masks than objects can be pending, so the vector does not grow during the loop.
    masks.reserve(frame.objects.size());
    int32_t level = 0;
    bool fringesAllowed = true;
    for (const SWFFrameObject& object : frame.objects) {
        for (size_t i = 0; i < masks.size();) {
            // A mask covers objects up to and including its clip depth: with clip_depth 3 it still
            // holds for depth 3 and ends before depth 4. Ending masks comes before the object is
            // drawn, so this needs objects sorted by depth.
            if (masks[i]->clip_depth >= object.depth) {
                ++i;
                continue;
            }
            // The mask is drawn again with the same matrix and again without fringes, so it takes
            // its count off the same pixels it was added to.
            maskDrawing(kStencilDecrement);
            VectorSprite_DrawObject(sprite, *masks[i], m, g, colours, false);
            clippedDrawing(level - 1);
            --level;
            // The next mask slides into slot i, so i is not advanced.
            masks.erase(masks.begin() + static_cast<std::ptrdiff_t>(i));
            fringesAllowed = true;
        }
        const bool isMask = object.clip_depth >= 1;
        if (isMask) {
            // The pointer stays valid because the frame's objects are not changed while drawing.
            masks.push_back(&object);
            ++level;
            RenderStateManager::SetRenderState(kStateStencilEnable, 1);
            maskDrawing(kStencilIncrement);
            // A fringe would widen the mask past its true edge.
            fringesAllowed = false;
        } else if (level == 0) {
            // With no mask in force the stencil test is switched off. At a higher level it stays
            // on with the state clippedDrawing set.
            RenderStateManager::SetRenderState(kStateStencilEnable, 0);
            fringesAllowed = true;
        }
        VectorSprite_DrawObject(sprite, object, m, g, colours, fringesAllowed && SWFAAEnabled);
        if (isMask) {
            // Must follow the drawing of the mask: from here on objects are tested against the new
            // level.
            clippedDrawing(level);
            fringesAllowed = true;
        }
    }
    // Masks that reach to the end of the frame are taken off here, so the stencil is left at the
    // count it started with for the next sprite.
    if (!masks.empty()) {
        maskDrawing(kStencilDecrement);
        for (const SWFFrameObject* mask : masks)
            VectorSprite_DrawObject(sprite, *mask, m, g, colours, false);
    }

    if (RenderStateManager::GetSamplerState(0, 2) != wrapU)
        RenderStateManager::SetSamplerState(0, 2, wrapU);
    if (RenderStateManager::GetSamplerState(0, 3) != wrapV)
        RenderStateManager::SetSamplerState(0, 3, wrapV);
    for (int i = 0; i < 6; ++i) {
        // States that already hold the saved value are not set again.
        if (RenderStateManager::GetRenderState(saved[i]) != savedValues[i])
            RenderStateManager::SetRenderState(saved[i], savedValues[i]);
    }
}

void VectorSprite_DrawTiled(CSprite& sprite, int32_t image, float x, float y, float xscale, float yscale, bool htile,
                            bool vtile, float regionLeft, float regionTop, float regionWidth, float regionHeight,
                            uint32_t colour, float alpha)
{
    // A zero scale gives tiles without extent, so there is nothing to draw.
    if (xscale == 0 || yscale == 0)
        return;
    const float w = std::fabs(xscale) * static_cast<float>(sprite.width);
    const float h = std::fabs(yscale) * static_cast<float>(sprite.height);
    float ox = static_cast<float>(sprite.xoffset) * xscale;
    // A mirrored sprite has its origin counted from the other side. With width 40, offset 10 and
    // xscale -1, ox becomes -10 + 40 = 30, the distance from the tile's left edge to the origin.
    if (ox < 0)
        ox += w;
    float oy = static_cast<float>(sprite.yoffset) * yscale;
    if (oy < 0)
        oy += h;
    const float gx = htile ? regionLeft : 0;
    const float gy = vtile ? regionTop : 0;
    float cx = x - gx - ox, cy = y - gy - oy;
    if (w > 0)
        cx = std::fmod(std::fmod(cx, w) + w, w);
    if (h > 0)
        cy = std::fmod(std::fmod(cy, h) + h, h);
    if (cx > 0)
        cx -= w;
    if (cy > 0)
        cy -= h;
    // Back from the tile's corner to its origin, which is the point DrawFrame places.
    const float x0 = cx + ox + gx, y0 = cy + oy + gy;
    // A tile of no size would repeat forever (one copy is drawn instead);
    // counts are bounded so that a tiny tile cannot overflow them.
    auto copies = [](bool tiled, float region, float tile) {
        if (!tiled || !(tile > 0))
            return 1;
        // A region of 100 and a tile of 32 give 4, plus one for the part of the first tile that
        // can lie before the region, so 5 copies.
        const double n = std::ceil(static_cast<double>(region) / tile);
        return n > 0 ? static_cast<int32_t>(std::min(n, 1.0e6)) + 1 : 1;
    };
    const int32_t columns = copies(htile, regionWidth, w);
    const int32_t rows = copies(vtile, regionHeight, h);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            // Steps use the absolute tile size, so copies advance to the right and down even when
            // the sprite is mirrored.
            VectorSprite_DrawFrame(sprite, image, static_cast<float>(sprite.xoffset),
                                   static_cast<float>(sprite.yoffset), x0 + static_cast<float>(c) * w,
                                   y0 + static_cast<float>(r) * h, xscale, yscale, 0, colour, alpha);
        }
    }
}

// The two function pointers lead the sprite code here, so this must run before a vector sprite is
// drawn through them.
void VectorSprite_InstallDrawing()
{
    SpriteVectorDrawFrame = VectorSprite_DrawFrame;
    SpriteVectorDrawTiled = VectorSprite_DrawTiled;
}
