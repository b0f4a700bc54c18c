// The world polygons of the bounding-box attachments a posed skeleton shows
// on active slots, with the box around all of them, for point, segment and
// box hit tests. Refreshed with spSkeletonBounds_update after each pose;
// the arrays and polygons only grow and are reused between updates.
#pragma once

struct spSkeleton;
struct spBoundingBoxAttachment;

struct spPolygon {
    float* vertices;
    int count;
    int capacity;
};

spPolygon* spPolygon_create(int capacity);
void spPolygon_dispose(spPolygon* self);
int spPolygon_containsPoint(const spPolygon* self, float x, float y);
int spPolygon_intersectsSegment(const spPolygon* self, float x1, float y1, float x2, float y2);

struct spSkeletonBounds {
    int count;
    spBoundingBoxAttachment** boundingBoxes;
    spPolygon** polygons;
    float minX, minY, maxX, maxY;
    int capacity;
};

spSkeletonBounds* spSkeletonBounds_create();
void spSkeletonBounds_dispose(spSkeletonBounds* self);
void spSkeletonBounds_update(spSkeletonBounds* self, spSkeleton* skeleton);
int spSkeletonBounds_aabbContainsPoint(const spSkeletonBounds* self, float x, float y);
int spSkeletonBounds_aabbIntersectsSegment(const spSkeletonBounds* self, float x1, float y1, float x2, float y2);
int spSkeletonBounds_aabbIntersectsSkeleton(const spSkeletonBounds* self, const spSkeletonBounds* bounds);
spBoundingBoxAttachment* spSkeletonBounds_containsPoint(const spSkeletonBounds* self, float x, float y);
spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(const spSkeletonBounds* self, float x1, float y1,
                                                            float x2, float y2);
spPolygon* spSkeletonBounds_getPolygon(const spSkeletonBounds* self, const spBoundingBoxAttachment* boundingBox);
