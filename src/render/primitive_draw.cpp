/*
 * Turns shape calls into vertices reserved from the shared batch, and collects user-built
 * primitives until they are ended. Most plain variants forward to a colour variant, and circles
 * and ellipses all end in GR_Draw_Ellipse. Ellipses and rounded rectangles read the same cosine
 * and sine tables, which are rebuilt whenever the circle precision changes. User primitives go
 * through one static builder: a begin call resets it, the add calls append to it, and
 * GR_Primitive_End copies it to the batch. When a shape's reservation returns null, nothing is
 * written for it.
 */
#include "render/primitive_draw.h"

#include <algorithm>
#include <cmath>

#include "platform/gpu/gpu_device.h"
#include "render/draw_state.h"
#include "render/texture_page_entry.h"
#include "render/texture_pages.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"

namespace {

constexpr int32_t kMaxPrecision = 64;
// The add routines stop at this many vertices and silently drop the rest, so the last index used
// is 1000.
constexpr int32_t kBuilderVertices = 1001;

// Segments in a full circle. It must stay a multiple of 4, because rounded rectangles give each
// corner a quarter of it, and no greater than kMaxPrecision, which sizes the tables.
int32_t precision = 24;
float cosTable[kMaxPrecision + 1];
float sinTable[kMaxPrecision + 1];
void FillTables();

struct Builder {
    int32_t kind = 0;
    int32_t textureId = -1;
    const TexturePageEntry* entry = nullptr;
    float pageWidth = 0.0f, pageHeight = 0.0f;
    int32_t count = 0;
    TexturedVertex vertices[kBuilderVertices + 1];
};

Builder builder;

void FillTables()
{
    // The end index is included, so the tables hold a closing point at a full turn and callers can
    // read i + 1 without wrapping.
    for (int32_t i = 0; i <= precision; ++i) {
        const float angle = static_cast<float>(i) * 2.0f * 3.1415927f / static_cast<float>(precision);
        cosTable[i] = std::cos(angle);
        sinTable[i] = std::sin(angle);
    }
}

// Fills the tables during static initialisation; with zeroed tables an ellipse drawn before any
// precision call would collapse onto its centre.
struct TablesAtStart {
    TablesAtStart() { FillTables(); }
} tablesAtStart;

PlainVertex Plain(float x, float y, uint32_t colour)
{
    return {x, y, g_CurrentDepth, colour};
}

TexturedVertex Textured(float x, float y, uint32_t colour)
{
    return {0.0f, 0.0f, colour, x, y, g_CurrentDepth};
}

bool Whole(float v)
{
    return std::floor(v) == v;
}

// Builds a ring of four quarter arcs around a centre vertex. xrad and yrad act as full corner
// diameters, capped at the rectangle's size: with a width of 100 and xrad 20, the arc centres lie
// 40 from the middle and the arcs reach 10 further, to the edge at 50.
void RoundRectGeneral(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t centre, uint32_t edge,
                      bool outline)
{
    x1 += 1;
    y1 += 1;
    x2 += 1;
    y2 += 1;
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    const float kx = std::min(w, xrad), ky = std::min(h, yrad);
    const float dx = w / 2 - kx / 2, dy = h / 2 - ky / 2;
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    // Neighbouring arcs both include their boundary angle, giving precision + 4 ring points, plus
    // the centre and a closing point. At precision 24 that is 28 + 2 = 30.
    TexturedVertex* v = GR_ReserveWhiteTextured(outline ? kPrimitiveLineStrip : 6, precision + 6);
    if (!v) return;
    v[0] = Textured(cx, cy, centre);
    const int32_t q = precision / 4;
    const float arcX[4] = {cx + dx, cx - dx, cx - dx, cx + dx};
    const float arcY[4] = {cy + dy, cy + dy, cy - dy, cy - dy};
    int32_t n = 1;
    for (int32_t arc = 0; arc < 4; ++arc) {
        const int32_t last = arc == 3 ? precision : (arc + 1) * q;
        for (int32_t i = arc * q; i <= last; ++i)
            v[n++] = Textured(arcX[arc] + kx / 2 * cosTable[i], arcY[arc] + ky / 2 * sinTable[i], edge);
    }
    v[n] = v[1];
    // A line strip would otherwise start with a stroke from the centre to the ring.
    if (outline) v[0] = v[1];
}

// Sorts the corners and moves a whole-numbered far edge out by 0.01, so 20 to 10 becomes 10 to
// 20.01. Fractional edges are left alone.
void OrderAndNudge(float& x1, float& y1, float& x2, float& y2)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (Whole(x2)) x2 += 0.01f;
    if (Whole(y2)) y2 += 0.01f;
}

