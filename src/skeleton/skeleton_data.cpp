/*
 * Creates, searches and frees the setup data of a skeleton: bones, slots, events, constraints and
 * skins, held as counted pointer arrays that the skeleton data owns and looks up by name. A skin
 * keeps its attachments twice over, in a linked list that owns the entries and in a hash table of
 * nodes pointing at those same entries. Setting an attachment searches the table and then updates
 * the entry or adds it to both structures; merging, copying and switching skins walk the list.
 * Each entry holds one counted reference to its attachment, released when the entry is overwritten
 * or freed.
 */
#include "skeleton/skeleton_data.h"

#include <cstring>

#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"

spSkeletonData* spSkeletonData_create()
{
    return SP_NEW(spSkeletonData);
}

// Each element is freed before the array that holds it. Slots and constraints still point at bones
// already released by then, which works because their dispose functions free only their own memory
// and never follow those pointers.
void spSkeletonData_dispose(spSkeletonData* self)
{
    for (int i = 0; i < self->stringsCount; ++i) SP_FREE(self->strings[i]);
    SP_FREE(self->strings);
    for (int i = 0; i < self->bonesCount; ++i) spBoneData_dispose(self->bones[i]);
    SP_FREE(self->bones);
    for (int i = 0; i < self->slotsCount; ++i) spSlotData_dispose(self->slots[i]);
    SP_FREE(self->slots);
    for (int i = 0; i < self->skinsCount; ++i) spSkin_dispose(self->skins[i]);
    SP_FREE(self->skins);
    for (int i = 0; i < self->eventsCount; ++i) spEventData_dispose(self->events[i]);
    SP_FREE(self->events);
    for (int i = 0; i < self->animationsCount; ++i) spAnimation_dispose(self->animations[i]);
    SP_FREE(self->animations);
    for (int i = 0; i < self->ikConstraintsCount; ++i) spIkConstraintData_dispose(self->ikConstraints[i]);
    SP_FREE(self->ikConstraints);
    for (int i = 0; i < self->transformConstraintsCount; ++i)
        spTransformConstraintData_dispose(self->transformConstraints[i]);
    SP_FREE(self->transformConstraints);
    for (int i = 0; i < self->pathConstraintsCount; ++i) spPathConstraintData_dispose(self->pathConstraints[i]);
    SP_FREE(self->pathConstraints);
    SP_FREE(self->hash);
    SP_FREE(self->version);
    SP_FREE(self->imagesPath);
    SP_FREE(self->audioPath);
    SP_FREE(self);
}

namespace {

// A null on either side counts as no match, so a lookup with a null name returns null instead of
// reaching strcmp.
bool SameName(const char* a, const char* b)
{
    return a && b && strcmp(a, b) == 0;
}

// Linear search in array order; with duplicate names the one at the lowest index wins.
template <typename T>
T* FindByName(T* const* items, int count, const char* name)
{
    for (int i = 0; i < count; ++i)
        if (SameName(items[i]->name, name)) return items[i];
    return nullptr;
}

}  // namespace

spBoneData* spSkeletonData_findBone(const spSkeletonData* self, const char* name)
{
    return FindByName(self->bones, self->bonesCount, name);
}

spSlotData* spSkeletonData_findSlot(const spSkeletonData* self, const char* name)
{
    return FindByName(self->slots, self->slotsCount, name);
}

spSkin* spSkeletonData_findSkin(const spSkeletonData* self, const char* name)
{
    return FindByName(self->skins, self->skinsCount, name);
}

spEventData* spSkeletonData_findEvent(const spSkeletonData* self, const char* name)
{
    return FindByName(self->events, self->eventsCount, name);
}

spAnimation* spSkeletonData_findAnimation(const spSkeletonData* self, const char* name)
{
    return FindByName(self->animations, self->animationsCount, name);
}

spIkConstraintData* spSkeletonData_findIkConstraint(const spSkeletonData* self, const char* name)
{
    return FindByName(self->ikConstraints, self->ikConstraintsCount, name);
}

