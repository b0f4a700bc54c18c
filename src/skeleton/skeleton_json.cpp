/*
 * Builds an spSkeletonData from skeleton JSON, read from a string or a file. The text becomes a
 * Json tree, and a Reader walks its sections in a fixed order, because later sections refer to
 * bones, slots, constraints and skins by names that earlier ones must already have stored. Linked
 * meshes name a parent that may come later in the document, so they wait in a list on the
 * spSkeletonJson until the skins have been read. A failing step leaves its message in the error
 * field and returns false up the chain, after which the half-built data is disposed and the caller
 * gets null.
 */
#include "skeleton/skeleton_json.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "skeleton/animation.h"
#include "skeleton/atlas.h"
#include "skeleton/attachment.h"
#include "skeleton/json.h"
#include "skeleton/skeleton_data.h"

// The loader stays the caller's to dispose. Fields not set here are left as SP_NEW delivers them,
// and the dispose function and the linked mesh list need ownsLoader, error, linkedMeshes and its
// counters to start at zero.
spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader* attachmentLoader)
{
    spSkeletonJson* self = SP_NEW(spSkeletonJson);
    self->scale = 1;
    self->attachmentLoader = attachmentLoader;
    return self;
}

// Setting ownsLoader hands the atlas loader made here to spSkeletonJson_dispose; without it the
// loader would leak, as the caller gets no separate pointer to it.
spSkeletonJson* spSkeletonJson_create(spAtlas* atlas)
{
    spSkeletonJson* self = spSkeletonJson_createWithLoader(&spAtlasAttachmentLoader_create(atlas)->super);
    self->ownsLoader = 1;
    return self;
}

// Frees the waiting list as plain memory and does not touch the meshes it names, since Reader has
// already given up those references by the end of a read, whether it succeeded or failed.
void spSkeletonJson_dispose(spSkeletonJson* self)
{
    if (self->ownsLoader) spAttachmentLoader_dispose(self->attachmentLoader);
    SP_FREE(self->linkedMeshes);
    SP_FREE(self->error);
    SP_FREE(self);
}

// Joins the two texts into self->error, cutting the result at SP_SKELETON_JSON_ERROR_MAX
// characters. A null text is skipped, so callers can pass a missing name and still get the prefix.
// The root is disposed last because the texts may point into that tree; Reader passes null
// instead, as it disposes the tree itself.
void spSkeletonJson_setError(spSkeletonJson* self, Json* root, const char* text1, const char* text2)
{
    char message[SP_SKELETON_JSON_ERROR_MAX + 1];
    size_t length = 0;
    for (const char* part : {text1, text2}) {
        if (!part) continue;
        size_t take = strlen(part);
        // Limits the part to the room that is left. Since length never passes the maximum, the
        // subtraction cannot wrap and one byte remains for the terminator.
        if (take > SP_SKELETON_JSON_ERROR_MAX - length) take = SP_SKELETON_JSON_ERROR_MAX - length;
        memcpy(message + length, part, take);
        length += take;
    }
    message[length] = 0;
    spSetString(&self->error, message);
    if (root) Json_dispose(root);
}

// Reads the pair of hex digits at position index and returns it as a fraction of 255, or -1 when
// there is none. For "ff8000" index 1 takes "80", which is 128 / 255 or about 0.502, while index 3
// gives -1 because the text holds three pairs.
float spSkeletonJson_toColor(const char* text, int index)
{
    if (!text) return -1;
    if (index >= static_cast<int>(strlen(text)) / 2) return -1;
    char digits[3] = {text[index * 2], text[index * 2 + 1], 0};
    char* end = nullptr;
    long value = strtol(digits, &end, 16);
    // Both characters must have been consumed, so "0g", where strtol stops after the first, counts
    // as unreadable instead of as zero.
    if (end != digits + 2) return -1;
    return static_cast<float>(value) / 255.0f;
}

// Queues a mesh whose parent cannot be looked up yet. The parent and skin texts are stored as bare
// pointers into the Json tree, so the tree must stay alive until the entry has been resolved.
void spSkeletonJson_addLinkedMesh(spSkeletonJson* self, spMeshAttachment* mesh, const char* skin, int slotIndex,
                                  const char* parent, int inheritDeform)
{
    if (self->linkedMeshCount == self->linkedMeshCapacity) {
        // Capacity runs 0, 8, 16, 32 and so on. The block may move here, so a reference to an
        // entry must not be held across a call to this function.
        self->linkedMeshCapacity = self->linkedMeshCapacity < 4 ? 8 : self->linkedMeshCapacity * 2;
        self->linkedMeshes = SP_REALLOC(self->linkedMeshes, spSkeletonJsonLinkedMesh, self->linkedMeshCapacity);
    }
    spSkeletonJsonLinkedMesh& entry = self->linkedMeshes[self->linkedMeshCount++];
    entry.parent = parent;
    entry.skin = skin;
    entry.slotIndex = slotIndex;
    entry.mesh = mesh;
    entry.inheritDeform = inheritDeform;
}

