// Reads skeleton JSON documents (the 4.0 layout) into skeleton data:
// the "skeleton" block, bones, slots, IK, transform and path constraints,
// skins with their attachments (created through the reader's attachment
// loader), linked meshes, events and animations. Lengths, positions and
// vertices are multiplied by `scale`. A failed read returns null and leaves
// a text of at most 255 characters in `error`; the reader stays usable.
// Every index the document gives (weighted vertex bones, triangle indices,
// vertex and length counts) is checked against what the document holds.
#pragma once

struct spAtlas;
struct spAttachmentLoader;
struct spMeshAttachment;
struct spVertexAttachment;
struct spSkeletonData;
struct spAnimation;
struct Json;

struct spSkeletonJsonLinkedMesh {
    const char* parent;
    const char* skin;
    int slotIndex;
    spMeshAttachment* mesh;
    int inheritDeform;
};

struct spSkeletonJson {
    float scale;
    spAttachmentLoader* attachmentLoader;
    char* error;
    int ownsLoader;
    int linkedMeshCount;
    int linkedMeshCapacity;
    spSkeletonJsonLinkedMesh* linkedMeshes;
};

constexpr int SP_SKELETON_JSON_ERROR_MAX = 255;

spSkeletonJson* spSkeletonJson_create(spAtlas* atlas);
spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader* attachmentLoader);
void spSkeletonJson_dispose(spSkeletonJson* self);
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json);
spSkeletonData* spSkeletonJson_readSkeletonDataFile(spSkeletonJson* self, const char* path);
// Sets `error` to text1 followed by text2 (cut to the limit) and disposes
// the document when one is given.
void spSkeletonJson_setError(spSkeletonJson* self, Json* root, const char* text1, const char* text2);
// Component `index` of a hexadecimal RRGGBBAA text: 0..1, or -1 when the
// pair is missing or not hexadecimal.
float spSkeletonJson_toColor(const char* text, int index);
// Fills the vertex part from the attachment's "vertices" for the given world
// vertex length; 0 with `error` set when the list does not fit it.
int spSkeletonJson_readVertices(spSkeletonJson* self, Json* attachmentMap, spVertexAttachment* attachment,
                                int verticesLength, const spSkeletonData* skeletonData);
void spSkeletonJson_addLinkedMesh(spSkeletonJson* self, spMeshAttachment* mesh, const char* skin, int slotIndex,
                                  const char* parent, int inheritDeform);
// Reads one member of "animations"; null with `error` set on failure.
spAnimation* spSkeletonJson_readAnimation(spSkeletonJson* self, Json* root, const spSkeletonData* skeletonData);
