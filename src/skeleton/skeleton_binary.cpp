/*
 * Turns a binary block of skeleton data into an spSkeletonData, or into null with the reason left
 * in the spSkeletonBinary's error. A BinaryReader walks the bytes once through a single cursor,
 * and its sections must run in stored order, because later ones refer by index to tables that
 * earlier ones filled. Linked meshes can name a parent that has not been read yet, so they wait in
 * a list on the spSkeletonBinary until the skins are complete. A refused step ends the chain, and
 * the half-built data is disposed. The waiting list and error belong to the spSkeletonBinary, so
 * it can serve one read at a time.
 */
#include "skeleton/skeleton_binary.h"

#include <cstdio>
#include <cstring>

#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton_binary_input.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"

// Reads a one-based reference into the string table, with 0 meaning no string. With three strings,
// 3 gives strings[2] and 4 marks the input as failed. The pointer is borrowed from the table: it
// must not be freed and lasts no longer than data.
const char* SkeletonBinaryInput::StringRef(const spSkeletonData* data)
{
    const int k = Varint(true);
    if (k == 0)
        return nullptr;
    if (k < 0 || k > data->stringsCount) {
        failed = true;
        return nullptr;
    }
    return data->strings[k - 1];
}

// Joins the two texts into a local buffer and stores that as the error, so neither argument has to
// outlive the call. A null value2 adds nothing, and a text longer than 255 characters is cut off.
void spSkeletonBinary_setError(spSkeletonBinary* self, const char* value1, const char* value2)
{
    char message[256];
    std::snprintf(message, sizeof message, "%s%s", value1, value2 ? value2 : "");
    spSetString(&self->error, message);
}

namespace {

constexpr const char* kDamaged = "Damaged skeleton data: ";

// One read of skeleton data; every step returns false once the data is
// refused, with the reader's error set.
class BinaryReader {
public:
    // The scale is taken when the reader is built, so a change to reader->scale takes effect from
    // the next read. The bytes are borrowed and must stay valid until Read returns.
    BinaryReader(spSkeletonBinary* reader, const unsigned char* data, int length)
        : reader_(reader), in_{data, data + length}, scale_(reader->scale)
    {
    }

    // Runs the whole read and hands the finished data to the caller, who then owns it. The success
    // test also looks at in_.failed, since a step can run past the end of the bytes without
    // reporting it itself.
    spSkeletonData* Read()
    {
        data_ = spSkeletonData_create();
        const bool read = ReadAll();
        // Runs on success and on failure alike. After a failure it must come before the data is
        // disposed, because unresolved meshes still carry the waiting list's extra reference.
        ReleaseWaitingMeshes();
        if (read && !in_.failed)
            return data_;
        // Steps that only set in_.failed leave no text, so this general message fills in. A more
        // precise message from Fail is kept.
        if (!reader_->error)
            spSkeletonBinary_setError(reader_, kDamaged, "the data ends early or names what it does not hold");
        spSkeletonData_dispose(data_);
        return nullptr;
    }

private:
    // Records the reason and marks the input as failed, then returns false so that a step can end
    // with "return Fail(...)". Setting the flag also stops outer loops that test in_.failed rather
    // than a return value.
    bool Fail(const char* text, const char* name)
    {
        spSkeletonBinary_setError(reader_, text, name);
        in_.failed = true;
        return false;
    }

    // Reads the header and the string table, then the sections. The && chain fixes their order and
    // stops at the first refusal.
    bool ReadAll()
    {
        // The low half is stored first but printed last: a low half of 0x2b and a high half of
        // 0x1a give "1a2b".
        const int lowHash = in_.Int();
        const int highHash = in_.Int();
        char hash[24];
        std::snprintf(hash, sizeof hash, "%x%x", static_cast<unsigned>(highHash), static_cast<unsigned>(lowHash));
        data_->hash = spStrdup(hash);
        data_->version = NonEmpty(in_.String());
        data_->x = in_.Float();
        data_->y = in_.Float();
        data_->width = in_.Float();
        data_->height = in_.Float();
        // This flag decides whether optional fields, such as bone colours and mesh edges, are
        // present in the bytes. Each place that tests it must consume exactly those fields, or
        // everything after them is read from the wrong position.
        nonessential_ = in_.Bool();
        if (nonessential_) {
            data_->fps = in_.Float();
            data_->imagesPath = NonEmpty(in_.String());
            data_->audioPath = NonEmpty(in_.String());
        }
        // The table has to be filled before the sections below, since StringRef resolves against
        // it. stringsCount grows with each string placed, so after an early stop it covers only
        // entries that were written.
        const int strings = in_.Count();
        data_->strings = SP_CALLOC(char*, strings);
        for (int i = 0; i < strings && !in_.failed; ++i)
            data_->strings[data_->stringsCount++] = in_.String();
        // Linked meshes are resolved after the last skin, because a parent may sit in a skin
        // stored later than the mesh. Animations come last and are given the data with its bones,
        // slots, constraints, skins and events in place.
        return !in_.failed && ReadBones() && ReadSlots() && ReadIk() && ReadTransform() && ReadPath() &&
               ReadSkins() && ResolveLinkedMeshes() && ReadEvents() && ReadAnimations();
    }