void AddVertex(float x, float y, float u, float v, uint32_t colour)
{
    if (builder.count > kBuilderVertices - 1) return;
    // With a page entry, u and v run over the entry's crop and are mapped to the page: u 0.5 on a
    // crop 64 wide at x 128 of a page 1024 wide gives (32 + 128) / 1024 = 0.15625. Without one
    // they pass through unchanged.
    if (builder.entry) {
        u = (builder.entry->crop_width * u + builder.entry->x) / builder.pageWidth;
        v = (builder.entry->crop_height * v + builder.entry->y) / builder.pageHeight;
    }
    builder.vertices[builder.count++] = {u, v, colour, x, y, g_CurrentDepth};
}

uint32_t VertexColour(uint32_t colour, float alpha)
{
    // Replaces the top byte with the clamped alpha, cut down to a whole number: 0.5 gives 127.
    return (colour & 0xFFFFFFu) | static_cast<uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24;
}

} // namespace

void GR_Draw_Point(float x, float y)
{
    GR_Draw_PointColour(x, y, g_DrawColour);
}

void GR_Draw_PointColour(float x, float y, uint32_t colour)
{
    if (PlainVertex* v = GR_ReservePlain(kPrimitivePointList, 1)) v[0] = Plain(x + 1, y + 1, GR_WithAlpha(colour));
}

void GR_Draw_Line(float x1, float y1, float x2, float y2)
{
    GR_Draw_LineColour(x1, y1, x2, y2, g_DrawColour, g_DrawColour);
}

void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    PlainVertex* v = GR_ReservePlain(kPrimitiveLineList, 2);
    if (!v) return;
    v[0] = Plain(x1 + 1, y1 + 1, GR_WithAlpha(c1));
    v[1] = Plain(x2 + 1, y2 + 1, GR_WithAlpha(c2));
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    GR_Draw_LineWidthColour(x1, y1, x2, y2, width, g_DrawColour, g_DrawColour);
}

