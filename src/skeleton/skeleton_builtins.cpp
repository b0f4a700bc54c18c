/*
 * Lets scripts drive the skeleton of the calling instance, query skeleton sprites and draw them. A
 * typical body stores a fallback result, finds its target through SelfSkeleton or
 * SkeletonSpriteArg, converts the script arguments and forwards them to CSkeletonInstance,
 * CSkeletonSprite or one of the Skeleton_ draw functions, so a caller without a skeleton is left
 * with the fallback. Built-ins that fill a script list take the data-structure lock before they
 * look the list up and hold it until the filling ends. RegisterSkeletonFunctions ties the script
 * names to these functions.
 */
#include "skeleton/skeleton_builtins.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "data/ds_common.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "lib/builtin_support.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "skeleton/skeleton_engine.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_render.h"
#include "skeleton/skeleton_skin_object.h"
#include "skeleton/skeleton_sprite.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

// Gives every built-in the one signature the registration table expects and the F_ prefix used
// there. The parameters are marked maybe_unused because many bodies ignore other, argc or even
// self.
#define ZK_SKELETON_BUILTIN(name)                                                                   \
    void F_##name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                \
                  [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

namespace {

// Self's skeleton; none when self is not an instance (the built-ins then do
// nothing beyond their default result).
CSkeletonInstance* SelfSkeleton(CInstance* self)
{
    CInstance* instance = Instance_Of(self);
    // A non-null return also proves that Instance_Of(self) succeeded, so skeleton_find_slot may
    // use its instance after testing the skeleton alone.
    return instance ? instance->GetSkeletonInstance() : nullptr;
}

// The skeleton of a skeleton sprite; null for any other index.
CSkeletonSprite* SkeletonSpriteArg(RValue* args, int index, const CSprite** spriteOut = nullptr)
{
    const CSprite* sprite = Sprite_Get(HVGetInt32(args, index));
    if (!sprite || sprite->type != SPRITE_SKELETON)
        return nullptr;
    // Written on success only, so callers that pass a pointer start their variable at null.
    if (spriteOut)
        *spriteOut = sprite;
    return Skeleton_SpriteOf(sprite);
}

// The list of an index argument, reported when it does not exist. The
// caller holds the data-structure lock.
DsList* ListArg(RValue* args, int index)
{
    DsList* list = DsListTable.Get(HVGetInt32(args, index));
    if (!list)
        RaiseRuntimeError("%s", DsErrorNoStructure);
    // Still null after the error has been raised; callers test for it before they fill the list.
    return list;
}

void AppendReal(RefArray* array, double value)
{
    RValue v;
    InitReal(v, value);
    array->Push(&v);
}

// The temporary must be a valid undefined value before CreateStringRValue stores into it, and it
// is freed after the push. AppendReal has no such step because a plain number owns nothing.
void AppendString(RefArray* array, const char* text)
{
    RValue v;
    InitUndefined(v);
    CreateStringRValue(&v, text);
    array->Push(&v);
    FreeRValue(&v);
}

// Releases whatever the result held before the object pointer overwrites it; in the other order
// the old value's storage could no longer be reached. The kind is written along with the pointer
// so that the two agree.
void SetResultObject(RValue& result, ScriptObject* object)
{
    FreeRValue(&result);
    result.pObj = object;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

// Frames per second of the frame and position built-ins.
double BuiltinFps()
{
    return Skeleton_TimeFps();
}

// Wraps value into the range from 0 up to length, also for negative input, where a single fmod
// would keep the sign: for -3 and 10 the inner fmod gives -3, adding 10 gives 7, and the outer
// fmod keeps 7. For 13 the steps are 3, 13 and 3. A zero length would give NaN, so callers rule it
// out first.
double PositiveFMod(double value, double length)
{
    return std::fmod(std::fmod(value, length) + length, length);
}

// Takes the return value of SetAnimation. On false it rewinds the instance's image index and the
// frame of track 0 together, so that the two stay in step; on true it leaves both where they are.
void ResetAfterFailedSet(CInstance* self, CSkeletonInstance* si, bool mixing)
{
    if (mixing)
        return;
    self->SetImageIndex(0);
    si->SetFrame(0, 0);
}

// The create and replace built-ins: a custom attachment from a bitmap frame.
void CreateAttachment(RValue& result, CInstance* self, RValue* args, bool withColour, bool replace)
{
    // The fallback of -1 stands for every early return below: no skeleton, no such sprite, a
    // negative frame or a sprite that is not a bitmap. It becomes 1 only once the attachment has
    // been handed over.
    SetResultReal(result, -1);
    CSkeletonInstance* si = SelfSkeleton(self);
    if (!si)
        return;
    const char* name = HVGetString(args, 0);
    const int32_t spriteIndex = HVGetInt32(args, 1);
    const int32_t frame = HVGetInt32(args, 2);
    const CSprite* sprite = Sprite_Get(spriteIndex);
    if (!sprite || frame < 0)
        return;
    if (sprite->type != SPRITE_BITMAP) {
        OutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                              sprite->name ? sprite->name : "");
        return;
    }
    // Arguments 8 and 9 are read only for the colour variants. The plain variants are registered
    // with 8 in the table and use arguments 0 to 7, so reading further would go past what they
    // were given; they get white at full alpha instead.
    const uint32_t colour = withColour ? HVGetUint32(args, 8) : 0xFFFFFF;
    const float alpha = withColour ? HVGetFloat(args, 9) : 1.0f;
    si->AddSpriteAttachment(name, sprite, frame, HVGetFloat(args, 3), HVGetFloat(args, 4), HVGetFloat(args, 5),
                            HVGetFloat(args, 6), HVGetFloat(args, 7), colour, alpha, replace);
    SetResultReal(result, 1);
}

// Shared body of the four name lists: the member pointer selects what is listed, and fault is the
// text raised when the first argument is not a skeleton sprite. The sprite is checked before the
// list, so a bad sprite is reported without taking the lock.
void ListNames(RValue& result, RValue* args, const char* fault, void (CSkeletonSprite::*list)(DsList*) const)
{
    SetResultReal(result, -1);
    CSkeletonSprite* sprite = SkeletonSpriteArg(args, 0);
    if (!sprite) {
        RaiseRuntimeError("%s", fault);
        return;
    }
    // Taken before the lookup, since ListArg relies on it, and kept until the function returns, so
    // the list found is still the same one while the names are appended.
    DsLockGuard lock;
    if (DsList* target = ListArg(args, 1))
        (sprite->*list)(target);
}

} // namespace

ZK_SKELETON_BUILTIN(skeleton_animation_set)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    // Reports only whether there is a skeleton, not what SetAnimation returned.
    SetResultReal(result, si ? 1 : 0);
    if (!si)
        return;
    // Looping is the default when the script passes the animation name alone.
    const bool loop = argc < 2 || HVGetBool(args, 1);
    ResetAfterFailedSet(self, si, si->SetAnimation(HVGetString(args, 0), 0, loop, self));
}

