/*
 * Builds, copies, links and releases attachments, and turns their local geometry into world
 * positions. Create functions install matching dispose and copy functions in a per-object vtable;
 * the casts between spAttachment and the concrete types need the base struct to come first.
 * Geometry is filled in after creation, and updateOffset and updateUVs derive region corners and
 * mesh texture coordinates from it, so they must run again when their inputs change. The atlas
 * loader at the end finds the region for an attachment and stores its placement.
 */
#include "skeleton/attachment.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "skeleton/atlas.h"
#include "skeleton/bone.h"
#include "skeleton/skeleton.h"
#include "skeleton/slot.h"

namespace {

// One serial counter for every vertex attachment of the process.
int nextVertexAttachmentId = 0;

template <typename T>
T* CopyBlock(const T* from, int count)
{
    if (!from || count <= 0) return nullptr;
    T* copy = SP_MALLOC(T, count);
    memcpy(copy, from, sizeof(T) * static_cast<size_t>(count));
    return copy;
}

// The atlas region a region or mesh attachment draws, and where the region's
// trimmed image sits within the original.
template <typename T>
void CopyRegionPlacement(const T* from, T* to)
{
    to->rendererObject = from->rendererObject;
    to->regionOffsetX = from->regionOffsetX;
    to->regionOffsetY = from->regionOffsetY;
    to->regionWidth = from->regionWidth;
    to->regionHeight = from->regionHeight;
    to->regionOriginalWidth = from->regionOriginalWidth;
    to->regionOriginalHeight = from->regionOriginalHeight;
}

template <typename T>
void SetRegionPlacement(T* attachment, spAtlasRegion* region)
{
    attachment->rendererObject = region;
    attachment->regionOffsetX = region->offsetX;
    attachment->regionOffsetY = region->offsetY;
    attachment->regionWidth = region->width;
    attachment->regionHeight = region->height;
    attachment->regionOriginalWidth = region->originalWidth;
    attachment->regionOriginalHeight = region->originalHeight;
}

}  // namespace

// The vtable is allocated per attachment and freed in spAttachment_deinit. dispose must release
// the whole object, since spAttachment_dispose does nothing more after calling it.
void spAttachment_init(spAttachment* self, const char* name, int type, void (*dispose)(spAttachment*),
                       spAttachment* (*copy)(spAttachment*))
{
    self->vtable = SP_NEW(spAttachmentVtable);
    self->vtable->dispose = dispose;
    self->vtable->copy = copy;
    self->name = spStrdup(name);
    self->type = type;
}

void spAttachment_deinit(spAttachment* self)
{
    // Runs before the name and vtable are freed, so the loader can still read them. The copy
    // functions do not set attachmentLoader, so copies skip this call.
    if (self->attachmentLoader) spAttachmentLoader_disposeAttachment(self->attachmentLoader, self);
    SP_FREE(self->vtable);
    SP_FREE(self->name);
}

spAttachment* spAttachment_copy(spAttachment* self)
{
    return self->vtable->copy(self);
}

void spAttachment_dispose(spAttachment* self)
{
    // A new attachment has a count of 0, so a single call disposes of it. With two holders
    // counted, the first call takes 2 to 1 and the second releases the object.
    self->refCount--;
    if (self->refCount <= 0) self->vtable->dispose(self);
}

// Tells whether a cast to spVertexAttachment is valid. Linked meshes count as well, because they
// are created with type SP_ATTACHMENT_MESH.
int spAttachment_isVertex(const spAttachment* self)
{
    if (!self) return 0;
    switch (self->type) {
    case SP_ATTACHMENT_BOUNDING_BOX:
    case SP_ATTACHMENT_MESH:
    case SP_ATTACHMENT_PATH:
    case SP_ATTACHMENT_CLIPPING:
        return 1;
    default:
        return 0;
    }
}

void spVertexAttachment_init(spVertexAttachment* self)
{
    self->id = nextVertexAttachmentId++;
    // Points to itself until spMeshAttachment_newLinkedMesh replaces it with the source's target.
    self->timelineAttachment = self;
}

// Frees the geometry, so it must not run for a linked mesh, whose blocks belong to its parent.
void spVertexAttachment_deinit(spVertexAttachment* self)
{
    spAttachment_deinit(&self->super);
    SP_FREE(self->bones);
    SP_FREE(self->vertices);
}

