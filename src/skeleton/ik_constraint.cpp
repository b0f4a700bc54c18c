/*
 * Turns one bone, or a parent and child pair, so that the end of the chain reaches towards a
 * target bone's world position. Creation copies the adjustable settings and looks up the bones;
 * each update then picks a solver by bone count. Both solvers carry the target into the space of
 * the chain's parent, find the rotation needed there, blend it by the mix and write it with
 * spBone_updateWorldTransformWith. They read world transforms, so the target and the chain's bones
 * must be current before an update runs.
 */
#include <cmath>

#include "skeleton/constraint_space.h"
#include "skeleton/constraints.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

namespace {

float WrapDegrees(float r)
{
    // A single turn is corrected, which is enough for inputs within 540 degrees either way: 190
    // becomes -170. Both 180 and -180 stay as they are.
    if (r > 180) r -= 360;
    else if (r < -180) r += 360;
    return r;
}

}  // namespace

spIkConstraint* spIkConstraint_create(spIkConstraintData* data, const spSkeleton* skeleton)
{
    spIkConstraint* self = SP_NEW(spIkConstraint);
    // The pointer is kept because uniform is read through it on each update, so the data must
    // outlive the constraint. The settings below are copies that can change per instance.
    self->data = data;
    self->bendDirection = data->bendDirection;
    self->compress = data->compress;
    self->stretch = data->stretch;
    self->mix = data->mix;
    self->softness = data->softness;
    self->bones = spSkeleton_findBones(skeleton, data->bones, data->bonesCount, &self->bonesCount);
    self->target = spSkeleton_findBone(skeleton, data->target->name);
    return self;
}

void spIkConstraint_dispose(spIkConstraint* self)
{
    // Only the pointer array belongs to the constraint; the bones and the setup data are left
    // alone.
    SP_FREE(self->bones);
    SP_FREE(self);
}

void spIkConstraint_update(spIkConstraint* self)
{
    if (self->mix == 0 || !self->target) return;
    switch (self->bonesCount) {
    case 1:
        spIkConstraint_apply1(self->bones[0], self->target->worldX, self->target->worldY, self->compress,
                              self->stretch, self->data->uniform, self->mix);
        break;
    case 2:
        spIkConstraint_apply2(self->bones[0], self->bones[1], self->target->worldX, self->target->worldY,
                              self->bendDirection, self->stretch, self->data->uniform, self->softness, self->mix);
        break;
    default:
        break;
    }
}

void spIkConstraint_apply1(spBone* bone, float targetX, float targetY, int compress, int stretch, int uniform,
                           float alpha)
{
    spParentSpace p = spParentSpace_of(bone);
    float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
    // Accumulates a correction to arotation, not an absolute angle. With no shear, arotation 30
    // and a target direction of 90, it ends at 60, and a mix of 0.5 turns the bone by 30.
    float rotationIK = -bone->ashearX - bone->arotation;
    float tx, ty;
    int mode = bone->data->transformMode;
    if (mode == SP_TRANSFORMMODE_ONLYTRANSLATION) {
        tx = targetX - bone->worldX;
        ty = targetY - bone->worldY;
    } else {
        if (mode == SP_TRANSFORMMODE_NOROTATIONORREFLECTION) {
            const spSkeleton* skeleton = bone->skeleton;
            // Replaces the parent's y axis with its x axis turned a quarter turn and scaled by s,
            // which drops any reflection. With skeleton scale 1, pa = 2, pd = -3 and the others 0,
            // s is 6 / 4 = 1.5 and pd becomes 3.
            float s = fabsf(pa * pd - pb * pc) / (pa * pa + pc * pc);
            float sa = pa / skeleton->scaleX;
            float sc = pc / skeleton->scaleY;
            pb = -sc * s * skeleton->scaleX;
            pd = sa * s * skeleton->scaleY;
            rotationIK += atan2f(sc, sa) * SP_RAD_DEG;
        }
        float x = targetX - p.worldX, y = targetY - p.worldY;
        // Multiplying by the inverse of the parent matrix gives the target in parent space;
        // subtracting ax and ay makes it relative to the bone's origin.
        float det = pa * pd - pb * pc;
        tx = (x * pd - y * pb) / det - bone->ax;
        ty = (y * pa - x * pc) / det - bone->ay;
    }
    rotationIK += atan2f(ty, tx) * SP_RAD_DEG;
    // A negative x scale makes the bone point backwards, so it needs an extra half turn.
    if (bone->ascaleX < 0) rotationIK += 180;
    rotationIK = WrapDegrees(rotationIK);
    float sx = bone->ascaleX, sy = bone->ascaleY;
    if (compress || stretch) {
        // In these modes the length is compared with the world distance instead of the
        // parent-space one.
        if (mode == SP_TRANSFORMMODE_NOSCALE || mode == SP_TRANSFORMMODE_NOSCALEORREFLECTION) {
            tx = targetX - bone->worldX;
            ty = targetY - bone->worldY;
        }
        float b = bone->data->length * sx;
        float dd = sqrtf(tx * tx + ty * ty);
        // Compressing acts only on a nearer target and stretching only on a farther one. A length
        // of 100, a distance of 150 and a mix of 0.5 give s = 1.25. The lower limit on b avoids
        // dividing by almost nothing.
        if ((compress && dd < b) || (stretch && dd > b && b > 0.0001f)) {
            float s = (dd / b - 1) * alpha + 1;
            sx *= s;
            if (uniform) sy *= s;
        }
    }
    spBone_updateWorldTransformWith(bone, bone->ax, bone->ay, bone->arotation + rotationIK * alpha, sx, sy,
                                    bone->ashearX, bone->ashearY);
}

