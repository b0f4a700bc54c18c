/*
 * Draws a sprite frame at a chosen size as a grid of 3 x 3 patches, so that the borders keep their
 * size while the centre stretches or tiles. Axis finds the source edges and Targets the matching
 * target edges, both for unsigned sizes; MakeCorners applies the signs afterwards. When all
 * patches stretch, the quads go straight into the vertex batch. Otherwise they are kept in the
 * sprite's cache, rebuilt only when its key changes, and Placement moves and turns them at each
 * draw.
 */
#include "asset/nine_slice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "asset/sprite.h"
#include "render/draw_state.h"
#include "render/texture_page_entry.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"

namespace {

// Counts triangles, not vertices: DrawCache asks for three times as many vertices, so a run does
// not split a triangle.
constexpr int32_t kMaxRunTriangles = 5461;

// Source edges c[0..3] of one axis and their target edges t[0..3] (unsigned),
// for a target size `size` of a frame side `frame` with borders `low` and
// `high`. A target smaller than the borders cuts the far border first, then
// the near one; only the centre stretches.
void Axis(float size, int32_t frame, int32_t low, int32_t high, float c[4], float* factor)
{
    // Example with a frame of 30 and borders of 10: size 50 gives edges 0, 10, 20, 30 and factor
    // 3; size 15 gives 0, 10, 20, 25 and factor 0; size 6 gives 0, 6, 16, 16 and factor 0.
    float lowCut = static_cast<float>(low), highCut = static_cast<float>(high);
    // Zero when the borders fill the frame; the factor is then 0 instead of a division by zero.
    const float centre = static_cast<float>(frame - low - high);
    if (lowCut > size) {
        lowCut = size;
        highCut = 0;
        *factor = 0;
    } else if (size < static_cast<float>(low + high)) {
        highCut = size - static_cast<float>(low);
        *factor = 0;
    } else {
        *factor = centre != 0 ? (size - static_cast<float>(low + high)) / centre : 0;
    }
    c[0] = 0;
    c[1] = lowCut;
    c[2] = c[1] + centre;
    c[3] = c[2] + highCut;
}

// Borders are copied at source length and only the middle span is scaled: edges 0, 10, 20, 30 with
// factor 3 become 0, 10, 40, 50.
void Targets(const float c[4], float factor, float t[4])
{
    t[0] = c[0];
    t[1] = c[1];
    t[2] = t[1] + (c[2] - c[1]) * factor;
    t[3] = t[2] + (c[3] - c[2]);
}

// Places target positions (already signed) around the origin and turns them
// by the angle about (x, y).
struct Placement {
    float x, y, ox, oy, c, s;
    bool rotated;

    void Apply(float X, float Y, float* outX, float* outY) const
    {
        // The origin is taken off first, so it lands on (x, y) and is the pivot. At 90 degrees a
        // point 10 to the right of it goes to (x, y - 10).
        const float dx = X - ox, dy = Y - oy;
        if (!rotated) {
            *outX = x + dx;
            *outY = y + dy;
        } else {
            *outX = x + dx * c + dy * s;
            *outY = y - dx * s + dy * c;
        }
    }
};

// The six corners of a quad in an order that keeps the facing when exactly
// one axis is mirrored: indices into {top-left, top-right, bottom-left,
// bottom-right}.
const int* QuadOrder(bool sameSigns)
{
    // Each triple of kMirrored is the matching kSame triple reversed. Mirroring both axes cancels
    // out, which is why callers compare the two signs with each other.
    static const int kSame[6] = {0, 1, 2, 2, 1, 3};
    static const int kMirrored[6] = {2, 1, 0, 3, 1, 2};
    return sameSigns ? kSame : kMirrored;
}

struct Corners {
    float x[4], y[4], u[4], v[4];
};

Corners MakeCorners(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float sx,
                    float sy)
{
    Corners k;
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
        // Only positions take the sign; the texture coordinates stay with their corners, and that
        // mirrors the picture.
        k.x[i] = xs[i] * sx;
        k.y[i] = ys[i] * sy;
        k.u[i] = us[i];
        k.v[i] = vs[i];
    }
    return k;
}

