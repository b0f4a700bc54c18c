// Sprite drawing built-ins: each resolves the sprite and the frame, refuses
// the sprite kinds its operation cannot draw, fetches the rest of its
// arguments (from the last one back) and hands them to the sprite's drawing
// family. They return nothing.
#include "draw/draw_builtins.h"

#include <cmath>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "lib/math_builtins.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "render/draw_state.h"
#include "room/room.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

float F(RValue* args, int i)
{
    return HVGetFloat(args, i);
}

uint32_t C(RValue* args, int i)
{
    return static_cast<uint32_t>(HVGetInt32(args, i));
}

// The global draw alpha is held as 0 to 255, while the sprite drawing calls take 0 to 1: 255 gives
// 1.0 and 51 gives 0.2.
float DrawAlphaUnit()
{
    return static_cast<float>(g_DrawAlpha) / 255.0f;
}

// 0 when self is not an instance.
float ImageIndexOf(CInstance* self)
{
    const CInstance* instance = Instance_Of(self);
    return instance ? instance->GetImageIndex() : 0.0f;
}

// Real rule: a subimg within the epsilon of -1 is self's image index.
float RealFrame(CInstance* self, RValue* args)
{
    const float subimg = HVGetFloat(args, 1);
    // The comparison allows for rounding in script arithmetic, so -0.9999999 may still count as
    // -1. Other values, fractions and further negatives included, pass through unchanged.
    if (std::fabs(static_cast<double>(subimg) + 1.0) < MathEpsilon) return ImageIndexOf(self);
    return subimg;
}

// Integer rule: exactly -1 is self's image index, floored.
int32_t IntFrame(CInstance* self, RValue* args)
{
    const int32_t subimg = HVGetInt32(args, 1);
    // The argument is already an integer here, so no epsilon is needed. An image index of 2.7
    // gives frame 2; other negatives such as -2 are handed on as they are.
    if (subimg == -1) return static_cast<int32_t>(std::floor(ImageIndexOf(self)));
    return subimg;
}

// Raises the error itself, so a caller that gets null has nothing more to do than return.
CSprite* Lookup(int32_t index)
{
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) RaiseRuntimeError("Trying to draw non-existing sprite.");
    return sprite;
}

// The values are separate bits, so a built-in can refuse both kinds at once by combining them.
enum Refuse : uint32_t { kRefuseVector = 1, kRefuseSkeleton = 2 };

// False (after the built-in's own message) for a kind it cannot draw.
bool Accepts(const CSprite& sprite, uint32_t refused, const char* name)
{
    // The name goes into the message, which is why each built-in passes its own script name.
    // Sprites of other kinds are accepted whatever the mask says.
    if ((refused & kRefuseVector) && sprite.type == SPRITE_VECTOR) {
        RaiseRuntimeError("%s: not supported for vector sprites", name);
        return false;
    }
    if ((refused & kRefuseSkeleton) && sprite.type == SPRITE_SKELETON) {
        RaiseRuntimeError("%s: not supported for skeleton based sprites", name);
        return false;
    }
    return true;
}

// Steps 2 to 4 of the integer-rule built-ins: the frame, the sprite and the
// kind check; null when the call ends there.
CSprite* IntRuleSprite(CInstance* self, RValue* args, int32_t* frame, uint32_t refused, const char* name)
{
    *frame = IntFrame(self, args);
    // The frame is written before the lookup, in keeping with fetching arguments from the last one
    // back. It is therefore set even when null is returned, and callers should use it only with a
    // sprite.
    CSprite* sprite = Lookup(HVGetInt32(args, 0));
    if (!sprite || !Accepts(*sprite, refused, name)) return nullptr;
    return sprite;
}

// Shared body of the two tiled built-ins; ext tells whether the scale, colour and alpha arguments
// exist and may be read.
void DrawTiled(CInstance* self, RValue* args, bool ext, const char* name)
{
    // Tiling covers the area of the current room, so without a room the call ends before any
    // argument is fetched or any error raised.
    if (!CurrentRoom) return;
    int32_t frame = 0;
    CSprite* sprite = IntRuleSprite(self, args, &frame, kRefuseSkeleton, name);
    if (!sprite) return;
    // These are the values of the plain version: no scaling, white, and the global draw alpha.
    float xscale = 1, yscale = 1, alpha = DrawAlphaUnit();
    uint32_t colour = 0xFFFFFF;
    if (ext) {
        alpha = F(args, 7);
        colour = C(args, 6);
        yscale = F(args, 5);
        xscale = F(args, 4);
    }
    const float y = F(args, 3), x = F(args, 2);
    // The area to fill runs from 0, 0 to the room's width and height; x and y merely shift the
    // pattern within it.
    sprite->DrawTiled(frame, x, y, xscale, yscale, true, true, 0, 0, static_cast<float>(CurrentRoom->width),
                      static_cast<float>(CurrentRoom->height), colour, alpha);
}

} // namespace

void F_DrawSelf(RValue&, CInstance* who, CInstance*, int, RValue*)
{
    // Needs a real instance, because everything drawn comes from its fields; the name is passed
    // along for the helper's use, and null ends the call.
    CInstance* self = Instance_SelfOf(who, "draw_self");
    if (!self) return;
    CSprite* sprite = Lookup(self->i_spriteindex);
    if (!sprite) return;
    // Set only once the sprite is known, so the early exits above leave the global untouched. It
    // marks the instance for the duration of the Draw call.
    g_DrawingInstance = self;
    sprite->Draw(self->GetImageIndex(), self->i_x, self->i_y, self->i_imagescalex, self->i_imagescaley,
                 self->i_imageangle, self->i_imageblend, self->i_imagealpha);
    g_DrawingInstance = nullptr;
}

