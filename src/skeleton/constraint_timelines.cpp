/*
 * Animates the mix weights, IK flags, and path position and spacing of constraints from keyed
 * frames. Create builds the one timeline struct that all five kinds share and stores an apply
 * function in it. The frames sit in a flat float array of fixed-size entries, time first, so the
 * entry size given to Create, the stride in the setFrame functions and the offsets used while
 * applying must agree. An apply function finds its constraint by index, does nothing if that is
 * out of range or inactive, and then blends toward the setup value before the first key or toward
 * the curve value after it.
 */
#include "skeleton/animation.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

namespace {

// One absolute value: mixed from the setup value with `setup`, from the
// current one with every other blend.
void MixValue(float* value, float setup, float v, float alpha, int blend)
{
    // The setup blend ignores the current value, so applying it twice gives the same result: setup
    // 1, v 0 and alpha 0.25 give 0.75. The other blends, additive included, move the current value
    // toward v: from 0.5 the same v and alpha give 0.375.
    if (blend == SP_MIX_BLEND_SETUP) *value = setup + (v - setup) * alpha;
    else *value += (v - *value) * alpha;
}

// Handles a time earlier than the first key, where there is no keyed value to mix. The setup blend
// resets outright whatever alpha is, and the first blend eases toward setup: current 0.2, setup 1
// and alpha 0.5 give 0.6. With the remaining blends the value stays as earlier timelines left it.
void BeforeFirst(float* value, float setup, float alpha, int blend)
{
    if (blend == SP_MIX_BLEND_SETUP) *value = setup;
    else if (blend == SP_MIX_BLEND_FIRST) *value += (setup - *value) * alpha;
}

void ApplyIk(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha, int blend,
             int direction)
{
    // The cast relies on the base timeline lying at the very start of the constraint timeline.
    spConstraintTimeline* self = reinterpret_cast<spConstraintTimeline*>(timeline);
    if (self->constraintIndex < 0 || self->constraintIndex >= skeleton->ikConstraintsCount) return;
    spIkConstraint* constraint = skeleton->ikConstraints[self->constraintIndex];
    if (!constraint->active) return;
    const spIkConstraintData* data = constraint->data;
    const float* frames = timeline->frames->items;
    if (time < frames[0]) {
        BeforeFirst(&constraint->mix, data->mix, alpha, blend);
        BeforeFirst(&constraint->softness, data->softness, alpha, blend);
        // Flags have no halfway state, so alpha plays no part here: both blends that return to
        // setup copy them whole.
        if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST) {
            constraint->bendDirection = data->bendDirection;
            constraint->compress = data->compress;
            constraint->stretch = data->stretch;
        }
        return;
    }
    // The last argument is the value's offset inside a frame entry, with the time at 0, mix at 1
    // and softness at 2.
    MixValue(&constraint->mix, data->mix, spCurveTimeline_getValue(&self->super, time, 1), alpha, blend);
    MixValue(&constraint->softness, data->softness, spCurveTimeline_getValue(&self->super, time, 2), alpha, blend);
    // The result is already an offset into the flat array, not a frame number: for the third key
    // it is 12, so its bend direction is at 15.
    int i = spTimeline_searchEntries(timeline->frames, time, 6);
    bool fromFrame = direction == SP_MIX_DIRECTION_IN;
    // The flags step from key to key. They are taken from the key while mixing in; while mixing
    // out, the setup blend puts the setup flags back and the other blends leave them alone.
    if (blend == SP_MIX_BLEND_SETUP && !fromFrame) {
        constraint->bendDirection = data->bendDirection;
        constraint->compress = data->compress;
        constraint->stretch = data->stretch;
    } else if (fromFrame) {
        constraint->bendDirection = static_cast<int>(frames[i + 3]);
        constraint->compress = frames[i + 4] != 0;
        constraint->stretch = frames[i + 5] != 0;
    }
}

