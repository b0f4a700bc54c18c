/*
 * Turns the bounding-box attachments of a posed skeleton into world-space polygons and answers
 * point and segment queries on them. spSkeletonBounds_update takes a snapshot: entry i of polygons
 * belongs to entry i of boundingBoxes for i below count, and one axis-aligned box encloses them
 * all. The queries read only this snapshot, so update has to run again after the pose or an
 * attachment changes. Polygon buffers stay allocated between updates and are reused.
 */
#include "skeleton/skeleton_bounds.h"

#include <cstring>

#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"

spPolygon* spPolygon_create(int capacity)
{
    spPolygon* self = SP_NEW(spPolygon);
    // Capacity and count are numbers of floats, two per vertex.
    self->capacity = capacity;
    self->vertices = SP_MALLOC(float, capacity);
    return self;
}

void spPolygon_dispose(spPolygon* self)
{
    SP_FREE(self->vertices);
    SP_FREE(self);
}

// Counts the edges crossed to the left of the point; an odd number means inside. For a square from
// 0,0 to 10,10 and the point 5,5, only the edge at x = 0 counts.
int spPolygon_containsPoint(const spPolygon* self, float x, float y)
{
    if (self->count < 2) return 0;
    int prevIndex = self->count - 2;
    bool inside = false;
    const float* v = self->vertices;
    for (int i = 0; i + 1 < self->count; i += 2) {
        float vertexY = v[i + 1], prevY = v[prevIndex + 1];
        // One end is compared strictly and the other not, so a vertex shared by two edges is not
        // counted twice. It also skips horizontal edges, which keeps the divisor below from being
        // zero.
        if ((vertexY < y && prevY >= y) || (prevY < y && vertexY >= y)) {
            float vertexX = v[i];
            if (vertexX + (y - vertexY) / (prevY - vertexY) * (v[prevIndex] - vertexX) < x) inside = !inside;
        }
        prevIndex = i;
    }
    return inside ? 1 : 0;
}

