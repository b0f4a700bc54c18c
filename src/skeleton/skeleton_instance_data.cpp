// Bone, slot and animation data of a skeleton instance for scripts: bones as
// ds_maps read and written under the data-structure lock, slots as maps
// appended to lists, slot colours, animation lengths and event frames.
#include <cmath>
#include <cstring>

#include "core/debug_console.h"
#include "data/ds_async_maps.h"
#include "data/ds_common.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_engine.h"
#include "skeleton/skeleton_instance.h"

namespace {

// The number stored under a key; false when the key is missing or its value
// is not a number.
bool ReadNumber(const DsMap* map, const char* key, float* out)
{
    RValue k;
    CreateStringRValue(&k, key);
    const DsMapNode* node = map->Find(&k);
    // The key is needed only for the lookup, so it is freed at once, before any of the returns
    // below.
    FreeRValue(&k);
    if (!node)
        return false;
    // The mask drops the top eight bits of the kind, so the comparison sees only the type.
    switch (node->value.kind & 0xFFFFFF) {
    case VALUE_REAL:
    case VALUE_BOOL:
        *out = static_cast<float>(node->value.val);
        return true;
    case VALUE_INT32:
        *out = static_cast<float>(node->value.v32);
        return true;
    case VALUE_INT64:
        *out = static_cast<float>(node->value.v64);
        return true;
    // The output is left alone here and for a missing key. The setters below rely on this: they
    // pass the bone's own fields, and a field the map doesn't give as a number keeps its value.
    default:
        return false;
    }
}

// Clamps before converting, since a negative float has no defined conversion to unsigned. The
// fraction is cut off, not rounded: 0.5 gives 127.5 and so 127.
uint32_t ColourByte(float channel)
{
    const float clamped = channel < 0 ? 0 : (channel > 1 ? 1 : channel);
    return static_cast<uint32_t>(clamped * 255.0f);
}

// Runs use on the skeleton's named bone and the ds_map of the index, under
// the data-structure lock; false when either is missing.
template <typename Use>
bool UseBoneMap(spSkeleton* skeleton, const char* name, int32_t index, Use use)
{
    spBone* bone = skeleton && name ? spSkeleton_findBone(skeleton, name) : nullptr;
    if (!bone)
        return false;
    // The guard is held until use has returned, so the map found by DsMap_Get stays under the lock
    // for as long as it is read or filled. The bone lookup needs no lock and is done before it.
    DsLockGuard lock;
    DsMap* map = DsMap_Get(index);
    if (!map)
        return false;
    use(bone, map);
    return true;
}

} // namespace

// Gives null for a missing skeleton, a null name or an unknown slot, so callers have one result to
// check.
spSlot* CSkeletonInstance::FindSlot(const char* name) const
{
    return m_skeleton && name ? spSkeleton_findSlot(m_skeleton, name) : nullptr;
}

// Reports the setup pose from the bone's data, not the current pose, which GetBoneState gives. The
// map is cleared first, so earlier entries are lost; if the bone is missing the map isn't touched.
bool CSkeletonInstance::GetBoneData(const char* name, int32_t index) const
{
    return UseBoneMap(m_skeleton, name, index, [](const spBone* bone, DsMap* map) {
        const spBoneData* data = bone->data;
        map->Clear();
        map->AddByName("length", data->length, nullptr);
        map->AddByName("x", data->x, nullptr);
        map->AddByName("y", data->y, nullptr);
        map->AddByName("angle", data->rotation, nullptr);
        map->AddByName("xscale", data->scaleX, nullptr);
        map->AddByName("yscale", data->scaleY, nullptr);
        // A root bone gets an empty parent name, so the key is present for each bone.
        map->AddByName("parent", 0, data->parent ? data->parent->name : "");
    });
}

// Writes the setup pose. The bone's current values don't change here; they take the new ones when
// the bone is next set to its setup pose. The data belongs to the skeleton data, so other
// skeletons built from the same data see the change too. The parent key is not read back.
bool CSkeletonInstance::SetBoneData(const char* name, int32_t index)
{
    return UseBoneMap(m_skeleton, name, index, [](spBone* bone, const DsMap* map) {
        spBoneData* data = bone->data;
        ReadNumber(map, "length", &data->length);
        ReadNumber(map, "x", &data->x);
        ReadNumber(map, "y", &data->y);
        ReadNumber(map, "angle", &data->rotation);
        ReadNumber(map, "xscale", &data->scaleX);
        ReadNumber(map, "yscale", &data->scaleY);
    });
}

