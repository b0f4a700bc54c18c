/*
 * Dumps skeleton state and animation data as text on standard output, without changing any of it.
 * The larger printers are built from the smaller ones: skeleton data goes through bone data and
 * animations, an animation through its timelines, and a timeline through its lists of floats.
 * Names come from the data itself, except for timeline types, which are looked up by code.
 */
#include "skeleton/debug_print.h"

#include <cstdio>

#include "skeleton/animation.h"
#include "skeleton/bone.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

namespace {

// Names of the timeline types, by type code.
constexpr const char* kTimelineNames[] = {
    "Attachment", "Alpha",    "PathConstraintPosition", "PathConstraintSpace", "Rotate",
    "ScaleX",     "ScaleY",   "ShearX",                 "ShearY",              "TranslateX",
    "TranslateY", "Scale",    "Shear",                  "Translate",           "Deform",
    "IkConstraint", "PathConstraintMix", "Rgb2",        "Rgba2",               "Rgba",
    "Rgb",        "TransformConstraint", "DrawOrder",   "Event"};
// Derived from the table so that the bounds check follows it when a name is added; the table's
// order must match the type codes.
constexpr int kTimelineTypes = static_cast<int>(sizeof kTimelineNames / sizeof kTimelineNames[0]);

// A null list prints like an empty one, as "(0) []".
void PrintList(const spFloatArray* list)
{
    spDebug_printFloats(list != nullptr ? list->items : nullptr, list != nullptr ? list->size : 0);
}

} // namespace

// With a count of 0 the pointer is never read, so it may be null. No newline is written, which
// leaves the caller to end the line; the values 1 and 2 give "(2) [1.000000, 2.000000, ]".
void spDebug_printFloats(const float* values, int count)
{
    std::printf("(%i) [", count);
    for (int i = 0; i < count; ++i) std::printf("%f, ", values[i]);
    std::printf("]");
}

void spDebug_printBoneData(const spBoneData* bone)
{
    std::printf("Bone data %s: %f, %f, %f, %f, %f, %f %f\n", bone->name, bone->rotation, bone->scaleX, bone->scaleY,
                bone->x, bone->y, bone->shearX, bone->shearY);
}

void spDebug_printBoneDatas(spBoneData** bones, int count)
{
    for (int i = 0; i < count; ++i) spDebug_printBoneData(bones[i]);
}

// Shows the world matrix and position, so the output reflects the last world transform computed,
// not the local pose.
void spDebug_printBone(const spBone* bone)
{
    std::printf("Bone %s: %f, %f, %f, %f, %f, %f\n", bone->data->name, bone->a, bone->b, bone->c, bone->d,
                bone->worldX, bone->worldY);
}

void spDebug_printBones(spBone** bones, int count)
{
    for (int i = 0; i < count; ++i) spDebug_printBone(bones[i]);
}

void spDebug_printSkeleton(const spSkeleton* skeleton)
{
    spDebug_printBones(skeleton->bones, skeleton->bonesCount);
}

void spDebug_printTimelineBase(const spTimeline* timeline)
{
    const int type = timeline->type;
    // A code outside the table prints an empty name instead of reading past its end.
    std::printf("   Timeline %s:\n", type >= 0 && type < kTimelineTypes ? kTimelineNames[type] : "");
    std::printf("      frame count: %i\n", timeline->frameCount);
    std::printf("      frame entries: %i\n", timeline->frameEntries);
    std::printf("      frames: ");
    PrintList(timeline->frames);
    std::printf("\n");
}

void spDebug_printCurveTimeline(const spCurveTimeline* timeline)
{
    spDebug_printTimelineBase(&timeline->super);
    std::printf("      curves: ");
    PrintList(timeline->curves);
    std::printf("\n");
}

void spDebug_printTimeline(const spTimeline* timeline)
{
    switch (timeline->type) {
    case SP_TIMELINE_ATTACHMENT:
    case SP_TIMELINE_DRAWORDER:
    case SP_TIMELINE_EVENT: spDebug_printTimelineBase(timeline); break;
    default:
        // The cast below is valid just for curve timelines, so this range relies on the type codes
        // keeping all of those between these two.
        if (timeline->type >= SP_TIMELINE_ALPHA && timeline->type <= SP_TIMELINE_TRANSFORMCONSTRAINT)
            spDebug_printCurveTimeline(reinterpret_cast<const spCurveTimeline*>(timeline));
        break;
    }
}

void spDebug_printAnimation(const spAnimation* animation)
{
    // An animation without a timeline list still gets its header line, with a count of 0.
    const int count = animation->timelines != nullptr ? animation->timelines->size : 0;
    std::printf("Animation %s: %i timelines\n", animation->name, count);
    for (int i = 0; i < count; ++i) spDebug_printTimeline(animation->timelines->items[i]);
}

void spDebug_printSkeletonData(const spSkeletonData* data)
{
    spDebug_printBoneDatas(data->bones, data->bonesCount);
    for (int i = 0; i < data->animationsCount; ++i) spDebug_printAnimation(data->animations[i]);
}
