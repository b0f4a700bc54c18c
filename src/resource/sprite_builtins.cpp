// Sprite built-ins that work on the sprite records themselves: queries of
// size, origin, box, frame count and speed, changes of origin, box, mask
// switch and speed, and deleting, duplicating and assigning sprites. An index
// that names no sprite gives the getters their default and leaves the
// setters without effect; creation, copying and deletion report their faults
// as script errors. Every change of a sprite's shape marks the instances
// that use it for a new bounding box.
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "lib/builtin_support.h"
#include "object/sprite_instances.h"
#include "resource/resource_builtins.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

CSprite* SpriteArg(RValue* args)
{
    return Sprite_Get(HVGetInt32(args, 0));
}

// A number read from a sprite, -1 when the index names no sprite.
template <typename Field>
void SpriteNumber(RValue& result, RValue* args, Field field)
{
    const CSprite* sprite = SpriteArg(args);
    SetResultReal(result, sprite ? static_cast<double>(field(*sprite)) : -1.0);
}

// The sprite for the speed built-ins; a missing one is reported on the console.
CSprite* SpeedSprite(RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr)
        OutputConsole->Output("Sprite id %d not found\n", index);
    return sprite;
}

} // namespace

ZK_RESOURCE_BUILTIN(sprite_exists)
{
    SetResultReal(result, SpriteArg(args) ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(sprite_get_name)
{
    SetResultString(result, Sprite_GetName(HVGetInt32(args, 0)));
}

ZK_RESOURCE_BUILTIN(sprite_get_number)
{
    SpriteNumber(result, args, [](const CSprite& s) { return s.num_subimages; });
}

ZK_RESOURCE_BUILTIN(sprite_get_width)
{
    SpriteNumber(result, args, [](const CSprite& s) { return s.width; });
}

ZK_RESOURCE_BUILTIN(sprite_get_height)
{
    SpriteNumber(result, args, [](const CSprite& s) { return s.height; });
}

ZK_RESOURCE_BUILTIN(sprite_get_xoffset)
{
    SpriteNumber(result, args, [](const CSprite& s) { return s.xoffset; });
}

ZK_RESOURCE_BUILTIN(sprite_get_yoffset)
{
    SpriteNumber(result, args, [](const CSprite& s) { return s.yoffset; });
}

ZK_RESOURCE_BUILTIN(sprite_get_bbox_mode)
{
    SpriteNumber(result, args, [](const CSprite& s) { return s.bbox_mode; });
}

ZK_RESOURCE_BUILTIN(sprite_get_bbox_left)
{
    SpriteNumber(result, args, [](const CSprite& s) { return s.bbox_left; });
}

ZK_RESOURCE_BUILTIN(sprite_get_bbox_right)
{
    SpriteNumber(result, args, [](const CSprite& s) { return s.bbox_right; });
}

ZK_RESOURCE_BUILTIN(sprite_get_bbox_top)
{
    SpriteNumber(result, args, [](const CSprite& s) { return s.bbox_top; });
}

ZK_RESOURCE_BUILTIN(sprite_get_bbox_bottom)
{
    SpriteNumber(result, args, [](const CSprite& s) { return s.bbox_bottom; });
}

// Sprites of the game data keep the box and masks of their record: building
// new ones needs frame pixels, which only sprites made at run time own. The
// mask kind still decides whether collisions test the masks at all.
ZK_RESOURCE_BUILTIN(sprite_collision_mask)
{
    SetResultReal(result, -1);
    const int32_t index = HVGetInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr || sprite->num_subimages == 0)
        return;
    if (sprite->type != SPRITE_BITMAP) {
        RaiseRuntimeError("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    sprite->use_mask = HVGetInt32(args, 7) != 1;
    MarkSpriteInstancesDirty(index);
}

ZK_RESOURCE_BUILTIN(sprite_set_cache_size)
{
    SetResultReal(result, 0);
}

ZK_RESOURCE_BUILTIN(sprite_set_cache_size_ext)
{
    SetResultReal(result, 0);
}

ZK_RESOURCE_BUILTIN(sprite_get_tpe)
{
    SetResultReal(result, 0);
}

ZK_RESOURCE_BUILTIN(sprite_set_offset)
{
    SetResultReal(result, -1);
    const int32_t index = HVGetInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr)
        return;
    sprite->xoffset = HVGetInt32(args, 1);
    sprite->yoffset = HVGetInt32(args, 2);
    sprite->ComputeRadius();
    MarkSpriteInstancesDirty(index);
}

ZK_RESOURCE_BUILTIN(sprite_set_bbox_mode)
{
    SetResultReal(result, -1);
    const int32_t index = HVGetInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr)
        return;
    const int32_t mode = HVGetInt32(args, 1);
    if (mode >= 0 && mode <= 2 && mode != sprite->bbox_mode) {
        sprite->bbox_mode = mode;
        sprite->ComputeBoundingBox();
    }
    MarkSpriteInstancesDirty(index);
}

ZK_RESOURCE_BUILTIN(sprite_set_bbox)
{
    SetResultReal(result, -1);
    const int32_t index = HVGetInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr)
        return;
    const float left = HVGetFloat(args, 1), top = HVGetFloat(args, 2);
    const float right = HVGetFloat(args, 3), bottom = HVGetFloat(args, 4);
    if (sprite->bbox_mode == 2) {
        sprite->bbox_left = left;
        sprite->bbox_top = top;
        sprite->bbox_right = right;
        sprite->bbox_bottom = bottom;
    }
    MarkSpriteInstancesDirty(index);
}