// Fills the vertices and bones of an attachment from its "vertices" array and returns 1, or
// returns 0 with the error set. verticesLength is two per vertex. On failure the attachment still
// belongs to the caller, and its name is used in the message, so it must be disposed afterwards.
int spSkeletonJson_readVertices(spSkeletonJson* self, Json* attachmentMap, spVertexAttachment* attachment,
                                int verticesLength, const spSkeletonData* skeletonData)
{
    const char* name = attachment->super.name;
    Json* list = Json_getItem(attachmentMap, "vertices");
    if (!list || list->type != Json_Array) {
        spSkeletonJson_setError(self, nullptr, "Missing vertices: ", name);
        return 0;
    }
    attachment->worldVerticesLength = verticesLength;
    int count = list->size;
    float scale = self->scale;
    // Equal lengths mean plain x, y pairs: 4 vertices give a verticesLength of 8 and 8 numbers. A
    // vertex bound to one bone already takes 5 numbers, so weighted lists are told apart by their
    // size.
    if (count == verticesLength) {
        float* vertices = SP_MALLOC(float, count);
        int i = 0;
        for (Json* value = list->child; value; value = value->next) vertices[i++] = value->valueFloat * scale;
        attachment->vertices = vertices;
        attachment->verticesCount = count;
        attachment->bonesCount = 0;
        attachment->bones = nullptr;
        return 1;
    }

    // Weighted: per vertex a bone count, then (bone index, x, y, weight) per bone.
    float* values = SP_MALLOC(float, count);
    int n = 0;
    for (Json* value = list->child; value; value = value->next) values[n++] = value->valueFloat;
    spFloatArray* weights = spArray_create<float>(verticesLength * 9);
    spIntArray* bones = spArray_create<int>(verticesLength * 3);
    int vertexCount = 0;
    bool valid = true;
    for (int i = 0; i < count && valid;) {
        float boneCountValue = values[i++];
        // After the count is consumed, (count - i) / 4 is the number of complete bone groups that
        // can still follow. With 9 numbers and i at 1 that is 2, so a count of 2 passes and 3 is
        // refused. The negated test also refuses NaN, and it must come before the cast, which is
        // undefined for values an int cannot hold.
        if (!(boneCountValue >= 0 && boneCountValue <= static_cast<float>((count - i) / 4))) {
            valid = false;
            break;
        }
        int boneCount = static_cast<int>(boneCountValue);
        spArray_add(bones, boneCount);
        for (int end = i + boneCount * 4; i < end; i += 4) {
            float boneIndexValue = values[i];
            // The index has to name a bone that is already in skeletonData, which is why bones are
            // read before skins. As above, the negated form turns away NaN too.
            if (!(boneIndexValue >= 0 && boneIndexValue < static_cast<float>(skeletonData->bonesCount))) {
                valid = false;
                break;
            }
            int boneIndex = static_cast<int>(boneIndexValue);
            spArray_add(bones, boneIndex);
            // Positions are scaled but the weight is not. With scale 1, the numbers 2, 0, 10, 5,
            // 0.5, 1, -3, 4, 0.5 put 2, 0, 1 in bones and 10, 5, 0.5, -3, 4, 0.5 in weights.
            spArray_add(weights, values[i + 1] * scale);
            spArray_add(weights, values[i + 2] * scale);
            spArray_add(weights, values[i + 3]);
        }
        ++vertexCount;
    }
    SP_FREE(values);
    // The list has to describe exactly as many vertices as the caller announced, otherwise
    // worldVerticesLength would disagree with the stored bones.
    if (!valid || vertexCount * 2 != verticesLength) {
        spArray_dispose(weights);
        spArray_dispose(bones);
        spSkeletonJson_setError(self, nullptr, "Invalid weighted vertices: ", name);
        return 0;
    }
    // The attachment takes over both item blocks, so only the array headers are freed.
    // verticesCount is the number of floats here, three per bone of each vertex, not the number of
    // vertices.
    attachment->verticesCount = weights->size;
    attachment->vertices = weights->items;
    SP_FREE(weights);
    attachment->bonesCount = bones->size;
    attachment->bones = bones->items;
    SP_FREE(bones);
    return 1;
}

namespace {

// The position in this table is the number stored as a bone's transformMode, so the order carries
// meaning and must match the SP_TRANSFORMMODE values.
constexpr const char* transformModeNames[] = {"normal", "onlyTranslation", "noRotationOrReflection", "noScale",
                                              "noScaleOrReflection"};

// A null text matches nothing, which lets optional members be compared without a check first. The
// other argument must not be null.
bool Equals(const char* text, const char* other)
{
    return text && strcmp(text, other) == 0;
}

// Leaves the color as it was when the member is absent, so defaults set at creation survive. A
// channel that is missing or unreadable arrives as -1: "ff0000" has no fourth pair, so its alpha
// is -1, and stays so when clamp is false, as it is for bones.
void ReadColor(Json* map, const char* name, spColor* color, bool clamp)
{
    const char* text = Json_getString(map, name, nullptr);
    if (!text) return;
    color->r = spSkeletonJson_toColor(text, 0);
    color->g = spSkeletonJson_toColor(text, 1);
    color->b = spSkeletonJson_toColor(text, 2);
    color->a = spSkeletonJson_toColor(text, 3);
    if (clamp) spColor_clamp(color);
}

// Texts of the document outlive the read only as copies; names borrowed
// from it (linked mesh parents) are used before it is disposed.
class Reader {
public:
    // Takes over the root, which Read disposes on both of its ways out. The spSkeletonJson is
    // merely borrowed.
    Reader(spSkeletonJson* json, Json* root) : json_(json), root_(root), scale_(json->scale) {}

