// Clipping of drawn triangles to a clipping attachment's polygon. At the
// clipping slot the attachment's world polygon is made clockwise and split
// by the triangulator (ear clipping, then triangles merged into convex
// pieces); each triangle list handed in afterwards comes out as the parts
// that lie inside the pieces, with texture coordinates interpolated over the
// source triangle. The pass ends at the attachment's end slot or when the
// drawer ends it. Lists are reused between draws and only grow.
#pragma once

#include "skeleton/array.h"

struct spSlot;
struct spClippingAttachment;

using spShortArray = spArray<short>;
using spUnsignedShortArray = spArray<unsigned short>;
using spArrayFloatArray = spArray<spFloatArray*>;
using spArrayShortArray = spArray<spShortArray*>;

struct spTriangulator {
    spArrayFloatArray* convexPolygons;
    spArrayShortArray* convexPolygonsIndices;
    spShortArray* indicesArray;
    spIntArray* isConcaveArray;
    spShortArray* triangles;
    spArrayFloatArray* polygonPool;
    spArrayShortArray* polygonIndicesPool;
};

spTriangulator* spTriangulator_create();
void spTriangulator_dispose(spTriangulator* self);
// Ear-clipping triangulation of a polygon (x, y pairs): vertex indices,
// three per triangle.
spShortArray* spTriangulator_triangulate(spTriangulator* self, spFloatArray* vertices);
// The triangles of a triangulation merged into convex polygons.
spArrayFloatArray* spTriangulator_decompose(spTriangulator* self, spFloatArray* vertices, spShortArray* triangles);

struct spSkeletonClipping {
    spTriangulator* triangulator;
    spFloatArray* clippingPolygon;
    spFloatArray* clipOutput;
    spFloatArray* clippedVertices;
    spFloatArray* clippedUVs;
    spUnsignedShortArray* clippedTriangles;
    spFloatArray* scratch;
    spClippingAttachment* clipAttachment;
    spArrayFloatArray* clippingPolygons;
};

spSkeletonClipping* spSkeletonClipping_create();
void spSkeletonClipping_dispose(spSkeletonClipping* self);
// Starts clipping to the attachment; the number of convex pieces, or 0 (and
// nothing changes) while another clipping is active.
int spSkeletonClipping_clipStart(spSkeletonClipping* self, spSlot* slot, spClippingAttachment* clip);
// Ends the clipping when the slot is the attachment's end slot.
void spSkeletonClipping_clipEnd(spSkeletonClipping* self, spSlot* slot);
void spSkeletonClipping_clipEnd2(spSkeletonClipping* self);
int spSkeletonClipping_isClipping(const spSkeletonClipping* self);
// Clips a triangle list; vertices and uvs are packed pairs of
// verticesLength floats each. Triangles naming a pair outside the lists,
// and triangles without area, are dropped.
void spSkeletonClipping_clipTriangles(spSkeletonClipping* self, const float* vertices, int verticesLength,
                                      const unsigned short* triangles, int trianglesLength, const float* uvs);
