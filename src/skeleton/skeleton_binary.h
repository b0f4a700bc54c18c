// Reads the binary form of skeleton data (the 4.0 layout): the header and
// string table, bones, slots, IK, transform and path constraints, skins with
// their attachments (created through the reader's attachment loader),
// linked meshes, events and animations. Lengths, positions and vertices are
// multiplied by `scale`. Numbers are big-endian; counts and strings use
// variable-length integers.
//
// The data is checked as it is read: a read past the end, a count larger
// than the bytes left, an index outside its table, a parent that is not an
// earlier bone, or an unknown attachment or timeline kind refuses the whole
// data with a message in `error` (at most 255 characters).
#pragma once

struct spAtlas;
struct spAttachmentLoader;
struct spMeshAttachment;
struct spSkeletonData;

struct spSkeletonBinaryLinkedMesh {
    const char* parent;
    const char* skin;
    int slotIndex;
    spMeshAttachment* mesh;
    int inheritDeform;
};

struct spSkeletonBinary {
    float scale;
    spAttachmentLoader* attachmentLoader;
    char* error;
    int ownsLoader;
    int linkedMeshCount;
    int linkedMeshCapacity;
    spSkeletonBinaryLinkedMesh* linkedMeshes;
};

spSkeletonBinary* spSkeletonBinary_create(spAtlas* atlas);
spSkeletonBinary* spSkeletonBinary_createWithLoader(spAttachmentLoader* attachmentLoader);
void spSkeletonBinary_dispose(spSkeletonBinary* self);
spSkeletonData* spSkeletonBinary_readSkeletonData(spSkeletonBinary* self, const unsigned char* data, int length);
spSkeletonData* spSkeletonBinary_readSkeletonDataFile(spSkeletonBinary* self, const char* path);
