/*
 * Builds a posable skeleton from its shared data and computes the world transforms of its bones.
 * Constraints depend on some bones and change others, so an update cache lists bones and
 * constraints in the order in which they must run. Building the cache works out that order and
 * which items are active under the current skin; a world update then simply plays the list.
 * Setting a different skin rebuilds the cache, while attachment changes do not. Setup pose calls
 * reset values but leave the world transforms to the next update.
 */
#include "skeleton/skeleton.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "skeleton/attachment.h"
#include "skeleton/skeleton_data.h"

// Builds in order of dependency: bones, slots, constraints, then the cache. Constraints come after
// bones and slots because a path constraint looks both up by name in this half-built skeleton.
spSkeleton* spSkeleton_create(spSkeletonData* data)
{
    spSkeleton* self = SP_NEW(spSkeleton);
    self->data = data;
    self->bonesCount = data->bonesCount;
    self->bones = SP_CALLOC(spBone*, self->bonesCount);
    int* childCounts = SP_CALLOC(int, self->bonesCount);
    for (int i = 0; i < self->bonesCount; ++i) {
        spBoneData* boneData = data->bones[i];
        spBone* parent = nullptr;
        if (boneData->parent) {
            // The parent is taken from the bones made so far, so the data must list a parent
            // before its children.
            parent = self->bones[boneData->parent->index];
            childCounts[boneData->parent->index]++;
        }
        self->bones[i] = spBone_create(boneData, self, parent);
    }
    // The counts from the first pass give the exact size of the child arrays, which the next loop
    // fills. childrenCount serves as the write position there and ends as the count.
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        bone->children = SP_CALLOC(spBone*, childCounts[i]);
    }
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        spBone* parent = bone->parent;
        if (parent) parent->children[parent->childrenCount++] = bone;
    }
    SP_FREE(childCounts);
    self->root = self->bonesCount > 0 ? self->bones[0] : nullptr;

    self->slotsCount = data->slotsCount;
    self->slots = SP_CALLOC(spSlot*, self->slotsCount);
    for (int i = 0; i < self->slotsCount; ++i) {
        spSlotData* slotData = data->slots[i];
        self->slots[i] = spSlot_create(slotData, self->bones[slotData->boneData->index]);
    }
    // Holds the same slot pointers as slots in an order of its own, so changing the draw order
    // does not disturb slot indexes.
    self->drawOrder = SP_CALLOC(spSlot*, self->slotsCount);
    if (self->slotsCount > 0) memcpy(self->drawOrder, self->slots, sizeof(spSlot*) * static_cast<size_t>(self->slotsCount));

    self->ikConstraintsCount = data->ikConstraintsCount;
    self->ikConstraints = SP_CALLOC(spIkConstraint*, self->ikConstraintsCount);
    for (int i = 0; i < self->ikConstraintsCount; ++i)
        self->ikConstraints[i] = spIkConstraint_create(data->ikConstraints[i], self);
    self->transformConstraintsCount = data->transformConstraintsCount;
    self->transformConstraints = SP_CALLOC(spTransformConstraint*, self->transformConstraintsCount);
    for (int i = 0; i < self->transformConstraintsCount; ++i)
        self->transformConstraints[i] = spTransformConstraint_create(data->transformConstraints[i], self);
    self->pathConstraintsCount = data->pathConstraintsCount;
    self->pathConstraints = SP_CALLOC(spPathConstraint*, self->pathConstraintsCount);
    for (int i = 0; i < self->pathConstraintsCount; ++i)
        self->pathConstraints[i] = spPathConstraint_create(data->pathConstraints[i], self);

    spColor_setFromFloats(&self->color, 1, 1, 1, 1);
    self->scaleX = 1;
    self->scaleY = 1;
    // Has to come last, as it walks the bones and constraints and reads what they refer to.
    spSkeleton_updateCache(self);
    return self;
}

