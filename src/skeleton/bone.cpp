/*
 * Turns a bone's local pose into a world matrix and position, and can work back from the world
 * values to an applied transform. Local values flow through spBone_updateWorldTransformWith, which
 * stores them as the applied transform and combines them with the parent's world matrix, or with
 * the skeleton's scale and position for a root. A parent must therefore be updated before its
 * children. Code that changes the world matrix directly calls spBone_updateAppliedTransform
 * afterwards to bring the applied values back in line. The conversion helpers read whatever world
 * matrix was computed last.
 */
#include "skeleton/bone.h"

#include <cmath>

#include "skeleton/extension.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

namespace {

// Shared by every skeleton and read on each world update, so a change reaches a bone only when it
// is next updated.
bool yDown = false;

float CosDeg(float degrees) { return cosf(degrees * SP_DEG_RAD); }
float SinDeg(float degrees) { return sinf(degrees * SP_DEG_RAD); }
float Atan2Deg(float y, float x) { return atan2f(y, x) * SP_RAD_DEG; }

}  // namespace

void spBone_setYDown() { yDown = true; }
int spBone_isYDown() { return yDown ? 1 : 0; }

spBone* spBone_create(spBoneData* data, spSkeleton* skeleton, spBone* parent)
{
    spBone* self = SP_NEW(spBone);
    self->data = data;
    self->skeleton = skeleton;
    self->parent = parent;
    // The setup pose below fills only the local fields; the world position and applied values mean
    // nothing until the first world update.
    self->a = 1;
    self->d = 1;
    spBone_setToSetupPose(self);
    return self;
}

// Frees the array of child pointers, not the child bones themselves.
void spBone_dispose(spBone* self)
{
    SP_FREE(self->children);
    SP_FREE(self);
}

// Resets the local values only. The world matrix keeps the old pose until the next world update.
void spBone_setToSetupPose(spBone* self)
{
    const spBoneData* data = self->data;
    self->x = data->x;
    self->y = data->y;
    self->rotation = data->rotation;
    self->scaleX = data->scaleX;
    self->scaleY = data->scaleY;
    self->shearX = data->shearX;
    self->shearY = data->shearY;
}

void spBone_update(spBone* self)
{
    spBone_updateWorldTransformWith(self, self->ax, self->ay, self->arotation, self->ascaleX, self->ascaleY,
                                    self->ashearX, self->ashearY);
}

void spBone_updateWorldTransform(spBone* self)
{
    spBone_updateWorldTransformWith(self, self->x, self->y, self->rotation, self->scaleX, self->scaleY, self->shearX,
                                    self->shearY);
}