// start and count are in floats, two per vertex, while output advances by stride. With bones null,
// vertices holds plain x, y pairs moved by the slot's bone. Otherwise bones holds, per vertex, a
// number n and then n bone indices, and vertices holds x, y, weight for each of those influences;
// the result is the weighted sum of the bone transforms. Weights are used as given, without
// normalising.
void spVertexAttachment_computeWorldVertices(spVertexAttachment* self, spSlot* slot, int start, int count,
                                             float* output, int offset, int stride)
{
    // Turns count into the end index in output: count 8, offset 2 and stride 5 give 2 + 4 * 5 =
    // 22, with vertices written at 2, 7, 12 and 17.
    count = offset + (count >> 1) * stride;
    const spSkeleton* skeleton = slot->bone->skeleton;
    int deformCount = slot->deformCount;
    const float* deform = slot->deform;
    const float* vertices = self->vertices;
    const int* bones = self->bones;
    if (!bones) {
        // Here deform holds complete positions that replace the vertices, and it is indexed from
        // start too, so it must cover the same range. In the weighted branch below it holds
        // offsets to add.
        if (deformCount > 0) vertices = deform;
        const spBone* bone = slot->bone;
        float x = bone->worldX, y = bone->worldY;
        float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
        for (int v = start, w = offset; w < count; v += 2, w += stride) {
            float vx = vertices[v], vy = vertices[v + 1];
            output[w] = vx * a + vy * b + x;
            output[w + 1] = vx * c + vy * d + y;
        }
        return;
    }
    // Weighted vertices vary in length, so start is reached by walking. With bones 2, 0, 3, 1, 5
    // and start 4, v goes to 3 and then 5, skip to 2 and then 3, so b becomes 9 and f becomes 6.
    int v = 0, skip = 0;
    for (int i = 0; i < start; i += 2) {
        int n = bones[v];
        v += n + 1;
        skip += n;
    }
    spBone* const* skeletonBones = skeleton->bones;
    int b = skip * 3;
    int f = skip << 1;
    for (int w = offset; w < count; w += stride) {
        float wx = 0, wy = 0;
        int n = bones[v++];
        n += v;
        for (; v < n; ++v, b += 3) {
            const spBone* bone = skeletonBones[bones[v]];
            float vx = vertices[b], vy = vertices[b + 1], weight = vertices[b + 2];
            if (deformCount != 0) {
                // There is one offset pair per influence, not per vertex, so f advances together
                // with b.
                vx += deform[f];
                vy += deform[f + 1];
                f += 2;
            }
            wx += (vx * bone->a + vy * bone->b + bone->worldX) * weight;
            wy += (vx * bone->c + vy * bone->d + bone->worldY) * weight;
        }
        output[w] = wx;
        output[w + 1] = wy;
    }
}

// Gives to its own copies, so the two share no geometry. They must be different objects, since
// to's blocks are freed first. id and timelineAttachment stay those of to.
void spVertexAttachment_copyTo(const spVertexAttachment* from, spVertexAttachment* to)
{
    SP_FREE(to->bones);
    to->bones = CopyBlock(from->bones, from->bonesCount);
    to->bonesCount = to->bones ? from->bonesCount : 0;
    SP_FREE(to->vertices);
    to->vertices = CopyBlock(from->vertices, from->verticesCount);
    to->verticesCount = to->vertices ? from->verticesCount : 0;
    to->worldVerticesLength = from->worldVerticesLength;
}

// Region attachments.

namespace {

void RegionDispose(spAttachment* attachment)
{
    spRegionAttachment* self = reinterpret_cast<spRegionAttachment*>(attachment);
    spAttachment_deinit(attachment);
    SP_FREE(self->path);
    SP_FREE(self);
}

// The uvs and offset arrays are copied as computed, so the copy needs no updateOffset of its own.
spAttachment* RegionCopy(spAttachment* attachment)
{
    const spRegionAttachment* self = reinterpret_cast<spRegionAttachment*>(attachment);
    spRegionAttachment* copy = spRegionAttachment_create(attachment->name);
    CopyRegionPlacement(self, copy);
    copy->path = spStrdup(self->path);
    copy->x = self->x;
    copy->y = self->y;
    copy->scaleX = self->scaleX;
    copy->scaleY = self->scaleY;
    copy->rotation = self->rotation;
    copy->width = self->width;
    copy->height = self->height;
    memcpy(copy->uvs, self->uvs, sizeof(copy->uvs));
    memcpy(copy->offset, self->offset, sizeof(copy->offset));
    copy->color = self->color;
    return &copy->super;
}

}  // namespace