// Elements are disposed before the arrays that hold them. The draw order shares its slots with the
// slots array, so just its array is freed. The skeleton data and the skin are not freed here and
// may outlive the skeleton.
void spSkeleton_dispose(spSkeleton* self)
{
    SP_FREE(self->updateCache);
    for (int i = 0; i < self->bonesCount; ++i) spBone_dispose(self->bones[i]);
    SP_FREE(self->bones);
    for (int i = 0; i < self->slotsCount; ++i) spSlot_dispose(self->slots[i]);
    SP_FREE(self->slots);
    for (int i = 0; i < self->ikConstraintsCount; ++i) spIkConstraint_dispose(self->ikConstraints[i]);
    SP_FREE(self->ikConstraints);
    for (int i = 0; i < self->transformConstraintsCount; ++i)
        spTransformConstraint_dispose(self->transformConstraints[i]);
    SP_FREE(self->transformConstraints);
    for (int i = 0; i < self->pathConstraintsCount; ++i) spPathConstraint_dispose(self->pathConstraints[i]);
    SP_FREE(self->pathConstraints);
    SP_FREE(self->drawOrder);
    SP_FREE(self);
}

// Update cache.

namespace {

void AddToCache(spSkeleton* self, int type, void* object)
{
    // The first capacity has room for one entry per bone and constraint. SortReset can cause a
    // bone to be appended again, so the list may outgrow that and doubles when full.
    if (self->updateCacheCount == self->updateCacheCapacity) {
        self->updateCacheCapacity = self->updateCacheCapacity > 0 ? self->updateCacheCapacity * 2 : 8;
        self->updateCache = SP_REALLOC(self->updateCache, spUpdate, self->updateCacheCapacity);
    }
    self->updateCache[self->updateCacheCount].type = type;
    self->updateCache[self->updateCacheCount].object = object;
    self->updateCacheCount++;
}

// Appends a bone after its ancestors, once per sort round. Walks up without
// recursion so a deep chain cannot exhaust the stack.
void SortBone(spSkeleton* self, spBone* bone)
{
    if (!bone || bone->sorted) return;
    while (true) {
        // Each round appends the highest bone in the unsorted run above the wanted one. For
        // unsorted root, arm and hand, asking for hand appends root, then arm, then hand. A bone
        // already marked as sorted ends the climb.
        spBone* top = bone;
        while (top->parent && !top->parent->sorted) top = top->parent;
        top->sorted = 1;
        AddToCache(self, SP_UPDATE_BONE, top);
        if (top == bone) return;
    }
}

// Marks the active descendants of a sorted bone unsorted again, so they are
// appended after the constraint that changed their ancestor. Uses its own
// stack so a deep chain cannot exhaust the call stack.
void SortReset(spBone** bones, int count)
{
    std::vector<spBone*> pending(bones, bones + count);
    while (!pending.empty()) {
        spBone* bone = pending.back();
        pending.pop_back();
        if (!bone->active) continue;
        // The flag must be read before it is cleared below, because it decides whether the
        // children are visited. An inactive bone is skipped together with the branch under it.
        if (bone->sorted) pending.insert(pending.end(), bone->children, bone->children + bone->childrenCount);
        bone->sorted = 0;
    }
}

// Places the target, the constrained bones and then the constraint, so that the solver reads
// transforms that are up to date. A constraint that needs a skin is active just while the current
// skin lists it, and an inactive one is not put in the cache.
void SortIkConstraint(spSkeleton* self, spIkConstraint* constraint)
{
    const spSkin* skin = self->skin;
    constraint->active = constraint->target && constraint->target->active && constraint->bonesCount > 0 &&
                         (!constraint->data->skinRequired ||
                          (skin && spArray_contains(skin->ikConstraints, constraint->data)));
    if (!constraint->active) return;
    SortBone(self, constraint->target);
    spBone* parent = constraint->bones[0];
    SortBone(self, parent);
    if (constraint->bonesCount == 1) {
        AddToCache(self, SP_UPDATE_IK_CONSTRAINT, constraint);
        SortReset(parent->children, parent->childrenCount);
    } else {
        spBone* child = constraint->bones[constraint->bonesCount - 1];
        // With more than one bone the last one must be in the cache before the constraint runs,
        // too.
        SortBone(self, child);
        AddToCache(self, SP_UPDATE_IK_CONSTRAINT, constraint);
        SortReset(parent->children, parent->childrenCount);
        // The reset above may have cleared this flag. Setting it again keeps the child from being
        // appended after the constraint, while its own descendants stay unsorted and are appended
        // later.
        child->sorted = 1;
    }
}

// Sorts the bones that shape the vertices of a path. Without a bone list the vertices follow the
// slot's bone. Otherwise the list holds groups of a count and that many bone indexes: {2, 0, 3, 1,
// 5} means bones 0 and 3, then bone 5.
void SortPathAttachmentBones(spSkeleton* self, const spAttachment* attachment, spBone* slotBone)
{
    const spVertexAttachment* path = reinterpret_cast<const spVertexAttachment*>(attachment);
    const int* pathBones = path->bones;
    if (!pathBones) {
        SortBone(self, slotBone);
        return;
    }
    for (int i = 0; i < path->bonesCount;) {
        int n = pathBones[i++];
        // The second bound stops a group whose count runs past the end of the list, and indexes
        // outside the skeleton are passed over below.
        for (int end = i + n; i < end && i < path->bonesCount; ++i) {
            int index = pathBones[i];
            if (index >= 0 && index < self->bonesCount) SortBone(self, self->bones[index]);
        }
    }
}

// Goes through the linked entries of a skin and handles the path attachments stored for the given
// slot.
void SortPathConstraintAttachments(spSkeleton* self, const spSkin* skin, int slotIndex, spBone* slotBone)
{
    for (const spSkinEntry* entry = skin->entries; entry; entry = entry->next) {
        if (entry->slotIndex == slotIndex && entry->attachment && entry->attachment->type == SP_ATTACHMENT_PATH)
            SortPathAttachmentBones(self, entry->attachment, slotBone);
    }
}

// Places the bones of the paths the target slot may show, then the constrained bones, then the
// constraint. Seeing the same path through several skins does no harm, since SortBone skips bones
// that are sorted.
void SortPathConstraint(spSkeleton* self, spPathConstraint* constraint)
{
    spSlot* slot = constraint->target;
    const spSkin* skin = self->skin;
    constraint->active = slot && slot->bone->active &&
                         (!constraint->data->skinRequired ||
                          (skin && spArray_contains(skin->pathConstraints, constraint->data)));
    if (!constraint->active) return;
    int slotIndex = slot->data->index;
    spBone* slotBone = slot->bone;
    const spSkeletonData* data = self->data;
    if (skin) SortPathConstraintAttachments(self, skin, slotIndex, slotBone);
    if (data->defaultSkin && data->defaultSkin != skin)
        SortPathConstraintAttachments(self, data->defaultSkin, slotIndex, slotBone);
    // Paths from other skins are included because spSkeleton_setAttachment does not rebuild the
    // cache. Without them a later attachment could depend on bones that run after the constraint.
    for (int i = 0; i < data->skinsCount; ++i)
        SortPathConstraintAttachments(self, data->skins[i], slotIndex, slotBone);
    // The current attachment may have been set directly and belong to none of the skins.
    if (slot->attachment && slot->attachment->type == SP_ATTACHMENT_PATH)
        SortPathAttachmentBones(self, slot->attachment, slotBone);
    for (int i = 0; i < constraint->bonesCount; ++i) SortBone(self, constraint->bones[i]);
    AddToCache(self, SP_UPDATE_PATH_CONSTRAINT, constraint);
    for (int i = 0; i < constraint->bonesCount; ++i)
        SortReset(constraint->bones[i]->children, constraint->bones[i]->childrenCount);
    // This needs a loop of its own. If one constrained bone is a descendant of another, the resets
    // above can clear a flag that was set too early, and the bone would be appended a second time.
    for (int i = 0; i < constraint->bonesCount; ++i) constraint->bones[i]->sorted = 1;
}

// Same scheme as the other constraints: target and constrained bones first, then the constraint,
// and their descendants are released to be appended afterwards.
void SortTransformConstraint(spSkeleton* self, spTransformConstraint* constraint)
{
    const spSkin* skin = self->skin;
    constraint->active = constraint->target && constraint->target->active &&
                         (!constraint->data->skinRequired ||
                          (skin && spArray_contains(skin->transformConstraints, constraint->data)));
    if (!constraint->active) return;
    SortBone(self, constraint->target);
    if (constraint->data->local) {
        for (int i = 0; i < constraint->bonesCount; ++i) {
            spBone* bone = constraint->bones[i];
            // A root bone has no parent, and SortBone ignores null.
            SortBone(self, bone->parent);
            SortBone(self, bone);
        }
    } else {
        for (int i = 0; i < constraint->bonesCount; ++i) SortBone(self, constraint->bones[i]);
    }
    AddToCache(self, SP_UPDATE_TRANSFORM_CONSTRAINT, constraint);
    for (int i = 0; i < constraint->bonesCount; ++i)
        SortReset(constraint->bones[i]->children, constraint->bones[i]->childrenCount);
    for (int i = 0; i < constraint->bonesCount; ++i) constraint->bones[i]->sorted = 1;
}

}  // namespace