    // Takes ownership of text: an empty string is freed and replaced by null, so the field holds
    // either null or at least one character.
    static char* NonEmpty(char* text)
    {
        if (text && !*text) {
            SP_FREE(text);
            return nullptr;
        }
        return text;
    }

    // Reads the bones, parents first. Positions and length are multiplied by the scale; rotation,
    // shear and scale factors are not lengths and stay as stored.
    bool ReadBones()
    {
        const int count = in_.Count();
        data_->bones = SP_CALLOC(spBoneData*, count);
        for (int i = 0; i < count && !in_.failed; ++i) {
            // The name is a fresh copy that spBoneData_create does not take over, so it is freed
            // right after the call. Slots, constraints and animations follow the same pattern.
            char* name = in_.String();
            // Only an earlier bone can be a parent, so the hierarchy has no cycle.
            const int parentIndex = i > 0 ? in_.Index(i) : -1;
            spBoneData* parent = parentIndex >= 0 ? data_->bones[parentIndex] : nullptr;
            spBoneData* bone = spBoneData_create(i, name ? name : "", parent);
            SP_FREE(name);
            data_->bones[data_->bonesCount++] = bone;
            bone->rotation = in_.Float();
            bone->x = in_.Float() * scale_;
            bone->y = in_.Float() * scale_;
            bone->scaleX = in_.Float();
            bone->scaleY = in_.Float();
            bone->shearX = in_.Float();
            bone->shearY = in_.Float();
            bone->length = in_.Float() * scale_;
            const int mode = in_.Varint(true);
            // A mode outside the known range is ignored, and the bone keeps the one
            // spBoneData_create gave it.
            if (mode >= SP_TRANSFORMMODE_NORMAL && mode <= SP_TRANSFORMMODE_NOSCALEORREFLECTION)
                bone->transformMode = mode;
            bone->skinRequired = in_.Bool();
            if (nonessential_)
                in_.Color(&bone->color);
        }
        return !in_.failed;
    }

    bool ReadSlots()
    {
        const int count = in_.Count();
        data_->slots = SP_CALLOC(spSlotData*, count);
        for (int i = 0; i < count && !in_.failed; ++i) {
            char* name = in_.String();
            // The count is tested first so that an empty bone table is never indexed. A slot
            // cannot exist without a bone, so in that case the data is refused.
            spBoneData* bone = data_->bonesCount > 0 ? data_->bones[in_.Index(data_->bonesCount)] : nullptr;
            if (!bone) {
                SP_FREE(name);
                return Fail(kDamaged, "a slot without bone");
            }
            spSlotData* slot = spSlotData_create(i, name ? name : "", bone);
            SP_FREE(name);
            data_->slots[data_->slotsCount++] = slot;
            in_.Color(&slot->color);
            // The dark colour is stored alpha first. These are separate declarators, so the four
            // bytes are consumed strictly from left to right.
            const unsigned char a = in_.Byte(), r = in_.Byte(), g = in_.Byte(), b = in_.Byte();
            // Four 0xFF bytes mean that the slot has no dark colour. Otherwise the alpha byte is
            // dropped and 1 is used: bytes 00 FF 00 00 give red with alpha 1.
            if (!(r == 0xFF && g == 0xFF && b == 0xFF && a == 0xFF)) {
                slot->darkColor = spColor_create();
                spColor_setFromFloats(slot->darkColor, r / 255.0f, g / 255.0f, b / 255.0f, 1);
                spColor_clamp(slot->darkColor);
            }
            spSlotData_setAttachmentName(slot, in_.StringRef(data_));
            slot->blendMode = in_.Varint(true);
        }
        return !in_.failed;
    }