spRegionAttachment* spRegionAttachment_create(const char* name)
{
    spRegionAttachment* self = SP_NEW(spRegionAttachment);
    self->scaleX = 1;
    self->scaleY = 1;
    spColor_setFromFloats(&self->color, 1, 1, 1, 1);
    spAttachment_init(&self->super, name, SP_ATTACHMENT_REGION, RegionDispose, RegionCopy);
    return self;
}

// Corners go lower right, lower left, upper left, upper right, the order in which
// spRegionAttachment_computeWorldVertices writes positions, with v2 at the lower edge. At 90
// degrees the coordinates move round by one corner: the lower right takes u2, v instead of u2, v2.
void spRegionAttachment_setUVs(spRegionAttachment* self, float u, float v, float u2, float v2, float degrees)
{
    float* uvs = self->uvs;
    if (degrees == 90) {
        uvs[0] = u2; uvs[1] = v;
        uvs[2] = u2; uvs[3] = v2;
        uvs[4] = u;  uvs[5] = v2;
        uvs[6] = u;  uvs[7] = v;
    } else {
        uvs[0] = u2; uvs[1] = v2;
        uvs[2] = u;  uvs[3] = v2;
        uvs[4] = u;  uvs[5] = v;
        uvs[6] = u2; uvs[7] = v;
    }
}

// Finds the corners of the trimmed image relative to the bone, with the original image centred on
// x, y. With width 100, original width 200, scaleX 1, offset 20 and region width 100, regionScaleX
// is 0.5, the left edge is -50 + 10 = -40 and the right edge -40 + 50 = 10. Run it again after
// changing position, scale, rotation, size or placement. The original sizes must not be zero.
void spRegionAttachment_updateOffset(spRegionAttachment* self)
{
    float regionScaleX = self->width / static_cast<float>(self->regionOriginalWidth) * self->scaleX;
    float regionScaleY = self->height / static_cast<float>(self->regionOriginalHeight) * self->scaleY;
    float localX = -self->width * 0.5f * self->scaleX + static_cast<float>(self->regionOffsetX) * regionScaleX;
    float localY = -self->height * 0.5f * self->scaleY + static_cast<float>(self->regionOffsetY) * regionScaleY;
    float localX2 = localX + static_cast<float>(self->regionWidth) * regionScaleX;
    float localY2 = localY + static_cast<float>(self->regionHeight) * regionScaleY;
    float radians = self->rotation * SP_DEG_RAD;
    float co = cosf(radians), si = sinf(radians);
    float x = self->x, y = self->y;
    float* offset = self->offset;
    offset[0] = localX * co - localY * si + x;
    offset[1] = localY * co + localX * si + y;
    offset[2] = localX * co - localY2 * si + x;
    offset[3] = localY2 * co + localX * si + y;
    offset[4] = localX2 * co - localY2 * si + x;
    offset[5] = localY2 * co + localX2 * si + y;
    offset[6] = localX2 * co - localY * si + x;
    offset[7] = localY * co + localX2 * si + y;
}

void spRegionAttachment_computeWorldVertices(const spRegionAttachment* self, const spBone* bone, float* vertices)
{
    const float* offset = self->offset;
    // offset starts at the lower left, uvs at the lower right. These start indices reorder the
    // corners so that vertex i matches pair i of uvs.
    static const int corners[4] = {6, 0, 2, 4};
    for (int i = 0; i < 4; ++i) {
        float ox = offset[corners[i]], oy = offset[corners[i] + 1];
        vertices[i * 2] = ox * bone->a + oy * bone->b + bone->worldX;
        vertices[i * 2 + 1] = ox * bone->c + oy * bone->d + bone->worldY;
    }
}

// Mesh attachments.