    // Runs the sections in order and stops at the first that fails. Bones precede everything that
    // looks them up, slots precede path constraints and skins, constraints precede the skins that
    // list them, and linked meshes are resolved once every skin is in place.
    spSkeletonData* Read()
    {
        data_ = spSkeletonData_create();
        if (!ReadSkeleton() || !ReadBones() || !ReadSlots() || !ReadIk() || !ReadTransform() || !ReadPath() ||
            !ReadSkins() || !ResolveLinkedMeshes() || !ReadEvents() || !ReadAnimations()) {
            // Waiting meshes carry an extra reference that disposing the data would not give up,
            // so it is released separately. The tree goes last, after nothing borrows names from
            // it any more.
            ReleaseWaitingMeshes();
            spSkeletonData_dispose(data_);
            Json_dispose(root_);
            return nullptr;
        }
        Json_dispose(root_);
        return data_;
    }

private:
    // Returns false in every case so that a step can record its message and leave in one
    // statement. The null root keeps the tree alive for Read to dispose.
    bool Fail(const char* text1, const char* text2)
    {
        spSkeletonJson_setError(json_, nullptr, text1, text2);
        return false;
    }

    // An array member the format requires; null (with the error set) otherwise.
    Json* RequireArray(Json* map, const char* name)
    {
        Json* array = Json_getItem(map, name);
        if (!array || array->type != Json_Array) {
            Fail("Missing required member: ", name);
            return nullptr;
        }
        return array;
    }

    // The returned text belongs to the Json tree and is valid until Read disposes it.
    const char* RequireName(Json* map)
    {
        const char* name = Json_getString(map, "name", nullptr);
        if (!name) Fail("Missing required member: ", "name");
        return name;
    }

    // The section is optional. Its texts are duplicated because the tree they come from is freed
    // when the read ends. The position and size are stored as written, without the scale that is
    // applied to bones.
    bool ReadSkeleton()
    {
        Json* skeleton = Json_getItem(root_, "skeleton");
        if (!skeleton) return true;
        data_->hash = spStrdup(Json_getString(skeleton, "hash", nullptr));
        data_->version = spStrdup(Json_getString(skeleton, "spine", nullptr));
        data_->x = Json_getFloat(skeleton, "x", 0);
        data_->y = Json_getFloat(skeleton, "y", 0);
        data_->width = Json_getFloat(skeleton, "width", 0);
        data_->height = Json_getFloat(skeleton, "height", 0);
        data_->fps = Json_getFloat(skeleton, "fps", 30);
        data_->imagesPath = spStrdup(Json_getString(skeleton, "images", nullptr));
        data_->audioPath = spStrdup(Json_getString(skeleton, "audio", nullptr));
        return true;
    }

    // The one section that must exist. Each bone is added to data_ before its fields are filled,
    // so data_ already owns it if a later bone fails.
    bool ReadBones()
    {
        Json* bones = RequireArray(root_, "bones");
        if (!bones) return false;
        data_->bones = SP_CALLOC(spBoneData*, bones->size);
        for (Json* map = bones->child; map; map = map->next) {
            const char* name = RequireName(map);
            if (!name) return false;
            spBoneData* parent = nullptr;
            const char* parentName = Json_getString(map, "parent", nullptr);
            if (parentName) {
                // The search sees the bones added so far, so a parent must be listed before its
                // children. A bone without a "parent" member becomes a root.
                parent = spSkeletonData_findBone(data_, parentName);
                if (!parent) return Fail("Parent bone not found: ", parentName);
            }
            spBoneData* bone = spBoneData_create(data_->bonesCount, name, parent);
            data_->bones[data_->bonesCount++] = bone;
            bone->length = Json_getFloat(map, "length", 0) * scale_;
            bone->x = Json_getFloat(map, "x", 0) * scale_;
            bone->y = Json_getFloat(map, "y", 0) * scale_;
            bone->rotation = Json_getFloat(map, "rotation", 0);
            bone->scaleX = Json_getFloat(map, "scaleX", 1);
            bone->scaleY = Json_getFloat(map, "scaleY", 1);
            bone->shearX = Json_getFloat(map, "shearX", 0);
            bone->shearY = Json_getFloat(map, "shearY", 0);
            const char* mode = Json_getString(map, "transform", "normal");
            bone->transformMode = SP_TRANSFORMMODE_NORMAL;
            // An unknown mode matches no entry and leaves the normal mode set above. "noScale"
            // sits at position 3, so 3 is stored.
            for (int i = 0; i < 5; ++i)
                if (Equals(mode, transformModeNames[i])) bone->transformMode = i;
            bone->skinRequired = Json_getInt(map, "skin", 0) ? 1 : 0;
            ReadColor(map, "color", &bone->color, false);
        }
        return true;
    }

    // Slots are optional, but each one present must name a known bone. A slot is created with its
    // position in the list as index, and skins later file their attachments under that index.
    bool ReadSlots()
    {
        Json* slots = Json_getItem(root_, "slots");
        if (!slots || slots->type != Json_Array) return true;
        data_->slots = SP_CALLOC(spSlotData*, slots->size);
        for (Json* map = slots->child; map; map = map->next) {
            const char* name = RequireName(map);
            if (!name) return false;
            const char* boneName = Json_getString(map, "bone", nullptr);
            spBoneData* bone = boneName ? spSkeletonData_findBone(data_, boneName) : nullptr;
            // boneName may be null here, in which case the message is just the prefix.
            if (!bone) return Fail("Slot bone not found: ", boneName);
            spSlotData* slot = spSlotData_create(data_->slotsCount, name, bone);
            data_->slots[data_->slotsCount++] = slot;
            ReadColor(map, "color", &slot->color, true);
            // The dark color is allocated only for slots that have the member, so its presence
            // marks a slot with a second color. It starts at zero in case ReadColor leaves it
            // alone.
            if (Json_getString(map, "dark", nullptr)) {
                slot->darkColor = spColor_create();
                spColor_setFromFloats(slot->darkColor, 0, 0, 0, 0);
                ReadColor(map, "dark", slot->darkColor, true);
            }
            Json* attachment = Json_getItem(map, "attachment");
            if (attachment) spSlotData_setAttachmentName(slot, attachment->valueString);
            // An absent or unrecognized blend text leaves the mode that spSlotData_create gave the
            // slot.
            const char* blend = Json_getString(map, "blend", nullptr);
            if (Equals(blend, "additive")) slot->blendMode = SP_BLEND_MODE_ADDITIVE;
            else if (Equals(blend, "multiply")) slot->blendMode = SP_BLEND_MODE_MULTIPLY;
            else if (Equals(blend, "screen")) slot->blendMode = SP_BLEND_MODE_SCREEN;
        }
        return true;
    }