void ApplyTransform(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha,
                    int blend, int)
{
    spConstraintTimeline* self = reinterpret_cast<spConstraintTimeline*>(timeline);
    if (self->constraintIndex < 0 || self->constraintIndex >= skeleton->transformConstraintsCount) return;
    spTransformConstraint* constraint = skeleton->transformConstraints[self->constraintIndex];
    if (!constraint->active) return;
    const spTransformConstraintData* data = constraint->data;
    // Both arrays must keep the order in which the setFrame function writes the entry, because
    // value k is read from offset k + 1: mixScaleX is k = 3 and sits at offset 4.
    float* values[6] = {&constraint->mixRotate, &constraint->mixX,      &constraint->mixY,
                        &constraint->mixScaleX, &constraint->mixScaleY, &constraint->mixShearY};
    const float setups[6] = {data->mixRotate, data->mixX, data->mixY, data->mixScaleX, data->mixScaleY, data->mixShearY};
    if (time < timeline->frames->items[0]) {
        for (int k = 0; k < 6; ++k) BeforeFirst(values[k], setups[k], alpha, blend);
        return;
    }
    for (int k = 0; k < 6; ++k)
        MixValue(values[k], setups[k], spCurveTimeline_getValue(&self->super, time, k + 1), alpha, blend);
}

// Folds the range test and the active test into one null result, so the path functions need a
// single check before they touch the constraint.
spPathConstraint* ActivePath(spSkeleton* skeleton, int index)
{
    if (index < 0 || index >= skeleton->pathConstraintsCount) return nullptr;
    spPathConstraint* constraint = skeleton->pathConstraints[index];
    return constraint->active ? constraint : nullptr;
}

// Shared body of the position and spacing timelines, which differ just in the field they drive;
// the position flag picks both the live value and its setup counterpart.
void ApplyPathValue(spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, int blend, bool position)
{
    spConstraintTimeline* self = reinterpret_cast<spConstraintTimeline*>(timeline);
    spPathConstraint* constraint = ActivePath(skeleton, self->constraintIndex);
    if (!constraint) return;
    float* value = position ? &constraint->position : &constraint->spacing;
    float setup = position ? constraint->data->position : constraint->data->spacing;
    if (time < timeline->frames->items[0]) {
        BeforeFirst(value, setup, alpha, blend);
        return;
    }
    // An entry here is a time and one value, so no offset has to be named.
    MixValue(value, setup, spCurveTimeline1_getCurveValue(&self->super, time), alpha, blend);
}

void ApplyPathPosition(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha,
                       int blend, int)
{
    ApplyPathValue(timeline, skeleton, time, alpha, blend, true);
}

void ApplyPathSpacing(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha,
                      int blend, int)
{
    ApplyPathValue(timeline, skeleton, time, alpha, blend, false);
}

void ApplyPathMix(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha,
                  int blend, int)
{
    spConstraintTimeline* self = reinterpret_cast<spConstraintTimeline*>(timeline);
    spPathConstraint* constraint = ActivePath(skeleton, self->constraintIndex);
    if (!constraint) return;
    const spPathConstraintData* data = constraint->data;
    // As with the transform mixes, the order must match the frame entry, with mixRotate at offset
    // 1 and mixY at offset 3.
    float* values[3] = {&constraint->mixRotate, &constraint->mixX, &constraint->mixY};
    const float setups[3] = {data->mixRotate, data->mixX, data->mixY};
    if (time < timeline->frames->items[0]) {
        for (int k = 0; k < 3; ++k) BeforeFirst(values[k], setups[k], alpha, blend);
        return;
    }
    for (int k = 0; k < 3; ++k)
        MixValue(values[k], setups[k], spCurveTimeline_getValue(&self->super, time, k + 1), alpha, blend);
}

// The entries argument counts the time as well, so IK passes 6 for a time and five values. The
// property id is made from the kind of property and the constraint index, so that it names one
// property of one constraint.
spConstraintTimeline* Create(int type, int entries, uint64_t property, int frameCount, int bezierCount,
                             int constraintIndex, spTimelineApplyFn apply)
{
    spConstraintTimeline* self = SP_NEW(spConstraintTimeline);
    spPropertyId id = spPropertyId_make(property, constraintIndex);
    // The plain curve dispose is enough, since the only field added on top of the curve timeline
    // is an integer.
    spCurveTimeline_init(&self->super, frameCount, entries, bezierCount, &id, 1, type, spCurveTimeline_dispose, apply,
                         spCurveTimeline_setBezier);
    self->constraintIndex = constraintIndex;
    return self;
}

}  // namespace