ZK_SKELETON_BUILTIN(skeleton_animation_set_ext)
{
    SetResultReal(result, -1);
    CSkeletonInstance* si = SelfSkeleton(self);
    if (!si)
        return;
    const int32_t track = HVGetInt32(args, 1);
    const bool loop = argc < 3 || HVGetBool(args, 2);
    const bool mixing = si->SetAnimation(HVGetString(args, 0), track, loop, self);
    // The helper rewinds track 0 and the image index, so it must not run for other tracks:
    // starting an animation on track 1 would otherwise throw track 0 back to its first frame.
    if (track == 0)
        ResetAfterFailedSet(self, si, mixing);
    SetResultReal(result, 1);
}

ZK_SKELETON_BUILTIN(skeleton_animation_get)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    // Serves two script names. skeleton_animation_get passes no argument and means track 0, while
    // skeleton_animation_get_ext passes the track. A negative track gives an empty string rather
    // than reaching GetAnimationName.
    const int32_t track = argc == 1 ? HVGetInt32(args, 0) : 0;
    SetResultString(result, si && track >= 0 ? si->GetAnimationName(track) : "");
}

ZK_SKELETON_BUILTIN(skeleton_animation_mix)
{
    SetResultReal(result, -1);
    if (CSkeletonInstance* si = SelfSkeleton(self)) {
        si->SetMix(HVGetString(args, 0), HVGetString(args, 1), HVGetFloat(args, 2));
        SetResultReal(result, 1);
    }
}

ZK_SKELETON_BUILTIN(skeleton_animation_clear)
{
    SetResultReal(result, 0);
    if (CSkeletonInstance* si = SelfSkeleton(self))
        si->ClearTrack(HVGetInt32(args, 0));
}