spTransformConstraintData* spSkeletonData_findTransformConstraint(const spSkeletonData* self, const char* name)
{
    return FindByName(self->transformConstraints, self->transformConstraintsCount, name);
}

spPathConstraintData* spSkeletonData_findPathConstraint(const spSkeletonData* self, const char* name)
{
    return FindByName(self->pathConstraints, self->pathConstraintsCount, name);
}

// The name is duplicated, so the caller keeps its own string, while parent is stored as a plain
// pointer that spBoneData_dispose leaves alone. Scale has to start at 1, since 0 would collapse
// the bone.
spBoneData* spBoneData_create(int index, const char* name, spBoneData* parent)
{
    spBoneData* self = SP_NEW(spBoneData);
    self->index = index;
    self->name = spStrdup(name);
    self->parent = parent;
    self->scaleX = 1;
    self->scaleY = 1;
    return self;
}

void spBoneData_dispose(spBoneData* self)
{
    SP_FREE(self->name);
    SP_FREE(self);
}

spSlotData* spSlotData_create(int index, const char* name, spBoneData* boneData)
{
    spSlotData* self = SP_NEW(spSlotData);
    self->index = index;
    self->name = spStrdup(name);
    self->boneData = boneData;
    // Opaque white leaves the attachment's own colors unchanged when multiplied in.
    spColor_setFromFloats(&self->color, 1, 1, 1, 1);
    return self;
}

// The slot data owns this string and frees it in spSlotData_dispose.
void spSlotData_setAttachmentName(spSlotData* self, const char* attachmentName)
{
    spSetString(&self->attachmentName, attachmentName);
}

void spSlotData_dispose(spSlotData* self)
{
    SP_FREE(self->name);
    SP_FREE(self->attachmentName);
    spColor_dispose(self->darkColor);
    SP_FREE(self);
}

spEventData* spEventData_create(const char* name)
{
    spEventData* self = SP_NEW(spEventData);
    self->name = spStrdup(name);
    return self;
}

void spEventData_dispose(spEventData* self)
{
    SP_FREE(self->audioPath);
    SP_FREE(self->stringValue);
    SP_FREE(self->name);
    SP_FREE(self);
}

spEvent* spEvent_create(float time, spEventData* data)
{
    spEvent* self = SP_NEW(spEvent);
    self->data = data;
    self->time = time;
    return self;
}

// Frees only the event's own string; data belongs to the skeleton data and outlives the event.
void spEvent_dispose(spEvent* self)
{
    SP_FREE(self->stringValue);
    SP_FREE(self);
}

spIkConstraintData* spIkConstraintData_create(const char* name)
{
    spIkConstraintData* self = SP_NEW(spIkConstraintData);
    self->name = spStrdup(name);
    self->bendDirection = 1;
    self->mix = 1;
    return self;
}

void spIkConstraintData_dispose(spIkConstraintData* self)
{
    SP_FREE(self->name);
    SP_FREE(self->bones);
    SP_FREE(self);
}

spTransformConstraintData* spTransformConstraintData_create(const char* name)
{
    spTransformConstraintData* self = SP_NEW(spTransformConstraintData);
    self->name = spStrdup(name);
    return self;
}

void spTransformConstraintData_dispose(spTransformConstraintData* self)
{
    SP_FREE(self->name);
    // Releases just the array of pointers; the bones themselves are freed by
    // spSkeletonData_dispose.
    SP_FREE(self->bones);
    SP_FREE(self);
}

spPathConstraintData* spPathConstraintData_create(const char* name)
{
    spPathConstraintData* self = SP_NEW(spPathConstraintData);
    self->name = spStrdup(name);
    return self;
}

void spPathConstraintData_dispose(spPathConstraintData* self)
{
    SP_FREE(self->name);
    SP_FREE(self->bones);
    SP_FREE(self);
}