// Appends six vertices, two floats each, to both arrays. They must grow together, because
// DrawCache reads them with one index.
void AddQuad(NineSliceCache& cache, const Corners& k, bool sameSigns)
{
    const int* order = QuadOrder(sameSigns);
    for (int i = 0; i < 6; ++i) {
        cache.positions.push_back(k.x[order[i]]);
        cache.positions.push_back(k.y[order[i]]);
        cache.uvs.push_back(k.u[order[i]]);
        cache.uvs.push_back(k.v[order[i]]);
    }
}

struct Frame {
    TexturePageEntry entry;
    CTexture* texture;
    float xo, yo, xEnd, yEnd; // the stored part of the frame
    // Maps a frame coordinate to the texture page: with the stored part starting at 4 and placed
    // at page x 100, frame x 10 is page x 106, then scaled to a texture coordinate.
    float U(float sx) const { return (sx - xo + static_cast<float>(entry.x)) * texture->texelWidth; }
    float V(float sy) const { return (sy - yo + static_cast<float>(entry.y)) * texture->texelHeight; }
};

// Width and height are compared with their signs, since the cached positions are already mirrored.
// Position, angle and colour are left out because DrawCache applies them anew. A field added to
// this key must also be stored in Rebuild.
bool SameKey(const NineSliceCache& c, const CSprite& s, float width, float height, int32_t frame)
{
    const NineSliceBlock& n = s.nineslice;
    const int32_t borders[4] = {n.left, n.top, n.right, n.bottom};
    return c.built && c.width == width && c.height == height && c.sprite == s.index && c.frame == frame &&
           std::memcmp(c.borders, borders, sizeof borders) == 0 &&
           std::memcmp(c.tileModes, n.tileModes, sizeof c.tileModes) == 0;
}

// Lays the tiles of one patch (modes 1, 2, 3 and unknown values) from the
// target area's top-left corner; the last tile of a row or column is cut at
// the far edge with its texture coordinates.
void AddTiles(NineSliceCache& cache, const Frame& fr, int32_t mode, float su0, float sv0, float su1, float sv1,
              float tx0, float ty0, float tx1, float ty1, float sx, float sy)
{
    const float sw = su1 - su0, sh = sv1 - sv0, tw = tx1 - tx0, th = ty1 - ty0;
    // A target smaller than its borders collapses the centre to zero width or height; there is
    // nothing to tile then.
    if (tw <= 0 || th <= 0) return;
    const bool repeats = mode == 1 || mode == 2;
    // Rebuild passes only patches with a positive source size, so the division is valid. A target
    // of 25 with a source of 10 gives 3 tiles, the last 5 wide; modes that do not repeat lay a
    // single tile, unstretched.
    const int32_t nx = repeats ? static_cast<int32_t>(std::ceil(tw / sw)) : 1;
    const int32_t ny = repeats ? static_cast<int32_t>(std::ceil(th / sh)) : 1;
    for (int32_t b = 0; b < ny; ++b) {
        const float y0 = ty0 + static_cast<float>(b) * sh, y1 = std::min(y0 + sh, ty1);
        float v0 = fr.V(sv0), v1 = fr.V(sv0 + (y1 - y0));
        if (mode == 2 && (b & 1)) std::swap(v0, v1);
        for (int32_t a = 0; a < nx; ++a) {
            const float x0 = tx0 + static_cast<float>(a) * sw, x1 = std::min(x0 + sw, tx1);
            float u0 = fr.U(su0), u1 = fr.U(su0 + (x1 - x0));
            // Mode 2 flips every second tile, so neighbouring tiles meet at the same source edge.
            if (mode == 2 && (a & 1)) std::swap(u0, u1);
            AddQuad(cache, MakeCorners(x0, y0, x1, y1, u0, v0, u1, v1, sx, sy), sx == sy);
        }
    }
}