// Rebuilds the run order from scratch. If an arm under the root has an IK constraint with a target
// that is also under the root, the result is root, target, arm, constraint, hand. Call it again
// after changing something it reads, such as the bones or constraints listed in the current skin.
void spSkeleton_updateCache(spSkeleton* self)
{
    int constraintCount = self->ikConstraintsCount + self->transformConstraintsCount + self->pathConstraintsCount;
    SP_FREE(self->updateCache);
    self->updateCacheCapacity = self->bonesCount + constraintCount;
    self->updateCache = SP_MALLOC(spUpdate, self->updateCacheCapacity);
    self->updateCacheCount = 0;

    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        // A bone that needs a skin starts out marked as sorted, so SortBone passes it over and it
        // stays out of the cache unless the skin loop below releases it.
        bone->sorted = bone->data->skinRequired;
        bone->active = !bone->sorted;
    }
    if (self->skin) {
        const spBoneDataArray* skinBones = self->skin->bones;
        for (int i = 0; i < skinBones->size; ++i) {
            int index = skinBones->items[i]->index;
            if (index < 0 || index >= self->bonesCount) continue;
            // Ancestors are activated as well, since a bone's world transform builds on its
            // parent's.
            for (spBone* bone = self->bones[index]; bone; bone = bone->parent) {
                bone->sorted = 0;
                bone->active = 1;
            }
        }
    }

    // Takes at most one constraint per order number, trying IK, then transform, then path. Order
    // numbers must therefore be unique across the three kinds and lie between 0 and
    // constraintCount - 1, or a constraint is left out of the cache.
    for (int order = 0; order < constraintCount; ++order) {
        bool found = false;
        for (int i = 0; i < self->ikConstraintsCount && !found; ++i) {
            if (self->ikConstraints[i]->data->order == order) {
                SortIkConstraint(self, self->ikConstraints[i]);
                found = true;
            }
        }
        for (int i = 0; i < self->transformConstraintsCount && !found; ++i) {
            if (self->transformConstraints[i]->data->order == order) {
                SortTransformConstraint(self, self->transformConstraints[i]);
                found = true;
            }
        }
        for (int i = 0; i < self->pathConstraintsCount && !found; ++i) {
            if (self->pathConstraints[i]->data->order == order) {
                SortPathConstraint(self, self->pathConstraints[i]);
                found = true;
            }
        }
    }

    // Appends what is still unsorted: bones that no constraint needed and the descendants released
    // by SortReset.
    for (int i = 0; i < self->bonesCount; ++i) SortBone(self, self->bones[i]);
}

