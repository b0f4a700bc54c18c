// The read-only definition of a skeleton as the readers build it: bones,
// slots, skins with their attachment tables, events, animations and the
// constraint definitions, with creation, disposal and lookups by name.
// Every name held by a record is the record's own copy. A bone's parent
// always precedes it; the readers guarantee indices are in range.
#pragma once

#include "skeleton/array.h"
#include "skeleton/extension.h"

struct spAttachment;
struct spAnimation;
struct spSkeleton;

// Stored as a plain int in spBoneData::transformMode. The value selects how much of the parent's
// world transform a bone takes on, from all of it (NORMAL) down to position alone
// (ONLYTRANSLATION).
enum spTransformMode {
    SP_TRANSFORMMODE_NORMAL = 0,
    SP_TRANSFORMMODE_ONLYTRANSLATION = 1,
    SP_TRANSFORMMODE_NOROTATIONORREFLECTION = 2,
    SP_TRANSFORMMODE_NOSCALE = 3,
    SP_TRANSFORMMODE_NOSCALEORREFLECTION = 4,
};

enum spBlendMode {
    SP_BLEND_MODE_NORMAL = 0,
    SP_BLEND_MODE_ADDITIVE = 1,
    SP_BLEND_MODE_MULTIPLY = 2,
    SP_BLEND_MODE_SCREEN = 3,
};

// The setup pose of one bone, shared by the skeletons built over the data. Posing writes to a
// skeleton's own bones, as CSkeletonInstance::UpdatePose does with the root's scale and rotation,
// and leaves this record unchanged.
struct spBoneData {
    int index;
    char* name;
    // Null for the root bone.
    spBoneData* parent;
    float length;
    float x, y, rotation, scaleX, scaleY, shearX, shearY;
    int transformMode;
    // Nonzero makes the bone active only while the skeleton's skin lists it in spSkin::bones.
    int skinRequired;
    spColor color;
};

struct spSlotData {
    int index;
    char* name;
    spBoneData* boneData;
    // The attachment shown in the setup pose, held by name because the actual object depends on
    // the skin in use; null when the slot starts empty.
    char* attachmentName;
    spColor color;
    // Optional second tint colour, hence a pointer: null means the slot is tinted with one colour,
    // so test it before reading.
    spColor* darkColor;
    int blendMode;
};

// The defaults of a named event. Each firing is a separate spEvent that points back here and
// carries its own values.
struct spEventData {
    char* name;
    int intValue;
    float floatValue;
    char* stringValue;
    char* audioPath;
    float volume;
    float balance;
};

struct spEvent {
    spEventData* data;
    float time;
    int intValue;
    float floatValue;
    // Null when the key has no text of its own; SkeletonAnimationListener then falls back to
    // data->stringValue.
    char* stringValue;
    float volume;
    float balance;
};

struct spIkConstraintData {
    char* name;
    // Position in the sequence in which constraints are applied. IK, transform and path
    // constraints share one sequence, because a later constraint works on bones an earlier one has
    // already moved.
    int order;
    int skinRequired;
    int bonesCount;
    spBoneData** bones;
    spBoneData* target;
    int bendDirection;
    int compress;
    int stretch;
    int uniform;
    float mix;
    float softness;
};

struct spTransformConstraintData {
    char* name;
    int order;
    int skinRequired;
    int bonesCount;
    spBoneData** bones;
    spBoneData* target;
    float mixRotate, mixX, mixY, mixScaleX, mixScaleY, mixShearY;
    float offsetRotation, offsetX, offsetY, offsetScaleX, offsetScaleY, offsetShearY;
    int relative;
    int local;
};

enum spPositionMode { SP_POSITION_MODE_FIXED = 0, SP_POSITION_MODE_PERCENT = 1 };
enum spSpacingMode {
    SP_SPACING_MODE_LENGTH = 0,
    SP_SPACING_MODE_FIXED = 1,
    SP_SPACING_MODE_PERCENT = 2,
    SP_SPACING_MODE_PROPORTIONAL = 3,
};
enum spRotateMode { SP_ROTATE_MODE_TANGENT = 0, SP_ROTATE_MODE_CHAIN = 1, SP_ROTATE_MODE_CHAIN_SCALE = 2 };

struct spSlotData;

struct spPathConstraintData {
    char* name;
    int order;
    int skinRequired;
    int bonesCount;
    spBoneData** bones;
    // A slot rather than a bone, unlike the other two constraint kinds: the path to follow is an
    // attachment, and attachments are shown by slots.
    spSlotData* target;
    int positionMode;
    int spacingMode;
    int rotateMode;
    float offsetRotation;
    // The unit of position depends on positionMode: with PERCENT, 0.5 is halfway along the path;
    // with FIXED it is a distance.
    float position, spacing;
    float mixRotate, mixX, mixY;
};

// One attachment of a skin, keyed by slot index and name together, so the same name can appear
// under several slots with different attachments.
struct spSkinEntry {
    int slotIndex;
    char* name;
    spAttachment* attachment;
    spSkinEntry* next;
};