    // varint+ count and that many bone indices.
    void ReadConstraintBones(spBoneData*** bones, int* count)
    {
        // The array has room for n entries, but *count rises only when an index was valid, so a
        // broken list never leaves a count that covers unset slots. *count must be zero on entry.
        const int n = in_.Count();
        *bones = SP_CALLOC(spBoneData*, n);
        for (int i = 0; i < n && !in_.failed; ++i) {
            const int index = in_.Index(data_->bonesCount);
            if (!in_.failed)
                (*bones)[(*count)++] = data_->bones[index];
        }
    }

    // Reads the IK constraints. Their bones and target are found by index, so the bone table must
    // be complete.
    bool ReadIk()
    {
        const int count = in_.Count();
        data_->ikConstraints = SP_CALLOC(spIkConstraintData*, count);
        for (int i = 0; i < count && !in_.failed; ++i) {
            char* name = in_.String();
            spIkConstraintData* ik = spIkConstraintData_create(name ? name : "");
            SP_FREE(name);
            data_->ikConstraints[data_->ikConstraintsCount++] = ik;
            ik->order = in_.Varint(true);
            ik->skinRequired = in_.Bool();
            ReadConstraintBones(&ik->bones, &ik->bonesCount);
            ik->target = data_->bonesCount > 0 ? data_->bones[in_.Index(data_->bonesCount)] : nullptr;
            ik->mix = in_.Float();
            ik->softness = in_.Float();
            ik->bendDirection = in_.SByte();
            ik->compress = in_.Bool();
            ik->stretch = in_.Bool();
            ik->uniform = in_.Bool();
            // A constraint without a target is refused once its fields are read. No text is set
            // here, so Read supplies the general message.
            if (!ik->target)
                in_.failed = true;
        }
        return !in_.failed;
    }

    // Reads the transform constraints. Of the offsets only X and Y are distances and get scaled;
    // the rotation, scale and shear offsets and the mix values are taken unchanged.
    bool ReadTransform()
    {
        const int count = in_.Count();
        data_->transformConstraints = SP_CALLOC(spTransformConstraintData*, count);
        for (int i = 0; i < count && !in_.failed; ++i) {
            char* name = in_.String();
            spTransformConstraintData* t = spTransformConstraintData_create(name ? name : "");
            SP_FREE(name);
            data_->transformConstraints[data_->transformConstraintsCount++] = t;
            t->order = in_.Varint(true);
            t->skinRequired = in_.Bool();
            ReadConstraintBones(&t->bones, &t->bonesCount);
            t->target = data_->bonesCount > 0 ? data_->bones[in_.Index(data_->bonesCount)] : nullptr;
            t->local = in_.Bool();
            t->relative = in_.Bool();
            t->offsetRotation = in_.Float();
            t->offsetX = in_.Float() * scale_;
            t->offsetY = in_.Float() * scale_;
            t->offsetScaleX = in_.Float();
            t->offsetScaleY = in_.Float();
            t->offsetShearY = in_.Float();
            t->mixRotate = in_.Float();
            t->mixX = in_.Float();
            t->mixY = in_.Float();
            t->mixScaleX = in_.Float();
            t->mixScaleY = in_.Float();
            t->mixShearY = in_.Float();
            if (!t->target)
                in_.failed = true;
        }
        return !in_.failed;
    }

