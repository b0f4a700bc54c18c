// Text built-ins: the alignments, measuring, and drawing in the current font
// with the short forms' defaults filled in. The draw built-ins fetch the
// text first, then the other arguments from the last back to the first.
#include "draw/draw_builtins.h"

#include <string>

#include "asset/text_layer.h"
#include "value/arg_fetchers.h"

namespace {

// Keeps 1 and 2 and turns anything else into 0, so 3 and -1 both become 0 and the setters below
// can store only 0, 1 or 2.
int32_t Alignment(int32_t value)
{
    return value == 1 || value == 2 ? value : 0;
}

// The text, fetched first; it lives until the next frame's scratch reset.
const char* Text(RValue* args)
{
    // One index serves the draw built-ins here, since each has x and y at 0 and 1 and the text at
    // 2.
    return HVGetString(args, 2);
}

} // namespace

void F_DrawSetHAlign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_TextHAlign = Alignment(HVGetInt32(args, 0));
}

void F_DrawGetHAlign(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, g_TextHAlign);
}

void F_DrawSetVAlign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_TextVAlign = Alignment(HVGetInt32(args, 0));
}

void F_DrawGetVAlign(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, g_TextVAlign);
}

void F_StringWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The copy keeps the measured text independent of the scratch memory behind the fetched
    // pointer.
    const std::string text = HVGetString(args, 0);
    // The -1 fills the line width that F_StringWidthExt takes from the script.
    InitReal(result, GR_Text_MeasureWidth(text.c_str(), -1));
}

void F_StringHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = HVGetString(args, 0);
    InitReal(result, GR_Text_MeasureHeight(text.c_str(), -1, -1));
}

void F_StringWidthExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Argument 1 is fetched but its value is dropped: only the text and the line width in argument
    // 2 reach the measuring.
    HVGetInt32(args, 1);
    const int32_t w = HVGetInt32(args, 2);
    InitReal(result, GR_Text_MeasureWidth(HVGetString(args, 0), w));
}

void F_StringHeightExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Fetched from the last argument back, yet handed on in the script's order of separation, then
    // width.
    const int32_t w = HVGetInt32(args, 2);
    const int32_t sep = HVGetInt32(args, 1);
    InitReal(result, GR_Text_MeasureHeight(HVGetString(args, 0), sep, w));
}

void F_DrawText(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    // Each initialiser finishes before the next starts, so y is fetched before x; the same fetches
    // written inside the call would have no fixed order.
    const float y = HVGetFloat(args, 1), x = HVGetFloat(args, 0);
    // The two -1 values fill the separation and line width that F_DrawTextExt reads from arguments
    // 3 and 4.
    GR_Text_Draw(x, y, text, -1, -1);
}

void F_DrawTextExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    const int32_t w = HVGetInt32(args, 4), sep = HVGetInt32(args, 3);
    const float y = HVGetFloat(args, 1), x = HVGetFloat(args, 0);
    GR_Text_Draw(x, y, text, sep, w);
}

void F_DrawTextTransformed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    // With no separation or width in this form, the scales and angle sit at 3 to 5; in
    // F_DrawTextExtTransformed they move to 5 to 7.
    const float angle = HVGetFloat(args, 5), ys = HVGetFloat(args, 4), xs = HVGetFloat(args, 3);
    const float y = HVGetFloat(args, 1), x = HVGetFloat(args, 0);
    GR_Text_DrawTransformed(x, y, text, -1, -1, xs, ys, angle);
}

void F_DrawTextExtTransformed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    const float angle = HVGetFloat(args, 7), ys = HVGetFloat(args, 6), xs = HVGetFloat(args, 5);
    const int32_t w = HVGetInt32(args, 4), sep = HVGetInt32(args, 3);
    const float y = HVGetFloat(args, 1), x = HVGetFloat(args, 0);
    GR_Text_DrawTransformed(x, y, text, sep, w, xs, ys, angle);
}

namespace {

// The colours in script order, ready to be passed on one by one, with the alpha that follows them
// in the argument list.
struct Colours {
    uint32_t c[4];
    float alpha;
};

// Four colours and the alpha at first..first + 4, fetched from the last.
Colours FetchColours(RValue* args, int first)
{
    Colours out{};
    out.alpha = HVGetFloat(args, first + 4);
    // Counting down sets only the fetch order; each colour is still stored at its own index. With
    // first = 3, the alpha comes from 7, then 6, 5, 4 and 3 are read, and c[0] holds argument 3.
    for (int i = 3; i >= 0; --i) out.c[i] = static_cast<uint32_t>(HVGetInt32(args, first + i));
    return out;
}

} // namespace

void F_DrawTextColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    // The colours follow the text directly: 3 to 6, with the alpha at 7.
    const Colours k = FetchColours(args, 3);
    const float y = HVGetFloat(args, 1), x = HVGetFloat(args, 0);
    GR_Text_DrawColour(x, y, text, -1, -1, k.c[0], k.c[1], k.c[2], k.c[3], k.alpha);
}

void F_DrawTextTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    // The scales and angle take 3 to 5, so the colours are 6 to 9 and the alpha is 10.
    const Colours k = FetchColours(args, 6);
    const float angle = HVGetFloat(args, 5), ys = HVGetFloat(args, 4), xs = HVGetFloat(args, 3);
    const float y = HVGetFloat(args, 1), x = HVGetFloat(args, 0);
    GR_Text_DrawTransformedColour(x, y, text, -1, -1, xs, ys, angle, k.c[0], k.c[1], k.c[2], k.c[3], k.alpha);
}

void F_DrawTextExtColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    // Separation and width take 3 and 4, so the colours are 5 to 8 and the alpha is 9.
    const Colours k = FetchColours(args, 5);
    const int32_t w = HVGetInt32(args, 4), sep = HVGetInt32(args, 3);
    const float y = HVGetFloat(args, 1), x = HVGetFloat(args, 0);
    GR_Text_DrawColour(x, y, text, sep, w, k.c[0], k.c[1], k.c[2], k.c[3], k.alpha);
}

void F_DrawTextExtTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    // The longest form: separation, width, scales and angle fill 3 to 7, so the colours are 8 to
    // 11 and the alpha is 12.
    const Colours k = FetchColours(args, 8);
    const float angle = HVGetFloat(args, 7), ys = HVGetFloat(args, 6), xs = HVGetFloat(args, 5);
    const int32_t w = HVGetInt32(args, 4), sep = HVGetInt32(args, 3);
    const float y = HVGetFloat(args, 1), x = HVGetFloat(args, 0);
    GR_Text_DrawTransformedColour(x, y, text, sep, w, xs, ys, angle, k.c[0], k.c[1], k.c[2], k.c[3], k.alpha);
}