namespace {

// The object is stored as a void pointer, so the casts depend on the type that AddToCache recorded
// with it. An unknown type is ignored.
void RunCacheEntry(const spUpdate& update)
{
    switch (update.type) {
    case SP_UPDATE_BONE:
        spBone_update(static_cast<spBone*>(update.object));
        break;
    case SP_UPDATE_IK_CONSTRAINT:
        spIkConstraint_update(static_cast<spIkConstraint*>(update.object));
        break;
    case SP_UPDATE_TRANSFORM_CONSTRAINT:
        spTransformConstraint_update(static_cast<spTransformConstraint*>(update.object));
        break;
    case SP_UPDATE_PATH_CONSTRAINT:
        spPathConstraint_update(static_cast<spPathConstraint*>(update.object));
        break;
    default:
        break;
    }
}

}  // namespace

// Call this after changing the pose and before reading world transforms. It relies on a current
// cache and does not rebuild it.
void spSkeleton_updateWorldTransform(spSkeleton* self)
{
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        // Starts the applied values afresh from the local pose, so that adjustments left from the
        // previous update do not pile up. The local pose itself is not written here.
        bone->ax = bone->x;
        bone->ay = bone->y;
        bone->arotation = bone->rotation;
        bone->ascaleX = bone->scaleX;
        bone->ascaleY = bone->scaleY;
        bone->ashearX = bone->shearX;
        bone->ashearY = bone->shearY;
    }
    for (int i = 0; i < self->updateCacheCount; ++i) RunCacheEntry(self->updateCache[i]);
}

