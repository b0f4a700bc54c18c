// The constraint instances of a posed skeleton: IK (one or two bones reach
// for a target), transform (bones take a target's transform, mixed) and path
// (bones laid along a path attachment). Each update adjusts world
// transforms and recomputes the bones' applied transforms.
#pragma once

// Holds the live state of constraints for one skeleton, apart from the setup data that each
// instance points to. Timelines overwrite the mixes, flags, position and spacing in an instance
// and read the setup data to return to it. Create takes the setup data and a skeleton, and update
// then works on the instance alone.
struct spIkConstraintData;
struct spTransformConstraintData;
struct spPathConstraintData;
struct spPathAttachment;
struct spSkeleton;
struct spBone;
struct spSlot;

struct spIkConstraint {
    spIkConstraintData* data;
    int bonesCount;
    spBone** bones;
    spBone* target;
    // Timelines key this and the two flags below as steps, while mix and softness are
    // interpolated.
    int bendDirection;
    int compress;
    int stretch;
    float mix;
    float softness;
    // While this is 0, timelines leave the constraint's values untouched.
    int active;
};

spIkConstraint* spIkConstraint_create(spIkConstraintData* data, const spSkeleton* skeleton);
void spIkConstraint_dispose(spIkConstraint* self);
void spIkConstraint_update(spIkConstraint* self);
// This and the two-bone form take bare bones and a target point, so they can be used without a
// constraint instance.
void spIkConstraint_apply1(spBone* bone, float targetX, float targetY, int compress, int stretch, int uniform,
                           float alpha);
void spIkConstraint_apply2(spBone* parent, spBone* child, float targetX, float targetY, int bendDirection,
                           int stretch, int uniform, float softness, float alpha);

struct spTransformConstraint {
    spTransformConstraintData* data;
    int bonesCount;
    spBone** bones;
    spBone* target;
    float mixRotate, mixX, mixY, mixScaleX, mixScaleY, mixShearY;
    int active;
};

spTransformConstraint* spTransformConstraint_create(spTransformConstraintData* data, const spSkeleton* skeleton);
void spTransformConstraint_dispose(spTransformConstraint* self);
void spTransformConstraint_update(spTransformConstraint* self);

struct spPathConstraint {
    spPathConstraintData* data;
    int bonesCount;
    spBone** bones;
    // A slot rather than a bone, because the path is an attachment and slots are what hold
    // attachments.
    spSlot* target;
    float position, spacing;
    float mixRotate, mixX, mixY;
    // Each pointer from here on is paired with the count just above it.
    int spacesCount;
    float* spaces;
    int positionsCount;
    float* positions;
    int worldCount;
    float* world;
    int curvesCount;
    float* curves;
    int lengthsCount;
    float* lengths;
    float segments[10];
    int active;
};

spPathConstraint* spPathConstraint_create(spPathConstraintData* data, const spSkeleton* skeleton);
void spPathConstraint_dispose(spPathConstraint* self);
void spPathConstraint_update(spPathConstraint* self);
float* spPathConstraint_computeWorldPositions(spPathConstraint* self, spPathAttachment* path, int spacesCount,
                                              int tangents);
