// Sprite built-ins that work on the sprite records themselves: queries of
// size, origin, box, frame count and speed, changes of origin, box, mask
// switch and speed, deleting, duplicating, assigning and merging sprites,
// making sprites from image files, addresses and surface regions, and writing frames
// made at run time to PNG files. An index
// that names no sprite gives the getters their default and leaves the
// setters without effect; creation, copying and deletion report their faults
// as script errors. Every change of a sprite's shape marks the instances
// that use it for a new bounding box.
#include <cstring>
#include <vector>

#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "core/bitmap.h"
#include "render/png_write.h"
#include "render/surface.h"
#include "lib/builtin_support.h"
#include "object/sprite_instances.h"
#include "resource/resource_builtins.h"
#include "resource/sprite_url.h"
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
    // The field reader is called only for a sprite that exists, so the lambdas passed in need no
    // null check of their own. Each value goes out as a double, whatever type the record holds it
    // in.
    const CSprite* sprite = SpriteArg(args);
    SetResultReal(result, sprite ? static_cast<double>(field(*sprite)) : -1.0);
}

// The sprite for the speed built-ins; a missing one is reported on the console.
CSprite* SpeedSprite(RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    // The message is the only report: the speed built-ins have already set their result to -1 and
    // simply return when they get null.
    if (sprite == nullptr)
        OutputConsole->Output("Sprite id %d not found\n", index);
    return sprite;
}

// The playback speed and type of a sprite: its sequence's when it is built
// on one, else its own.
void SpriteSpeed(const CSprite& sprite, float* speed, int32_t* type)
{
    *speed = sprite.frame_speed;
    *type = sprite.frame_type;
    // The sprite's own values are written first, so both outputs are set even without a sequence
    // or without the hook; the hook then gets the chance to replace them.
    if (sprite.sequence && g_SpriteSequenceHooks.getSpeed)
        g_SpriteSequenceHooks.getSpeed(sprite.sequence.get(), speed, type);
}

