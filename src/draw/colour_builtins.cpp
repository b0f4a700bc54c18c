// Colour built-ins: making, splitting and blending colour values, the draw
// colour and alpha, and reading a pixel of the current render target.
#include "draw/draw_builtins.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "asset/particle_colour.h"
#include "draw/colour.h"
#include "draw/draw_support.h"
#include "input/view_port_table.h"
#include "render/d3d_functions.h"
#include "render/draw_state.h"
#include "render/vertex_batch.h"
#include "room/room_draw.h"
#include "value/arg_fetchers.h"

// The channels are added and not masked, so one above 255 carries into the next: red 256 with
// green and blue 0 gives 0x000100, which is green 1.
void F_MakeColourRGB(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The sum is formed in 64 bits, so large arguments cannot overflow it; only its low 32 bits
    // are kept.
    const int64_t sum = (static_cast<int64_t>(HVGetInt32(args, 2)) << 16) +
                        (static_cast<int64_t>(HVGetInt32(args, 1)) << 8) + HVGetInt32(args, 0);
    InitReal(result, static_cast<int32_t>(static_cast<uint32_t>(sum)));
}

void F_MakeColourHSV(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The limits match the scale ColourToHSV returns, so its results can be fed back in. A hue
    // above 255 stops at 255 and does not wrap round to red's start.
    const float h = std::clamp(HVGetFloat(args, 0), 0.0f, 255.0f);
    const float s = std::clamp(HVGetFloat(args, 1), 0.0f, 255.0f);
    const float v = std::clamp(HVGetFloat(args, 2), 0.0f, 255.0f);
    InitReal(result, HSVToColour(h, s, v));
}

void F_ColourGetRed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, HVGetInt32(args, 0) & 0xFF);
}

void F_ColourGetGreen(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The mask comes after the shift, so the sign bits that a negative value drags in are dropped.
    InitReal(result, (HVGetInt32(args, 0) >> 8) & 0xFF);
}

void F_ColourGetBlue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, (HVGetInt32(args, 0) >> 16) & 0xFF);
}

void F_ColourGetHue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, ColourToHSV(HVGetInt32(args, 0)).hue);
}

void F_ColourGetSaturation(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, ColourToHSV(HVGetInt32(args, 0)).saturation);
}

void F_ColourGetValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, ColourToHSV(HVGetInt32(args, 0)).value);
}

void F_MergeColour(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const uint32_t c1 = static_cast<uint32_t>(HVGetInt32(args, 0)), c2 = static_cast<uint32_t>(HVGetInt32(args, 1));
    InitReal(result, MergeColour(c1, c2, HVGetFloat(args, 2)));
}

void F_DrawSetColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // g_DrawColour holds alpha in its top byte. It is taken afresh from g_DrawAlpha, and whatever
    // the argument has above 24 bits is cut off so that it cannot disturb the alpha.
    g_DrawColour = static_cast<uint32_t>(g_DrawAlpha) << 24 | (static_cast<uint32_t>(HVGetInt32(args, 0)) & 0xFFFFFFu);
}

void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, g_DrawColour & 0xFFFFFFu);
}

void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The cast cuts the fraction: 0.5 gives 127.5 and is stored as 127, which F_DrawGetAlpha
    // returns as about 0.498.
    g_DrawAlpha = static_cast<int32_t>(std::clamp(HVGetFloat(args, 0), 0.0f, 1.0f) * 255.0f);
    // The packed word has its own copy of the alpha, so both must change together.
    g_DrawColour = static_cast<uint32_t>(g_DrawAlpha) << 24 | (g_DrawColour & 0xFFFFFFu);
}

void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, static_cast<float>(g_DrawAlpha) / 255.0f);
}

namespace {

// The packed pixel under a room point of the view being drawn; 0 when none.
uint32_t PixelAtRoomPoint(RValue* args)
{
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    int32_t wx = 0, wy = 0;
    ViewRoomToWindow(g_ViewCurrent, x, y, &wx, &wy);
    // Geometry still waiting in the batch has to be drawn first, or the pixel read would miss it.
    BatchFlush();
    return Draw_ReadPixel(Draw_CurrentTarget(), wx, wy);
}

} // namespace

void F_DrawGetPixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The pixel is unsigned, so a set top bit gives a large positive number and not a negative
    // one.
    InitReal(result, PixelAtRoomPoint(args));
}

void F_DrawGetPixel(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, PixelAtRoomPoint(args) & 0xFFFFFFu);
}