    // Reads a constraint's "bones" names into a new bone data list.
    bool ReadConstraintBones(Json* map, const char* notFound, spBoneData*** bones, int* count)
    {
        Json* names = RequireArray(map, "bones");
        if (!names) return false;
        *bones = SP_CALLOC(spBoneData*, names->size);
        // The count grows with every bone stored, so when a name is not found the constraint still
        // holds a list whose count matches its filled part. Both pointers refer to fields of a
        // constraint that data_ already owns, which leaves the cleanup to Read.
        for (Json* entry = names->child; entry; entry = entry->next) {
            spBoneData* bone = entry->valueString ? spSkeletonData_findBone(data_, entry->valueString) : nullptr;
            if (!bone) return Fail(notFound, entry->valueString);
            (*bones)[(*count)++] = bone;
        }
        return true;
    }

    // The constraint is put into data_ before its bones and target are looked up, so an early
    // return does not leak it. Transform and path constraints are handled the same way.
    bool ReadIk()
    {
        Json* list = Json_getItem(root_, "ik");
        if (!list || list->type != Json_Array) return true;
        data_->ikConstraints = SP_CALLOC(spIkConstraintData*, list->size);
        for (Json* map = list->child; map; map = map->next) {
            const char* name = RequireName(map);
            if (!name) return false;
            spIkConstraintData* ik = spIkConstraintData_create(name);
            data_->ikConstraints[data_->ikConstraintsCount++] = ik;
            ik->order = Json_getInt(map, "order", 0);
            ik->skinRequired = Json_getInt(map, "skin", 0) ? 1 : 0;
            if (!ReadConstraintBones(map, "IK bone not found: ", &ik->bones, &ik->bonesCount)) return false;
            const char* target = Json_getString(map, "target", nullptr);
            ik->target = target ? spSkeletonData_findBone(data_, target) : nullptr;
            if (!ik->target) return Fail("Target bone not found: ", target);
            // The flag becomes a sign: a nonzero or absent value gives 1, and zero gives -1.
            ik->bendDirection = Json_getInt(map, "bendPositive", 1) ? 1 : -1;
            ik->compress = Json_getInt(map, "compress", 0);
            ik->stretch = Json_getInt(map, "stretch", 0);
            ik->uniform = Json_getInt(map, "uniform", 0);
            ik->mix = Json_getFloat(map, "mix", 1);
            // Softness is a distance, so it is scaled like the bone positions, unlike the mix.
            ik->softness = Json_getFloat(map, "softness", 0) * scale_;
        }
        return true;
    }

    // Offsets in x and y are distances and take the scale, while rotation, scale and shear offsets
    // do not. The scale offsets default to 0, not 1, since they are offsets and not factors.
    bool ReadTransform()
    {
        Json* list = Json_getItem(root_, "transform");
        if (!list || list->type != Json_Array) return true;
        data_->transformConstraints = SP_CALLOC(spTransformConstraintData*, list->size);
        for (Json* map = list->child; map; map = map->next) {
            const char* name = RequireName(map);
            if (!name) return false;
            spTransformConstraintData* t = spTransformConstraintData_create(name);
            data_->transformConstraints[data_->transformConstraintsCount++] = t;
            t->order = Json_getInt(map, "order", 0);
            t->skinRequired = Json_getInt(map, "skin", 0) ? 1 : 0;
            if (!ReadConstraintBones(map, "Transform bone not found: ", &t->bones, &t->bonesCount)) return false;
            const char* target = Json_getString(map, "target", nullptr);
            t->target = target ? spSkeletonData_findBone(data_, target) : nullptr;
            if (!t->target) return Fail("Target bone not found: ", target);
            t->local = Json_getInt(map, "local", 0);
            t->relative = Json_getInt(map, "relative", 0);
            t->offsetRotation = Json_getFloat(map, "rotation", 0);
            t->offsetX = Json_getFloat(map, "x", 0) * scale_;
            t->offsetY = Json_getFloat(map, "y", 0) * scale_;
            t->offsetScaleX = Json_getFloat(map, "scaleX", 0);
            t->offsetScaleY = Json_getFloat(map, "scaleY", 0);
            t->offsetShearY = Json_getFloat(map, "shearY", 0);
            t->mixRotate = Json_getFloat(map, "mixRotate", 1);
            t->mixX = Json_getFloat(map, "mixX", 1);
            // The y mix falls back to the x mix, so x has to be read first: "mixX" of 0.5 without
            // "mixY" gives 0.5 for both. The scale mixes follow the same rule.
            t->mixY = Json_getFloat(map, "mixY", t->mixX);
            t->mixScaleX = Json_getFloat(map, "mixScaleX", 1);
            t->mixScaleY = Json_getFloat(map, "mixScaleY", t->mixScaleX);
            t->mixShearY = Json_getFloat(map, "mixShearY", 1);
        }
        return true;
    }