    // Reads the path constraints, whose target is a slot rather than a bone, so the slots must
    // already be present.
    bool ReadPath()
    {
        const int count = in_.Count();
        data_->pathConstraints = SP_CALLOC(spPathConstraintData*, count);
        for (int i = 0; i < count && !in_.failed; ++i) {
            char* name = in_.String();
            spPathConstraintData* p = spPathConstraintData_create(name ? name : "");
            SP_FREE(name);
            data_->pathConstraints[data_->pathConstraintsCount++] = p;
            p->order = in_.Varint(true);
            p->skinRequired = in_.Bool();
            ReadConstraintBones(&p->bones, &p->bonesCount);
            p->target = data_->slotsCount > 0 ? data_->slots[in_.Index(data_->slotsCount)] : nullptr;
            p->positionMode = in_.Varint(true);
            p->spacingMode = in_.Varint(true);
            p->rotateMode = in_.Varint(true);
            p->offsetRotation = in_.Float();
            p->position = in_.Float();
            // The position is a distance only in fixed mode. In the other mode it is a proportion
            // of the path, which scaling would distort.
            if (p->positionMode == SP_POSITION_MODE_FIXED)
                p->position *= scale_;
            p->spacing = in_.Float();
            // Spacing is scaled only in the length and fixed modes, where it is a distance. With a
            // scale of 0.5, a fixed spacing of 20 becomes 10, while a percent spacing of 0.2 stays
            // 0.2.
            if (p->spacingMode == SP_SPACING_MODE_LENGTH || p->spacingMode == SP_SPACING_MODE_FIXED)
                p->spacing *= scale_;
            p->mixRotate = in_.Float();
            p->mixX = in_.Float();
            p->mixY = in_.Float();
            // The mode values come straight from the data, so they are checked against their
            // ranges before the constraint is accepted: position 0 to 1, spacing 0 to 3, rotate 0
            // to 2.
            if (!p->target || p->positionMode < 0 || p->positionMode > 1 || p->spacingMode < 0 ||
                p->spacingMode > 3 || p->rotateMode < 0 || p->rotateMode > 2)
                return Fail(kDamaged, p->name);
        }
        return !in_.failed;
    }

    // Reads the default skin, which has no name in the data and may be absent, then the counted
    // named skins.
    bool ReadSkins()
    {
        spSkin* defaultSkin = nullptr;
        if (!ReadSkin(true, &defaultSkin)) {
            // The default skin is not yet in data_->skins at this point, so disposing data_ would
            // not reach it and it has to be released here.
            if (defaultSkin)
                spSkin_dispose(defaultSkin);
            return false;
        }
        const int count = in_.Count();
        // The stored count leaves out the default skin, hence the extra entry. With a count of 2
        // and a default skin, the default takes index 0 and the named skins take 1 and 2.
        data_->skins = SP_CALLOC(spSkin*, count + 1);
        if (defaultSkin) {
            data_->skins[data_->skinsCount++] = defaultSkin;
            data_->defaultSkin = defaultSkin;
        }
        for (int i = 0; i < count && !in_.failed; ++i) {
            spSkin* skin = nullptr;
            const bool read = ReadSkin(false, &skin);
            // The skin is stored before the result is tested, so even a partly read skin belongs
            // to data_ and goes away with it.
            if (skin)
                data_->skins[data_->skinsCount++] = skin;
            if (!read)
                return false;
        }
        return !in_.failed;
    }

    // Reads a count and that many indices, and adds the matching table entries to the skin's list.
    // The skin shares these objects with data_ and gets no copies.
    template <typename T>
    void ReadSkinList(spArray<T*>* list, T** table, int tableCount)
    {
        const int n = in_.Count();
        for (int i = 0; i < n && !in_.failed; ++i) {
            const int index = in_.Index(tableCount);
            if (!in_.failed)
                spArray_add(list, table[index]);
        }
    }

    // Reads one skin and its attachments, grouped by slot. *out is set before the attachments are
    // read, so after a failure the caller still holds the partial skin and must store or dispose
    // it.
    bool ReadSkin(bool isDefault, spSkin** out)
    {
        int slotCount = 0;
        spSkin* skin = nullptr;
        if (isDefault) {
            // The default skin stores just a slot count here, without a name or lists. A count of
            // 0 means there is no default skin: *out stays null and the read goes on.
            slotCount = in_.Count();
            if (slotCount == 0)
                return !in_.failed;
            skin = spSkin_create("default");
        } else {
            const char* name = in_.StringRef(data_);
            skin = spSkin_create(name ? name : "");
            ReadSkinList(skin->bones, data_->bones, data_->bonesCount);
            ReadSkinList(skin->ikConstraints, data_->ikConstraints, data_->ikConstraintsCount);
            ReadSkinList(skin->transformConstraints, data_->transformConstraints, data_->transformConstraintsCount);
            ReadSkinList(skin->pathConstraints, data_->pathConstraints, data_->pathConstraintsCount);
            slotCount = in_.Count();
        }
        *out = skin;
        for (int i = 0; i < slotCount && !in_.failed; ++i) {
            const int slotIndex = in_.Index(data_->slotsCount);
            const int attachments = in_.Count();
            for (int a = 0; a < attachments && !in_.failed; ++a) {
                // This name is the key under which the skin files the attachment. The attachment
                // can carry a different name of its own, read in ReadAttachment.
                const char* entryName = in_.StringRef(data_);
                if (!entryName)
                    return Fail(kDamaged, "an attachment without name");
                spAttachment* attachment = nullptr;
                if (!ReadAttachment(skin, slotIndex, entryName, &attachment))
                    return false;
                if (attachment)
                    spSkin_setAttachment(skin, slotIndex, entryName, attachment);
            }
        }
        return !in_.failed;
    }

