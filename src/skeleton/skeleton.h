// A posed skeleton instance over shared skeleton data: one bone and slot
// per definition, one constraint instance per constraint definition, the
// active skin, tint, position, scale and clock. spSkeleton_updateWorldTransform
// runs the update cache, which orders every bone after its parent and every
// constraint after the bones it reads and before those depending on it; the
// cache is rebuilt whenever the set of active bones or constraints changes.
#pragma once

#include "skeleton/bone.h"
#include "skeleton/constraints.h"
#include "skeleton/extension.h"
#include "skeleton/slot.h"

struct spSkeletonData;
struct spSkin;
struct spAttachment;

enum spUpdateType {
    SP_UPDATE_BONE = 0,
    SP_UPDATE_IK_CONSTRAINT = 1,
    SP_UPDATE_PATH_CONSTRAINT = 2,
    SP_UPDATE_TRANSFORM_CONSTRAINT = 3,
};

struct spUpdate {
    int type;
    void* object;
};

struct spSkeleton {
    spSkeletonData* data;
    int bonesCount;
    spBone** bones;
    spBone* root;
    int slotsCount;
    spSlot** slots;
    spSlot** drawOrder;
    int ikConstraintsCount;
    spIkConstraint** ikConstraints;
    int transformConstraintsCount;
    spTransformConstraint** transformConstraints;
    int pathConstraintsCount;
    spPathConstraint** pathConstraints;
    spSkin* skin;
    spColor color;
    float time;
    float scaleX, scaleY;
    float x, y;
    int updateCacheCount;
    int updateCacheCapacity;
    spUpdate* updateCache;
};

spSkeleton* spSkeleton_create(spSkeletonData* data);
void spSkeleton_dispose(spSkeleton* self);
void spSkeleton_updateCache(spSkeleton* self);
void spSkeleton_updateWorldTransform(spSkeleton* self);
// Poses the skeleton with its root placed under a bone of another skeleton.
void spSkeleton_updateWorldTransformWith(spSkeleton* self, const spBone* parent);
void spSkeleton_setToSetupPose(spSkeleton* self);
void spSkeleton_setBonesToSetupPose(spSkeleton* self);
void spSkeleton_setSlotsToSetupPose(spSkeleton* self);
spBone* spSkeleton_findBone(const spSkeleton* self, const char* name);
// A new array of the skeleton's bones named by the given bone data, in order; names
// the skeleton lacks are skipped, and *found says how many were placed.
spBone** spSkeleton_findBones(const spSkeleton* self, spBoneData* const* bones, int bonesCount, int* found);
spSlot* spSkeleton_findSlot(const spSkeleton* self, const char* name);
spIkConstraint* spSkeleton_findIkConstraint(const spSkeleton* self, const char* name);
spTransformConstraint* spSkeleton_findTransformConstraint(const spSkeleton* self, const char* name);
spPathConstraint* spSkeleton_findPathConstraint(const spSkeleton* self, const char* name);
int spSkeleton_setSkinByName(spSkeleton* self, const char* skinName);
void spSkeleton_setSkin(spSkeleton* self, spSkin* skin);
spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* self, const char* slotName,
                                                  const char* attachmentName);
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex,
                                                   const char* attachmentName);
int spSkeleton_setAttachment(spSkeleton* self, const char* slotName, const char* attachmentName);
void spSkeleton_update(spSkeleton* self, float delta);