    // Unlike the other two kinds of constraint, the target here is a slot and not a bone.
    bool ReadPath()
    {
        Json* list = Json_getItem(root_, "path");
        if (!list || list->type != Json_Array) return true;
        data_->pathConstraints = SP_CALLOC(spPathConstraintData*, list->size);
        for (Json* map = list->child; map; map = map->next) {
            const char* name = RequireName(map);
            if (!name) return false;
            spPathConstraintData* p = spPathConstraintData_create(name);
            data_->pathConstraints[data_->pathConstraintsCount++] = p;
            p->order = Json_getInt(map, "order", 0);
            p->skinRequired = Json_getInt(map, "skin", 0) ? 1 : 0;
            if (!ReadConstraintBones(map, "Path bone not found: ", &p->bones, &p->bonesCount)) return false;
            const char* target = Json_getString(map, "target", nullptr);
            p->target = target ? spSkeletonData_findSlot(data_, target) : nullptr;
            if (!p->target) return Fail("Target slot not found: ", target);
            const char* positionMode = Json_getString(map, "positionMode", "percent");
            if (Equals(positionMode, "fixed")) p->positionMode = SP_POSITION_MODE_FIXED;
            else if (Equals(positionMode, "percent")) p->positionMode = SP_POSITION_MODE_PERCENT;
            const char* spacingMode = Json_getString(map, "spacingMode", "length");
            // Any unrecognized text selects proportional spacing, whereas an unknown position or
            // rotate mode leaves the value from creation.
            if (Equals(spacingMode, "length")) p->spacingMode = SP_SPACING_MODE_LENGTH;
            else if (Equals(spacingMode, "fixed")) p->spacingMode = SP_SPACING_MODE_FIXED;
            else if (Equals(spacingMode, "percent")) p->spacingMode = SP_SPACING_MODE_PERCENT;
            else p->spacingMode = SP_SPACING_MODE_PROPORTIONAL;
            const char* rotateMode = Json_getString(map, "rotateMode", "tangent");
            if (Equals(rotateMode, "tangent")) p->rotateMode = SP_ROTATE_MODE_TANGENT;
            else if (Equals(rotateMode, "chain")) p->rotateMode = SP_ROTATE_MODE_CHAIN;
            else if (Equals(rotateMode, "chainScale")) p->rotateMode = SP_ROTATE_MODE_CHAIN_SCALE;
            p->offsetRotation = Json_getFloat(map, "rotation", 0);
            p->position = Json_getFloat(map, "position", 0);
            // A fixed position is a distance and is scaled; a percentage is a ratio and must not
            // be. With a scale of 0.5, a fixed 100 becomes 50 while a percent value of 0.25 stays
            // 0.25. The mode therefore has to be settled before this point, and the same holds for
            // spacing below.
            if (p->positionMode == SP_POSITION_MODE_FIXED) p->position *= scale_;
            p->spacing = Json_getFloat(map, "spacing", 0);
            if (p->spacingMode == SP_SPACING_MODE_LENGTH || p->spacingMode == SP_SPACING_MODE_FIXED)
                p->spacing *= scale_;
            p->mixRotate = Json_getFloat(map, "mixRotate", 1);
            p->mixX = Json_getFloat(map, "mixX", 1);
            p->mixY = Json_getFloat(map, "mixY", p->mixX);
        }
        return true;
    }

    // Appends the items named by one member of a skin to that skin's list. The find function
    // decides which kind of item is searched, so one body serves bones and all three constraint
    // kinds. The list receives pointers to items that data_ holds. A missing member is fine, but a
    // name that is not found fails the read.
    template <typename T>
    bool ReadSkinList(Json* map, const char* member, const char* notFound, spArray<T*>* into,
                      T* (*find)(const spSkeletonData*, const char*))
    {
        Json* names = Json_getItem(map, member);
        if (!names) return true;
        for (Json* entry = names->child; entry; entry = entry->next) {
            T* item = entry->valueString ? find(data_, entry->valueString) : nullptr;
            if (!item) return Fail(notFound, entry->valueString);
            spArray_add(into, item);
        }
        return true;
    }

    // Walks three levels: skins, then slot names, then attachment keys. A skin is added to data_
    // before its contents are read, so attachments already stored in it are released with data_ on
    // failure.
    bool ReadSkins()
    {
        Json* skins = Json_getItem(root_, "skins");
        if (!skins || skins->type != Json_Array) return true;
        data_->skins = SP_CALLOC(spSkin*, skins->size);
        for (Json* map = skins->child; map; map = map->next) {
            const char* name = Json_getString(map, "name", "");
            spSkin* skin = spSkin_create(name ? name : "");
            data_->skins[data_->skinsCount++] = skin;
            if (!ReadSkinList(map, "bones", "Skin bone constraint not found: ", skin->bones, spSkeletonData_findBone) ||
                !ReadSkinList(map, "ik", "Skin IK constraint not found: ", skin->ikConstraints,
                              spSkeletonData_findIkConstraint) ||
                !ReadSkinList(map, "path", "Skin path constraint not found: ", skin->pathConstraints,
                              spSkeletonData_findPathConstraint) ||
                !ReadSkinList(map, "transform", "Skin transform constraint not found: ", skin->transformConstraints,
                              spSkeletonData_findTransformConstraint))
                return false;
            // The skin called "default" is remembered because a linked mesh that names no skin
            // looks for its parent there.
            if (strcmp(skin->name, "default") == 0) data_->defaultSkin = skin;
            Json* attachments = Json_getItem(map, "attachments");
            if (!attachments) continue;
            for (Json* slotMap = attachments->child; slotMap; slotMap = slotMap->next) {
                spSlotData* slot = slotMap->name ? spSkeletonData_findSlot(data_, slotMap->name) : nullptr;
                if (!slot) return Fail("Skin slot not found: ", slotMap->name);
                for (Json* attachmentMap = slotMap->child; attachmentMap; attachmentMap = attachmentMap->next)
                    if (!ReadAttachment(skin, slot->index, attachmentMap)) return false;
            }
        }
        return true;
    }