    // The vertices of a vertex attachment of n vertices.
    bool ReadVertices(spVertexAttachment* attachment, int n)
    {
        // This is the length of the computed output, two floats per vertex in both layouts. It
        // differs from verticesCount when there are weights.
        attachment->worldVerticesLength = n * 2;
        if (!in_.Bool()) {
            // Each vertex takes two four-byte floats, so the count is compared with the bytes left
            // before memory is allocated for it. With 31 bytes left, 31 / 8 is 3 and a count of 4
            // is refused.
            if (n > in_.Remaining() / 8)
                return Fail(kDamaged, attachment->super.name);
            attachment->vertices = SP_MALLOC(float, n * 2);
            attachment->verticesCount = n * 2;
            for (int i = 0; i < n * 2; ++i)
                attachment->vertices[i] = in_.Float() * scale_;
            return !in_.failed;
        }
        spFloatArray* weights = spArray_create<float>(8);
        spIntArray* bones = spArray_create<int>(8);
        for (int v = 0; v < n && !in_.failed; ++v) {
            // A vertex bound to two bones adds three integers (the count 2 and two indices) and
            // six floats. Only x and y are scaled, as the weight is a share and not a length.
            const int boneCount = in_.Count();
            spArray_add(bones, boneCount);
            for (int b = 0; b < boneCount && !in_.failed; ++b) {
                spArray_add(bones, in_.Index(data_->bonesCount));
                spArray_add(weights, in_.Float() * scale_);
                spArray_add(weights, in_.Float() * scale_);
                spArray_add(weights, in_.Float());
            }
        }
        // The attachment takes over the item buffers, and only the array headers are freed below.
        // This happens after a failure too, so the partial buffers are released with the
        // attachment.
        attachment->vertices = weights->items;
        attachment->verticesCount = weights->size;
        attachment->bones = bones->items;
        attachment->bonesCount = bones->size;
        SP_FREE(weights);
        SP_FREE(bones);
        return !in_.failed || Fail(kDamaged, attachment->super.name);
    }

    // A vertex count that the bytes left could describe.
    int VertexCount()
    {
        const int n = in_.Count();
        return n;
    }