// Poses the skeleton as if it hung from a bone outside it. The root is computed here from the
// parent's matrix, with the skeleton's x and y as its position; the root's own x and y take no
// part. The other cache entries then run in their usual order.
void spSkeleton_updateWorldTransformWith(spSkeleton* self, const spBone* parent)
{
    spBone* root = self->root;
    if (!root) return;
    float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    root->worldX = pa * self->x + pb * self->y + parent->worldX;
    root->worldY = pc * self->x + pd * self->y + parent->worldY;
    // The y axis stands 90 degrees ahead of the x axis before shear. With no rotation or shear and
    // a scale of 1 the local matrix is the identity, and the root takes over the parent's matrix
    // times the skeleton scale.
    float rotationY = root->rotation + 90 + root->shearY;
    float la = cosf((root->rotation + root->shearX) * SP_DEG_RAD) * root->scaleX;
    float lb = cosf(rotationY * SP_DEG_RAD) * root->scaleY;
    float lc = sinf((root->rotation + root->shearX) * SP_DEG_RAD) * root->scaleX;
    float ld = sinf(rotationY * SP_DEG_RAD) * root->scaleY;
    // The skeleton scale is applied to the world rows: scaleX to a and b, scaleY to c and d. A
    // scaleX of -1 therefore mirrors the figure along world x, whatever the root's rotation is.
    root->a = (pa * la + pb * lc) * self->scaleX;
    root->b = (pa * lb + pb * ld) * self->scaleX;
    root->c = (pc * la + pd * lc) * self->scaleY;
    root->d = (pc * lb + pd * ld) * self->scaleY;
    for (int i = 0; i < self->updateCacheCount; ++i) {
        const spUpdate& update = self->updateCache[i];
        if (update.type == SP_UPDATE_BONE) {
            // The root is skipped because a normal update would replace the matrix just computed
            // from the outside parent.
            if (update.object != root) spBone_updateWorldTransform(static_cast<spBone*>(update.object));
        } else {
            RunCacheEntry(update);
        }
    }
}

void spSkeleton_setToSetupPose(spSkeleton* self)
{
    spSkeleton_setBonesToSetupPose(self);
    spSkeleton_setSlotsToSetupPose(self);
}