    // Releases an attachment that no skin entry holds yet.
    static bool Discard(spAttachment* attachment)
    {
        // The error must be set before this call, as some messages use the name held by the
        // attachment. Returning false lets a case of the switch end with it.
        spAttachment_dispose(attachment);
        return false;
    }

    // Creates one attachment through the loader, fills it by type and files it in the skin. Until
    // spSkin_setAttachment at the end, the attachment belongs to this method, so every failure
    // after creation has to go through Discard.
    bool ReadAttachment(spSkin* skin, int slotIndex, Json* map)
    {
        // Three texts fall back on one another. For the key "head" with "name" set to "head2" and
        // no "path", the loader gets "head2" as both name and path, while the skin entry is still
        // filed under "head".
        const char* skinKey = map->name ? map->name : "";
        const char* name = Json_getString(map, "name", skinKey);
        if (!name) name = skinKey;
        const char* path = Json_getString(map, "path", name);
        if (!path) path = name;
        const char* typeText = Json_getString(map, "type", "region");
        // The position in this table is used as the SP_ATTACHMENT value in the switch below, so
        // the two orders must agree.
        static const char* const typeNames[] = {"region", "boundingbox", "mesh", "linkedmesh",
                                                "path",   "point",       "clipping"};
        int type = -1;
        for (int i = 0; i < 7; ++i)
            if (Equals(typeText, typeNames[i])) type = i;
        if (type < 0) return Fail("Unknown attachment type: ", typeText);

        spAttachmentLoader* loader = json_->attachmentLoader;
        spAttachment* attachment = spAttachmentLoader_createAttachment(loader, skin, type, name, path);
        // Null without an error means that the loader chose to provide nothing: the entry is
        // skipped and the read goes on. Null with error1 set ends the read.
        if (!attachment) {
            if (loader->error1) return Fail(loader->error1, loader->error2);
            return true;
        }
        attachment->attachmentLoader = loader;
        switch (type) {
        case SP_ATTACHMENT_REGION: {
            spRegionAttachment* region = reinterpret_cast<spRegionAttachment*>(attachment);
            region->path = spStrdup(path);
            region->x = Json_getFloat(map, "x", 0) * scale_;
            region->y = Json_getFloat(map, "y", 0) * scale_;
            region->scaleX = Json_getFloat(map, "scaleX", 1);
            region->scaleY = Json_getFloat(map, "scaleY", 1);
            region->rotation = Json_getFloat(map, "rotation", 0);
            region->width = Json_getFloat(map, "width", 32) * scale_;
            region->height = Json_getFloat(map, "height", 32) * scale_;
            ReadColor(map, "color", &region->color, true);
            // The offsets are computed from the position, scale, rotation and size, so this
            // follows all of those assignments.
            spRegionAttachment_updateOffset(region);
            spAttachmentLoader_configureAttachment(loader, attachment);
            break;
        }
        case SP_ATTACHMENT_BOUNDING_BOX: {
            spBoundingBoxAttachment* box = reinterpret_cast<spBoundingBoxAttachment*>(attachment);
            int length = 0;
            // ReadVertexCount supplies the length that spSkeletonJson_readVertices checks the list
            // against, so the two run in this order here and for paths and clipping.
            if (!ReadVertexCount(map, attachment, &length)) return Discard(attachment);
            if (!spSkeletonJson_readVertices(json_, map, &box->super, length, data_)) return Discard(attachment);
            ReadColor(map, "color", &box->color, true);
            spAttachmentLoader_configureAttachment(loader, attachment);
            break;
        }
        case SP_ATTACHMENT_MESH:
        case SP_ATTACHMENT_LINKED_MESH: {
            spMeshAttachment* mesh = reinterpret_cast<spMeshAttachment*>(attachment);
            mesh->path = spStrdup(path);
            ReadColor(map, "color", &mesh->color, true);
            mesh->width = Json_getFloat(map, "width", 32) * scale_;
            mesh->height = Json_getFloat(map, "height", 32) * scale_;
            const char* parent = Json_getString(map, "parent", nullptr);
            // The "parent" member decides, not the type text: with it the mesh is queued as
            // linked, and without it the entry must bring its own geometry. The loader's configure
            // call for a linked mesh is put off until ResolveLinkedMeshes, when its UVs are known.
            if (parent) {
                // The waiting list holds its own reference, so a later entry
                // under the same key cannot free the mesh while it waits.
                mesh->super.super.refCount++;
                spSkeletonJson_addLinkedMesh(json_, mesh, Json_getString(map, "skin", nullptr), slotIndex, parent,
                                             Json_getInt(map, "deform", 1));
                break;
            }
            if (!ReadMesh(map, mesh)) return Discard(attachment);
            spAttachmentLoader_configureAttachment(loader, attachment);
            break;
        }
        case SP_ATTACHMENT_PATH: {
            spPathAttachment* pathAttachment = reinterpret_cast<spPathAttachment*>(attachment);
            pathAttachment->closed = Json_getInt(map, "closed", 0);
            pathAttachment->constantSpeed = Json_getInt(map, "constantSpeed", 1);
            int length = 0;
            if (!ReadVertexCount(map, attachment, &length)) return Discard(attachment);
            if (!spSkeletonJson_readVertices(json_, map, &pathAttachment->super, length, data_))
                return Discard(attachment);
            // One length per three vertices: 12 vertices give a length of 24 and so 24 / 2 / 3 = 4
            // lengths.
            pathAttachment->lengthsLength = length / 2 / 3;
            pathAttachment->lengths = SP_CALLOC(float, pathAttachment->lengthsLength);
            Json* lengths = Json_getItem(map, "lengths");
            // Refusing a longer list keeps the copy below inside the allocation. A shorter one is
            // accepted, and the remaining lengths stay at the zero from SP_CALLOC.
            if (!lengths || lengths->type != Json_Array || lengths->size > pathAttachment->lengthsLength) {
                Fail("Invalid path lengths: ", name);
                return Discard(attachment);
            }
            int i = 0;
            for (Json* value = lengths->child; value; value = value->next)
                pathAttachment->lengths[i++] = value->valueFloat * scale_;
            ReadColor(map, "color", &pathAttachment->color, true);
            break;
        }
        case SP_ATTACHMENT_POINT: {
            spPointAttachment* point = reinterpret_cast<spPointAttachment*>(attachment);
            point->x = Json_getFloat(map, "x", 0) * scale_;
            point->y = Json_getFloat(map, "y", 0) * scale_;
            point->rotation = Json_getFloat(map, "rotation", 0);
            ReadColor(map, "color", &point->color, true);
            break;
        }
        case SP_ATTACHMENT_CLIPPING: {
            spClippingAttachment* clip = reinterpret_cast<spClippingAttachment*>(attachment);
            const char* end = Json_getString(map, "end", nullptr);
            // An absent or unknown end slot leaves null here and does not fail the read, unlike
            // the other slot lookups.
            clip->endSlot = end ? spSkeletonData_findSlot(data_, end) : nullptr;
            int length = 0;
            if (!ReadVertexCount(map, attachment, &length)) return Discard(attachment);
            if (!spSkeletonJson_readVertices(json_, map, &clip->super, length, data_)) return Discard(attachment);
            ReadColor(map, "color", &clip->color, true);
            spAttachmentLoader_configureAttachment(loader, attachment);
            break;
        }
        default:
            break;
        }
        // Files the attachment under the key from the skin, not under its name, since linked
        // meshes find their parent by this key.
        spSkin_setAttachment(skin, slotIndex, skinKey, attachment);
        return true;
    }