void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    const float ax = x1 + 1, ay = y1 + 1, bx = x2 + 1, by = y2 + 1;
    const float length = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
    // A line without length has no direction, and the divisions below would be by zero.
    if (length == 0.0f) return;
    // (m, o) is the line's direction scaled to half the width; swapping its parts and negating one
    // gives the sideways offset. A level line from (0, 0) to (10, 0) of width 4 has m 0 and o 2,
    // so its corners lie 2 above and below it.
    const float h = width / 2, m = (by - ay) * h / length, o = (bx - ax) * h / length;
    PlainVertex* v = GR_ReservePlain(6, 4);
    if (!v) return;
    const uint32_t a = GR_WithAlpha(c1), b = GR_WithAlpha(c2);
    v[0] = Plain(ax - m, ay + o, a);
    v[1] = Plain(bx - m, by + o, b);
    v[2] = Plain(bx + m, by - o, b);
    v[3] = Plain(ax + m, ay - o, a);
}

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    GR_Draw_TriangleColour(x1, y1, x2, y2, x3, y3, g_DrawColour, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, bool outline)
{
    TexturedVertex* v = GR_ReserveWhiteTextured(outline ? kPrimitiveLineStrip : kPrimitiveTriangleList, outline ? 4 : 3);
    if (!v) return;
    v[0] = Textured(x1 + 1, y1 + 1, GR_WithAlpha(c1));
    v[1] = Textured(x2 + 1, y2 + 1, GR_WithAlpha(c2));
    v[2] = Textured(x3 + 1, y3 + 1, GR_WithAlpha(c3));
    if (outline) v[3] = v[0];
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    GR_Draw_RectangleColour(x1, y1, x2, y2, g_DrawColour, g_DrawColour, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline)
{
    x2 += 1;
    y2 += 1;
    // The 1 was added to the second corner before sorting, so x from 20 to 10 covers 11 to 20.01.
    // The colours are not swapped with the corners: c1 goes to the sorted top left.
    OrderAndNudge(x1, y1, x2, y2);
    const uint32_t a = GR_WithAlpha(c1), b = GR_WithAlpha(c2), c = GR_WithAlpha(c3), d = GR_WithAlpha(c4);
    TexturedVertex* v = GR_ReserveWhiteTextured(outline ? kPrimitiveLineStrip : 6, 5);
    if (!v) return;
    v[0] = Textured(x1, y1, a);
    v[1] = Textured(x2, y1, b);
    v[2] = Textured(x2, y2, c);
    v[3] = Textured(x1, y2, d);
    v[4] = v[0];
    if (!outline) return;
    // The outline also gets a point on each corner, in that corner's colour.
    TexturedVertex* p = GR_ReserveWhiteTextured(kPrimitivePointList, 4);
    if (!p) return;
    p[0] = Textured(x1, y1, a);
    p[1] = Textured(x2, y1, b);
    p[2] = Textured(x2, y2, c);
    p[3] = Textured(x1, y2, d);
}

void GR_Draw_SetCirclePrecision(int32_t n)
{
    n = std::max(n, 4);
    // Rounds down to a multiple of 4, so 30 becomes 28, 3 becomes 4 and 100 becomes 64.
    precision = n > kMaxPrecision ? kMaxPrecision : n / 4 * 4;
    FillTables();
}

int32_t GR_Draw_GetCirclePrecision()
{
    return precision;
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    x1 += 1;
    y1 += 1;
    x2 += 1;
    y2 += 1;
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
    auto point = [&](int32_t i) { return Plain(cx + rx * cosTable[i], cy + ry * sinTable[i], edge); };
    if (outline) {
        PlainVertex* v = GR_ReservePlain(kPrimitiveLineStrip, precision + 1);
        if (!v) return;
        for (int32_t i = 0; i <= precision; ++i) v[i] = point(i);
        return;
    }
    // One separate triangle per segment, each repeating the centre so that it can carry its own
    // colour: 72 vertices at precision 24, against 25 for the outline.
    PlainVertex* v = GR_ReservePlain(kPrimitiveTriangleList, 3 * precision);
    if (!v) return;
    for (int32_t i = 0; i < precision; ++i) {
        v[3 * i] = Plain(cx, cy, centre);
        v[3 * i + 1] = point(i);
        v[3 * i + 2] = point(i + 1);
    }
}

void GR_Draw_EllipseCurrent(float x1, float y1, float x2, float y2, bool outline)
{
    GR_Draw_Ellipse(x1, y1, x2, y2, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline)
{
    GR_Draw_Ellipse(x1, y1, x2, y2, GR_WithAlpha(c1), GR_WithAlpha(c2), outline);
}

void GR_Draw_Circle(float x, float y, float r, bool outline)
{
    GR_Draw_Ellipse(x - r, y - r, x + r, y + r, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline)
{
    GR_Draw_Ellipse(x - r, y - r, x + r, y + r, GR_WithAlpha(c1), GR_WithAlpha(c2), outline);
}

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float xrad, float yrad, bool outline)
{
    OrderAndNudge(x1, y1, x2, y2);
    RoundRectGeneral(x1, y1, x2, y2, xrad, yrad, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t centre,
                             uint32_t edge, bool outline)
{
    OrderAndNudge(x1, y1, x2, y2);
    RoundRectGeneral(x1, y1, x2, y2, xrad, yrad, GR_WithAlpha(centre), GR_WithAlpha(edge), outline);
}

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (length == 0.0f) return;
    // (l, h) points along the shaft with the head's length, which is capped at the shaft's. From
    // (0, 0) to (10, 0) with size 6, the head runs from (4, 2) and (4, -2) to the tip.
    const float s = std::min(length, size), h = (y2 - y1) * s / length, l = (x2 - x1) * s / length;
    GR_Draw_Line(x1, y1, x2, y2);
    GR_Draw_Triangle(x2 - l - h / 3, y2 - h + l / 3, x2, y2, x2 - l + h / 3, y2 - h - l / 3, false);
}

void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    const uint32_t light = up ? 0xFFFFFFu : 0x808080u, dark = up ? 0x808080u : 0xFFFFFFu;
    // Two triangles split along one diagonal form the bevel, and the face drawn over them leaves
    // only their rim visible. The order of the calls matters.
    GR_Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, false);
    GR_Draw_TriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
    GR_Draw_RectangleColour(x1 + 2, y1 + 2, x2 - 2, y2 - 2, g_DrawColour, g_DrawColour, g_DrawColour, g_DrawColour,
                            false);
}

uint32_t Colour_Lerp(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0;
    // Only the low three bytes are mixed and the top byte comes out 0; callers add alpha
    // afterwards. Bytes 0 and 5 at t 0.5 give 2.5, which rounds to 2.
    for (int shift = 0; shift < 24; shift += 8) {
        const float mixed = static_cast<float>((a >> shift) & 0xFF) * (1.0f - t) +
                            static_cast<float>((b >> shift) & 0xFF) * t;
        out |= (static_cast<uint32_t>(std::nearbyint(mixed)) & 0xFF) << shift;
    }
    return out;
}

