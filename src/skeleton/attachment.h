// Attachments, the things a slot shows or uses, and the loaders that create
// them. Every kind starts with the spAttachment base: an owned name, the kind
// code, a table of dispose and copy operations, and a count of the skin
// entries that hold it (the last release frees it). Vertex kinds (bounding
// box, mesh, path, clipping) continue with spVertexAttachment: optional bone
// weights, vertices, the world vertex length, the attachment whose deform
// timelines drive them and a process-wide serial id.
#pragma once

#include "skeleton/extension.h"

struct spAttachmentLoader;
struct spSkin;
struct spSlot;
struct spBone;
struct spSlotData;
struct spAtlas;

enum spAttachmentType {
    SP_ATTACHMENT_REGION = 0,
    SP_ATTACHMENT_BOUNDING_BOX = 1,
    SP_ATTACHMENT_MESH = 2,
    SP_ATTACHMENT_LINKED_MESH = 3,
    SP_ATTACHMENT_PATH = 4,
    SP_ATTACHMENT_POINT = 5,
    SP_ATTACHMENT_CLIPPING = 6,
};

struct spAttachment;

struct spAttachmentVtable {
    void (*dispose)(spAttachment* self);
    spAttachment* (*copy)(spAttachment* self);
};

struct spAttachment {
    char* name;
    int type;
    spAttachmentVtable* vtable;
    int refCount;
    spAttachmentLoader* attachmentLoader;
};

void spAttachment_init(spAttachment* self, const char* name, int type, void (*dispose)(spAttachment*),
                       spAttachment* (*copy)(spAttachment*));
void spAttachment_deinit(spAttachment* self);
spAttachment* spAttachment_copy(spAttachment* self);
// Drops one reference; frees the attachment when none is left.
void spAttachment_dispose(spAttachment* self);
// True for the vertex kinds (bounding box, mesh, path, clipping); false for null.
int spAttachment_isVertex(const spAttachment* self);

struct spVertexAttachment {
    spAttachment super;
    int bonesCount;
    int* bones;
    int verticesCount;
    float* vertices;
    int worldVerticesLength;
    spVertexAttachment* timelineAttachment;
    int id;
};

void spVertexAttachment_init(spVertexAttachment* self);
void spVertexAttachment_deinit(spVertexAttachment* self);
// Writes count/2 world points from value `start` to output[offset], pairs
// `stride` floats apart, using the slot's deform values when it has any.
void spVertexAttachment_computeWorldVertices(spVertexAttachment* self, spSlot* slot, int start, int count,
                                             float* output, int offset, int stride);
void spVertexAttachment_copyTo(const spVertexAttachment* from, spVertexAttachment* to);

struct spRegionAttachment {
    spAttachment super;
    char* path;
    float x, y, scaleX, scaleY, rotation, width, height;
    spColor color;
    void* rendererObject;
    int regionOffsetX, regionOffsetY;
    int regionWidth, regionHeight;
    int regionOriginalWidth, regionOriginalHeight;
    float offset[8];
    float uvs[8];
};

spRegionAttachment* spRegionAttachment_create(const char* name);
void spRegionAttachment_setUVs(spRegionAttachment* self, float u, float v, float u2, float v2, float degrees);
void spRegionAttachment_updateOffset(spRegionAttachment* self);
// Writes the four world corners (bottom-right, bottom-left, upper-left,
// upper-right) as 8 consecutive floats.
void spRegionAttachment_computeWorldVertices(const spRegionAttachment* self, const spBone* bone, float* vertices);

struct spMeshAttachment {
    spVertexAttachment super;
    void* rendererObject;
    int regionOffsetX, regionOffsetY;
    int regionWidth, regionHeight;
    int regionOriginalWidth, regionOriginalHeight;
    float regionU, regionV, regionU2, regionV2;
    int regionDegrees;
    char* path;
    float* regionUVs;
    float* uvs;
    int trianglesCount;
    unsigned short* triangles;
    spColor color;
    int hullLength;
    spMeshAttachment* parentMesh;
    int edgesCount;
    int* edges;
    float width, height;
};

spMeshAttachment* spMeshAttachment_create(const char* name);
void spMeshAttachment_updateUVs(spMeshAttachment* self);
void spMeshAttachment_setParentMesh(spMeshAttachment* self, spMeshAttachment* parentMesh);
spMeshAttachment* spMeshAttachment_newLinkedMesh(spMeshAttachment* self);

struct spBoundingBoxAttachment {
    spVertexAttachment super;
    spColor color;
};

spBoundingBoxAttachment* spBoundingBoxAttachment_create(const char* name);

struct spPathAttachment {
    spVertexAttachment super;
    int lengthsLength;
    float* lengths;
    int closed;
    int constantSpeed;
    spColor color;
};

spPathAttachment* spPathAttachment_create(const char* name);

struct spPointAttachment {
    spAttachment super;
    float x, y, rotation;
    spColor color;
};

spPointAttachment* spPointAttachment_create(const char* name);
void spPointAttachment_computeWorldPosition(const spPointAttachment* self, const spBone* bone, float* x, float* y);
float spPointAttachment_computeWorldRotation(const spPointAttachment* self, const spBone* bone);

struct spClippingAttachment {
    spVertexAttachment super;
    spSlotData* endSlot;
    spColor color;
};

spClippingAttachment* spClippingAttachment_create(const char* name);

// The interface through which the readers create every attachment.
struct spAttachmentLoaderVtable {
    spAttachment* (*createAttachment)(spAttachmentLoader* self, spSkin* skin, int type, const char* name,
                                      const char* path);
    void (*configureAttachment)(spAttachmentLoader* self, spAttachment* attachment);
    void (*disposeAttachment)(spAttachmentLoader* self, spAttachment* attachment);
    void (*dispose)(spAttachmentLoader* self);
};

struct spAttachmentLoader {
    char* error1;
    char* error2;
    spAttachmentLoaderVtable* vtable;
};

void spAttachmentLoader_init(spAttachmentLoader* self, const spAttachmentLoaderVtable& operations);
void spAttachmentLoader_deinit(spAttachmentLoader* self);
void spAttachmentLoader_dispose(spAttachmentLoader* self);
// Clears the previous error texts, then creates; null on failure (with the
// reason in error1/error2 when the loader gives one).
spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* self, spSkin* skin, int type, const char* name,
                                                  const char* path);
void spAttachmentLoader_configureAttachment(spAttachmentLoader* self, spAttachment* attachment);
void spAttachmentLoader_disposeAttachment(spAttachmentLoader* self, spAttachment* attachment);
void spAttachmentLoader_setError(spAttachmentLoader* self, const char* error1, const char* error2);
void spAttachmentLoader_setUnknownTypeError(spAttachmentLoader* self, int type);

// The loader that binds regions and meshes to the regions of an atlas.
struct spAtlasAttachmentLoader {
    spAttachmentLoader super;
    spAtlas* atlas;
};

spAtlasAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas);