// Covers the constraints as well as the bones, so mixes, positions and the like that were changed
// at run time go back to their data values. World transforms stay as they are until the next
// update.
void spSkeleton_setBonesToSetupPose(spSkeleton* self)
{
    for (int i = 0; i < self->bonesCount; ++i) spBone_setToSetupPose(self->bones[i]);
    for (int i = 0; i < self->ikConstraintsCount; ++i) {
        spIkConstraint* constraint = self->ikConstraints[i];
        const spIkConstraintData* data = constraint->data;
        constraint->bendDirection = data->bendDirection;
        constraint->compress = data->compress;
        constraint->stretch = data->stretch;
        constraint->mix = data->mix;
        constraint->softness = data->softness;
    }
    for (int i = 0; i < self->transformConstraintsCount; ++i) {
        spTransformConstraint* constraint = self->transformConstraints[i];
        const spTransformConstraintData* data = constraint->data;
        constraint->mixRotate = data->mixRotate;
        constraint->mixX = data->mixX;
        constraint->mixY = data->mixY;
        constraint->mixScaleX = data->mixScaleX;
        constraint->mixScaleY = data->mixScaleY;
        constraint->mixShearY = data->mixShearY;
    }
    for (int i = 0; i < self->pathConstraintsCount; ++i) {
        spPathConstraint* constraint = self->pathConstraints[i];
        const spPathConstraintData* data = constraint->data;
        constraint->position = data->position;
        constraint->spacing = data->spacing;
        constraint->mixRotate = data->mixRotate;
        constraint->mixX = data->mixX;
        constraint->mixY = data->mixY;
    }
}

void spSkeleton_setSlotsToSetupPose(spSkeleton* self)
{
    // Undoes changes to the draw order by copying the slot order back. With no slots there is
    // nothing to copy, and the array pointers may be null.
    if (self->slotsCount > 0)
        memcpy(self->drawOrder, self->slots, sizeof(spSlot*) * static_cast<size_t>(self->slotsCount));
    for (int i = 0; i < self->slotsCount; ++i) spSlot_setToSetupPose(self->slots[i]);
}

namespace {

bool SameName(const char* a, const char* b)
{
    // Null matches nothing, not even another null, so unnamed items cannot be found by passing a
    // null name.
    return a && b && strcmp(a, b) == 0;
}

}  // namespace

spBone* spSkeleton_findBone(const spSkeleton* self, const char* name)
{
    for (int i = 0; i < self->bonesCount; ++i)
        if (SameName(self->bones[i]->data->name, name)) return self->bones[i];
    return nullptr;
}

// Looks the bones up by name and packs the matches at the front in the order asked for. If the
// second of three names is missing, *found is 2 and the third bone sits at index 1, so positions
// need not agree with the input. The caller owns the returned array, but not the bones in it.
spBone** spSkeleton_findBones(const spSkeleton* self, spBoneData* const* bones, int bonesCount, int* found)
{
    spBone** result = SP_CALLOC(spBone*, bonesCount);
    *found = 0;
    for (int i = 0; i < bonesCount; ++i) {
        spBone* bone = spSkeleton_findBone(self, bones[i]->name);
        if (bone) result[(*found)++] = bone;
    }
    return result;
}

spSlot* spSkeleton_findSlot(const spSkeleton* self, const char* name)
{
    for (int i = 0; i < self->slotsCount; ++i)
        if (SameName(self->slots[i]->data->name, name)) return self->slots[i];
    return nullptr;
}

spIkConstraint* spSkeleton_findIkConstraint(const spSkeleton* self, const char* name)
{
    for (int i = 0; i < self->ikConstraintsCount; ++i)
        if (SameName(self->ikConstraints[i]->data->name, name)) return self->ikConstraints[i];
    return nullptr;
}

spTransformConstraint* spSkeleton_findTransformConstraint(const spSkeleton* self, const char* name)
{
    for (int i = 0; i < self->transformConstraintsCount; ++i)
        if (SameName(self->transformConstraints[i]->data->name, name)) return self->transformConstraints[i];
    return nullptr;
}