int spPolygon_intersectsSegment(const spPolygon* self, float x1, float y1, float x2, float y2)
{
    if (self->count < 2) return 0;
    const float* v = self->vertices;
    float width12 = x1 - x2, height12 = y1 - y2;
    float det1 = x1 * y2 - y1 * x2;
    // Starting from the last vertex makes the closing edge the first one tested.
    float x3 = v[self->count - 2], y3 = v[self->count - 1];
    for (int i = 0; i + 1 < self->count; i += 2) {
        float x4 = v[i], y4 = v[i + 1];
        float det2 = x3 * y4 - y3 * x4;
        float width34 = x3 - x4, height34 = y3 - y4;
        float det3 = width12 * height34 - height12 * width34;
        // Zero means that edge and segment are parallel; such an edge is skipped, even where the
        // two overlap.
        if (det3 != 0) {
            float x = (det1 * width34 - width12 * det2) / det3;
            // The crossing of the two infinite lines must lie within both the edge and the
            // segment, in x and then in y.
            if (((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((x >= x1 && x <= x2) || (x >= x2 && x <= x1))) {
                float y = (det1 * height34 - height12 * det2) / det3;
                if (((y >= y3 && y <= y4) || (y >= y4 && y <= y3)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1)))
                    return 1;
            }
        }
        x3 = x4;
        y3 = y4;
    }
    return 0;
}

spSkeletonBounds* spSkeletonBounds_create()
{
    return SP_NEW(spSkeletonBounds);
}

void spSkeletonBounds_dispose(spSkeletonBounds* self)
{
    // Runs to capacity, not count, because polygons from an earlier, larger update are still
    // owned. The attachments are not freed.
    for (int i = 0; i < self->capacity; ++i)
        if (self->polygons[i]) spPolygon_dispose(self->polygons[i]);
    SP_FREE(self->polygons);
    SP_FREE(self->boundingBoxes);
    SP_FREE(self);
}

void spSkeletonBounds_update(spSkeletonBounds* self, spSkeleton* skeleton)
{
    if (self->capacity < skeleton->slotsCount) {
        SP_FREE(self->boundingBoxes);
        self->boundingBoxes = SP_MALLOC(spBoundingBoxAttachment*, skeleton->slotsCount);
        // Existing polygons move to the larger array and the new entries start as null;
        // boundingBoxes needs no copy because it is refilled below.
        spPolygon** polygons = SP_CALLOC(spPolygon*, skeleton->slotsCount);
        if (self->capacity > 0)
            memcpy(polygons, self->polygons, sizeof(spPolygon*) * static_cast<size_t>(self->capacity));
        SP_FREE(self->polygons);
        self->polygons = polygons;
        self->capacity = skeleton->slotsCount;
    }
    // The limits start inverted, so with no bounding boxes the box contains no point.
    self->minX = 2147483648.0f;
    self->minY = 2147483648.0f;
    self->maxX = -2147483648.0f;
    self->maxY = -2147483648.0f;
    self->count = 0;
    for (int i = 0; i < skeleton->slotsCount; ++i) {
        spSlot* slot = skeleton->slots[i];
        if (!slot->bone->active) continue;
        spAttachment* attachment = slot->attachment;
        if (!attachment || attachment->type != SP_ATTACHMENT_BOUNDING_BOX) continue;
        spBoundingBoxAttachment* boundingBox = reinterpret_cast<spBoundingBoxAttachment*>(attachment);
        // Indexed by count, not by slot, so the entries stay packed when slots are skipped.
        self->boundingBoxes[self->count] = boundingBox;
        int length = boundingBox->super.worldVerticesLength;
        spPolygon* polygon = self->polygons[self->count];
        if (!polygon || polygon->capacity < length) {
            if (polygon) spPolygon_dispose(polygon);
            self->polygons[self->count] = polygon = spPolygon_create(length);
        }
        polygon->count = length;
        spVertexAttachment_computeWorldVertices(&boundingBox->super, slot, 0, length, polygon->vertices, 0, 2);
        for (int ii = 0; ii + 1 < polygon->count; ii += 2) {
            float x = polygon->vertices[ii], y = polygon->vertices[ii + 1];
            if (x < self->minX) self->minX = x;
            if (y < self->minY) self->minY = y;
            if (x > self->maxX) self->maxX = x;
            if (y > self->maxY) self->maxY = y;
        }
        self->count++;
    }
}

int spSkeletonBounds_aabbContainsPoint(const spSkeletonBounds* self, float x, float y)
{
    // Points on the border count as inside, unlike in the segment and skeleton tests, which are
    // strict.
    return x >= self->minX && x <= self->maxX && y >= self->minY && y <= self->maxY;
}

int spSkeletonBounds_aabbIntersectsSegment(const spSkeletonBounds* self, float x1, float y1, float x2, float y2)
{
    float minX = self->minX, minY = self->minY, maxX = self->maxX, maxY = self->maxY;
    if ((x1 <= minX && x2 <= minX) || (y1 <= minY && y2 <= minY) || (x1 >= maxX && x2 >= maxX) ||
        (y1 >= maxY && y2 >= maxY))
        return 0;
    // For a vertical segment the slope is infinite: both y tests fail, and the x tests reduce to
    // x1.
    float m = (y2 - y1) / (x2 - x1);
    float y = m * (minX - x1) + y1;
    if (y > minY && y < maxY) return 1;
    y = m * (maxX - x1) + y1;
    if (y > minY && y < maxY) return 1;
    float x = (minY - y1) / m + x1;
    if (x > minX && x < maxX) return 1;
    x = (maxY - y1) / m + x1;
    if (x > minX && x < maxX) return 1;
    return 0;
}

int spSkeletonBounds_aabbIntersectsSkeleton(const spSkeletonBounds* self, const spSkeletonBounds* bounds)
{
    return self->minX < bounds->maxX && self->maxX > bounds->minX && self->minY < bounds->maxY &&
           self->maxY > bounds->minY;
}

spBoundingBoxAttachment* spSkeletonBounds_containsPoint(const spSkeletonBounds* self, float x, float y)
{
    // Returns the first hit in slot order, without testing the enclosing box beforehand.
    for (int i = 0; i < self->count; ++i)
        if (spPolygon_containsPoint(self->polygons[i], x, y)) return self->boundingBoxes[i];
    return nullptr;
}

spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(const spSkeletonBounds* self, float x1, float y1,
                                                            float x2, float y2)
{
    for (int i = 0; i < self->count; ++i)
        if (spPolygon_intersectsSegment(self->polygons[i], x1, y1, x2, y2)) return self->boundingBoxes[i];
    return nullptr;
}

spPolygon* spSkeletonBounds_getPolygon(const spSkeletonBounds* self, const spBoundingBoxAttachment* boundingBox)
{
    // Matches by pointer. The polygon still belongs to the bounds, and a later update may
    // overwrite or free it.
    for (int i = 0; i < self->count; ++i)
        if (self->boundingBoxes[i] == boundingBox) return self->polygons[i];
    return nullptr;
}
