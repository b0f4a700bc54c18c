/*
 * Creates and applies the timelines that animate a bone's rotation, translation, scale and shear.
 * A single table ties each timeline type to the bone fields it writes, their setup values and its
 * mixing rule, so one creator and one apply function serve all types. Creation takes the property
 * ids and frame size from the table, and applying looks up the same row by type. Results go into
 * the bone's local transform, so world transforms must be updated afterwards to show them.
 */
#include <cmath>

#include "skeleton/animation.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

namespace {

// Member pointers let the same loop write any bone field and read its matching setup value.
struct BoneChannel {
    float spBone::*field;
    float spBoneData::*setup;
    uint64_t property;
};

// Relative keys are offsets added to the setup value; Scale keys are factors multiplied by it.
enum class Rule { Relative, Scale };

// Only the first count channels are filled; an unused second one holds null member pointers, so
// loops must stop at count.
struct BoneKind {
    int type;
    Rule rule;
    int count;
    BoneChannel channels[2];
};

// Channel order must match the order of values in a frame, since channel c is read from position c
// + 1.
const BoneKind boneKinds[] = {
    {SP_TIMELINE_ROTATE, Rule::Relative, 1, {{&spBone::rotation, &spBoneData::rotation, SP_PROPERTY_ROTATE}, {}}},
    {SP_TIMELINE_TRANSLATEX, Rule::Relative, 1, {{&spBone::x, &spBoneData::x, SP_PROPERTY_X}, {}}},
    {SP_TIMELINE_TRANSLATEY, Rule::Relative, 1, {{&spBone::y, &spBoneData::y, SP_PROPERTY_Y}, {}}},
    {SP_TIMELINE_TRANSLATE,
     Rule::Relative,
     2,
     {{&spBone::x, &spBoneData::x, SP_PROPERTY_X}, {&spBone::y, &spBoneData::y, SP_PROPERTY_Y}}},
    {SP_TIMELINE_SCALEX, Rule::Scale, 1, {{&spBone::scaleX, &spBoneData::scaleX, SP_PROPERTY_SCALEX}, {}}},
    {SP_TIMELINE_SCALEY, Rule::Scale, 1, {{&spBone::scaleY, &spBoneData::scaleY, SP_PROPERTY_SCALEY}, {}}},
    {SP_TIMELINE_SCALE,
     Rule::Scale,
     2,
     {{&spBone::scaleX, &spBoneData::scaleX, SP_PROPERTY_SCALEX},
      {&spBone::scaleY, &spBoneData::scaleY, SP_PROPERTY_SCALEY}}},
    {SP_TIMELINE_SHEARX, Rule::Relative, 1, {{&spBone::shearX, &spBoneData::shearX, SP_PROPERTY_SHEARX}, {}}},
    {SP_TIMELINE_SHEARY, Rule::Relative, 1, {{&spBone::shearY, &spBoneData::shearY, SP_PROPERTY_SHEARY}, {}}},
    {SP_TIMELINE_SHEAR,
     Rule::Relative,
     2,
     {{&spBone::shearX, &spBoneData::shearX, SP_PROPERTY_SHEARX},
      {&spBone::shearY, &spBoneData::shearY, SP_PROPERTY_SHEARY}}},
};

const BoneKind* FindKind(int type)
{
    for (const BoneKind& kind : boneKinds)
        if (kind.type == type) return &kind;
    return nullptr;
}

float Sign(float value)
{
    return value < 0 ? -1.0f : (value > 0 ? 1.0f : 0.0f);
}

// Mixes a scale without letting it pass through zero when signs differ and alpha is below 1. At
// alpha 1 the keyed value is used with its own sign, whatever the direction.
float ScaleValue(float current, float setup, float v, float alpha, int blend, int direction)
{
    float s = v * setup;
    if (alpha == 1) return blend == SP_MIX_BLEND_ADD ? current + s - setup : s;
    if (blend == SP_MIX_BLEND_ADD) return current + (s - setup) * alpha;
    // Mixing out keeps the sign of the base: base -1, s 3 and alpha 0.5 aim for -3 and give -2.
    if (direction == SP_MIX_DIRECTION_OUT) {
        float b = blend == SP_MIX_BLEND_SETUP ? setup : current;
        return b + (fabsf(s) * Sign(b) - b) * alpha;
    }
    // Mixing in takes the sign of the keyed value: current -1, s 3 and alpha 0.5 start from 1 and
    // give 2.
    float b = (blend == SP_MIX_BLEND_SETUP ? fabsf(setup) : fabsf(current)) * Sign(s);
    return b + (s - b) * alpha;
}

void ApplyBoneTimeline(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha,
                       int blend, int direction)
{
    spBoneTimeline* self = reinterpret_cast<spBoneTimeline*>(timeline);
    if (self->boneIndex < 0 || self->boneIndex >= skeleton->bonesCount) return;
    spBone* bone = skeleton->bones[self->boneIndex];
    if (!bone->active) return;
    // Not checked for null, because spBoneTimeline_create accepts only types found in the table.
    const BoneKind* kind = FindKind(timeline->type);
    const spBoneData* data = bone->data;
    // Before the first key, setup blending restores the setup value and first blending eases
    // towards it: setup 10, field 20 and alpha 0.25 give 17.5. Replace and add leave the field
    // untouched.
    if (time < timeline->frames->items[0]) {
        for (int c = 0; c < kind->count; ++c) {
            float& field = bone->*kind->channels[c].field;
            float setup = data->*kind->channels[c].setup;
            if (blend == SP_MIX_BLEND_SETUP) field = setup;
            else if (blend == SP_MIX_BLEND_FIRST) field += (setup - field) * alpha;
        }
        return;
    }
    for (int c = 0; c < kind->count; ++c) {
        float v = kind->count == 1 ? spCurveTimeline1_getCurveValue(&self->super, time)
                                   : spCurveTimeline_getValue(&self->super, time, c + 1);
        float& field = bone->*kind->channels[c].field;
        float setup = data->*kind->channels[c].setup;
        if (kind->rule == Rule::Scale) {
            field = ScaleValue(field, setup, v, alpha, blend, direction);
            continue;
        }
        // With setup 10, field 20, v 5 and alpha 0.5, setup gives 12.5, first and replace give
        // 17.5, and add gives 22.5. Setup ignores the current field, while the others build on it.
        switch (blend) {
        case SP_MIX_BLEND_SETUP: field = setup + v * alpha; break;
        case SP_MIX_BLEND_FIRST:
        case SP_MIX_BLEND_REPLACE: field += (setup + v - field) * alpha; break;
        case SP_MIX_BLEND_ADD: field += v * alpha; break;
        default: break;
        }
    }
}

}  // namespace