ZK_SKELETON_BUILTIN(skeleton_animation_get_duration)
{
    SetResultReal(result, 0);
    if (CSkeletonInstance* si = SelfSkeleton(self))
        SetResultReal(result, si->GetAnimationDuration(HVGetString(args, 0)));
}

ZK_SKELETON_BUILTIN(skeleton_animation_get_frames)
{
    SetResultReal(result, 0);
    if (CSkeletonInstance* si = SelfSkeleton(self))
        SetResultReal(result, si->GetAnimationFrames(HVGetString(args, 0)));
}

ZK_SKELETON_BUILTIN(skeleton_animation_get_frame)
{
    SetResultReal(result, -1);
    if (CSkeletonInstance* si = SelfSkeleton(self))
        SetResultReal(result, si->GetFrame(HVGetInt32(args, 0)));
}

ZK_SKELETON_BUILTIN(skeleton_animation_set_frame)
{
    SetResultReal(result, 0);
    if (CSkeletonInstance* si = SelfSkeleton(self))
        si->SetFrame(HVGetInt32(args, 0), HVGetFloat(args, 1));
}

ZK_SKELETON_BUILTIN(skeleton_animation_is_looping)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    // Without a skeleton the answer is false, so a script cannot tell that case from a track that
    // does not loop.
    SetResultBool(result, si && si->IsLooping(HVGetInt32(args, 0)));
}

ZK_SKELETON_BUILTIN(skeleton_animation_is_finished)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    SetResultBool(result, si && si->IsFinished(HVGetInt32(args, 0)));
}

// Turns the time of a track into a position from 0 to 1 in whole-frame steps. At 30 frames per
// second, a duration of 2 and a time of 2.5 give 75 frames, which wrap to 15 of 60, so the result
// is 0.25. The result stays -1 when the track has no times or its animation is shorter than one
// frame.
ZK_SKELETON_BUILTIN(skeleton_animation_get_position)
{
    SetResultReal(result, -1);
    CSkeletonInstance* si = SelfSkeleton(self);
    float duration = 0, time = 0;
    if (!si || !si->GetTrackTimes(HVGetInt32(args, 0), &duration, &time))
        return;
    const double fps = BuiltinFps();
    const int32_t frames = static_cast<int32_t>(fps * duration);
    // Guards both the division below and PositiveFMod, which needs a length other than zero.
    if (frames == 0)
        return;
    const double t = PositiveFMod(fps * time, fps * duration);
    const double position = static_cast<double>(static_cast<int32_t>(t)) / frames;
    // With a whole number of frames the largest value is just under 1, for example 59 / 60;
    // exactly 1 appears only when the length has a fractional frame.
    SetResultReal(result, position < 0 ? 0 : (position > 1 ? 1 : position));
}

// The inverse of skeleton_animation_get_position: keeps the fractional part of the position,
// scales it to a whole frame and sets that on the track. With 60 frames, 2.25 becomes 0.25 and
// frame 15, and -0.25 becomes 0.75 and frame 45. A position of exactly 1 wraps to frame 0.
ZK_SKELETON_BUILTIN(skeleton_animation_set_position)
{
    SetResultReal(result, 0);
    CSkeletonInstance* si = SelfSkeleton(self);
    const int32_t track = HVGetInt32(args, 0);
    float duration = 0, time = 0;
    if (!si || !si->GetTrackTimes(track, &duration, &time))
        return;
    double p = HVGetReal(args, 1);
    // NaN and infinity have no usable fractional part and would reach the integer cast below as
    // NaN, where the conversion is undefined.
    if (!std::isfinite(p))
        return;
    p -= std::trunc(p);
    if (p < 0)
        p += 1;
    const int32_t frames = static_cast<int32_t>(BuiltinFps() * duration);
    if (frames <= 0)
        return;
    int32_t frame = static_cast<int32_t>(frames * p);
    // The upper limit is needed even though p was wrapped: a tiny negative value plus 1 can round
    // to exactly 1, which would give frame 60 of 60.
    frame = frame < 0 ? 0 : (frame > frames - 1 ? frames - 1 : frame);
    si->SetFrame(track, static_cast<float>(frame));
}