    // Reads one attachment: the shared prefix of name, type and path, then the fields of its type.
    // On success *out holds it for the skin to store; on failure it is disposed and *out is null.
    bool ReadAttachment(spSkin* skin, int slotIndex, const char* entryName, spAttachment** out)
    {
        const char* name = in_.StringRef(data_);
        if (!name)
            name = entryName;
        const int type = in_.Byte();
        if (type > SP_ATTACHMENT_CLIPPING)
            return Fail("Unknown attachment type: ", name);
        const char* path = nullptr;
        // Only these three types store a path. When the reference is null the attachment's name
        // serves as the path, so the loader still gets something to look up.
        if (type == SP_ATTACHMENT_REGION || type == SP_ATTACHMENT_MESH || type == SP_ATTACHMENT_LINKED_MESH) {
            path = in_.StringRef(data_);
            if (!path)
                path = name;
        }
        spAttachmentLoader* loader = reader_->attachmentLoader;
        // The loader creates the object before its fields are read. A null result refuses the
        // whole skeleton, with the loader's own error text when it has one.
        spAttachment* attachment = spAttachmentLoader_createAttachment(loader, skin, type, name, path);
        if (!attachment) {
            if (loader->error1)
                return Fail(loader->error1, loader->error2);
            return Fail("Unknown attachment type: ", name);
        }
        attachment->attachmentLoader = loader;
        *out = attachment;
        bool read = true;
        switch (type) {
        case SP_ATTACHMENT_REGION: {
            auto* region = reinterpret_cast<spRegionAttachment*>(attachment);
            region->path = spStrdup(path);
            region->rotation = in_.Float();
            region->x = in_.Float() * scale_;
            region->y = in_.Float() * scale_;
            region->scaleX = in_.Float();
            region->scaleY = in_.Float();
            region->width = in_.Float() * scale_;
            region->height = in_.Float() * scale_;
            in_.Color(&region->color);
            // The offsets are worked out from the position, scale, rotation and size, so this has
            // to follow the reads above.
            spRegionAttachment_updateOffset(region);
            spAttachmentLoader_configureAttachment(loader, attachment);
            break;
        }
        case SP_ATTACHMENT_BOUNDING_BOX: {
            auto* box = reinterpret_cast<spBoundingBoxAttachment*>(attachment);
            read = ReadVertices(&box->super, VertexCount());
            if (nonessential_)
                in_.Color(&box->color);
            spAttachmentLoader_configureAttachment(loader, attachment);
            break;
        }
        case SP_ATTACHMENT_MESH:
            read = ReadMesh(reinterpret_cast<spMeshAttachment*>(attachment), path);
            break;
        case SP_ATTACHMENT_LINKED_MESH: {
            auto* mesh = reinterpret_cast<spMeshAttachment*>(attachment);
            mesh->path = spStrdup(path);
            in_.Color(&mesh->color);
            const char* skinName = in_.StringRef(data_);
            const char* parent = in_.StringRef(data_);
            const int inheritDeform = in_.Bool();
            if (nonessential_) {
                mesh->width = in_.Float() * scale_;
                mesh->height = in_.Float() * scale_;
            }
            // The parent is tested after the optional size has been read. It is only a name so
            // far; whether such a mesh exists is settled in ResolveLinkedMeshes.
            if (!parent) {
                read = Fail("Parent mesh not found: ", name);
                break;
            }
            if (in_.failed)
                break;
            // The waiting list holds its own reference until it is resolved.
            attachment->refCount++;
            AddLinkedMesh(mesh, skinName, slotIndex, parent, inheritDeform);
            break;
        }
        case SP_ATTACHMENT_PATH: {
            auto* pathAttachment = reinterpret_cast<spPathAttachment*>(attachment);
            pathAttachment->closed = in_.Bool();
            pathAttachment->constantSpeed = in_.Bool();
            const int n = VertexCount();
            read = ReadVertices(&pathAttachment->super, n);
            // One length is stored for every three vertices, so 12 vertices are followed by 4
            // lengths. The number is derived from n and does not appear in the data.
            pathAttachment->lengthsLength = n / 3;
            pathAttachment->lengths = SP_CALLOC(float, pathAttachment->lengthsLength);
            for (int i = 0; i < pathAttachment->lengthsLength; ++i)
                pathAttachment->lengths[i] = in_.Float() * scale_;
            if (nonessential_)
                in_.Color(&pathAttachment->color);
            spAttachmentLoader_configureAttachment(loader, attachment);
            break;
        }
        case SP_ATTACHMENT_POINT: {
            auto* point = reinterpret_cast<spPointAttachment*>(attachment);
            point->rotation = in_.Float();
            point->x = in_.Float() * scale_;
            point->y = in_.Float() * scale_;
            if (nonessential_)
                in_.Color(&point->color);
            spAttachmentLoader_configureAttachment(loader, attachment);
            break;
        }
        case SP_ATTACHMENT_CLIPPING: {
            auto* clip = reinterpret_cast<spClippingAttachment*>(attachment);
            clip->endSlot = data_->slotsCount > 0 ? data_->slots[in_.Index(data_->slotsCount)] : nullptr;
            read = ReadVertices(&clip->super, VertexCount());
            if (nonessential_)
                in_.Color(&clip->color);
            spAttachmentLoader_configureAttachment(loader, attachment);
            break;
        }
        default:
            break;
        }
        // Disposing here and clearing *out keeps ReadSkin from filing an unfinished attachment.
        if (!read || in_.failed) {
            spAttachment_dispose(attachment);
            *out = nullptr;
            return in_.failed ? false : read;
        }
        return true;
    }