// The four arrays list bones and constraints the skin refers to but does not own. The entry list
// and hash table are not set here, so they must come out of SP_NEW as null.
spSkin* spSkin_create(const char* name)
{
    spSkin* self = SP_NEW(spSkin);
    self->name = spStrdup(name);
    self->bones = spArray_create<spBoneData*>(4);
    self->ikConstraints = spArray_create<spIkConstraintData*>(4);
    self->transformConstraints = spArray_create<spTransformConstraintData*>(4);
    self->pathConstraints = spArray_create<spPathConstraintData*>(4);
    return self;
}

namespace {

// The unsigned conversion keeps the result inside the table even for a negative index, where a
// signed remainder could be negative. Names play no part, so all attachments of one slot share a
// bucket.
int Bucket(int slotIndex)
{
    return static_cast<int>(static_cast<unsigned int>(slotIndex) % SP_SKIN_ENTRIES_HASH_TABLE_SIZE);
}

void FreeEntries(spSkin* self)
{
    spSkinEntry* entry = self->entries;
    while (entry) {
        // The link is read before the entry is freed, as it is gone afterwards.
        spSkinEntry* next = entry->next;
        if (entry->attachment) spAttachment_dispose(entry->attachment);
        SP_FREE(entry->name);
        SP_FREE(entry);
        entry = next;
    }
    // The heads are reset because spSkin_clear goes on using the skin after this call.
    self->entries = nullptr;
    for (int i = 0; i < SP_SKIN_ENTRIES_HASH_TABLE_SIZE; ++i) {
        spSkinHashEntry* hashEntry = self->entryTable[i];
        while (hashEntry) {
            spSkinHashEntry* next = hashEntry->next;
            // Only the node is freed here; the entry it points to went with the list above.
            SP_FREE(hashEntry);
            hashEntry = next;
        }
        self->entryTable[i] = nullptr;
    }
}

// Different slots can land in one bucket, so the slot index is compared as well as the name. The
// name must not be null, as it goes straight to strcmp.
spSkinEntry* FindEntry(const spSkin* self, int slotIndex, const char* name)
{
    for (spSkinHashEntry* hashEntry = self->entryTable[Bucket(slotIndex)]; hashEntry; hashEntry = hashEntry->next) {
        spSkinEntry* entry = hashEntry->entry;
        if (entry->slotIndex == slotIndex && strcmp(entry->name, name) == 0) return entry;
    }
    return nullptr;
}

// Compares pointers, not names, and keeps the existing order: A, B merged with B, C gives A, B, C.
template <typename T>
void AddMissing(spArray<T>* to, const spArray<T>* from)
{
    for (int i = 0; i < from->size; ++i)
        if (!spArray_contains(to, from->items[i])) spArray_add(to, from->items[i]);
}

void MergeArrays(spSkin* self, const spSkin* other)
{
    AddMissing(self->bones, other->bones);
    AddMissing(self->ikConstraints, other->ikConstraints);
    AddMissing(self->transformConstraints, other->transformConstraints);
    AddMissing(self->pathConstraints, other->pathConstraints);
}

}  // namespace

void spSkin_dispose(spSkin* self)
{
    FreeEntries(self);
    spArray_dispose(self->bones);
    spArray_dispose(self->ikConstraints);
    spArray_dispose(self->transformConstraints);
    spArray_dispose(self->pathConstraints);
    SP_FREE(self->name);
    SP_FREE(self);
}