void F_DrawSprite(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // The frame stays fractional here, unlike in the part, stretched and tiled built-ins, which go
    // through IntFrame.
    const float subimg = RealFrame(self, args);
    CSprite* sprite = Lookup(HVGetInt32(args, 0));
    if (!sprite) return;
    const float y = F(args, 3), x = F(args, 2);
    sprite->DrawSimple(subimg, x, y);
}

void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float subimg = RealFrame(self, args);
    CSprite* sprite = Lookup(HVGetInt32(args, 0));
    if (!sprite) return;
    // The previous drawing instance is put back after the call, so using draw_sprite_ext inside
    // another draw does not lose it. The save comes after the sprite check, so no exit can skip
    // the restore.
    CInstance* saved = g_DrawingInstance;
    // This is null when self is not an instance.
    g_DrawingInstance = Instance_Of(self);
    const float alpha = F(args, 8);
    const uint32_t colour = C(args, 7);
    const float rot = F(args, 6), ys = F(args, 5), xs = F(args, 4), y = F(args, 3), x = F(args, 2);
    sprite->Draw(subimg, x, y, xs, ys, rot, colour, alpha);
    g_DrawingInstance = saved;
}

void F_DrawSpritePos(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* sprite = Lookup(HVGetInt32(args, 0));
    // This built-in does not use IntRuleSprite: the sprite is looked up first and self plays no
    // part, so a subimg of -1 has no special meaning and is passed on.
    if (!sprite || !Accepts(*sprite, kRefuseVector | kRefuseSkeleton, "draw_sprite_pos")) return;
    float v[9];
    // Argument i lands in v[i - 2], so 10 fills v[8] first and 2 fills v[0] last. That keeps the
    // fetch order while the call below reads v forwards.
    for (int i = 10; i >= 2; --i) v[i - 2] = F(args, i);
    const int32_t subimg = HVGetInt32(args, 1);
    sprite->DrawPos(subimg, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    CSprite* sprite = IntRuleSprite(self, args, &frame, kRefuseVector | kRefuseSkeleton, "draw_sprite_part");
    if (!sprite) return;
    float v[6];
    for (int i = 7; i >= 2; --i) v[i - 2] = F(args, i);
    // The plain version supplies scale 1, white and the global draw alpha, where
    // draw_sprite_part_ext takes them from the script.
    sprite->DrawPart(frame, v[0], v[1], v[2], v[3], v[4], v[5], 1, 1, 0xFFFFFF, DrawAlphaUnit());
}

void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    CSprite* sprite = IntRuleSprite(self, args, &frame, kRefuseVector | kRefuseSkeleton, "draw_sprite_part_ext");
    if (!sprite) return;
    const float alpha = F(args, 11);
    const uint32_t colour = C(args, 10);
    float v[8];
    // Arguments 2 to 9 fill v[0] to v[7]: the six values of the plain version followed by the two
    // scales.
    for (int i = 9; i >= 2; --i) v[i - 2] = F(args, i);
    sprite->DrawPart(frame, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour, alpha);
}

void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    CSprite* sprite = IntRuleSprite(self, args, &frame, kRefuseVector | kRefuseSkeleton, "draw_sprite_general");
    if (!sprite) return;
    // Sixteen arguments are read back to front: alpha from 15, the four colours from 14 down to
    // 11, and the nine numbers from 10 down to 2.
    const float alpha = F(args, 15);
    uint32_t c[4];
    for (int i = 14; i >= 11; --i) c[i - 11] = C(args, i);
    float v[9];
    for (int i = 10; i >= 2; --i) v[i - 2] = F(args, i);
    sprite->DrawGeneral(frame, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c[0], c[1], c[2], c[3], alpha);
}

void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    // Only skeletons are refused, so vector sprites can be stretched although they cannot be drawn
    // in part.
    CSprite* sprite = IntRuleSprite(self, args, &frame, kRefuseSkeleton, "draw_sprite_stretched");
    if (!sprite) return;
    const float h = F(args, 5), w = F(args, 4), y = F(args, 3), x = F(args, 2);
    sprite->DrawStretched(frame, x, y, w, h, 0xFFFFFF, DrawAlphaUnit());
}

void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame = 0;
    CSprite* sprite = IntRuleSprite(self, args, &frame, kRefuseSkeleton, "draw_sprite_stretched_ext");
    if (!sprite) return;
    // Alpha and colour come before the size and position because they are the last arguments. The
    // fetches are separate statements, as the evaluation order inside a call's argument list is
    // not fixed.
    const float alpha = F(args, 7);
    const uint32_t colour = C(args, 6);
    const float h = F(args, 5), w = F(args, 4), y = F(args, 3), x = F(args, 2);
    sprite->DrawStretched(frame, x, y, w, h, colour, alpha);
}

void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // With ext false, arguments beyond 3 are not read, since the plain built-in has none.
    DrawTiled(self, args, false, "draw_sprite_tiled");
}

void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    DrawTiled(self, args, true, "draw_sprite_tiled_ext");
}