void Rebuild(NineSliceCache& cache, const CSprite& s, const Frame& fr, float width, float height, int32_t frame,
             const float c[4], const float r[4], const float X[4], const float Y[4], float sx, float sy)
{
    const NineSliceBlock& n = s.nineslice;
    cache.built = true;
    cache.width = width;
    cache.height = height;
    cache.sprite = s.index;
    cache.frame = frame;
    const int32_t borders[4] = {n.left, n.top, n.right, n.bottom};
    std::memcpy(cache.borders, borders, sizeof borders);
    std::memcpy(cache.tileModes, n.tileModes, sizeof cache.tileModes);
    cache.positions.clear();
    cache.uvs.clear();
    // Corners have mode 0 and so stretch; tileModes is read as left, top, right, bottom, centre.
    const int32_t modes[3][3] = {{0, n.tileModes[1], 0},
                                 {n.tileModes[0], n.tileModes[4], n.tileModes[2]},
                                 {0, n.tileModes[3], 0}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float su0 = c[j], su1 = c[j + 1], sv0 = r[i], sv1 = r[i + 1];
            float tx0 = X[j], tx1 = X[j + 1], ty0 = Y[i], ty1 = Y[i + 1];
            // Dropping empty source patches here also keeps the divisions for kx and ky away from
            // zero.
            if (su1 <= su0 || sv1 <= sv0 || su1 <= fr.xo || sv1 <= fr.yo) continue;
            const int32_t mode = modes[i][j];
            if (mode == 4) continue;
            // Cut the source to the stored part; the target shrinks alike.
            const float kx = (tx1 - tx0) / (su1 - su0), ky = (ty1 - ty0) / (sv1 - sv0);
            // Example: source 0 to 10 on target 0 to 30 has kx 3; a stored part starting at 4
            // moves the target start to 12.
            if (su0 < fr.xo) { tx0 += (fr.xo - su0) * kx; su0 = fr.xo; }
            if (su1 > fr.xEnd) { tx1 -= (su1 - fr.xEnd) * kx; su1 = fr.xEnd; }
            if (sv0 < fr.yo) { ty0 += (fr.yo - sv0) * ky; sv0 = fr.yo; }
            if (sv1 > fr.yEnd) { ty1 -= (sv1 - fr.yEnd) * ky; sv1 = fr.yEnd; }
            // A patch wholly past the stored part's far edge has been cut to nothing or less by
            // now.
            if (su1 <= su0 || sv1 <= sv0) continue;
            if (mode == 0)
                AddQuad(cache, MakeCorners(tx0, ty0, tx1, ty1, fr.U(su0), fr.V(sv0), fr.U(su1), fr.V(sv1), sx, sy),
                        sx == sy);
            else
                AddTiles(cache, fr, mode, su0, sv0, su1, sv1, tx0, ty0, tx1, ty1, sx, sy);
        }
    }
}

void DrawCache(const NineSliceCache& cache, D3DTexture* texture, const Placement& place, uint32_t colour)
{
    // A triangle is three vertices of two floats.
    const int32_t triangles = static_cast<int32_t>(cache.positions.size() / 6);
    const float z = g_CurrentDepth;
    for (int32_t first = 0; first < triangles; first += kMaxRunTriangles) {
        const int32_t run = std::min(kMaxRunTriangles, triangles - first);
        auto* v = static_cast<TexturedVertex*>(BatchAllocVertices(kPrimitiveTriangleList, texture, 24, run * 3));
        for (int32_t i = 0; i < run * 3; ++i) {
            const size_t k = static_cast<size_t>(first * 3 + i) * 2;
            float px, py;
            place.Apply(cache.positions[k], cache.positions[k + 1], &px, &py);
            v[i] = {cache.uvs[k], cache.uvs[k + 1], colour, px, py, z};
        }
    }
}

} // namespace