void spBone_updateWorldTransformWith(spBone* self, float x, float y, float rotation, float scaleX, float scaleY,
                                     float shearX, float shearY)
{
    // Kept so that spBone_update can repeat this calculation later without the local values.
    self->ax = x;
    self->ay = y;
    self->arotation = rotation;
    self->ascaleX = scaleX;
    self->ascaleY = scaleY;
    self->ashearX = shearX;
    self->ashearY = shearY;

    const spSkeleton* skeleton = self->skeleton;
    float sx = skeleton->scaleX;
    float sy = yDown ? -skeleton->scaleY : skeleton->scaleY;
    // The Y axis points 90 degrees ahead of the rotation, plus its own shear: rotation 30 and
    // shearY 10 give 130. shearX turns only the X axis.
    float rotationY = rotation + 90 + shearY;
    const spBone* parent = self->parent;
    // A root has no parent matrix, so the skeleton's scale and position take that place and the
    // transform mode is not consulted.
    if (!parent) {
        self->a = CosDeg(rotation + shearX) * scaleX * sx;
        self->b = CosDeg(rotationY) * scaleY * sx;
        self->c = SinDeg(rotation + shearX) * scaleX * sy;
        self->d = SinDeg(rotationY) * scaleY * sy;
        self->worldX = x * sx + skeleton->x;
        self->worldY = y * sy + skeleton->y;
        return;
    }

    // Local copies, because one mode below rewrites them. The position uses the parent's full
    // matrix in every mode; the modes change only how the bone's axes inherit from it.
    float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    self->worldX = pa * x + pb * y + parent->worldX;
    self->worldY = pc * x + pd * y + parent->worldY;

    switch (self->data->transformMode) {
    case SP_TRANSFORMMODE_ONLYTRANSLATION:
        self->a = CosDeg(rotation + shearX) * scaleX;
        self->b = CosDeg(rotationY) * scaleY;
        self->c = SinDeg(rotation + shearX) * scaleX;
        self->d = SinDeg(rotationY) * scaleY;
        break;
    // Rebuilds the parent's Y axis at right angles to its X axis, with fabsf dropping any
    // mirroring, then takes the parent's angle off the bone's own. With skeleton scale 1 and a
    // parent turned 90 degrees, prx is 90, so an unrotated, unscaled bone gets rx -90 and ry 0 and
    // ends with the identity matrix.
    case SP_TRANSFORMMODE_NOROTATIONORREFLECTION: {
        float s = pa * pa + pc * pc;
        float prx;
        if (s > 0.0001f) {
            s = fabsf(pa * pd - pb * pc) / s;
            pa /= skeleton->scaleX;
            pc /= skeleton->scaleY;
            pb = pc * s;
            pd = pa * s;
            prx = Atan2Deg(pc, pa);
        } else {
            // The parent's X axis is too short to give an angle, so the Y axis supplies it: (pb,
            // pd) = (0, 1) gives 90 - 90 = 0.
            pa = 0;
            pc = 0;
            prx = 90 - Atan2Deg(pd, pb);
        }
        float rx = rotation + shearX - prx;
        float ry = rotation + shearY - prx + 90;
        float la = CosDeg(rx) * scaleX;
        float lb = CosDeg(ry) * scaleY;
        float lc = SinDeg(rx) * scaleX;
        float ld = SinDeg(ry) * scaleY;
        self->a = pa * la - pb * lc;
        self->b = pa * lb - pb * ld;
        self->c = pc * la + pd * lc;
        self->d = pc * lb + pd * ld;
        break;
    }
    case SP_TRANSFORMMODE_NOSCALE:
    // Finds where the parent sends the bone's X axis and normalises it, which keeps the parent's
    // rotation but not its scale. The skeleton scale is divided out here because the end of the
    // function multiplies it in again.
    case SP_TRANSFORMMODE_NOSCALEORREFLECTION: {
        float co = CosDeg(rotation), si = SinDeg(rotation);
        float za = (pa * co + pb * si) / sx;
        float zc = (pc * co + pd * si) / sy;
        float s = sqrtf(za * za + zc * zc);
        // A near-zero length is left alone to avoid dividing by zero.
        if (s > 0.00001f) s = 1 / s;
        za *= s;
        zc *= s;
        s = sqrtf(za * za + zc * zc);
        // Only the mode that keeps reflection flips the Y axis, and only when the parent's
        // mirroring differs from what the skeleton scale alone causes. With sx 1 and sy -1, a
        // negative parent determinant is expected, so nothing flips.
        if (self->data->transformMode == SP_TRANSFORMMODE_NOSCALE &&
            (pa * pd - pb * pc < 0) != ((sx < 0) != (sy < 0)))
            s = -s;
        // A quarter turn in radians from the X axis gives the perpendicular Y axis. Rotation is
        // already in both axes, so only shear and scale remain to be applied.
        float r = 1.5707964f + atan2f(zc, za);
        float zb = cosf(r) * s;
        float zd = sinf(r) * s;
        float la = CosDeg(shearX) * scaleX;
        float lb = CosDeg(90 + shearY) * scaleY;
        float lc = SinDeg(shearX) * scaleX;
        float ld = SinDeg(90 + shearY) * scaleY;
        self->a = za * la + zb * lc;
        self->b = za * lb + zb * ld;
        self->c = zc * la + zd * lc;
        self->d = zc * lb + zd * ld;
        break;
    }
    // Plain inheritance. It returns instead of breaking because the parent's matrix already
    // carries the skeleton scale, and the lines after the switch would apply it twice.
    default: {
        float la = CosDeg(rotation + shearX) * scaleX;
        float lb = CosDeg(rotationY) * scaleY;
        float lc = SinDeg(rotation + shearX) * scaleX;
        float ld = SinDeg(rotationY) * scaleY;
        self->a = pa * la + pb * lc;
        self->b = pa * lb + pb * ld;
        self->c = pc * la + pd * lc;
        self->d = pc * lb + pd * ld;
        return;
    }
    }
    self->a *= sx;
    self->b *= sx;
    self->c *= sy;
    self->d *= sy;
}