ZK_SKELETON_BUILTIN(skeleton_animation_get_event_frames)
{
    RefArray* array = SetResultNewArray(result);
    CSkeletonInstance* si = SelfSkeleton(self);
    const std::vector<float> frames =
        si ? si->GetEventFrames(HVGetString(args, 0), HVGetString(args, 1)) : std::vector<float>{};
    // The array is never empty: a single -1 stands for no skeleton or no matching event, so
    // scripts can read element 0 without checking the length.
    if (frames.empty()) {
        AppendReal(array, -1);
        return;
    }
    for (float frame : frames)
        AppendReal(array, frame);
}

ZK_SKELETON_BUILTIN(skeleton_skin_set)
{
    SetResultReal(result, -1);
    CSkeletonInstance* si = SelfSkeleton(self);
    if (!si)
        return;
    // The object kind has to be checked before the cast, because other script objects also arrive
    // as VALUE_OBJECT. Anything that is not a skin object is taken as the name of a skin.
    if (KindOf(args[0]) == VALUE_OBJECT && args[0].pObj && args[0].pObj->objectKind == OBJECT_KIND_SKELETON_SKIN) {
        si->SetCustomSkin(static_cast<SkeletonSkinObject*>(args[0].pObj));
        return;
    }
    si->SetSkin(HVGetString(args, 0));
    SetResultReal(result, 1);
}

ZK_SKELETON_BUILTIN(skeleton_skin_get)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    SetResultString(result, si ? si->GetSkinName() : "");
}

ZK_SKELETON_BUILTIN(skeleton_skin_create)
{
    SetResultUndefined(result);
    CSkeletonInstance* si = SelfSkeleton(self);
    if (!si)
        return;
    const char* name = HVGetString(args, 0);
    if (KindOf(args[1]) != VALUE_ARRAY) {
        RaiseRuntimeError("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array",
                          ValueKindName(&args[1]));
        return;
    }
    const RefArray* array = args[1].pRefArray;
    // Holds pointers into the strings of the script array, not copies, so they are good only while
    // that array is left alone; they are used up by CreateSkin just below.
    std::vector<const char*> names;
    // All elements are checked before CreateSkin runs, so one element of the wrong kind means that
    // no skin is created. A null or empty array passes through and asks for a skin built from zero
    // names.
    for (int32_t i = 0; array && i < array->length; ++i) {
        const RValue& element = array->items[i];
        if (KindOf(element) != VALUE_STRING) {
            RaiseRuntimeError("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a "
                              "String",
                              i, ValueKindName(&element));
            return;
        }
        names.push_back(GetStringOrEmpty(&element));
    }
    SkeletonSkinObject* skin = si->CreateSkin(name, names.data(), static_cast<int32_t>(names.size()));
    SetResultObject(result, skin);
}

// Picks one of three actions from the kind of the second argument. A string names an attachment, a
// number that matches a sprite shows that sprite, and anything else, including a number without a
// sprite, passes a null attachment for the slot.
ZK_SKELETON_BUILTIN(skeleton_attachment_set)
{
    SetResultReal(result, -1);
    CSkeletonInstance* si = SelfSkeleton(self);
    if (!si)
        return;
    const char* slot = HVGetString(args, 0);
    const uint32_t kind = KindOf(args[1]);
    if (kind == VALUE_STRING) {
        si->SetAttachment(slot, GetStringOrEmpty(&args[1]), false);
    } else if (const CSprite* sprite = (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64)
                                           ? Sprite_Get(HVGetInt32(args, 1))
                                           : nullptr) {
        const char* name = sprite->name ? sprite->name : "";
        // The attachment is made once, under the sprite's name, from frame 0 with the sprite's own
        // offsets, white and full alpha. Later calls find it by that name and only assign it, so
        // an attachment a script created earlier under the same name is used as it is.
        if (!si->HasCustomAttachment(name))
            si->AddSpriteAttachment(name, sprite, 0, static_cast<float>(sprite->xoffset),
                                    static_cast<float>(sprite->yoffset), 1, 1, 0, 0xFFFFFF, 1, false);
        si->SetAttachment(slot, name, false);
    } else {
        si->SetAttachment(slot, nullptr, false);
    }
    SetResultReal(result, 1);
}

ZK_SKELETON_BUILTIN(skeleton_attachment_get)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    SetResultString(result, si ? si->GetAttachmentName(HVGetString(args, 0)) : "");
}

ZK_SKELETON_BUILTIN(skeleton_attachment_create)
{
    CreateAttachment(result, self, args, false, false);
}