namespace {

// What a copy and a linked mesh take from their source: the atlas region, the path and the colour.
void CopyMeshRegion(const spMeshAttachment* self, spMeshAttachment* copy)
{
    CopyRegionPlacement(self, copy);
    copy->regionU = self->regionU;
    copy->regionV = self->regionV;
    copy->regionU2 = self->regionU2;
    copy->regionV2 = self->regionV2;
    copy->regionDegrees = self->regionDegrees;
    copy->path = spStrdup(self->path);
    copy->color = self->color;
}

void MeshDispose(spAttachment* attachment)
{
    spMeshAttachment* self = reinterpret_cast<spMeshAttachment*>(attachment);
    SP_FREE(self->path);
    SP_FREE(self->uvs);
    // A linked mesh owns its path and uvs but borrows the remaining blocks; freeing those here
    // would leave the parent with dead pointers.
    if (self->parentMesh) {
        spAttachment_deinit(attachment);
    } else {
        spVertexAttachment_deinit(&self->super);
        SP_FREE(self->regionUVs);
        SP_FREE(self->triangles);
        SP_FREE(self->edges);
    }
    SP_FREE(self);
}

spAttachment* MeshCopy(spAttachment* attachment)
{
    spMeshAttachment* self = reinterpret_cast<spMeshAttachment*>(attachment);
    // Copying a linked mesh gives another link to the same parent, not a deep copy.
    if (self->parentMesh) return &spMeshAttachment_newLinkedMesh(self)->super.super;
    spMeshAttachment* copy = spMeshAttachment_create(attachment->name);
    CopyMeshRegion(self, copy);
    spVertexAttachment_copyTo(&self->super, &copy->super);
    // Two floats per vertex, which is also the length of regionUVs and uvs.
    int length = self->super.worldVerticesLength;
    copy->regionUVs = CopyBlock(self->regionUVs, length);
    copy->uvs = CopyBlock(self->uvs, length);
    copy->triangles = CopyBlock(self->triangles, self->trianglesCount);
    copy->trianglesCount = copy->triangles ? self->trianglesCount : 0;
    if (self->edgesCount > 0) {
        copy->edges = CopyBlock(self->edges, self->edgesCount);
        copy->edgesCount = self->edgesCount;
    }
    copy->hullLength = self->hullLength;
    copy->width = self->width;
    copy->height = self->height;
    return &copy->super.super;
}

}  // namespace

spMeshAttachment* spMeshAttachment_create(const char* name)
{
    spMeshAttachment* self = SP_NEW(spMeshAttachment);
    spVertexAttachment_init(&self->super);
    spColor_setFromFloats(&self->color, 1, 1, 1, 1);
    spAttachment_init(&self->super.super, name, SP_ATTACHMENT_MESH, MeshDispose, MeshCopy);
    return self;
}

// Maps regionUVs, given as 0 to 1 across the untrimmed image, to page coordinates. In each branch
// tw and th are the page size in pixels, recovered from the region; u and v are where the
// untrimmed image would start, w and h its extent. Upright example: u from 0.25 to 0.375, width
// 32, offset 8 and original width 64 give tw 32 / 0.125 = 256, u 0.25 - 8 / 256 = 0.21875 and w
// 0.25, so 0.5 maps to 0.34375.
void spMeshAttachment_updateUVs(spMeshAttachment* self)
{
    int n = self->super.worldVerticesLength;
    SP_FREE(self->uvs);
    self->uvs = nullptr;
    // Without vertices or regionUVs, uvs stays null; it was cleared above so that MeshDispose does
    // not free the old block twice.
    if (n <= 0 || !self->regionUVs) return;
    float* uvs = self->uvs = SP_MALLOC(float, n);
    const float* r = self->regionUVs;
    float u0 = self->regionU, v0 = self->regionV;
    float du = self->regionU2 - self->regionU, dv = self->regionV2 - self->regionV;
    float width = static_cast<float>(self->regionWidth), height = static_cast<float>(self->regionHeight);
    float originalWidth = static_cast<float>(self->regionOriginalWidth);
    float originalHeight = static_cast<float>(self->regionOriginalHeight);
    float offsetX = static_cast<float>(self->regionOffsetX), offsetY = static_cast<float>(self->regionOffsetY);
    float tw, th, u, v, w, h;
    switch (self->regionDegrees) {
    case 90:
        // At 90 degrees FinishRegion swaps the sides, so height spans u and width spans v. The
        // image's y then drives u, and its x drives v backwards.
        tw = height / du;
        th = width / dv;
        u = u0 - (originalHeight - offsetY - height) / tw;
        v = v0 - (originalWidth - offsetX - width) / th;
        w = originalHeight / tw;
        h = originalWidth / th;
        for (int i = 0; i + 1 < n; i += 2) {
            uvs[i] = u + r[i + 1] * w;
            uvs[i + 1] = v + (1 - r[i]) * h;
        }
        return;
    case 180:
        tw = width / du;
        th = height / dv;
        // Turned upside down, the margin right of the trimmed image comes first along u, and the
        // bottom margin first along v.
        u = u0 - (originalWidth - offsetX - width) / tw;
        v = v0 - offsetY / th;
        w = originalWidth / tw;
        h = originalHeight / th;
        for (int i = 0; i + 1 < n; i += 2) {
            uvs[i] = u + (1 - r[i]) * w;
            uvs[i + 1] = v + (1 - r[i + 1]) * h;
        }
        return;
    case 270:
        // FinishRegion swaps the sides for 90 degrees alone, so width / du still recovers the page
        // width here, although the image's axes are exchanged below.
        tw = width / du;
        th = height / dv;
        u = u0 - offsetY / tw;
        v = v0 - offsetX / th;
        w = originalHeight / tw;
        h = originalWidth / th;
        for (int i = 0; i + 1 < n; i += 2) {
            uvs[i] = u + (1 - r[i + 1]) * w;
            uvs[i + 1] = v + r[i] * h;
        }
        return;
    default:
        tw = width / du;
        th = height / dv;
        u = u0 - offsetX / tw;
        // offsetY counts from the bottom of the original while v grows downwards, so the margin
        // above the trimmed image is what remains of the height.
        v = v0 - (originalHeight - offsetY - height) / th;
        w = originalWidth / tw;
        h = originalHeight / th;
        for (int i = 0; i + 1 < n; i += 2) {
            uvs[i] = u + r[i] * w;
            uvs[i + 1] = v + r[i + 1] * h;
        }
        return;
    }
}

