// Shape and primitive built-ins: clearing, points, lines, rectangles, round
// rectangles, triangles, circles and ellipses (plain and coloured), arrows,
// buttons, health bars, paths, the circle precision and the script-built
// primitives. The geometry is the primitive layer's; these fetch, convert
// colours and pick the operation.
#include "draw/draw_builtins.h"

#include <algorithm>
#include <cmath>

#include "asset/particle_colour.h"
#include "object/path.h"
#include "object/path_table.h"
#include "render/d3d_functions.h"
#include "render/draw_state.h"
#include "render/graphics_device.h"
#include "render/primitive_draw.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

float F(RValue* args, int i)
{
    return HVGetFloat(args, i);
}

// Colours are fetched as signed integers and reinterpreted, so the masks in the clear built-ins
// work on the plain bits.
uint32_t C(RValue* args, int i)
{
    return static_cast<uint32_t>(HVGetInt32(args, i));
}

// The path as a line strip: count = length / 4 rounded (one more when the
// path is closed), sampled at t = i / count, moved by the offset.
void DrawPath(const CPath& path, float x, float y, bool absolute)
{
    float sx = 0, sy = 0, speed = 0;
    // The start point is needed for the offset of a relative path. The speed is fetched because
    // GetPosition delivers it, and plays no part in the drawing.
    path.GetPosition(0.0f, &sx, &sy, &speed);
    // A relative path is shifted so that its start lands on (x, y): a start of (100, 50) drawn at
    // (300, 200) gives an offset of (200, 150).
    const float ox = absolute ? x : x - sx, oy = absolute ? y : y - sy;
    // A length of 400 gives 100 vertices. In the default rounding mode halves go to the even
    // number, so a length of 10 gives 2.5 and then 2.
    int32_t count = static_cast<int32_t>(std::nearbyint(static_cast<double>(path.GetLength() * 0.25f)));
    // Paths up to 2 units long round to 0 and draw nothing. Leaving here also avoids the division
    // by zero in the step.
    if (count <= 0) return;
    if (path.GetClosed()) ++count;
    PlainVertex* v = GR_ReservePlain(kPrimitiveLineStrip, count);
    // When no room can be reserved in the batch, the path is dropped without an error.
    if (!v) return;
    // Because the step is 1 / count, the last sample lies one step before t = 1: four vertices sit
    // at 0, 0.25, 0.5 and 0.75.
    const float step = 1.0f / static_cast<float>(count);
    float t = 0.0f;
    for (int32_t i = 0; i < count; ++i, t += step) {
        float px = 0, py = 0;
        path.GetPosition(t, &px, &py, &speed);
        // Depth and colour are taken from the current draw state, so the whole strip has a single
        // colour.
        v[i] = {px + ox, py + oy, g_CurrentDepth, g_DrawColour};
    }
}

} // namespace

void F_DrawClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The top byte is the alpha; filling it makes the clear opaque whatever the script passed
    // there. 0x0000FF becomes 0xFF0000FF.
    GR_Draw_Clear(C(args, 0) | 0xFF000000u);
}

void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Here the top byte is stripped instead, so the alpha comes solely from the second argument.
    GR_Draw_ClearAlpha(C(args, 0) & 0xFFFFFFu, F(args, 1));
}

void F_DrawPoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_Point(F(args, 0), F(args, 1));
}

void F_DrawPointColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_PointColour(F(args, 0), F(args, 1), C(args, 2));
}

void F_DrawLine(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_Line(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

void F_DrawLineColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The two colours follow the four coordinates, one for either end of the line.
    GR_Draw_LineColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5));
}

void F_DrawLineWidth(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_LineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

void F_DrawLineWidthColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_LineWidthColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), C(args, 6));
}

void F_DrawRectangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_Rectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), HVGetBool(args, 4));
}

void F_DrawRectangleColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Four colours, one per corner, go on in the order the script gave them.
    GR_Draw_RectangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5), C(args, 6),
                            C(args, 7), HVGetBool(args, 8));
}

void F_DrawRoundrect(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The two fixed 10s stand where draw_roundrect_ext passes the script's own arguments 4 and 5.
    GR_Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10.0f, 10.0f, HVGetBool(args, 4));
}

void F_DrawRoundrectExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The last flag is tested as a number above 0, not through HVGetBool: 0.3 counts as true and
    // -1 as false.
    GR_Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0.0f);
}