ZK_SKELETON_BUILTIN(skeleton_attachment_create_colour)
{
    CreateAttachment(result, self, args, true, false);
}

ZK_SKELETON_BUILTIN(skeleton_attachment_replace)
{
    CreateAttachment(result, self, args, false, true);
}

ZK_SKELETON_BUILTIN(skeleton_attachment_replace_colour)
{
    CreateAttachment(result, self, args, true, true);
}

ZK_SKELETON_BUILTIN(skeleton_attachment_destroy)
{
    SetResultUndefined(result);
    CSkeletonInstance* si = SelfSkeleton(self);
    // The name is read even without a skeleton, but the message appears only when there is a
    // skeleton that has no such custom attachment.
    const char* name = HVGetString(args, 0);
    if (si && !si->RemoveCustomAttachment(name))
        OutputConsole->Output("skeleton_attachment_destroy: Attempted to destroy non-existant attachment '%s'\n",
                              name);
}

ZK_SKELETON_BUILTIN(skeleton_attachment_exists)
{
    SetResultUndefined(result);
    // Scripts can see three outcomes here: true, false, and undefined when there is no skeleton.
    if (CSkeletonInstance* si = SelfSkeleton(self))
        SetResultBool(result, si->HasCustomAttachment(HVGetString(args, 0)));
}

ZK_SKELETON_BUILTIN(skeleton_collision_draw_set)
{
    SetResultReal(result, -1);
    if (CSkeletonInstance* si = SelfSkeleton(self)) {
        si->drawCollisionBounds = HVGetBool(args, 0);
        SetResultReal(result, 1);
    }
}

namespace {

using BoneMapFn = bool (CSkeletonInstance::*)(const char*, int32_t);
using ConstBoneMapFn = bool (CSkeletonInstance::*)(const char*, int32_t) const;

// Shared body of the four bone built-ins, returning -1 without a skeleton and otherwise 1 or 0 for
// what the member function reports. It is a template because the getters are const members and the
// setters are not, which makes their pointer types different; the casts in the callers name the
// exact type.
template <typename Fn>
void BoneMap(RValue& result, CInstance* self, RValue* args, Fn fn)
{
    SetResultReal(result, -1);
    CSkeletonInstance* si = SelfSkeleton(self);
    if (!si)
        return;
    SetResultReal(result, (si->*fn)(HVGetString(args, 0), HVGetInt32(args, 1)) ? 1 : 0);
}

} // namespace

ZK_SKELETON_BUILTIN(skeleton_bone_data_get)
{
    BoneMap(result, self, args, static_cast<ConstBoneMapFn>(&CSkeletonInstance::GetBoneData));
}

ZK_SKELETON_BUILTIN(skeleton_bone_data_set)
{
    BoneMap(result, self, args, static_cast<BoneMapFn>(&CSkeletonInstance::SetBoneData));
}

ZK_SKELETON_BUILTIN(skeleton_bone_state_get)
{
    BoneMap(result, self, args, static_cast<ConstBoneMapFn>(&CSkeletonInstance::GetBoneState));
}

ZK_SKELETON_BUILTIN(skeleton_bone_state_set)
{
    BoneMap(result, self, args, static_cast<BoneMapFn>(&CSkeletonInstance::SetBoneState));
}

ZK_SKELETON_BUILTIN(draw_skeleton)
{
    SetResultReal(result, -1);
    const CSprite* resource = nullptr;
    CSkeletonSprite* sprite = SkeletonSpriteArg(args, 0, &resource);
    if (!sprite || !sprite->Data())
        return;
    CInstance* instance = Instance_Of(self);
    // The instance goes along only when it currently uses the very sprite being drawn. With
    // another sprite its state would belong to a different skeleton, so the draw gets null
    // instead.
    if (instance && Sprite_Get(instance->i_spriteindex) != resource)
        instance = nullptr;
    Skeleton_DrawWithAnimation(sprite, HVGetString(args, 1), HVGetString(args, 2), HVGetFloat(args, 3),
                               HVGetFloat(args, 4), HVGetFloat(args, 5), HVGetFloat(args, 6), HVGetFloat(args, 7),
                               HVGetFloat(args, 8), HVGetUint32(args, 9), HVGetFloat(args, 10), instance);
}

