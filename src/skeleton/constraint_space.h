// The frame a bone's local transform lives in: its parent's world transform,
// or for a root bone the skeleton's own frame (skeleton scale, with the Y-down
// switch, and position), so constraints can act on root bones too.
#pragma once

#include "skeleton/bone.h"
#include "skeleton/skeleton.h"

struct spParentSpace {
    float a, b, c, d, worldX, worldY;
};

inline spParentSpace spParentSpace_of(const spBone* bone)
{
    if (bone->parent) {
        const spBone* p = bone->parent;
        return {p->a, p->b, p->c, p->d, p->worldX, p->worldY};
    }
    const spSkeleton* skeleton = bone->skeleton;
    float sy = spBone_isYDown() ? -skeleton->scaleY : skeleton->scaleY;
    return {skeleton->scaleX, 0, 0, sy, skeleton->x, skeleton->y};
}