// Passing null does not remove an entry: it stores or leaves one with a null attachment, which
// spSkin_getAttachment reports just like a missing one.
void spSkin_setAttachment(spSkin* self, int slotIndex, const char* name, spAttachment* attachment)
{
    spSkinEntry* existing = FindEntry(self, slotIndex, name);
    // The new reference is taken before the old one is released. Setting an attachment again where
    // it already is, with a count of 1, goes to 2 and back to 1; the reverse order would destroy
    // it first.
    if (attachment) attachment->refCount++;
    if (existing) {
        if (existing->attachment) spAttachment_dispose(existing->attachment);
        existing->attachment = attachment;
        return;
    }
    spSkinEntry* entry = SP_NEW(spSkinEntry);
    entry->slotIndex = slotIndex;
    entry->name = spStrdup(name);
    entry->attachment = attachment;
    // New entries go to the front, so walking the list yields the newest first.
    entry->next = self->entries;
    self->entries = entry;
    spSkinHashEntry* hashEntry = SP_NEW(spSkinHashEntry);
    hashEntry->entry = entry;
    int bucket = Bucket(slotIndex);
    hashEntry->next = self->entryTable[bucket];
    self->entryTable[bucket] = hashEntry;
}

spAttachment* spSkin_getAttachment(const spSkin* self, int slotIndex, const char* name)
{
    spSkinEntry* entry = FindEntry(self, slotIndex, name);
    return entry ? entry->attachment : nullptr;
}

// The index counts only this slot's entries, newest first: after adding "a" and then "b" to a
// slot, 0 gives "b", 1 gives "a" and 2 gives null. Entries with a null attachment count too. The
// returned string belongs to the skin.
const char* spSkin_getAttachmentName(const spSkin* self, int slotIndex, int attachmentIndex)
{
    int i = 0;
    for (spSkinEntry* entry = self->entries; entry; entry = entry->next) {
        if (entry->slotIndex != slotIndex) continue;
        if (i == attachmentIndex) return entry->name;
        ++i;
    }
    return nullptr;
}

// Returns the skin's own list, valid until spSkin_clear or spSkin_dispose.
spSkinEntry* spSkin_getAttachments(const spSkin* self)
{
    return self->entries;
}

// Both skins end up sharing the same attachment objects, each with its own reference. On an equal
// slot and name the other skin's attachment wins, even when it is null.
void spSkin_addSkin(spSkin* self, const spSkin* other)
{
    MergeArrays(self, other);
    for (spSkinEntry* entry = other->entries; entry; entry = entry->next)
        spSkin_setAttachment(self, entry->slotIndex, entry->name, entry->attachment);
}

void spSkin_copySkin(spSkin* self, const spSkin* other)
{
    MergeArrays(self, other);
    for (spSkinEntry* entry = other->entries; entry; entry = entry->next) {
        spAttachment* attachment = entry->attachment;
        // The type check makes the cast to a mesh valid, and super.super leads back to the base
        // attachment. Meshes get a linked mesh, other types a copy, and null is passed on as null.
        if (attachment && attachment->type == SP_ATTACHMENT_MESH)
            attachment = &spMeshAttachment_newLinkedMesh(reinterpret_cast<spMeshAttachment*>(attachment))->super.super;
        else if (attachment)
            attachment = spAttachment_copy(attachment);
        spSkin_setAttachment(self, entry->slotIndex, entry->name, attachment);
    }
}

// Only slots still showing exactly the old skin's attachment are switched, so one set from
// elsewhere stays. If the old skin maps "head" to X and this one maps it to Y, a slot showing X
// changes to Y; without a "head" here it keeps X.
void spSkin_attachAll(const spSkin* self, spSkeleton* skeleton, const spSkin* oldSkin)
{
    for (spSkinEntry* entry = oldSkin->entries; entry; entry = entry->next) {
        if (entry->slotIndex < 0 || entry->slotIndex >= skeleton->slotsCount) continue;
        spSlot* slot = skeleton->slots[entry->slotIndex];
        if (slot->attachment != entry->attachment) continue;
        spAttachment* attachment = spSkin_getAttachment(self, entry->slotIndex, entry->name);
        if (attachment) spSlot_setAttachment(slot, attachment);
    }
}

// Empties the skin but keeps its name and arrays, so it can be filled again.
void spSkin_clear(spSkin* self)
{
    FreeEntries(self);
    spArray_clear(self->bones);
    spArray_clear(self->ikConstraints);
    spArray_clear(self->transformConstraints);
    spArray_clear(self->pathConstraints);
}