// Borrows the parent's geometry by pointer, so the parent must be filled in beforehand and outlive
// the link. The pointers self held are overwritten, not freed, so call it on a mesh without
// geometry of its own. uvs is untouched; updateUVs has to follow.
void spMeshAttachment_setParentMesh(spMeshAttachment* self, spMeshAttachment* parentMesh)
{
    self->parentMesh = parentMesh;
    if (!parentMesh) return;
    self->super.bones = parentMesh->super.bones;
    self->super.bonesCount = parentMesh->super.bonesCount;
    self->super.vertices = parentMesh->super.vertices;
    self->super.verticesCount = parentMesh->super.verticesCount;
    self->regionUVs = parentMesh->regionUVs;
    self->triangles = parentMesh->triangles;
    self->trianglesCount = parentMesh->trianglesCount;
    self->hullLength = parentMesh->hullLength;
    self->super.worldVerticesLength = parentMesh->super.worldVerticesLength;
    self->edges = parentMesh->edges;
    self->edgesCount = parentMesh->edgesCount;
    self->width = parentMesh->width;
    self->height = parentMesh->height;
}

spMeshAttachment* spMeshAttachment_newLinkedMesh(spMeshAttachment* self)
{
    spMeshAttachment* copy = spMeshAttachment_create(self->super.super.name);
    CopyMeshRegion(self, copy);
    copy->super.timelineAttachment = self->super.timelineAttachment;
    // Linking to the source's own parent keeps links one level deep, so parentMesh is the mesh
    // that owns the geometry.
    spMeshAttachment_setParentMesh(copy, self->parentMesh ? self->parentMesh : self);
    // Must follow setParentMesh, which supplies regionUVs and worldVerticesLength.
    spMeshAttachment_updateUVs(copy);
    return copy;
}

// Bounding boxes, paths, points and clipping polygons.