    // The world vertex length of a "vertexCount" member, refused when it is
    // negative or more than the "vertices" array could describe.
    bool ReadVertexCount(Json* map, const spAttachment* attachment, int* length)
    {
        // Every vertex takes at least one number in the list, even a weighted one with no bones,
        // so a count above the array's size cannot be met. Refusing it here also bounds the arrays
        // that spSkeletonJson_readVertices sizes from the length. A count of 4 with 8 numbers
        // passes and gives a length of 8.
        int vertexCount = Json_getInt(map, "vertexCount", 0);
        Json* vertices = Json_getItem(map, "vertices");
        int available = vertices ? vertices->size : 0;
        if (vertexCount < 0 || vertexCount > available) return Fail("Invalid vertex count: ", attachment->name);
        *length = vertexCount * 2;
        return true;
    }

    // Fills a mesh that has its own geometry. Buffers are attached to the mesh as soon as they are
    // allocated, so after a failure the caller releases them by discarding the mesh.
    bool ReadMesh(Json* map, spMeshAttachment* mesh)
    {
        const char* name = mesh->super.super.name;
        Json* triangles = Json_getItem(map, "triangles");
        Json* uvs = Json_getItem(map, "uvs");
        if (!triangles || triangles->type != Json_Array || !uvs || uvs->type != Json_Array || uvs->size % 2 != 0)
            return Fail("Invalid mesh: ", name);
        // The UV array fixes the vertex count: 8 numbers are 4 vertices, and the "vertices" list
        // must describe those same 4.
        int verticesLength = uvs->size;
        mesh->regionUVs = SP_MALLOC(float, verticesLength);
        int i = 0;
        for (Json* value = uvs->child; value; value = value->next) mesh->regionUVs[i++] = value->valueFloat;
        mesh->triangles = SP_MALLOC(unsigned short, triangles->size);
        mesh->trianglesCount = triangles->size;
        i = 0;
        for (Json* value = triangles->child; value; value = value->next) {
            // Indices must name an existing vertex, 0 to 3 in a mesh of 4, and must fit the
            // unsigned short they are stored in. trianglesCount counts these indices, so two
            // triangles make 6.
            if (value->valueInt < 0 || value->valueInt >= verticesLength / 2 || value->valueInt > 65535)
                return Fail("Invalid mesh triangles: ", name);
            mesh->triangles[i++] = static_cast<unsigned short>(value->valueInt);
        }
        if (!spSkeletonJson_readVertices(json_, map, &mesh->super, verticesLength, data_)) return false;
        spMeshAttachment_updateUVs(mesh);
        mesh->hullLength = Json_getInt(map, "hull", 0);
        if (mesh->hullLength < 0 || mesh->hullLength > verticesLength) return Fail("Invalid mesh hull: ", name);
        Json* edges = Json_getItem(map, "edges");
        if (edges && edges->size > 0) {
            mesh->edges = SP_MALLOC(int, edges->size);
            mesh->edgesCount = edges->size;
            i = 0;
            for (Json* value = edges->child; value; value = value->next) mesh->edges[i++] = value->valueInt;
        }
        return true;
    }