void NineSlice_Draw(CSprite& sprite, float x, float y, float width, float height, float angle, uint32_t colour,
                    float alpha, int32_t frame, bool stretched)
{
    if (sprite.type != SPRITE_BITMAP || sprite.num_subimages < 1) return;
    // The remainder keeps the sign of the frame: with 4 frames, 6 becomes 2, and -1 stays -1 until
    // the next line makes it 3.
    frame %= sprite.num_subimages;
    if (frame < 0) frame += sprite.num_subimages;
    Frame fr;
    if (!sprite.FrameEntry(frame, &fr.entry)) return;
    fr.texture = GR_Texture_Get(fr.entry.texture, false, false, false, true);
    if (!fr.texture || !fr.texture->texture) return;
    fr.xo = fr.entry.x_offset;
    fr.yo = fr.entry.y_offset;
    fr.xEnd = fr.xo + fr.entry.crop_width;
    fr.yEnd = fr.yo + fr.entry.crop_height;
    // std::clamp below needs its lower bound not to exceed the upper one.
    if (fr.xEnd < fr.xo || fr.yEnd < fr.yo) return;

    const NineSliceBlock& n = sprite.nineslice;
    const float w = std::fabs(width), h = std::fabs(height);
    const float sx = width < 0 ? -1.0f : 1.0f, sy = height < 0 ? -1.0f : 1.0f;
    float c[4], r[4], kx, ky;
    Axis(w, sprite.width, n.left, n.right, c, &kx);
    Axis(h, sprite.height, n.top, n.bottom, r, &ky);

    // Starts unrotated with a zero origin, so a stretched draw puts the target's corner at (x, y).
    Placement place{x, y, 0, 0, 1, 0, angle != 0};
    if (!stretched) {
        // The sprite's origin scales and mirrors with the target: offset 16 in a width of 32,
        // drawn at width -64, becomes -32.
        place.ox = w / static_cast<float>(sprite.width) * static_cast<float>(sprite.xoffset) * sx;
        place.oy = h / static_cast<float>(sprite.height) * static_cast<float>(sprite.yoffset) * sy;
    }
    if (place.rotated) {
        const float radians = angle * 0.017453292f;
        place.c = std::cos(radians);
        place.s = std::sin(radians);
    }
    // The alpha replaces whatever the colour has in its top byte.
    const uint32_t vertexColour = (GR_AlphaByte(alpha) << 24) | (colour & 0xFFFFFFu);

    const bool allStretch = std::all_of(std::begin(n.tileModes), std::end(n.tileModes), [](int32_t m) { return m == 0; });
    if (!allStretch) {
        NineSliceCache& cache = sprite.nineslice_cache;
        if (!SameKey(cache, sprite, width, height, frame)) {
            float X[4], Y[4];
            Targets(c, kx, X);
            Targets(r, ky, Y);
            Rebuild(cache, sprite, fr, width, height, frame, c, r, X, Y, sx, sy);
        }
        // Written on every draw, because the origin also depends on the sprite offsets and on
        // stretched, which the key does not cover.
        cache.originX = place.ox;
        cache.originY = place.oy;
        DrawCache(cache, fr.texture->texture, place, vertexColour);
        return;
    }

    // Direct stretch: the edges clamped into the stored part of the frame,
    // all nine patches straight into the batch.
    float cc[4], rc[4], X[4], Y[4];
    // Example: edges 0, 10, 20, 30 with a stored part from 4 to 26 become 4, 10, 20, 26, and with
    // factor 3 the targets are 4, 10, 40, 46.
    for (int i = 0; i < 4; ++i) {
        cc[i] = std::clamp(c[i], fr.xo, fr.xEnd);
        rc[i] = std::clamp(r[i], fr.yo, fr.yEnd);
    }
    Targets(cc, kx, X);
    Targets(rc, ky, Y);
    // Nine patches of six vertices make 54. The loops below fill them all; a patch outside the
    // stored part has zero area but still takes its six.
    auto* v = static_cast<TexturedVertex*>(BatchAllocVertices(kPrimitiveTriangleList, fr.texture->texture, 24, 54));
    const int* order = QuadOrder(sx == sy);
    const float z = g_CurrentDepth;
    int32_t at = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const Corners k = MakeCorners(X[j], Y[i], X[j + 1], Y[i + 1], fr.U(cc[j]), fr.V(rc[i]), fr.U(cc[j + 1]),
                                          fr.V(rc[i + 1]), sx, sy);
            for (int q = 0; q < 6; ++q) {
                float px, py;
                place.Apply(k.x[order[q]], k.y[order[q]], &px, &py);
                v[at++] = {k.u[order[q]], k.v[order[q]], vertexColour, px, py, z};
            }
        }
    }
}