// Splits the matrix into rotation, scale and shear. Many combinations give the same matrix, so
// shearX is fixed at 0 and any skew goes to shearY; the results can differ from the values that
// first produced the matrix.
void spBone_updateAppliedTransform(spBone* self)
{
    const spBone* parent = self->parent;
    if (!parent) {
        self->ax = self->worldX - self->skeleton->x;
        self->ay = self->worldY - self->skeleton->y;
        self->arotation = Atan2Deg(self->c, self->a);
        self->ascaleX = sqrtf(self->a * self->a + self->c * self->c);
        self->ascaleY = sqrtf(self->b * self->b + self->d * self->d);
        self->ashearX = 0;
        self->ashearY = Atan2Deg(self->a * self->b + self->c * self->d, self->a * self->d - self->b * self->c);
        return;
    }
    float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    // Inverts the parent's matrix, which needs a non-zero determinant, to express this bone's
    // position and axes in the parent's space.
    float pid = 1 / (pa * pd - pb * pc);
    float dx = self->worldX - parent->worldX, dy = self->worldY - parent->worldY;
    self->ax = dx * pd * pid - dy * pb * pid;
    self->ay = dy * pa * pid - dx * pc * pid;
    float ia = pid * pd, id = pid * pa, ib = pid * pb, ic = pid * pc;
    float ra = ia * self->a - ib * self->c;
    float rb = ia * self->b - ib * self->d;
    float rc = id * self->c - ic * self->a;
    float rd = id * self->d - ic * self->b;
    self->ashearX = 0;
    self->ascaleX = sqrtf(ra * ra + rc * rc);
    if (self->ascaleX > 0.0001f) {
        // For perpendicular axes the dot product is 0 and so is the shear: ra 2, rd 3, rb and rc 0
        // give scaleX 2, det 6, scaleY 3.
        float det = ra * rd - rb * rc;
        self->ascaleY = det / self->ascaleX;
        self->ashearY = Atan2Deg(ra * rb + rc * rd, det);
        self->arotation = Atan2Deg(rc, ra);
    } else {
        self->ascaleX = 0;
        self->ascaleY = sqrtf(rb * rb + rd * rd);
        self->ashearY = 0;
        self->arotation = 90 - Atan2Deg(rd, rb);
    }
}

float spBone_getWorldRotationX(const spBone* self) { return Atan2Deg(self->c, self->a); }
float spBone_getWorldRotationY(const spBone* self) { return Atan2Deg(self->d, self->b); }
// Axis lengths, so the result is never negative and does not show mirroring.
float spBone_getWorldScaleX(const spBone* self) { return sqrtf(self->a * self->a + self->c * self->c); }
float spBone_getWorldScaleY(const spBone* self) { return sqrtf(self->b * self->b + self->d * self->d); }

// Applies the inverse world matrix, undoing spBone_localToWorld. The determinant must not be zero.
void spBone_worldToLocal(const spBone* self, float worldX, float worldY, float* localX, float* localY)
{
    float invDet = 1 / (self->a * self->d - self->b * self->c);
    float x = worldX - self->worldX, y = worldY - self->worldY;
    *localX = x * self->d * invDet - y * self->b * invDet;
    *localY = y * self->a * invDet - x * self->c * invDet;
}

void spBone_localToWorld(const spBone* self, float localX, float localY, float* worldX, float* worldY)
{
    *worldX = localX * self->a + localY * self->b + self->worldX;
    *worldY = localX * self->c + localY * self->d + self->worldY;
}

// Brings the direction into the bone's axes, then adds rotation less shearX;
// spBone_localToWorldRotation removes the same offset first. The division by the determinant is
// left out, since a positive factor does not change an angle.
float spBone_worldToLocalRotation(const spBone* self, float worldRotation)
{
    float s = SinDeg(worldRotation), co = CosDeg(worldRotation);
    return Atan2Deg(self->a * s - self->c * co, self->d * co - self->b * s) + self->rotation - self->shearX;
}

float spBone_localToWorldRotation(const spBone* self, float localRotation)
{
    localRotation -= self->rotation - self->shearX;
    float s = SinDeg(localRotation), co = CosDeg(localRotation);
    return Atan2Deg(co * self->c + s * self->d, co * self->a + s * self->b);
}

// Turns the axes in world space but leaves the world position, local and applied values as they
// were. The next world update overwrites the result.
void spBone_rotateWorld(spBone* self, float degrees)
{
    // Copies are needed because a and b are overwritten before c and d are computed from them.
    float a = self->a, b = self->b, c = self->c, d = self->d;
    float co = CosDeg(degrees), s = SinDeg(degrees);
    self->a = co * a - s * c;
    self->b = co * b - s * d;
    self->c = s * a + co * c;
    self->d = s * b + co * d;
}