void F_DrawRoundrectColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Uses the same fixed 10 by 10 corners as draw_roundrect, which moves the colours up to
    // arguments 4 and 5.
    GR_Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10.0f, 10.0f, C(args, 4), C(args, 5),
                            HVGetBool(args, 6));
}

void F_DrawRoundrectColourExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                            C(args, 7), HVGetBool(args, 8));
}

void F_DrawTriangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Has the same numeric flag test as draw_roundrect_ext, while the coloured triangle reads its
    // flag with HVGetBool.
    GR_Draw_Triangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0.0f);
}

void F_DrawTriangleColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_TriangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                           C(args, 7), C(args, 8), HVGetBool(args, 9));
}

void F_DrawCircle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_Circle(F(args, 0), F(args, 1), F(args, 2), HVGetBool(args, 3));
}

void F_DrawCircleColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Two colours are passed on, for the centre and the edge, in that order.
    GR_Draw_CircleColour(F(args, 0), F(args, 1), F(args, 2), C(args, 3), C(args, 4), HVGetBool(args, 5));
}

void F_DrawEllipse(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_EllipseCurrent(F(args, 0), F(args, 1), F(args, 2), F(args, 3), HVGetBool(args, 4));
}

void F_DrawEllipseColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_EllipseColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5),
                          HVGetBool(args, 6));
}

void F_DrawArrow(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_Arrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

void F_DrawButton(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Draw_Button(F(args, 0), F(args, 1), F(args, 2), F(args, 3), HVGetBool(args, 4));
}

void F_DrawHealthbar(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Both end colours are kept in locals because each is used twice: directly, and in the blend
    // that supplies the middle colour.
    const uint32_t minColour = C(args, 6), maxColour = C(args, 7);
    // The bar receives three colours, minimum, middle and maximum, although the script gives just
    // two; the middle one is their half-way blend.
    GR_Draw_Healthbar(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), minColour,
                      MergeColour(minColour, maxColour, 0.5f), maxColour, HVGetInt32(args, 8), HVGetBool(args, 9),
                      HVGetBool(args, 10));
}

void F_DrawPath(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    CPath* path = Path_Get(index);
    if (!path) {
        RaiseRuntimeError("Trying to drawn non-existing path.");
        return;
    }
    // An absolute path is drawn at its own coordinates, so arguments 1 and 2 are not even read.
    // Otherwise they say where the path's start goes.
    if (HVGetBool(args, 3))
        DrawPath(*path, 0.0f, 0.0f, true);
    else
        DrawPath(*path, F(args, 1), F(args, 2), false);
}

void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The precision is kept by the primitive layer, so it stays in force for later calls until it
    // is set again.
    GR_Draw_SetCirclePrecision(HVGetInt32(args, 0));
}

void F_DrawGetCirclePrecision(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, GR_Draw_GetCirclePrecision());
}

void F_DrawPrimitiveBegin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Opens a script-built primitive. The vertex built-ins below add to it and draw_primitive_end
    // closes it, with the state between the calls held by the primitive layer.
    GR_Primitive_Begin(HVGetInt32(args, 0));
}

void F_DrawPrimitiveBeginTexture(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t kind = HVGetInt32(args, 0);
    // The texture is fetched as pointer or integer because texture values come in both forms, a
    // page entry's address or a plain id. A value the primitive layer rejects raises the error.
    if (!GR_Primitive_BeginTexture(kind, HVGetPtrOrInt(args, 1))) RaiseRuntimeError("Illegal texture supplied.");
}

void F_DrawPrimitiveEnd(RValue&, CInstance*, CInstance*, int, RValue*)
{
    GR_Primitive_End();
}

void F_DrawVertex(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Primitive_AddVertex(F(args, 0), F(args, 1));
}

void F_DrawVertexColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // This vertex brings its own colour and alpha, in arguments 2 and 3.
    GR_Primitive_AddVertexColour(F(args, 0), F(args, 1), C(args, 2), F(args, 3));
}

void F_DrawVertexTexture(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GR_Primitive_AddVertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

void F_DrawVertexTextureColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Position comes first, then the texture coordinates, then the colour and alpha of this
    // vertex.
    GR_Primitive_AddVertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), F(args, 5));
}