void spIkConstraint_apply2(spBone* parent, spBone* child, float targetX, float targetY, int bendDir, int stretch,
                           int uniform, float softness, float alpha)
{
    float px = parent->ax, py = parent->ay, psx = parent->ascaleX, psy = parent->ascaleY;
    float sx = psx, sy = psy, csx = child->ascaleX;
    int o1, o2, s2;
    // The solver works with positive scales. The half turns o1 and o2 and the mirror sign s2 put
    // the reflections back at the end; two negative parent scales cancel in s2, leaving just the
    // half turn.
    if (psx < 0) {
        psx = -psx;
        o1 = 180;
        s2 = -1;
    } else {
        o1 = 0;
        s2 = 1;
    }
    if (psy < 0) {
        psy = -psy;
        s2 = -s2;
    }
    if (csx < 0) {
        csx = -csx;
        o2 = 180;
    } else {
        o2 = 0;
    }
    float cx = child->ax, cy, cwx, cwy;
    // With equal parent scales the child's tip swings on a circle, otherwise on an ellipse. The
    // ellipse and stretch cases place the child on the parent's x axis, and that zero y is also
    // written to the child at the end.
    bool u = fabsf(psx - psy) <= 0.0001f;
    if (!u || stretch) {
        cy = 0;
        cwx = parent->a * cx + parent->worldX;
        cwy = parent->c * cx + parent->worldY;
    } else {
        cy = child->ay;
        cwx = parent->a * cx + parent->b * cy + parent->worldX;
        cwy = parent->c * cx + parent->d * cy + parent->worldY;
    }
    spParentSpace pp = spParentSpace_of(parent);
    float a = pp.a, b = pp.b, c = pp.c, d = pp.d;
    float id = 1 / (a * d - b * c);
    float x = cwx - pp.worldX, y = cwy - pp.worldY;
    float dx = (x * d - y * b) * id - px, dy = (y * a - x * c) * id - py;
    float l1 = sqrtf(dx * dx + dy * dy), l2 = child->data->length * csx;
    // With the child sitting on the parent's origin there is no triangle to solve, so the parent
    // alone is aimed and the child's rotation is set to zero.
    if (l1 < 0.0001f) {
        spIkConstraint_apply1(parent, targetX, targetY, 0, stretch, 0, alpha);
        spBone_updateWorldTransformWith(child, cx, cy, 0, child->ascaleX, child->ascaleY, child->ashearX,
                                        child->ashearY);
        return;
    }
    x = targetX - pp.worldX;
    y = targetY - pp.worldY;
    float tx = (x * d - y * b) * id - px, ty = (y * a - x * c) * id - py;
    float dd = tx * tx + ty * ty;
    if (softness != 0) {
        softness *= psx * (csx + 1) * 0.5f;
        float td = sqrtf(dd), sd = td - l1 - l2 * psx + softness;
        // Pulls the target in as the chain nears full reach, so it straightens gradually. With
        // both lengths 50, scales 1 and softness 10, a target at 100 gives sd = 10 and is treated
        // as 97.5 away; full reach comes only at 110, where sd is 20.
        if (sd > 0) {
            float p = fminf(1, sd / (softness * 2)) - 1;
            p = (sd - softness * (1 - p * p)) / td;
            tx -= p * tx;
            ty -= p * ty;
            dd = tx * tx + ty * ty;
        }
    }
    float a1, a2;
    if (u) {
        l2 *= psx;
        // Law of cosines for the bend between the bones: lengths of 50 and dd = 5000 give cosine
        // 0, a right angle. Below -1 the target is too near and the chain folds; above 1 it is too
        // far and the chain straightens.
        float cosine = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
        if (cosine < -1) {
            cosine = -1;
            a2 = SP_PI * static_cast<float>(bendDir);
        } else if (cosine > 1) {
            cosine = 1;
            a2 = 0;
            if (stretch) {
                float s = (sqrtf(dd) / (l1 + l2) - 1) * alpha + 1;
                sx *= s;
                if (uniform) sy *= s;
            }
        } else {
            a2 = acosf(cosine) * static_cast<float>(bendDir);
        }
        // Here a and b become the tip's position with the parent unrotated, and a1 is the angle
        // from that tip to the target.
        a = l1 + l2 * cosine;
        b = l2 * sinf(a2);
        a1 = atan2f(ty * a - tx * b, tx * a + ty * b);
    } else {
        a = psx * l2;
        b = psy * l2;
        float aa = a * a, bb = b * b, ll = l1 * l1, ta = atan2f(ty, tx);
        // Coefficients of the quadratic in x for where the tip's ellipse, centred at l1, meets the
        // circle through the target around the parent.
        float c0 = bb * ll + aa * dd - aa * bb, c1 = -2 * bb * l1, c2 = bb - aa;
        float disc = c1 * c1 - 4 * c2 * c0;
        bool solved = false;
        if (disc >= 0) {
            float q = sqrtf(disc);
            if (c1 < 0) q = -q;
            // Adding the root with the sign of c1 avoids cancellation; the two solutions are then
            // q / c2 and c0 / q.
            q = -(c1 + q) * 0.5f;
            float r0 = q / c2, r1 = c0 / q;
            float r = fabsf(r0) < fabsf(r1) ? r0 : r1;
            if (dd - r * r >= 0) {
                y = sqrtf(dd - r * r) * static_cast<float>(bendDir);
                a1 = ta - atan2f(y, r);
                // Dividing by the parent scales turns the ellipse point back into the child's own
                // rotation.
                a2 = atan2f(y / psy, (r - l1) / psx);
                solved = true;
            }
        }
        if (!solved) {
            // With no crossing, find the nearest and farthest ellipse points. The search starts at
            // the two ends on the x axis, and c0 is the cosine of any extremum between them.
            float minAngle = SP_PI, minX = l1 - a, minDist = minX * minX, minY = 0;
            float maxAngle = 0, maxX = l1 + a, maxDist = maxX * maxX, maxY = 0;
            c0 = -a * l1 / (aa - bb);
            if (c0 >= -1 && c0 <= 1) {
                float angle = acosf(c0);
                x = a * cosf(angle) + l1;
                y = b * sinf(angle);
                float dist = x * x + y * y;
                if (dist < minDist) {
                    minAngle = angle;
                    minDist = dist;
                    minX = x;
                    minY = y;
                }
                if (dist > maxDist) {
                    maxAngle = angle;
                    maxDist = dist;
                    maxX = x;
                    maxY = y;
                }
            }
            if (dd <= (minDist + maxDist) * 0.5f) {
                a1 = ta - atan2f(minY * static_cast<float>(bendDir), minX);
                a2 = minAngle * static_cast<float>(bendDir);
            } else {
                a1 = ta - atan2f(maxY * static_cast<float>(bendDir), maxX);
                a2 = maxAngle * static_cast<float>(bendDir);
            }
        }
    }
    // Angle of the child's offset from the parent's x axis. The solution aims along that offset,
    // so it is taken off the parent and given back to the child.
    float os = atan2f(cy, cx) * static_cast<float>(s2);
    float rotation = parent->arotation;
    a1 = WrapDegrees((a1 - os) * SP_RAD_DEG + static_cast<float>(o1) - rotation);
    // The parent is written first because the child's world transform builds on it.
    spBone_updateWorldTransformWith(parent, px, py, rotation + a1 * alpha, sx, sy, 0, 0);
    rotation = child->arotation;
    a2 = WrapDegrees(((a2 + os) * SP_RAD_DEG - child->ashearX) * static_cast<float>(s2) + static_cast<float>(o2) -
                     rotation);
    spBone_updateWorldTransformWith(child, cx, cy, rotation + a2 * alpha, child->ascaleX, child->ascaleY,
                                    child->ashearX, child->ashearY);
}