    // Reads a full mesh: texture coordinates, triangles, vertices, hull and optional edges. The
    // vertex count read first bounds the triangle indices and the hull.
    bool ReadMesh(spMeshAttachment* mesh, const char* path)
    {
        const char* name = mesh->super.super.name;
        mesh->path = spStrdup(path);
        in_.Color(&mesh->color);
        const int n = VertexCount();
        if (n > in_.Remaining() / 8)
            return Fail(kDamaged, name);
        mesh->regionUVs = SP_MALLOC(float, n * 2);
        for (int i = 0; i < n * 2; ++i)
            mesh->regionUVs[i] = in_.Float();
        const int triangles = in_.Count();
        mesh->triangles = SP_MALLOC(unsigned short, triangles);
        mesh->trianglesCount = triangles;
        for (int i = 0; i < triangles; ++i) {
            // Indices are two bytes, high byte first: 0x01 then 0x02 gives 258. The high byte is
            // read in its own statement because C++ does not fix the order in which the two sides
            // of | are evaluated.
            const int high = in_.Byte();
            const int index = high << 8 | in_.Byte();
            // An index must name one of the n vertices, so with n = 4 the values 0 to 3 pass and 4
            // is refused.
            if (index >= n)
                return Fail("Invalid mesh triangles: ", name);
            mesh->triangles[i] = static_cast<unsigned short>(index);
        }
        if (!ReadVertices(&mesh->super, n))
            return false;
        spMeshAttachment_updateUVs(mesh);
        // The data counts hull vertices while hullLength counts floats, hence the doubling: 5
        // becomes 10. The result may not exceed the n * 2 floats of the mesh.
        mesh->hullLength = in_.Varint(true) * 2;
        if (mesh->hullLength < 0 || mesh->hullLength > n * 2)
            return Fail("Invalid mesh hull: ", name);
        if (nonessential_) {
            const int edges = in_.Count();
            mesh->edges = SP_MALLOC(int, edges);
            mesh->edgesCount = edges;
            for (int i = 0; i < edges; ++i) {
                const int high = in_.Byte();
                mesh->edges[i] = high << 8 | in_.Byte();
            }
            mesh->width = in_.Float() * scale_;
            mesh->height = in_.Float() * scale_;
        }
        spAttachmentLoader_configureAttachment(reader_->attachmentLoader, &mesh->super.super);
        return !in_.failed;
    }

    // Appends a mesh to the waiting list, whose storage grows from 0 to 8 to 16 entries and is
    // reused by later reads. The two names are borrowed from the string table of data_, so entries
    // must not outlive it.
    void AddLinkedMesh(spMeshAttachment* mesh, const char* skin, int slotIndex, const char* parent, int inheritDeform)
    {
        if (reader_->linkedMeshCount == reader_->linkedMeshCapacity) {
            reader_->linkedMeshCapacity = reader_->linkedMeshCapacity < 4 ? 8 : reader_->linkedMeshCapacity * 2;
            reader_->linkedMeshes =
                SP_REALLOC(reader_->linkedMeshes, spSkeletonBinaryLinkedMesh, reader_->linkedMeshCapacity);
        }
        reader_->linkedMeshes[reader_->linkedMeshCount++] = {parent, skin, slotIndex, mesh, inheritDeform};
    }

    // Connects each waiting mesh to its parent, consuming no input. A null skin name means the
    // default skin.
    bool ResolveLinkedMeshes()
    {
        for (; resolved_ < reader_->linkedMeshCount; ++resolved_) {
            const spSkeletonBinaryLinkedMesh& linked = reader_->linkedMeshes[resolved_];
            spSkin* skin = linked.skin ? spSkeletonData_findSkin(data_, linked.skin) : data_->defaultSkin;
            // On failure resolved_ is not advanced, so the current mesh still counts as waiting
            // and ReleaseWaitingMeshes gives its reference back.
            if (!skin)
                return Fail("Skin not found: ", linked.skin);
            spAttachment* parent = spSkin_getAttachment(skin, linked.slotIndex, linked.parent);
            if (!parent || parent->type != SP_ATTACHMENT_MESH)
                return Fail("Parent mesh not found: ", linked.parent);
            auto* parentMesh = reinterpret_cast<spMeshAttachment*>(parent);
            spMeshAttachment* mesh = linked.mesh;
            // With inheritDeform set, the mesh follows deform timelines made for its parent;
            // otherwise it answers to its own.
            mesh->super.timelineAttachment = linked.inheritDeform ? &parentMesh->super : &mesh->super;
            spMeshAttachment_setParentMesh(mesh, parentMesh);
            spMeshAttachment_updateUVs(mesh);
            spAttachmentLoader_configureAttachment(reader_->attachmentLoader, &mesh->super.super);
            // Gives back the waiting list's reference. The skin that holds the mesh keeps its own.
            spAttachment_dispose(&mesh->super.super);
        }
        return true;
    }

    // Drops the references of meshes that were never resolved. After a full resolve the loop has
    // nothing to do and only the count is reset, leaving the storage for the next read.
    void ReleaseWaitingMeshes()
    {
        for (; resolved_ < reader_->linkedMeshCount; ++resolved_)
            spAttachment_dispose(&reader_->linkedMeshes[resolved_].mesh->super.super);
        reader_->linkedMeshCount = 0;
    }