// The region of a surface as rows of R, G, B, A bytes; empty when it
// cannot be read back.
std::vector<uint8_t> SurfaceRegion(RValue* args, int first, int32_t* w, int32_t* h)
{
    *w = HVGetInt32(args, first + 3);
    *h = HVGetInt32(args, first + 4);
    // The five arguments from first onwards are surface, x, y, width and height. Callers pass 0
    // when the surface leads the argument list and 1 when a sprite index stands before it.
    TBitmap* bitmap = GR_Surface_CopyToTBitmap(HVGetInt32(args, first), HVGetInt32(args, first + 1),
                                               HVGetInt32(args, first + 2), *w, *h);
    std::vector<uint8_t> pixels;
    if (bitmap == nullptr) return pixels;
    // Four bytes a pixel, rows without padding: a region of 16 by 8 has rows of 64 bytes and takes
    // 512 bytes in all.
    const size_t row = static_cast<size_t>(*w) * 4;
    pixels.resize(row * static_cast<size_t>(*h));
    uint8_t* start = bitmap->Lock(0, nullptr, nullptr);
    // The copy assumes exactly the size asked for, so a bitmap of another size is refused rather
    // than read past its rows. Rows are copied one at a time because the bitmap's pitch need not
    // equal the packed row length. A refusal empties the vector, which is how callers see failure.
    if (start != nullptr && bitmap->GetWidth() == *w && bitmap->GetHeight() == *h)
        for (int32_t y = 0; y < *h; ++y)
            std::memcpy(&pixels[row * static_cast<size_t>(y)], start + static_cast<size_t>(bitmap->Pitch()) * y, row);
    else
        pixels.clear();
    // The copied and the refused case both come through here, so the bitmap is released either
    // way; the returned bytes do not depend on it.
    bitmap->Unlock();
    delete bitmap;
    return pixels;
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

// The mask kind decides whether collisions test masks at all; sprites made
// at run time also get the box mode, box and masks asked for, while sprites
// of the game data keep the box and masks of their record.
ZK_RESOURCE_BUILTIN(sprite_collision_mask)
{
    // The result stays -1 on every path, success included, so a script cannot tell from it whether
    // the masks were made.
    SetResultReal(result, -1);
    const int32_t index = HVGetInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    // A sprite can exist without frames, for example while its image is still being fetched from
    // an address; it is left alone without an error.
    if (sprite == nullptr || sprite->num_subimages == 0)
        return;
    if (sprite->type != SPRITE_BITMAP) {
        RaiseRuntimeError("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    const bool separate = HVGetInt32(args, 1) > 0;
    const int32_t mode = HVGetInt32(args, 2);
    const float box[4] = {HVGetFloat(args, 3), HVGetFloat(args, 4), HVGetFloat(args, 5), HVGetFloat(args, 6)};
    const int32_t kind = HVGetInt32(args, 7);
    const int32_t tolerance = HVGetInt32(args, 8);
    // Kind 1 is the one value that turns mask testing off. The mode, box and kind still go to
    // GenerateMasks in that case.
    sprite->use_mask = kind != 1;
    // The tolerance is moved into the top byte of a 32-bit value: 128 becomes 0x80000000 and 255
    // becomes 0xFF000000. Only its low eight bits survive, so 256 counts as 0. The cast to
    // unsigned comes first so that the shift cannot overflow a signed number.
    sprite->GenerateMasks(separate, mode, box, kind, static_cast<uint32_t>(tolerance) << 24);
    MarkSpriteInstancesDirty(index);
}

ZK_RESOURCE_BUILTIN(sprite_set_cache_size)
{
    // A fixed answer: no argument is read and no sprite is touched, and the same holds for the two
    // built-ins that follow.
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
    // This runs after both offsets are stored, so that the radius is worked out from the new
    // origin and not from a mix of old and new.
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
    // Modes outside 0 to 2 are ignored, and setting the mode already in force does not recompute
    // the box. The new mode is stored before ComputeBoundingBox runs, so that the computation sees
    // it.
    if (mode >= 0 && mode <= 2 && mode != sprite->bbox_mode) {
        sprite->bbox_mode = mode;
        sprite->ComputeBoundingBox();
    }
    // The instances are marked even when the mode was ignored or unchanged.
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
    // The four edges are taken only in mode 2; in modes 0 and 1 they are dropped without an error.
    // A script therefore has to call sprite_set_bbox_mode with 2 before this call for its box to
    // be kept.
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
    // The result has three cases: -1 for an index without a sprite, otherwise true or false as
    // Sprite_Delete reports.
    if (Sprite_Exists(index))
        SetResultBool(result, Sprite_Delete(index));
}

ZK_RESOURCE_BUILTIN(sprite_duplicate)
{
    SetResultReal(result, -1);
    const CSprite* sprite = SpriteArg(args);
    if (sprite == nullptr)
        return;
    // Both refusals leave the -1 set above as the result; only a sprite that passes them has it
    // replaced by what Sprite_Duplicate returns.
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
    // Null means no fault. The tests run in order and the first match wins, the destination before
    // the source for each type, so assigning one vector sprite to another reports the destination.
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
        // The text goes in as an argument of a fixed format, so a percent sign in it would be
        // printed and not interpreted.
        RaiseRuntimeError("%s", fault);
        return;
    }
    Sprite_Assign(index, source);
    // Only users of the destination are marked, since the source is only read.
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
    // The sequence has to be told as well: SpriteSpeed lets the sequence's values replace the
    // record's, so without this step sprite_get_speed could go on answering with the old speed.
    if (sprite->sequence && g_SpriteSequenceHooks.setSpeed)
        g_SpriteSequenceHooks.setSpeed(sprite->sequence.get(), sprite->frame_speed, sprite->frame_type);
}

ZK_RESOURCE_BUILTIN(sprite_get_speed_type)
{
    SetResultReal(result, -1);
    float speed = 0;
    int32_t type = 0;
    if (const CSprite* sprite = SpeedSprite(args)) {
        // SpriteSpeed fills both values together; only the type is used here, and only the speed
        // in sprite_get_speed.
        SpriteSpeed(*sprite, &speed, &type);
        SetResultReal(result, type);
    }
}

ZK_RESOURCE_BUILTIN(sprite_get_speed)
{
    SetResultReal(result, -1);
    float speed = 0;
    int32_t type = 0;
    if (const CSprite* sprite = SpeedSprite(args)) {
        SpriteSpeed(*sprite, &speed, &type);
        SetResultReal(result, speed);
    }
}

ZK_RESOURCE_BUILTIN(sprite_add)
{
    const char* source = HVGetString(args, 0);
    const int32_t frames = HVGetInt32(args, 1);
    const bool removeBackground = HVGetReal(args, 2) > 0, smooth = HVGetReal(args, 3) > 0;
    const int32_t xorigin = HVGetInt32(args, 4), yorigin = HVGetInt32(args, 5);
    // An address only starts a download: the index returned names a sprite that has no frames yet.
    // Any other source goes to Sprite_Add with the same values, and its return value becomes the
    // result.
    if (SpriteUrl_IsAddress(source))
        SetResultReal(result, SpriteUrl_Add(source, frames, removeBackground, smooth, xorigin, yorigin));
    else
        SetResultReal(result, Sprite_Add(source, frames, removeBackground, smooth, xorigin, yorigin));
}

ZK_RESOURCE_BUILTIN(sprite_replace)
{
    const int32_t index = HVGetInt32(args, 0);
    // The index is checked against the size of the table and not for a sprite, so an empty slot
    // within the table is let through; the address path can then fill it.
    if (index < 0 || index >= Sprite_Count()) {
        SetResultReal(result, -1);
        return;
    }
    const char* source = HVGetString(args, 1);
    const int32_t frames = HVGetInt32(args, 2);
    const bool removeBackground = HVGetReal(args, 3) > 0, smooth = HVGetReal(args, 4) > 0;
    const int32_t xorigin = HVGetInt32(args, 5), yorigin = HVGetInt32(args, 6);
    // Nothing has been replaced when this path returns, hence the result 0. The instances are
    // marked later, by SpriteAddAsyncResult, once the image has arrived.
    if (SpriteUrl_IsAddress(source)) {
        SpriteUrl_Replace(index, source, frames, removeBackground, smooth, xorigin, yorigin);
        SetResultReal(result, 0.0);
        return;
    }
    const bool done = Sprite_Replace(index, source, frames, removeBackground, smooth, xorigin, yorigin);
    // Instances are marked only when the replacement succeeded; a failed one gives 0 and leaves
    // them as they were.
    if (done) MarkSpriteInstancesDirty(index);
    SetResultReal(result, done ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(sprite_merge)
{
    CSprite* to = Sprite_Get(HVGetInt32(args, 0));
    const CSprite* from = Sprite_Get(HVGetInt32(args, 1));
    if (to == nullptr || from == nullptr) {
        RaiseRuntimeError("Cannot merge to or from non-existing sprite");
        return;
    }
    // Merge stands in the last branch, so it runs only when neither sprite is a vector or skeleton
    // sprite. It returns its own fault text or null, which lets one check below report the type
    // faults and its faults alike.
    const char* fault = nullptr;
    if (to->type == SPRITE_VECTOR)
        fault = "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite";
    else if (from->type == SPRITE_VECTOR)
        fault = "sprite_merge: not supported for vector sprites - source sprite is a vector sprite";
    else if (to->type == SPRITE_SKELETON)
        fault = "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite";
    else if (from->type == SPRITE_SKELETON)
        fault = "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite";
    else
        fault = to->Merge(*from);
    if (fault != nullptr) {
        RaiseRuntimeError("%s", fault);
        return;
    }
    // The index argument was not kept in a variable, so the sprite's own index is used to find its
    // instances.
    MarkSpriteInstancesDirty(to->index);
}

ZK_RESOURCE_BUILTIN(sprite_set_alpha_from_sprite)
{
    CSprite* to = Sprite_Get(HVGetInt32(args, 0));
    const CSprite* from = Sprite_Get(HVGetInt32(args, 1));
    // Missing sprites are passed over silently here, whereas sprite_merge raises an error for
    // them.
    if (to == nullptr || from == nullptr) return;
    const char* fault = nullptr;
    // The test is for anything other than a bitmap sprite, so skeleton sprites are refused here
    // too. SetAlphaFromSprite is reached only when both are bitmap sprites, and returns a fault
    // text or null.
    if (to->type != SPRITE_BITMAP)
        fault = "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite";
    else if (from->type != SPRITE_BITMAP)
        fault = "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency "
                "from is a vector sprite";
    else
        fault = to->SetAlphaFromSprite(*from);
    if (fault != nullptr) RaiseRuntimeError("%s", fault);
}

ZK_RESOURCE_BUILTIN(sprite_save)
{
    const CSprite* sprite = SpriteArg(args);
    if (sprite == nullptr) return;
    if (sprite->type != SPRITE_BITMAP) {
        RaiseRuntimeError("sprite_save: not supported for vector sprites");
        return;
    }
    const int32_t frame = HVGetInt32(args, 1);
    const char* fileName = HVGetString(args, 2);
    // The frame is checked against the frame count and against the stored bitmaps, because a
    // sprite can have frames without holding their pixels. Without the second check the access
    // below could run past the end of the vector.
    if (frame < 0 || frame >= sprite->num_subimages || frame >= static_cast<int32_t>(sprite->bitmaps.size()) ||
        fileName == nullptr) {
        MainConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    write_png_file(fileName, sprite->bitmaps[static_cast<size_t>(frame)].data(), sprite->width, sprite->height);
}

ZK_RESOURCE_BUILTIN(sprite_save_strip)
{
    const CSprite* sprite = SpriteArg(args);
    const char* fileName = HVGetString(args, 1);
    if (sprite == nullptr || fileName == nullptr) return;
    if (sprite->type != SPRITE_BITMAP) {
        RaiseRuntimeError("sprite_save_strip: not supported for vector sprites");
        return;
    }
    if (sprite->num_subimages < 1) return;
    // All frames must have their pixels, since the loop below reads each one; if one is missing,
    // no file is written at all.
    if (static_cast<int32_t>(sprite->bitmaps.size()) < sprite->num_subimages) {
        MainConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
        return;
    }
    // The frames stand side by side from left to right. Three frames of 16 by 8 give a row of 64
    // bytes, a strip row of 192 and 1536 bytes in all; row 2 of frame 1 then starts at 2 * 192 +
    // 64 = 448.
    const size_t row = static_cast<size_t>(sprite->width) * 4;
    const size_t stripRow = row * static_cast<size_t>(sprite->num_subimages);
    std::vector<uint8_t> strip(stripRow * static_cast<size_t>(sprite->height));
    for (size_t i = 0; i < static_cast<size_t>(sprite->num_subimages); ++i)
        for (size_t y = 0; y < static_cast<size_t>(sprite->height); ++y)
            std::memcpy(&strip[y * stripRow + i * row], &sprite->bitmaps[i][y * row], row);
    write_png_file(fileName, strip.data(), sprite->width * sprite->num_subimages, sprite->height);
}

ZK_RESOURCE_BUILTIN(sprite_create_from_surface)
{
    // The sprite is made and its index returned before the surface is read. If the read fails, the
    // script still holds a valid index, but of a sprite that was given no frames.
    const int32_t index = Sprite_AddNew();
    SetResultReal(result, index);
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> pixels = SurfaceRegion(args, 0, &w, &h);
    if (pixels.empty()) return;
    // Arguments 0 to 4 describe the region, so the two switches follow at 5 and 6 and the origin
    // at 7 and 8.
    Sprite_Get(index)->CreateFromBitmap(pixels.data(), w, h, HVGetReal(args, 5) > 0, HVGetReal(args, 6) > 0,
                                        HVGetInt32(args, 7), HVGetInt32(args, 8));
}

ZK_RESOURCE_BUILTIN(sprite_add_from_surface)
{
    CSprite* sprite = SpriteArg(args);
    if (sprite == nullptr) return;
    if (sprite->type != SPRITE_BITMAP) {
        RaiseRuntimeError("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    // This catches a sprite that has frames but holds no pixels for them. One with no frames at
    // all passes and can receive its first frame here.
    if (sprite->bitmaps.empty() && sprite->num_subimages > 0) {
        RaiseRuntimeError("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    int32_t w = 0, h = 0;
    // Argument 0 is the sprite, so the region starts at 1 and the switches follow at 6 and 7. An
    // unreadable region leaves the sprite unchanged.
    const std::vector<uint8_t> pixels = SurfaceRegion(args, 1, &w, &h);
    if (pixels.empty()) return;
    sprite->AddFrameFromBitmap(pixels.data(), w, h, HVGetReal(args, 6) > 0, HVGetReal(args, 7) > 0);
    MarkSpriteInstancesDirty(sprite->index);
}