// amount is a percentage. The bar grows from the right for direction 1, the top for 2, the bottom
// for 3 and the left otherwise: 25 on a bar from 0 to 200 fills to 50. At 0 only the background,
// if asked for, is drawn.
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                       uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder)
{
    if (showBack) {
        GR_Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    amount = std::clamp(amount, 0.0f, 100.0f);
    if (amount == 0.0f) return;
    float left = x1, top = y1, right = x2, bottom = y2;
    switch (direction) {
    case 1: left = x2 - (x2 - x1) * amount / 100; break;
    case 2: bottom = y1 + (y2 - y1) * amount / 100; break;
    case 3: top = y2 - (y2 - y1) * amount / 100; break;
    default: right = x1 + (x2 - x1) * amount / 100; break;
    }
    // Two blends meet at midColour: 25 is halfway from minColour to midColour, 75 halfway from
    // midColour to maxColour, and 50 gives midColour from the lower one.
    const uint32_t colour = amount > 50 ? Colour_Lerp(midColour, maxColour, (amount - 50) / 50)
                                        : Colour_Lerp(minColour, midColour, amount / 50);
    GR_Draw_RectangleColour(left, top, right, bottom, colour, colour, colour, colour, false);
    if (showBorder) GR_Draw_RectangleColour(left, top, right, bottom, 0, 0, 0, 0, true);
}

void GR_Primitive_Begin(int32_t kind)
{
    builder.kind = kind;
    builder.count = 0;
    builder.entry = nullptr;
    builder.textureId = -1;
}

bool GR_Primitive_BeginTexture(int32_t kind, int64_t texture)
{
    builder.kind = kind;
    builder.count = 0;
    builder.entry = nullptr;
    builder.textureId = -1;
    // A loadable texture id wins before the value is considered as an address.
    if (texture >= 0 && texture <= INT32_MAX &&
        GR_Texture_EnsureLoaded(static_cast<int32_t>(texture), false, false, false, true)) {
        builder.textureId = static_cast<int32_t>(texture);
        return true;
    }
    if (texture == -1) return true;
    if (texture < 16385) {
        // Kind 0 makes GR_Primitive_End do nothing, so vertices added after a refused begin are
        // not drawn.
        builder.kind = 0;
        return false;
    }
    const auto* entry = reinterpret_cast<const TexturePageEntry*>(static_cast<uintptr_t>(texture));
    // The address comes from the caller as a plain number, so it must be recognised as an entry
    // before it is read.
    if (!TexturePages_IsEntry(entry)) {
        builder.kind = 0;
        return false;
    }
    const CTexture* page = GR_Texture_Get(entry->texture, false, false, false, true);
    builder.textureId = entry->texture;
    builder.entry = entry;
    // A size of 1 avoids dividing by zero in AddVertex when the page can't be fetched.
    builder.pageWidth = page ? page->gpuWidth : 1.0f;
    builder.pageHeight = page ? page->gpuHeight : 1.0f;
    return true;
}

void GR_Primitive_AddVertex(float x, float y)
{
    if (builder.count > kBuilderVertices - 1) return;
    builder.vertices[builder.count++] = {0.0f, 0.0f, g_DrawColour, x, y, g_CurrentDepth};
}

void GR_Primitive_AddVertexColour(float x, float y, uint32_t colour, float alpha)
{
    if (builder.count > kBuilderVertices - 1) return;
    builder.vertices[builder.count++] = {0.0f, 0.0f, VertexColour(colour, alpha), x, y, g_CurrentDepth};
}

void GR_Primitive_AddVertexTexture(float x, float y, float u, float v)
{
    AddVertex(x, y, u, v, g_DrawColour);
}

void GR_Primitive_AddVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    AddVertex(x, y, u, v, VertexColour(colour, alpha));
}

// Queues the collected vertices if they form at least one whole primitive; two vertices of kind 4
// give 2 / 3 = 0 and are skipped. The builder is not cleared, so the next primitive needs a begin
// call. Each vertex keeps the depth that was current when it was added.
void GR_Primitive_End()
{
    if (builder.kind < 1 || builder.kind > 6) return;
    const int32_t n = builder.count;
    int32_t primitives = 0;
    switch (builder.kind) {
    case 1: primitives = n; break;
    case 2: primitives = n / 2; break;
    case 3: primitives = n - 1; break;
    case 4: primitives = n / 3; break;
    default: primitives = n - 2; break;
    }
    if (primitives <= 0 || !Gpu_HasDevice()) return;
    const CTexture* page = GR_Texture_Get(builder.textureId, false, false, false, true);
    auto* v = static_cast<TexturedVertex*>(BatchAllocVertices(builder.kind, page ? page->texture : nullptr, 24, n));
    std::copy(builder.vertices, builder.vertices + n, v);
}