// A link in one bucket's chain. It refers to an spSkinEntry instead of holding the key itself, so
// the same entry is reachable from the bucket and from the skin's entry list.
struct spSkinHashEntry {
    spSkinEntry* entry;
    spSkinHashEntry* next;
};

// The bucket array sits inside every spSkin, even an empty one: 100 pointers, or 800 bytes where a
// pointer takes 8. More entries than buckets only lengthen the chains.
constexpr int SP_SKIN_ENTRIES_HASH_TABLE_SIZE = 100;

struct spSkin {
    char* name;
    spBoneDataArray* bones;
    spIkConstraintDataArray* ikConstraints;
    spTransformConstraintDataArray* transformConstraints;
    spPathConstraintDataArray* pathConstraints;
    // Head of the list linked through spSkinEntry::next, for walking all attachments; entryTable
    // serves lookups by key. Both must be kept in step when entries change.
    spSkinEntry* entries;
    spSkinHashEntry* entryTable[SP_SKIN_ENTRIES_HASH_TABLE_SIZE];
};

// Each pointer array goes with the count declared just before it. Skeleton instances keep a plain
// pointer to this record and do not dispose it, so it has to outlive them.
struct spSkeletonData {
    char* version;
    char* hash;
    float x, y, width, height;
    // Not the rate used for posing: frame numbers are turned into seconds with the rates from
    // skeleton_engine.cpp.
    float fps;
    char* imagesPath;
    char* audioPath;
    int stringsCount;
    char** strings;
    int bonesCount;
    spBoneData** bones;
    int slotsCount;
    spSlotData** slots;
    int skinsCount;
    spSkin** skins;
    // Null when the data has no default skin. Attachments missing from a skeleton's current skin
    // are looked up here.
    spSkin* defaultSkin;
    int eventsCount;
    spEventData** events;
    int animationsCount;
    // Order matters: entry 0 is the animation an instance starts with, and its duration gives the
    // frame count of the sprite.
    spAnimation** animations;
    int ikConstraintsCount;
    spIkConstraintData** ikConstraints;
    int transformConstraintsCount;
    spTransformConstraintData** transformConstraints;
    int pathConstraintsCount;
    spPathConstraintData** pathConstraints;
};

spSkeletonData* spSkeletonData_create();
void spSkeletonData_dispose(spSkeletonData* data);
spBoneData* spSkeletonData_findBone(const spSkeletonData* data, const char* name);
spSlotData* spSkeletonData_findSlot(const spSkeletonData* data, const char* name);
spSkin* spSkeletonData_findSkin(const spSkeletonData* data, const char* name);
spEventData* spSkeletonData_findEvent(const spSkeletonData* data, const char* name);
// Null when no animation has the name. CSkeletonInstance relies on that: SetAnimation then returns
// false and SetMix does nothing.
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* data, const char* name);
spIkConstraintData* spSkeletonData_findIkConstraint(const spSkeletonData* data, const char* name);
spTransformConstraintData* spSkeletonData_findTransformConstraint(const spSkeletonData* data, const char* name);
spPathConstraintData* spSkeletonData_findPathConstraint(const spSkeletonData* data, const char* name);

spBoneData* spBoneData_create(int index, const char* name, spBoneData* parent);
void spBoneData_dispose(spBoneData* data);

spSlotData* spSlotData_create(int index, const char* name, spBoneData* boneData);
void spSlotData_setAttachmentName(spSlotData* data, const char* attachmentName);
void spSlotData_dispose(spSlotData* data);

spEventData* spEventData_create(const char* name);
void spEventData_dispose(spEventData* data);
spEvent* spEvent_create(float time, spEventData* data);
void spEvent_dispose(spEvent* event);

spIkConstraintData* spIkConstraintData_create(const char* name);
void spIkConstraintData_dispose(spIkConstraintData* data);
spTransformConstraintData* spTransformConstraintData_create(const char* name);
void spTransformConstraintData_dispose(spTransformConstraintData* data);
spPathConstraintData* spPathConstraintData_create(const char* name);
void spPathConstraintData_dispose(spPathConstraintData* data);

spSkin* spSkin_create(const char* name);
void spSkin_dispose(spSkin* skin);
// Stores the attachment under (slot index, name); the entry holds a counted
// reference and releases the attachment it replaces.
void spSkin_setAttachment(spSkin* skin, int slotIndex, const char* name, spAttachment* attachment);
spAttachment* spSkin_getAttachment(const spSkin* skin, int slotIndex, const char* name);
const char* spSkin_getAttachmentName(const spSkin* skin, int slotIndex, int attachmentIndex);
spSkinEntry* spSkin_getAttachments(const spSkin* skin);
void spSkin_addSkin(spSkin* skin, const spSkin* other);
void spSkin_copySkin(spSkin* skin, const spSkin* other);
// Sets on the skeleton's slots this skin's attachments where a slot shows
// the old skin's attachment of the same key.
void spSkin_attachAll(const spSkin* skin, spSkeleton* skeleton, const spSkin* oldSkin);
void spSkin_clear(spSkin* skin);
