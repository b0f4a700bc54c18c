/*
 * Pulls a set of bones towards a target bone's transform, or offsets them by it, with each part
 * weighted by its own mix. The update picks one of four ways from the data's local and relative
 * flags. The world ways edit the bones' world matrices and then refresh their applied local
 * values; the local ways compute new local values and rebuild the world matrix from them. The
 * target and the bones must therefore have current transforms before the update runs.
 */
#include <cmath>

#include "skeleton/constraints.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

namespace {

// Adds or removes a single turn, which is enough for inputs within three half turns of zero: 4
// becomes about -2.283.
float WrapRadians(float r)
{
    if (r > SP_PI) r -= SP_PI2;
    else if (r < -SP_PI) r += SP_PI2;
    return r;
}

void RotateMatrix(spBone* bone, float r)
{
    float co = cosf(r), si = sinf(r);
    // Copied first because each result needs old values that the assignments below overwrite.
    float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    bone->a = co * a - si * c;
    bone->b = co * b - si * d;
    bone->c = si * a + co * c;
    bone->d = si * b + co * d;
}

// The target's values, taken before any bone is changed and used by both world ways. The two angle
// offsets are in radians.
struct TargetWorld {
    float ta, tb, tc, td;
    float offsetRotation, offsetShearY;
    float x, y;
    bool translate;
};

TargetWorld PrepareWorld(const spTransformConstraint* self)
{
    const spTransformConstraintData* data = self->data;
    const spBone* target = self->target;
    TargetWorld t;
    t.ta = target->a;
    t.tb = target->b;
    t.tc = target->c;
    t.td = target->d;
    // A mirrored target has a negative determinant and turns the other way, so the offsets change
    // sign: 90 degrees become about 1.571 or -1.571 radians.
    float reflect = t.ta * t.td - t.tb * t.tc > 0 ? SP_DEG_RAD : -SP_DEG_RAD;
    t.offsetRotation = data->offsetRotation * reflect;
    t.offsetShearY = data->offsetShearY * reflect;
    t.translate = self->mixX != 0 || self->mixY != 0;
    // The offset is given along the target's own axes, so the target's matrix carries it into
    // world space before the position is added.
    t.x = t.ta * data->offsetX + t.tb * data->offsetY + target->worldX;
    t.y = t.tc * data->offsetX + t.td * data->offsetY + target->worldY;
    return t;
}

void ApplyAbsoluteWorld(spTransformConstraint* self)
{
    const spTransformConstraintData* data = self->data;
    TargetWorld t = PrepareWorld(self);
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        if (self->mixRotate != 0) {
            // The shorter way round from the bone's x axis to the target's, offset included; the
            // mix then takes a share of it.
            float r = WrapRadians(atan2f(t.tc, t.ta) - atan2f(bone->c, bone->a) + t.offsetRotation);
            RotateMatrix(bone, r * self->mixRotate);
        }
        if (t.translate) {
            bone->worldX += (t.x - bone->worldX) * self->mixX;
            bone->worldY += (t.y - bone->worldY) * self->mixY;
        }
        if (self->mixScaleX > 0) {
            float s = sqrtf(bone->a * bone->a + bone->c * bone->c);
            // Turns s from a length into a factor: bone length 2, target length 4, no offset and
            // mix 0.5 give (2 + 1) / 2 = 1.5, so the axis becomes 3 long. A zero length is
            // skipped, as it cannot be divided by.
            if (s != 0) s = (s + (sqrtf(t.ta * t.ta + t.tc * t.tc) - s + data->offsetScaleX) * self->mixScaleX) / s;
            bone->a *= s;
            bone->c *= s;
        }
        if (self->mixScaleY != 0) {
            float s = sqrtf(bone->b * bone->b + bone->d * bone->d);
            if (s != 0) s = (s + (sqrtf(t.tb * t.tb + t.td * t.td) - s + data->offsetScaleY) * self->mixScaleY) / s;
            bone->b *= s;
            bone->d *= s;
        }
        if (self->mixShearY > 0) {
            float by = atan2f(bone->d, bone->b);
            // Compares the angle between the target's axes with the angle between the bone's, so a
            // plain difference in rotation does not count as shear.
            float r = WrapRadians(atan2f(t.td, t.tb) - atan2f(t.tc, t.ta) - (by - atan2f(bone->c, bone->a)));
            r = by + (r + t.offsetShearY) * self->mixShearY;
            float s = sqrtf(bone->b * bone->b + bone->d * bone->d);
            // Only the direction of the y axis changes; its length, and so the scale, is kept.
            bone->b = cosf(r) * s;
            bone->d = sinf(r) * s;
        }
        // The matrix was edited directly, so the applied local values must be brought back in line
        // with it.
        spBone_updateAppliedTransform(bone);
    }
}

