// A bone of a posed skeleton: the local transform animations write, the
// applied transform last used, and the world transform (matrix a b / c d and
// position) computed under the bone's transform mode. Angles are degrees.
#pragma once

struct spBoneData;
struct spSkeleton;

struct spBone {
    spBoneData* data;
    spSkeleton* skeleton;
    spBone* parent;
    int childrenCount;
    spBone** children;
    float x, y, rotation, scaleX, scaleY, shearX, shearY;
    float ax, ay, arotation, ascaleX, ascaleY, ashearX, ashearY;
    float a, b, worldX;
    float c, d, worldY;
    int sorted;
    int active;
};

// Turns on, for the whole process, the switch that negates the skeleton's Y scale in world transforms.
void spBone_setYDown();
int spBone_isYDown();

spBone* spBone_create(spBoneData* data, spSkeleton* skeleton, spBone* parent);
void spBone_dispose(spBone* self);
void spBone_setToSetupPose(spBone* self);
// World transform from the applied values.
void spBone_update(spBone* self);
// World transform from the local values.
void spBone_updateWorldTransform(spBone* self);
void spBone_updateWorldTransformWith(spBone* self, float x, float y, float rotation, float scaleX, float scaleY,
                                     float shearX, float shearY);
// Recomputes the applied transform from the world transform.
void spBone_updateAppliedTransform(spBone* self);
float spBone_getWorldRotationX(const spBone* self);
float spBone_getWorldRotationY(const spBone* self);
float spBone_getWorldScaleX(const spBone* self);
float spBone_getWorldScaleY(const spBone* self);
void spBone_worldToLocal(const spBone* self, float worldX, float worldY, float* localX, float* localY);
void spBone_localToWorld(const spBone* self, float localX, float localY, float* worldX, float* worldY);
float spBone_worldToLocalRotation(const spBone* self, float worldRotation);
float spBone_localToWorldRotation(const spBone* self, float localRotation);
void spBone_rotateWorld(spBone* self, float degrees);