spPathConstraint* spSkeleton_findPathConstraint(const spSkeleton* self, const char* name)
{
    for (int i = 0; i < self->pathConstraintsCount; ++i)
        if (SameName(self->pathConstraints[i]->data->name, name)) return self->pathConstraints[i];
    return nullptr;
}

// Returns 1 when the skin was applied and 0 when the name is unknown, in which case the current
// skin stays. A null name is valid and clears the skin.
int spSkeleton_setSkinByName(spSkeleton* self, const char* skinName)
{
    if (!skinName) {
        spSkeleton_setSkin(self, nullptr);
        return 1;
    }
    spSkin* skin = spSkeletonData_findSkin(self->data, skinName);
    if (!skin) return 0;
    spSkeleton_setSkin(self, skin);
    return 1;
}

void spSkeleton_setSkin(spSkeleton* self, spSkin* newSkin)
{
    // Setting the same skin again does not rebuild the cache, so after editing the current skin
    // spSkeleton_updateCache must be called directly.
    if (self->skin == newSkin) return;
    if (newSkin) {
        if (self->skin) {
            // Needs the outgoing skin, so it has to run before self->skin is replaced below.
            spSkin_attachAll(newSkin, self, self->skin);
        } else {
            for (int i = 0; i < self->slotsCount; ++i) {
                spSlot* slot = self->slots[i];
                // With no earlier skin to swap from, slots get the attachment that the new skin
                // holds under their setup name. Slots without such a name or match keep what they
                // show.
                const char* name = slot->data->attachmentName;
                if (!name) continue;
                spAttachment* attachment = spSkin_getAttachment(newSkin, i, name);
                if (attachment && attachment != slot->attachment) spSlot_setAttachment(slot, attachment);
            }
        }
    }
    // The skin must be stored before the rebuild, which reads self->skin to decide what is active.
    // Clearing the skin comes straight here and leaves the slots' attachments in place.
    self->skin = newSkin;
    spSkeleton_updateCache(self);
}

spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* self, const char* slotName,
                                                  const char* attachmentName)
{
    const spSlotData* slot = spSkeletonData_findSlot(self->data, slotName);
    if (!slot) return nullptr;
    return spSkeleton_getAttachmentForSlotIndex(self, slot->index, attachmentName);
}

// The current skin takes precedence and the default skin fills the gaps, so a skin needs to hold
// just the attachments it replaces. An index of -1 or a null name gives null.
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex,
                                                   const char* attachmentName)
{
    if (slotIndex == -1 || !attachmentName) return nullptr;
    if (self->skin) {
        spAttachment* attachment = spSkin_getAttachment(self->skin, slotIndex, attachmentName);
        if (attachment) return attachment;
    }
    if (self->data->defaultSkin) return spSkin_getAttachment(self->data->defaultSkin, slotIndex, attachmentName);
    return nullptr;
}

// Sets the attachment on the first slot with a matching name. Returns 0 without touching the slot
// if the slot or the attachment is not found. A null attachment name empties the slot and counts
// as success.
int spSkeleton_setAttachment(spSkeleton* self, const char* slotName, const char* attachmentName)
{
    for (int i = 0; i < self->slotsCount; ++i) {
        spSlot* slot = self->slots[i];
        if (!SameName(slot->data->name, slotName)) continue;
        if (!attachmentName) {
            spSlot_setAttachment(slot, nullptr);
            return 1;
        }
        spAttachment* attachment = spSkeleton_getAttachmentForSlotIndex(self, i, attachmentName);
        if (!attachment) return 0;
        spSlot_setAttachment(slot, attachment);
        return 1;
    }
    return 0;
}

void spSkeleton_update(spSkeleton* self, float delta)
{
    // Advances the clock alone; bones and constraints are not recomputed here.
    self->time += delta;
}