bool CSkeletonInstance::GetBoneState(const char* name, int32_t index) const
{
    return UseBoneMap(m_skeleton, name, index, [](const spBone* bone, DsMap* map) {
        map->Clear();
        map->AddByName("x", bone->x, nullptr);
        map->AddByName("y", bone->y, nullptr);
        map->AddByName("angle", bone->rotation, nullptr);
        map->AddByName("xscale", bone->scaleX, nullptr);
        map->AddByName("yscale", bone->scaleY, nullptr);
        map->AddByName("worldX", bone->worldX, nullptr);
        map->AddByName("worldY", bone->worldY, nullptr);
        // The world angles and scales are worked out from the world matrix: one axis comes from a
        // and c, the other from b and d. With a = 0 and c = 2, worldAngleX is 90 degrees and
        // worldScaleX is 2.
        map->AddByName("worldAngleX", std::atan2(bone->c, bone->a) * 57.295776f, nullptr);
        map->AddByName("worldAngleY", std::atan2(bone->d, bone->b) * 57.295776f, nullptr);
        map->AddByName("worldScaleX", std::sqrt(bone->a * bone->a + bone->c * bone->c), nullptr);
        map->AddByName("worldScaleY", std::sqrt(bone->b * bone->b + bone->d * bone->d), nullptr);
        map->AddByName("appliedAngle", bone->arotation, nullptr);
        // Here a root bone gets no parent key at all, unlike in GetBoneData.
        if (bone->parent)
            map->AddByName("parent", 0, bone->parent->data->name);
    });
}

// Position can be given in world or in local terms, and a changed world position wins: x and y
// from the map are then not read. Angle and scales are applied either way.
bool CSkeletonInstance::SetBoneState(const char* name, int32_t index)
{
    return UseBoneMap(m_skeleton, name, index, [](spBone* bone, const DsMap* map) {
        ReadNumber(map, "angle", &bone->rotation);
        ReadNumber(map, "xscale", &bone->scaleX);
        ReadNumber(map, "yscale", &bone->scaleY);
        // Starting from the bone's present world position makes a missing key count as unchanged.
        float wx = bone->worldX, wy = bone->worldY;
        ReadNumber(map, "worldX", &wx);
        ReadNumber(map, "worldY", &wy);
        // A map filled by GetBoneState carries the world position along, so a script that edits
        // only x or y hands it back unchanged. The small tolerance recognises that case and lets
        // the local values through.
        if (std::fabs(wx - bone->worldX) < 0.01f && std::fabs(wy - bone->worldY) < 0.01f) {
            ReadNumber(map, "x", &bone->x);
            ReadNumber(map, "y", &bone->y);
            return;
        }
        // The new world position taken back into the parent's frame (the root
        // uses its own world matrix).
        const spBone* frame = bone->parent ? bone->parent : bone;
        const float det = frame->a * frame->d - frame->b * frame->c;
        // A determinant of zero means the frame is flattened and can't be inverted; the position
        // then stays as it was, though angle and scales are already written.
        if (det == 0.0f)
            return;
        const float k = 1.0f / det;
        const float dx = wx - frame->worldX, dy = wy - frame->worldY;
        // This multiplies the offset by the inverse of the 2x2 matrix. For a parent at 10, 10 with
        // a = 0, b = -1, c = 1, d = 0, a target of 10, 15 gives dx = 0, dy = 5 and det = 1, hence
        // x = 5 and y = 0.
        bone->x = frame->d * dx * k - frame->b * dy * k;
        bone->y = frame->a * dy * k - frame->c * dx * k;
    });
}

// Appends one new map per slot and keeps what the list already holds. The maps are created here
// but not destroyed here, so they outlive the call.
void CSkeletonInstance::ListSlotState(DsList* list) const
{
    if (!list || !m_skeleton)
        return;
    for (int32_t i = 0; i < m_skeleton->slotsCount; ++i) {
        const spSlot* slot = m_skeleton->slots[i];
        if (!slot->data)
            continue;
        const char* attachment = slot->attachment ? slot->attachment->name : "(none)";
        // Each entry is a key, a number and a string; the numbers are 0 because all three values
        // are strings.
        const int32_t map = DsMap_CreateFromTriples(3, "name", 0.0, slot->data->name, "bone", 0.0,
                                                    slot->data->boneData->name, "attachment", 0.0, attachment);
        RValue value;
        // The list receives the map's index as a plain number.
        InitReal(value, map);
        list->Add(&value);
    }
}