namespace {

void VertexDispose(spAttachment* attachment)
{
    spVertexAttachment_deinit(reinterpret_cast<spVertexAttachment*>(attachment));
    SP_FREE(attachment);
}

spAttachment* BoundingBoxCopy(spAttachment* attachment)
{
    spBoundingBoxAttachment* copy = spBoundingBoxAttachment_create(attachment->name);
    spVertexAttachment_copyTo(reinterpret_cast<spVertexAttachment*>(attachment), &copy->super);
    return &copy->super.super;
}

void PathDispose(spAttachment* attachment)
{
    spPathAttachment* self = reinterpret_cast<spPathAttachment*>(attachment);
    spVertexAttachment_deinit(&self->super);
    SP_FREE(self->lengths);
    SP_FREE(self);
}

spAttachment* PathCopy(spAttachment* attachment)
{
    const spPathAttachment* self = reinterpret_cast<spPathAttachment*>(attachment);
    spPathAttachment* copy = spPathAttachment_create(attachment->name);
    spVertexAttachment_copyTo(&self->super, &copy->super);
    copy->lengths = CopyBlock(self->lengths, self->lengthsLength);
    // The count follows the copied block, so missing lengths leave it at 0.
    copy->lengthsLength = copy->lengths ? self->lengthsLength : 0;
    copy->closed = self->closed;
    copy->constantSpeed = self->constantSpeed;
    return &copy->super.super;
}

void PointDispose(spAttachment* attachment)
{
    spAttachment_deinit(attachment);
    SP_FREE(attachment);
}

spAttachment* PointCopy(spAttachment* attachment)
{
    const spPointAttachment* self = reinterpret_cast<spPointAttachment*>(attachment);
    spPointAttachment* copy = spPointAttachment_create(attachment->name);
    copy->x = self->x;
    copy->y = self->y;
    copy->rotation = self->rotation;
    copy->color = self->color;
    return &copy->super;
}

spAttachment* ClippingCopy(spAttachment* attachment)
{
    const spClippingAttachment* self = reinterpret_cast<spClippingAttachment*>(attachment);
    spClippingAttachment* copy = spClippingAttachment_create(attachment->name);
    spVertexAttachment_copyTo(&self->super, &copy->super);
    copy->endSlot = self->endSlot;
    return &copy->super.super;
}

}  // namespace

spBoundingBoxAttachment* spBoundingBoxAttachment_create(const char* name)
{
    spBoundingBoxAttachment* self = SP_NEW(spBoundingBoxAttachment);
    spVertexAttachment_init(&self->super);
    spAttachment_init(&self->super.super, name, SP_ATTACHMENT_BOUNDING_BOX, VertexDispose, BoundingBoxCopy);
    return self;
}

spPathAttachment* spPathAttachment_create(const char* name)
{
    spPathAttachment* self = SP_NEW(spPathAttachment);
    spVertexAttachment_init(&self->super);
    spAttachment_init(&self->super.super, name, SP_ATTACHMENT_PATH, PathDispose, PathCopy);
    return self;
}

spPointAttachment* spPointAttachment_create(const char* name)
{
    spPointAttachment* self = SP_NEW(spPointAttachment);
    spAttachment_init(&self->super, name, SP_ATTACHMENT_POINT, PointDispose, PointCopy);
    return self;
}

void spPointAttachment_computeWorldPosition(const spPointAttachment* self, const spBone* bone, float* x, float* y)
{
    *x = self->x * bone->a + self->y * bone->b + bone->worldX;
    *y = self->x * bone->c + self->y * bone->d + bone->worldY;
}

// Sends the point's direction through the bone's matrix, without translation, and reads the angle
// back, so the bone's scale and shear affect it too. The result lies within -180 to 180 degrees.
// With a 0, b -1, c 1, d 0 and rotation 0, the direction is (0, 1), which gives 90.
float spPointAttachment_computeWorldRotation(const spPointAttachment* self, const spBone* bone)
{
    float r = self->rotation * SP_DEG_RAD;
    float co = cosf(r), si = sinf(r);
    float ix = co * bone->a + si * bone->b;
    float iy = co * bone->c + si * bone->d;
    return atan2f(iy, ix) * SP_RAD_DEG;
}

spClippingAttachment* spClippingAttachment_create(const char* name)
{
    spClippingAttachment* self = SP_NEW(spClippingAttachment);
    spVertexAttachment_init(&self->super);
    spAttachment_init(&self->super.super, name, SP_ATTACHMENT_CLIPPING, VertexDispose, ClippingCopy);
    return self;
}

// Loaders.

void spAttachmentLoader_init(spAttachmentLoader* self, const spAttachmentLoaderVtable& operations)
{
    // The table is copied to the heap, so callers can pass a temporary, as
    // spAtlasAttachmentLoader_create does.
    self->vtable = SP_NEW(spAttachmentLoaderVtable);
    *self->vtable = operations;
}

void spAttachmentLoader_deinit(spAttachmentLoader* self)
{
    SP_FREE(self->vtable);
    SP_FREE(self->error1);
    SP_FREE(self->error2);
}