    // Connects each waiting mesh to its parent, which is possible now that all skins are filled.
    // An entry without a skin name searches the default skin, and an attachment of another type
    // under the parent's key counts as not found.
    bool ResolveLinkedMeshes()
    {
        // The cursor moves on only after an entry has given up its reference. If an entry fails,
        // resolved_ still points at it and ReleaseWaitingMeshes starts there, so no reference is
        // dropped twice or forgotten.
        for (; resolved_ < json_->linkedMeshCount; ++resolved_) {
            const spSkeletonJsonLinkedMesh& linked = json_->linkedMeshes[resolved_];
            spSkin* skin = linked.skin ? spSkeletonData_findSkin(data_, linked.skin) : data_->defaultSkin;
            if (!skin) return Fail("Skin not found: ", linked.skin);
            spAttachment* parent = spSkin_getAttachment(skin, linked.slotIndex, linked.parent);
            if (!parent || parent->type != SP_ATTACHMENT_MESH) return Fail("Parent mesh not found: ", linked.parent);
            spMeshAttachment* parentMesh = reinterpret_cast<spMeshAttachment*>(parent);
            spMeshAttachment* mesh = linked.mesh;
            // With inheritDeform the mesh takes the parent as its timeline attachment, so deform
            // timelines made for the parent apply to it as well; otherwise it refers to itself.
            mesh->super.timelineAttachment = linked.inheritDeform ? &parentMesh->super : &mesh->super;
            spMeshAttachment_setParentMesh(mesh, parentMesh);
            // The UVs are worked out from data that the parent supplies, so the parent must be set
            // first, and the loader is told about the mesh after both.
            spMeshAttachment_updateUVs(mesh);
            spAttachmentLoader_configureAttachment(json_->attachmentLoader, &mesh->super.super);
            // Gives up the reference taken when the mesh was queued. The mesh lives on if its skin
            // still holds it, and must not be used after this point.
            spAttachment_dispose(&mesh->super.super);
        }
        return true;
    }

    // Continues from where resolving stopped. When the failure comes from events or animations,
    // resolved_ has already reached the count and nothing is released.
    void ReleaseWaitingMeshes()
    {
        for (; resolved_ < json_->linkedMeshCount; ++resolved_)
            spAttachment_dispose(&json_->linkedMeshes[resolved_].mesh->super.super);
    }

    // Events are members of an object and take their names from the member keys. Volume and
    // balance are read only for an event that has an audio path.
    bool ReadEvents()
    {
        Json* events = Json_getItem(root_, "events");
        if (!events || !events->child) return true;
        data_->events = SP_CALLOC(spEventData*, events->size);
        for (Json* map = events->child; map; map = map->next) {
            spEventData* event = spEventData_create(map->name ? map->name : "");
            data_->events[data_->eventsCount++] = event;
            event->intValue = Json_getInt(map, "int", 0);
            event->floatValue = Json_getFloat(map, "float", 0);
            event->stringValue = spStrdup(Json_getString(map, "string", nullptr));
            const char* audio = Json_getString(map, "audio", nullptr);
            if (audio) {
                event->audioPath = spStrdup(audio);
                event->volume = Json_getFloat(map, "volume", 1);
                event->balance = Json_getFloat(map, "balance", 0);
            }
        }
        return true;
    }

    // An animation is added only once it has been read, so animationsCount never covers a null
    // entry. A null result ends the whole read.
    bool ReadAnimations()
    {
        Json* animations = Json_getItem(root_, "animations");
        if (!animations || !animations->child) return true;
        data_->animations = SP_CALLOC(spAnimation*, animations->size);
        for (Json* map = animations->child; map; map = map->next) {
            spAnimation* animation = spSkeletonJson_readAnimation(json_, map, data_);
            if (!animation) return false;
            data_->animations[data_->animationsCount++] = animation;
        }
        return true;
    }

    // Borrowed from the caller; supplies the loader and holds the error and the list of waiting
    // meshes.
    spSkeletonJson* json_;
    Json* root_;
    float scale_;
    // Owned by the reader until Read returns it, and disposed there on failure.
    spSkeletonData* data_ = nullptr;
    // Index of the first entry in linkedMeshes that still holds its extra reference.
    int resolved_ = 0;
};

}  // namespace

// The result belongs to the caller; null means that self->error holds the reason. The same
// spSkeletonJson can be used for several reads in turn, but not for two at once, because the error
// and the linked mesh list are shared.
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json)
{
    SP_FREE(self->error);
    self->error = nullptr;
    // Forgets the entries of an earlier read, whose names pointed into a tree that is gone, but
    // keeps the allocated block for reuse. It also matches the new Reader, whose resolved_ starts
    // at 0.
    self->linkedMeshCount = 0;
    Json* root = Json_create(json);
    if (!root) {
        spSkeletonJson_setError(self, nullptr, "Invalid skeleton JSON: ", Json_getError());
        return nullptr;
    }
    Reader reader(self, root);
    // Read disposes the root on success and on failure, so it must not be released here.
    return reader.Read();
}

// Reads the whole file and passes it on as text. An empty file is reported in the same way as one
// that cannot be read.
spSkeletonData* spSkeletonJson_readSkeletonDataFile(spSkeletonJson* self, const char* path)
{
    int length = 0;
    char* content = spUtil_readFile(path, &length);
    if (!content || length == 0) {
        SP_FREE(content);
        spSkeletonJson_setError(self, nullptr, "Unable to read skeleton file: ", path);
        return nullptr;
    }
    // The parser receives no length, so the content is copied into a block one byte larger and
    // terminated there.
    char* text = SP_MALLOC(char, length + 1);
    memcpy(text, content, static_cast<size_t>(length));
    text[length] = 0;
    SP_FREE(content);
    spSkeletonData* data = spSkeletonJson_readSkeletonData(self, text);
    // The text is kept until the read is over. By then the Json tree is disposed, and the result
    // does not refer to this buffer.
    SP_FREE(text);
    return data;
}