    bool ReadEvents()
    {
        const int count = in_.Count();
        data_->events = SP_CALLOC(spEventData*, count);
        for (int i = 0; i < count && !in_.failed; ++i) {
            const char* name = in_.StringRef(data_);
            spEventData* event = spEventData_create(name ? name : "");
            data_->events[data_->eventsCount++] = event;
            event->intValue = in_.Varint(false);
            event->floatValue = in_.Float();
            event->stringValue = in_.String();
            event->audioPath = in_.String();
            // Volume and balance are present in the data only when there is an audio path, so
            // reading them without one would shift the events that follow.
            if (event->audioPath) {
                event->volume = in_.Float();
                event->balance = in_.Float();
            }
        }
        return !in_.failed;
    }

    bool ReadAnimations()
    {
        const int count = in_.Count();
        data_->animations = SP_CALLOC(spAnimation*, count);
        for (int i = 0; i < count && !in_.failed; ++i) {
            char* name = in_.String();
            // The animation reader shares this cursor, so it has to stop exactly where the next
            // animation's name begins. A null result ends the read.
            spAnimation* animation = spSkeletonBinary_readAnimation(reader_, name ? name : "", &in_, data_);
            SP_FREE(name);
            if (!animation)
                return false;
            data_->animations[data_->animationsCount++] = animation;
        }
        return !in_.failed;
    }

    spSkeletonBinary* reader_;
    SkeletonBinaryInput in_;
    float scale_;
    spSkeletonData* data_ = nullptr;
    bool nonessential_ = false;
    // Index of the first linked mesh whose waiting reference is still held. ResolveLinkedMeshes
    // and ReleaseWaitingMeshes both advance it, so no reference is given back twice.
    int resolved_ = 0;
};

} // namespace

// The caller keeps ownership of the loader and must keep it alive while the reader is in use. The
// scale starts at 1, which leaves lengths as stored.
spSkeletonBinary* spSkeletonBinary_createWithLoader(spAttachmentLoader* attachmentLoader)
{
    spSkeletonBinary* self = SP_NEW(spSkeletonBinary);
    self->scale = 1;
    self->attachmentLoader = attachmentLoader;
    return self;
}

// Builds an atlas loader for the reader and marks it as owned, so that spSkeletonBinary_dispose
// releases it too.
spSkeletonBinary* spSkeletonBinary_create(spAtlas* atlas)
{
    spSkeletonBinary* self = spSkeletonBinary_createWithLoader(&spAtlasAttachmentLoader_create(atlas)->super);
    self->ownsLoader = 1;
    return self;
}

// Frees the reader along with its waiting list and error text, so an error message must be used or
// copied before this call. Skeleton data already returned is not touched.
void spSkeletonBinary_dispose(spSkeletonBinary* self)
{
    if (self->ownsLoader)
        spAttachmentLoader_dispose(self->attachmentLoader);
    SP_FREE(self->linkedMeshes);
    SP_FREE(self->error);
    SP_FREE(self);
}

// Clears what an earlier read left behind, so a non-null error afterwards belongs to this call.
// Null data or a negative length is refused; a length of 0 goes on to the reader.
spSkeletonData* spSkeletonBinary_readSkeletonData(spSkeletonBinary* self, const unsigned char* data, int length)
{
    SP_FREE(self->error);
    self->error = nullptr;
    self->linkedMeshCount = 0;
    if (!data || length < 0) {
        spSkeletonBinary_setError(self, kDamaged, "no data");
        return nullptr;
    }
    BinaryReader reader(self, data, length);
    return reader.Read();
}

// Reads the file into memory and parses it. A missing file and an empty one are reported alike,
// with the path in the error.
spSkeletonData* spSkeletonBinary_readSkeletonDataFile(spSkeletonBinary* self, const char* path)
{
    int length = 0;
    char* data = spUtil_readFile(path, &length);
    if (!data || length == 0) {
        SP_FREE(data);
        spSkeletonBinary_setError(self, "Unable to read skeleton file: ", path);
        return nullptr;
    }
    spSkeletonData* skeletonData =
        spSkeletonBinary_readSkeletonData(self, reinterpret_cast<const unsigned char*>(data), length);
    // The buffer can go at once, because the strings kept in the skeleton data are copies.
    SP_FREE(data);
    return skeletonData;
}