// The vtable's dispose releases the members, the vtable among them, and the object itself is freed
// here, so a dispose operation must not free self.
void spAttachmentLoader_dispose(spAttachmentLoader* self)
{
    self->vtable->dispose(self);
    SP_FREE(self);
}

spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* self, spSkin* skin, int type, const char* name,
                                                  const char* path)
{
    // Errors of an earlier call are dropped, so after a null result the strings belong to this
    // call. The fields are nulled because deinit frees them too.
    SP_FREE(self->error1);
    SP_FREE(self->error2);
    self->error1 = nullptr;
    self->error2 = nullptr;
    return self->vtable->createAttachment(self, skin, type, name, path);
}

void spAttachmentLoader_configureAttachment(spAttachmentLoader* self, spAttachment* attachment)
{
    if (self->vtable->configureAttachment) self->vtable->configureAttachment(self, attachment);
}

void spAttachmentLoader_disposeAttachment(spAttachmentLoader* self, spAttachment* attachment)
{
    if (self->vtable->disposeAttachment) self->vtable->disposeAttachment(self, attachment);
}

void spAttachmentLoader_setError(spAttachmentLoader* self, const char* error1, const char* error2)
{
    spSetString(&self->error1, error1);
    spSetString(&self->error2, error2);
}

void spAttachmentLoader_setUnknownTypeError(spAttachmentLoader* self, int type)
{
    // The longest int, -2147483648, takes 12 bytes with its terminator.
    char number[16];
    snprintf(number, sizeof(number), "%d", type);
    spAttachmentLoader_setError(self, "Unknown attachment type: ", number);
}

namespace {

// Looks the region up by path but names the attachment by name, so several attachments can draw
// one region. A missing region or unknown type gives null with the error set. The result is not
// ready to draw: a region attachment still needs its size and updateOffset, a mesh its geometry
// and updateUVs.
spAttachment* AtlasCreateAttachment(spAttachmentLoader* loader, spSkin*, int type, const char* name,
                                    const char* path)
{
    spAtlasAttachmentLoader* self = reinterpret_cast<spAtlasAttachmentLoader*>(loader);
    switch (type) {
    case SP_ATTACHMENT_REGION: {
        spAtlasRegion* region = spAtlas_findRegion(self->atlas, path);
        if (!region) {
            spAttachmentLoader_setError(loader, "Region not found: ", path);
            return nullptr;
        }
        spRegionAttachment* attachment = spRegionAttachment_create(name);
        SetRegionPlacement(attachment, region);
        spRegionAttachment_setUVs(attachment, region->u, region->v, region->u2, region->v2,
                                  region->degrees == 90 ? 90.0f : 0.0f);
        return &attachment->super;
    }
    case SP_ATTACHMENT_BOUNDING_BOX:
        return &spBoundingBoxAttachment_create(name)->super.super;
    case SP_ATTACHMENT_MESH:
    // A linked mesh starts as a plain mesh and becomes linked through
    // spMeshAttachment_setParentMesh.
    case SP_ATTACHMENT_LINKED_MESH: {
        spAtlasRegion* region = spAtlas_findRegion(self->atlas, path);
        if (!region) {
            spAttachmentLoader_setError(loader, "Region not found: ", path);
            return nullptr;
        }
        spMeshAttachment* attachment = spMeshAttachment_create(name);
        SetRegionPlacement(attachment, region);
        attachment->regionU = region->u;
        attachment->regionV = region->v;
        attachment->regionU2 = region->u2;
        attachment->regionV2 = region->v2;
        attachment->regionDegrees = region->degrees;
        return &attachment->super.super;
    }
    case SP_ATTACHMENT_PATH:
        return &spPathAttachment_create(name)->super.super;
    case SP_ATTACHMENT_POINT:
        return &spPointAttachment_create(name)->super;
    case SP_ATTACHMENT_CLIPPING:
        return &spClippingAttachment_create(name)->super.super;
    default:
        spAttachmentLoader_setUnknownTypeError(loader, type);
        return nullptr;
    }
}

}  // namespace

spAtlasAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas)
{
    spAtlasAttachmentLoader* self = SP_NEW(spAtlasAttachmentLoader);
    // The two null operations are the optional ones. The plain deinit is enough as dispose because
    // the atlas is borrowed and stays with its owner.
    spAttachmentLoader_init(&self->super, {AtlasCreateAttachment, nullptr, nullptr, spAttachmentLoader_deinit});
    self->atlas = atlas;
    return self;
}