ZK_SKELETON_BUILTIN(draw_skeleton_time)
{
    SetResultReal(result, -1);
    CSkeletonSprite* sprite = SkeletonSpriteArg(args, 0);
    // A sprite can be of the skeleton type and still have no data, in which case there is nothing
    // to draw.
    if (!sprite || !sprite->Data())
        return;
    Skeleton_DrawAtTime(sprite, HVGetString(args, 1), HVGetString(args, 2), HVGetReal(args, 3), HVGetFloat(args, 4),
                        HVGetFloat(args, 5), HVGetFloat(args, 6), HVGetFloat(args, 7), HVGetFloat(args, 8),
                        HVGetUint32(args, 9), HVGetFloat(args, 10));
}

ZK_SKELETON_BUILTIN(draw_skeleton_instance)
{
    SetResultReal(result, -1);
    const int32_t id = HVGetInt32(args, 0);
    CInstance* instance = InstanceIdMap_Find(id);
    if (!instance) {
        OutputConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSkeletonInstance* si = instance->GetSkeletonInstance();
    if (!si) {
        OutputConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The sprite comes from the instance found by id, not from self, so it belongs with the
    // skeleton instance copied below. The instance may have changed to another kind of sprite,
    // hence the second type check.
    const CSprite* resource = Sprite_Get(instance->i_spriteindex);
    CSkeletonSprite* sprite = resource && resource->type == SPRITE_SKELETON ? Skeleton_SpriteOf(resource) : nullptr;
    if (!sprite)
        return;
    Skeleton_DrawInstanceCopy(sprite, *si, HVGetString(args, 1), HVGetString(args, 2), HVGetFloat(args, 3),
                              HVGetFloat(args, 4), HVGetFloat(args, 5), HVGetFloat(args, 6), HVGetFloat(args, 7),
                              HVGetFloat(args, 8), HVGetUint32(args, 9), HVGetFloat(args, 10));
}

ZK_SKELETON_BUILTIN(draw_skeleton_collision)
{
    SetResultReal(result, -1);
    const CSprite* resource = nullptr;
    CSkeletonSprite* sprite = SkeletonSpriteArg(args, 0, &resource);
    if (!sprite || !sprite->Data())
        return;
    HVGetUint32(args, 8);
    Skeleton_DrawCollision(sprite, HVGetString(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3),
                           HVGetFloat(args, 4), HVGetFloat(args, 5), HVGetFloat(args, 6), HVGetFloat(args, 7),
                           resource);
}

ZK_SKELETON_BUILTIN(draw_enable_skeleton_blendmodes)
{
    SetResultReal(result, -1);
    SkeletonBlendModesEnabled = HVGetBool(args, 0);
}

ZK_SKELETON_BUILTIN(draw_get_enable_skeleton_blendmodes)
{
    SetResultReal(result, SkeletonBlendModesEnabled ? 1 : 0);
}

ZK_SKELETON_BUILTIN(skeleton_animation_list)
{
    ListNames(result, args, "skeleton_animation_list: Sprite is not a Skeleton", &CSkeletonSprite::ListAnimations);
}

ZK_SKELETON_BUILTIN(skeleton_skin_list)
{
    ListNames(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSprite::ListSkins);
}

ZK_SKELETON_BUILTIN(skeleton_bone_list)
{
    ListNames(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSprite::ListBones);
}

ZK_SKELETON_BUILTIN(skeleton_slot_list)
{
    ListNames(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSprite::ListSlots);
}

ZK_SKELETON_BUILTIN(skeleton_slot_data)
{
    SetResultReal(result, 1);
    CSkeletonSprite* sprite = SkeletonSpriteArg(args, 0);
    if (!sprite) {
        RaiseRuntimeError("skeleton_slot_map: Sprite is not a Skeleton");
        return;
    }
    // Locked for the lookup and the filling together, as in ListNames.
    DsLockGuard lock;
    if (DsList* list = ListArg(args, 1))
        sprite->ListSlotData(list);
}

ZK_SKELETON_BUILTIN(skeleton_slot_data_instance)
{
    SetResultReal(result, -1);
    CSkeletonInstance* si = SelfSkeleton(self);
    if (!si)
        return;
    DsLockGuard lock;
    if (DsList* list = ListArg(args, 0)) {
        si->ListSlotState(list);
        // Becomes 1 only after the list has been filled; a missing skeleton or list leaves -1.
        SetResultReal(result, 1);
    }
}

ZK_SKELETON_BUILTIN(skeleton_slot_colour_set)
{
    SetResultReal(result, -1);
    if (CSkeletonInstance* si = SelfSkeleton(self)) {
        const char* slot = HVGetString(args, 0);
        si->SetSlotColour(slot, HVGetUint32(args, 1));
        si->SetSlotAlpha(slot, HVGetFloat(args, 2));
        SetResultReal(result, 1);
    }
}

ZK_SKELETON_BUILTIN(skeleton_slot_colour_get)
{
    SetResultReal(result, -1);
    if (CSkeletonInstance* si = SelfSkeleton(self))
        SetResultReal(result, si->GetSlotColour(HVGetString(args, 0)));
}

ZK_SKELETON_BUILTIN(skeleton_slot_alpha_get)
{
    SetResultReal(result, -1);
    if (CSkeletonInstance* si = SelfSkeleton(self))
        SetResultReal(result, si->GetSlotAlpha(HVGetString(args, 0)));
}

ZK_SKELETON_BUILTIN(skeleton_get_minmax)
{
    RefArray* array = SetResultNewArray(result);
    CSkeletonInstance* si = SelfSkeleton(self);
    // Without a skeleton these zeros are returned as they are, so the array has four elements in
    // either case.
    float box[4] = {0, 0, 0, 0};
    if (si)
        si->GetMinMax(&box[0], &box[1], &box[2], &box[3]);
    for (float value : box)
        AppendReal(array, value);
}

ZK_SKELETON_BUILTIN(skeleton_get_num_bounds)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    SetResultReal(result, si ? si->GetNumBounds() : 0);
}

// Returns a flat array: the point count, the name, then the polygon's values. On failure it holds
// just 0 and an empty string, so a script can read the first two elements in both cases and let
// the count decide whether to go on.
ZK_SKELETON_BUILTIN(skeleton_get_bounds)
{
    RefArray* array = SetResultNewArray(result);
    CSkeletonInstance* si = SelfSkeleton(self);
    const char* name = nullptr;
    int32_t points = 0;
    std::vector<float> values;
    if (!si || !si->GetBoundsPolygon(HVGetInt32(args, 0), &name, &points, &values)) {
        AppendReal(array, 0);
        AppendString(array, "");
        return;
    }
    AppendReal(array, points);
    AppendString(array, name ? name : "");
    for (float value : values)
        AppendReal(array, value);
}

ZK_SKELETON_BUILTIN(skeleton_find_slot)
{
    SetResultUndefined(result);
    CInstance* instance = Instance_Of(self);
    CSkeletonInstance* si = SelfSkeleton(self);
    if (!si)
        return;
    DsLockGuard lock;
    DsList* list = ListArg(args, 2);
    const CSprite* resource = Sprite_Get(instance->i_spriteindex);
    CSkeletonSprite* sprite = resource && resource->type == SPRITE_SKELETON ? Skeleton_SpriteOf(resource) : nullptr;
    if (!list || !sprite)
        return;
    // The image index keeps counting across loops, so it is wrapped to the length of the animation
    // on track 0. With a duration of 2 and a posing rate of 30 the length is 60, so index 70
    // becomes 10 and -5 becomes 55. Without track times, or with a length of zero, the raw index
    // is used.
    float frame = instance->GetImageIndex();
    float duration = 0, time = 0;
    if (si->GetTrackTimes(0, &duration, &time)) {
        const double length = duration * Skeleton_PosingFps(resource);
        if (length > 0)
            frame = static_cast<float>(PositiveFMod(frame, length));
    }
    // The scope object has to stay alive during the call below, so it needs a name; an unnamed
    // temporary would end at once.
    SkeletonOwnerScope owner(instance);
    Skeleton_FindSlotsAt(sprite, instance, frame, instance->i_x, instance->i_y, instance->i_imagescalex,
                         instance->i_imagescaley, instance->i_imageangle, HVGetFloat(args, 0), HVGetFloat(args, 1),
                         list);
}

void RegisterSkeletonFunctions()
{
    // Several script names share one function: the colour and color spellings, and
    // skeleton_animation_get with its _ext form, which tells the two apart by argc. A new built-in
    // needs a row here as well as a body, or scripts cannot call it.
    static const BuiltinEntry kEntries[] = {
        {"skeleton_animation_set", F_skeleton_animation_set, 1},
        {"skeleton_animation_get", F_skeleton_animation_get, 0},
        {"skeleton_animation_mix", F_skeleton_animation_mix, 3},
        {"skeleton_animation_set_ext", F_skeleton_animation_set_ext, 2},
        {"skeleton_animation_get_ext", F_skeleton_animation_get, 1},
        {"skeleton_animation_get_duration", F_skeleton_animation_get_duration, 1},
        {"skeleton_animation_get_frames", F_skeleton_animation_get_frames, 1},
        {"skeleton_animation_clear", F_skeleton_animation_clear, 1},
        {"skeleton_skin_set", F_skeleton_skin_set, 2},
        {"skeleton_skin_get", F_skeleton_skin_get, 2},
        {"skeleton_skin_create", F_skeleton_skin_create, 2},
        {"skeleton_attachment_set", F_skeleton_attachment_set, 2},
        {"skeleton_attachment_get", F_skeleton_attachment_get, 2},
        {"skeleton_attachment_create", F_skeleton_attachment_create, 8},
        {"skeleton_attachment_create_colour", F_skeleton_attachment_create_colour, 10},
        {"skeleton_attachment_create_color", F_skeleton_attachment_create_colour, 10},
        {"skeleton_attachment_replace", F_skeleton_attachment_replace, 8},
        {"skeleton_attachment_replace_colour", F_skeleton_attachment_replace_colour, 10},
        {"skeleton_attachment_replace_color", F_skeleton_attachment_replace_colour, 10},
        {"skeleton_attachment_destroy", F_skeleton_attachment_destroy, 1},
        {"skeleton_attachment_exists", F_skeleton_attachment_exists, 1},
        {"skeleton_collision_draw_set", F_skeleton_collision_draw_set, 1},
        {"skeleton_bone_data_get", F_skeleton_bone_data_get, 2},
        {"skeleton_bone_data_set", F_skeleton_bone_data_set, 2},
        {"skeleton_bone_state_get", F_skeleton_bone_state_get, 2},
        {"skeleton_bone_state_set", F_skeleton_bone_state_set, 2},
        {"draw_skeleton", F_draw_skeleton, 11},
        {"draw_skeleton_time", F_draw_skeleton_time, 11},
        {"draw_skeleton_instance", F_draw_skeleton_instance, 11},
        {"draw_skeleton_collision", F_draw_skeleton_collision, 9},
        {"draw_enable_skeleton_blendmodes", F_draw_enable_skeleton_blendmodes, 1},
        {"draw_get_enable_skeleton_blendmodes", F_draw_get_enable_skeleton_blendmodes, 0},
        {"skeleton_animation_list", F_skeleton_animation_list, 2},
        {"skeleton_skin_list", F_skeleton_skin_list, 2},
        {"skeleton_bone_list", F_skeleton_bone_list, 2},
        {"skeleton_slot_list", F_skeleton_slot_list, 2},
        {"skeleton_slot_data", F_skeleton_slot_data, 2},
        {"skeleton_slot_data_instance", F_skeleton_slot_data_instance, 1},
        {"skeleton_slot_colour_set", F_skeleton_slot_colour_set, 3},
        {"skeleton_slot_color_set", F_skeleton_slot_colour_set, 3},
        {"skeleton_slot_colour_get", F_skeleton_slot_colour_get, 1},
        {"skeleton_slot_color_get", F_skeleton_slot_colour_get, 1},
        {"skeleton_slot_alpha_get", F_skeleton_slot_alpha_get, 1},
        {"skeleton_animation_get_frame", F_skeleton_animation_get_frame, 1},
        {"skeleton_animation_set_frame", F_skeleton_animation_set_frame, 2},
        {"skeleton_animation_is_looping", F_skeleton_animation_is_looping, 1},
        {"skeleton_animation_is_finished", F_skeleton_animation_is_finished, 1},
        {"skeleton_animation_get_position", F_skeleton_animation_get_position, 1},
        {"skeleton_animation_set_position", F_skeleton_animation_set_position, 2},
        {"skeleton_animation_get_event_frames", F_skeleton_animation_get_event_frames, 2},
        {"skeleton_get_minmax", F_skeleton_get_minmax, 0},
        {"skeleton_get_num_bounds", F_skeleton_get_num_bounds, 0},
        {"skeleton_get_bounds", F_skeleton_get_bounds, 1},
        {"skeleton_find_slot", F_skeleton_find_slot, 3},
    };
    AddBuiltinFunctions(kEntries);
}