void ApplyRelativeWorld(spTransformConstraint* self)
{
    const spTransformConstraintData* data = self->data;
    TargetWorld t = PrepareWorld(self);
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        if (self->mixRotate != 0) {
            // The target's whole rotation is added, not its difference from the bone's.
            float r = WrapRadians(atan2f(t.tc, t.ta) + t.offsetRotation);
            RotateMatrix(bone, r * self->mixRotate);
        }
        if (t.translate) {
            bone->worldX += t.x * self->mixX;
            bone->worldY += t.y * self->mixY;
        }
        if (self->mixScaleX != 0) {
            // A target scale of 1 without offset changes nothing; 1.5 with mix 0.5 gives a factor
            // of 1.25.
            float s = (sqrtf(t.ta * t.ta + t.tc * t.tc) - 1 + data->offsetScaleX) * self->mixScaleX + 1;
            bone->a *= s;
            bone->c *= s;
        }
        if (self->mixScaleY > 0) {
            float s = (sqrtf(t.tb * t.tb + t.td * t.td) - 1 + data->offsetScaleY) * self->mixScaleY + 1;
            bone->b *= s;
            bone->d *= s;
        }
        if (self->mixShearY > 0) {
            float r = WrapRadians(atan2f(t.td, t.tb) - atan2f(t.tc, t.ta));
            // Axes a quarter turn apart have no shear, so only the excess over that is added.
            r = atan2f(bone->d, bone->b) + (r - 1.5707964f + t.offsetShearY) * self->mixShearY;
            float s = sqrtf(bone->b * bone->b + bone->d * bone->d);
            bone->b = cosf(r) * s;
            bone->d = sinf(r) * s;
        }
        spBone_updateAppliedTransform(bone);
    }
}

void ApplyAbsoluteLocal(spTransformConstraint* self)
{
    const spTransformConstraintData* data = self->data;
    const spBone* target = self->target;
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        float rotation = bone->arotation;
        // Wrapped so that a bone at 170 degrees turns 20 degrees on to a target at -170 instead of
        // 340 back.
        if (self->mixRotate != 0)
            rotation += spMath_wrapDegrees(target->arotation - rotation + data->offsetRotation) * self->mixRotate;
        float x = bone->ax + (target->ax - bone->ax + data->offsetX) * self->mixX;
        float y = bone->ay + (target->ay - bone->ay + data->offsetY) * self->mixY;
        // The target's scale is blended in by the mix, then divided by the
        // bone's own scale; that quotient becomes the bone's new scale.
        float scaleX = bone->ascaleX, scaleY = bone->ascaleY;
        if (self->mixScaleX != 0 && scaleX != 0)
            scaleX = (scaleX + (target->ascaleX - scaleX + data->offsetScaleX) * self->mixScaleX) / scaleX;
        if (self->mixScaleY != 0 && scaleY != 0)
            scaleY = (scaleY + (target->ascaleY - scaleY + data->offsetScaleY) * self->mixScaleY) / scaleY;
        float shearY = bone->ashearY;
        if (self->mixShearY != 0)
            shearY += spMath_wrapDegrees(target->ashearY - shearY + data->offsetShearY) * self->mixShearY;
        spBone_updateWorldTransformWith(bone, x, y, rotation, scaleX, scaleY, bone->ashearX, shearY);
    }
}

void ApplyRelativeLocal(spTransformConstraint* self)
{
    const spTransformConstraintData* data = self->data;
    const spBone* target = self->target;
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        // No checks for zero are needed: a mix of 0 adds nothing here and makes the scale factors
        // below 1.
        float rotation = bone->arotation + (target->arotation + data->offsetRotation) * self->mixRotate;
        float x = bone->ax + (target->ax + data->offsetX) * self->mixX;
        float y = bone->ay + (target->ay + data->offsetY) * self->mixY;
        float scaleX = bone->ascaleX * ((target->ascaleX - 1 + data->offsetScaleX) * self->mixScaleX + 1);
        float scaleY = bone->ascaleY * ((target->ascaleY - 1 + data->offsetScaleY) * self->mixScaleY + 1);
        float shearY = bone->ashearY + (target->ashearY + data->offsetShearY) * self->mixShearY;
        spBone_updateWorldTransformWith(bone, x, y, rotation, scaleX, scaleY, bone->ashearX, shearY);
    }
}

}  // namespace

// Copies the mixes so that they can change on this constraint while the data keeps its own. Bones
// and target are looked up in the skeleton, which must already have its bones.
spTransformConstraint* spTransformConstraint_create(spTransformConstraintData* data, const spSkeleton* skeleton)
{
    spTransformConstraint* self = SP_NEW(spTransformConstraint);
    self->data = data;
    self->mixRotate = data->mixRotate;
    self->mixX = data->mixX;
    self->mixY = data->mixY;
    self->mixScaleX = data->mixScaleX;
    self->mixScaleY = data->mixScaleY;
    self->mixShearY = data->mixShearY;
    self->bones = spSkeleton_findBones(skeleton, data->bones, data->bonesCount, &self->bonesCount);
    self->target = spSkeleton_findBone(skeleton, data->target->name);
    return self;
}

void spTransformConstraint_dispose(spTransformConstraint* self)
{
    // Frees the array of pointers only, not the bones it points to.
    SP_FREE(self->bones);
    SP_FREE(self);
}

void spTransformConstraint_update(spTransformConstraint* self)
{
    if (!self->target) return;
    // With no mix set the bones stay untouched, including the transforms that the functions below
    // would recompute.
    if (self->mixRotate == 0 && self->mixX == 0 && self->mixY == 0 && self->mixScaleX == 0 && self->mixScaleY == 0 &&
        self->mixShearY == 0)
        return;
    if (self->data->local) {
        if (self->data->relative) ApplyRelativeLocal(self);
        else ApplyAbsoluteLocal(self);
    } else {
        if (self->data->relative) ApplyRelativeWorld(self);
        else ApplyAbsoluteWorld(self);
    }
}