ZK_RESOURCE_BUILTIN(sprite_delete)
{
    SetResultReal(result, -1);
    const int32_t index = HVGetInt32(args, 0);
    if (Sprite_Exists(index))
        SetResultBool(result, Sprite_Delete(index));
}

ZK_RESOURCE_BUILTIN(sprite_duplicate)
{
    SetResultReal(result, -1);
    const CSprite* sprite = SpriteArg(args);
    if (sprite == nullptr)
        return;
    if (sprite->type == SPRITE_VECTOR) {
        RaiseRuntimeError("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (sprite->type == SPRITE_SKELETON) {
        RaiseRuntimeError("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    SetResultReal(result, Sprite_Duplicate(HVGetInt32(args, 0)));
}

ZK_RESOURCE_BUILTIN(sprite_assign)
{
    SetResultReal(result, -1);
    const int32_t index = HVGetInt32(args, 0);
    const int32_t source = HVGetInt32(args, 1);
    const CSprite* to = Sprite_Get(index);
    const CSprite* from = Sprite_Get(source);
    if (to == nullptr || from == nullptr) {
        RaiseRuntimeError("Cannot assign to or from non-existing sprite");
        return;
    }
    const char* fault = nullptr;
    if (to->type == SPRITE_VECTOR)
        fault = "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite";
    else if (from->type == SPRITE_VECTOR)
        fault = "sprite_assign: not supported for vector sprites - source sprite is a vector sprite";
    else if (to->type == SPRITE_SKELETON)
        fault = "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite";
    else if (from->type == SPRITE_SKELETON)
        fault = "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite";
    if (fault != nullptr) {
        RaiseRuntimeError("%s", fault);
        return;
    }
    Sprite_Assign(index, source);
    MarkSpriteInstancesDirty(index);
}

ZK_RESOURCE_BUILTIN(sprite_set_speed)
{
    SetResultReal(result, -1);
    CSprite* sprite = SpeedSprite(args);
    if (sprite == nullptr)
        return;
    sprite->frame_speed = HVGetFloat(args, 1);
    sprite->frame_type = HVGetInt32(args, 2);
}

ZK_RESOURCE_BUILTIN(sprite_get_speed_type)
{
    SetResultReal(result, -1);
    if (const CSprite* sprite = SpeedSprite(args))
        SetResultReal(result, sprite->frame_type);
}

ZK_RESOURCE_BUILTIN(sprite_get_speed)
{
    SetResultReal(result, -1);
    if (const CSprite* sprite = SpeedSprite(args))
        SetResultReal(result, sprite->frame_speed);
}