// Returns null for a type missing from the table, before anything is allocated.
spBoneTimeline* spBoneTimeline_create(int type, int frameCount, int bezierCount, int boneIndex)
{
    const BoneKind* kind = FindKind(type);
    if (!kind) return nullptr;
    spBoneTimeline* self = SP_NEW(spBoneTimeline);
    // Two slots suffice because no table row has more than two channels.
    spPropertyId ids[2];
    for (int c = 0; c < kind->count; ++c) ids[c] = spPropertyId_make(kind->channels[c].property, boneIndex);
    // Each frame holds its time followed by one value per channel, so a translate frame takes 3
    // floats and a rotate frame 2.
    spCurveTimeline_init(&self->super, frameCount, kind->count + 1, bezierCount, ids, kind->count, type,
                         spCurveTimeline_dispose, ApplyBoneTimeline, spCurveTimeline_setBezier);
    self->boneIndex = boneIndex;
    return self;
}

// This creator and the three below pass types that are in the table, so the null for an unknown
// type cannot arise here.
spRotateTimeline* spRotateTimeline_create(int frameCount, int bezierCount, int boneIndex)
{
    return spBoneTimeline_create(SP_TIMELINE_ROTATE, frameCount, bezierCount, boneIndex);
}

spTranslateTimeline* spTranslateTimeline_create(int frameCount, int bezierCount, int boneIndex)
{
    return spBoneTimeline_create(SP_TIMELINE_TRANSLATE, frameCount, bezierCount, boneIndex);
}

spScaleTimeline* spScaleTimeline_create(int frameCount, int bezierCount, int boneIndex)
{
    return spBoneTimeline_create(SP_TIMELINE_SCALE, frameCount, bezierCount, boneIndex);
}

spShearTimeline* spShearTimeline_create(int frameCount, int bezierCount, int boneIndex)
{
    return spBoneTimeline_create(SP_TIMELINE_SHEAR, frameCount, bezierCount, boneIndex);
}