// Red sits in the lowest byte, then green, then blue: 0x0000FF gives full red. The top byte is
// ignored and the slot's alpha stays as it is; SetSlotAlpha changes that separately.
void CSkeletonInstance::SetSlotColour(const char* name, uint32_t colour)
{
    spSlot* slot = FindSlot(name);
    if (!slot)
        return;
    slot->color.r = static_cast<float>(colour & 0xFF) / 255.0f;
    slot->color.g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    slot->color.b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    spColor_clamp(&slot->color);
}

void CSkeletonInstance::SetSlotAlpha(const char* name, float alpha)
{
    spSlot* slot = FindSlot(name);
    if (!slot)
        return;
    slot->color.a = alpha;
    spColor_clamp(&slot->color);
}

// An unknown slot reads as opaque white. The top byte is always 0xFF and doesn't carry the slot's
// alpha: red 1, green 0.5 and blue 0 give 0xFF007FFF.
uint32_t CSkeletonInstance::GetSlotColour(const char* name) const
{
    const spSlot* slot = FindSlot(name);
    if (!slot)
        return 0xFFFFFFFFu;
    return ColourByte(slot->color.r) | ColourByte(slot->color.g) << 8 | ColourByte(slot->color.b) << 16 |
           0xFF000000u;
}

float CSkeletonInstance::GetSlotAlpha(const char* name) const
{
    const spSlot* slot = FindSlot(name);
    return slot ? slot->color.a : 1.0f;
}

// The length is in seconds, as the skeleton data stores it. An unknown name logs a warning and
// gives 0.
double CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const spAnimation* animation = m_data && name ? spSkeletonData_findAnimation(m_data, name) : nullptr;
    if (!animation) {
        OutputConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    return animation->duration;
}

uint32_t CSkeletonInstance::GetAnimationFrames(const char* name) const
{
    const spAnimation* animation = m_data && name ? spSkeletonData_findAnimation(m_data, name) : nullptr;
    if (!animation) {
        OutputConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    // Adding a half makes the cast round to the nearest frame: at 30 frames a second, 1.24 seconds
    // is 37.2 and gives 37, while 1.25 is 37.5 and gives 38.
    const double frames = Skeleton_FrameAccessFps() * static_cast<double>(animation->duration) + 0.5;
    return frames > 0 ? static_cast<uint32_t>(frames) : 0;
}

// Converts the time of each matching event to a frame position, in timeline order, without
// rounding. An empty result comes with a warning that tells which step failed: no animation, no
// timelines, no events or no event of that name.
std::vector<float> CSkeletonInstance::GetEventFrames(const char* animationName, const char* eventName) const
{
    std::vector<float> frames;
    const char* name = animationName ? animationName : "";
    const spAnimation* animation = m_data && animationName ? spSkeletonData_findAnimation(m_data, name) : nullptr;
    if (!animation) {
        OutputConsole->Output("WARNING: Could not find animation \"%s\"\n", name);
        return frames;
    }
    if (!animation->timelines) {
        OutputConsole->Output("WARNING: Animation \"%s\" has no timelines\n", name);
        return frames;
    }
    const spEventTimeline* timeline = nullptr;
    // The loop ends at the first event timeline; any further one is not read.
    for (int32_t i = 0; i < animation->timelines->size && !timeline; ++i) {
        if (animation->timelines->items[i]->type == SP_TIMELINE_EVENT)
            timeline = reinterpret_cast<const spEventTimeline*>(animation->timelines->items[i]);
    }
    if (!timeline) {
        OutputConsole->Output("WARNING: Could not find any events in animation \"%s\"\n", name);
        return frames;
    }
    const double fps = Skeleton_TimeFps();
    for (int32_t i = 0; i < timeline->super.frameCount; ++i) {
        const spEvent* event = timeline->events[i];
        // A null event name matches nothing and so ends in the last warning. An event that fires
        // several times gives one entry per firing: at 24 frames a second, one at 0.5 seconds
        // gives 12.
        if (event && event->data && eventName && std::strcmp(event->data->name, eventName) == 0)
            frames.push_back(static_cast<float>(fps * event->time));
    }
    if (frames.empty())
        OutputConsole->Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n",
                              eventName ? eventName : "", name);
    return frames;
}