spIkConstraintTimeline* spIkConstraintTimeline_create(int frameCount, int bezierCount, int constraintIndex)
{
    return Create(SP_TIMELINE_IKCONSTRAINT, 6, SP_PROPERTY_IKCONSTRAINT, frameCount, bezierCount, constraintIndex,
                  ApplyIk);
}

// Writes one key in place. The frame must be below the frame count given at creation, as nothing
// checks it here, and keys must go in by ascending time because applying treats the first entry as
// the earliest.
void spIkConstraintTimeline_setFrame(spIkConstraintTimeline* self, int frame, float time, float mix, float softness,
                                     int bendDirection, int compress, int stretch)
{
    float* frames = self->super.super.frames->items + frame * 6;
    frames[0] = time;
    frames[1] = mix;
    frames[2] = softness;
    frames[3] = static_cast<float>(bendDirection);
    // Flags are stored as 1 or 0 in the float array and read back by comparing with 0.
    frames[4] = compress ? 1.0f : 0.0f;
    frames[5] = stretch ? 1.0f : 0.0f;
}

spTransformConstraintTimeline* spTransformConstraintTimeline_create(int frameCount, int bezierCount,
                                                                    int constraintIndex)
{
    return Create(SP_TIMELINE_TRANSFORMCONSTRAINT, 7, SP_PROPERTY_TRANSFORMCONSTRAINT, frameCount, bezierCount,
                  constraintIndex, ApplyTransform);
}

void spTransformConstraintTimeline_setFrame(spTransformConstraintTimeline* self, int frame, float time,
                                            float mixRotate, float mixX, float mixY, float mixScaleX,
                                            float mixScaleY, float mixShearY)
{
    // The stride is a time plus six mixes, so frame 2 starts at float 14.
    float* frames = self->super.super.frames->items + frame * 7;
    frames[0] = time;
    frames[1] = mixRotate;
    frames[2] = mixX;
    frames[3] = mixY;
    frames[4] = mixScaleX;
    frames[5] = mixScaleY;
    frames[6] = mixShearY;
}

spPathConstraintPositionTimeline* spPathConstraintPositionTimeline_create(int frameCount, int bezierCount,
                                                                          int constraintIndex)
{
    return Create(SP_TIMELINE_PATHCONSTRAINTPOSITION, 2, SP_PROPERTY_PATHCONSTRAINT_POSITION, frameCount, bezierCount,
                  constraintIndex, ApplyPathPosition);
}

spPathConstraintSpacingTimeline* spPathConstraintSpacingTimeline_create(int frameCount, int bezierCount,
                                                                        int constraintIndex)
{
    return Create(SP_TIMELINE_PATHCONSTRAINTSPACING, 2, SP_PROPERTY_PATHCONSTRAINT_SPACING, frameCount, bezierCount,
                  constraintIndex, ApplyPathSpacing);
}

spPathConstraintMixTimeline* spPathConstraintMixTimeline_create(int frameCount, int bezierCount, int constraintIndex)
{
    return Create(SP_TIMELINE_PATHCONSTRAINTMIX, 4, SP_PROPERTY_PATHCONSTRAINT_MIX, frameCount, bezierCount,
                  constraintIndex, ApplyPathMix);
}

void spPathConstraintMixTimeline_setFrame(spPathConstraintMixTimeline* self, int frame, float time, float mixRotate,
                                          float mixX, float mixY)
{
    // The stride is a time plus three mixes, so frame 3 starts at float 12.
    float* frames = self->super.super.frames->items + frame * 4;
    frames[0] = time;
    frames[1] = mixRotate;
    frames[2] = mixX;
    frames[3] = mixY;
}
