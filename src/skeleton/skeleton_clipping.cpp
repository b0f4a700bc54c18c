/*
 * Cuts textured triangles down to the part inside a clipping polygon that may be concave.
 * spSkeletonClipping_clipStart poses the polygon, turns it clockwise and has the triangulator
 * split it into convex pieces; spSkeletonClipping_clipTriangles then cuts each triangle against
 * each piece and leaves new vertices, texture coordinates and indices in the clipped arrays, which
 * its next call overwrites. The clipEnd functions close the session, and until then another
 * clipStart is ignored. The pieces belong to the triangulator, which reuses their storage at the
 * next decomposition, so clippingPolygons is only borrowed.
 */
#include "skeleton/skeleton_clipping.h"

#include <cmath>

#include "skeleton/attachment.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/slot.h"

namespace {

constexpr int kListCapacity = 128;
constexpr int kPoolCapacity = 16;
// The highest value an unsigned short index can hold, so one batch of output has at most 65536
// vertices.
constexpr int kMaxClippedIndex = 65535;
// Decomposition stores point indices doubled in a signed short. With 16383 points the last index,
// 16382, doubles to 32764, still within the limit of 32767.
constexpr int kMaxPolygonPoints = 16383;

// True for three points in clockwise order with y pointing up: (0,0), (0,1), (1,0) gives 1, and
// swapping the last two gives -1. Points on one line give 0 and count as true.
bool PositiveArea(float p1x, float p1y, float p2x, float p2y, float p3x, float p3y)
{
    return p1x * (p3y - p2y) + p2x * (p1y - p3y) + p3x * (p2y - p1y) >= 0;
}

// Tests the corner between a point's two neighbours, wrapping at both ends: with 4 points, index 0
// has neighbours 3 and 1. The shifts turn point indices into offsets of x,y pairs. The answer is
// right only for a clockwise polygon, and a straight corner counts as not concave.
int IsConcave(int index, int count, const float* vertices, const short* indices)
{
    const int previous = indices[(count + index - 1) % count] << 1;
    const int current = indices[index] << 1;
    const int next = indices[(index + 1) % count] << 1;
    return !PositiveArea(vertices[previous], vertices[previous + 1], vertices[current], vertices[current + 1],
                         vertices[next], vertices[next + 1]);
}

// Gives the turning direction at p2 as 1 for clockwise with y up, or -1. Three points on one line
// give 1, so straight joins are accepted in clockwise pieces.
int Winding(float p1x, float p1y, float p2x, float p2y, float p3x, float p3y)
{
    const float px = p2x - p1x, py = p2y - p1y;
    return p3x * py - p3y * px + px * p1y - p1x * py >= 0 ? 1 : -1;
}

// A list is either in the pool or in use, never both. FreePolygon empties it on the way in, so a
// popped list starts with size 0 and keeps its old capacity.
spFloatArray* ObtainPolygon(spTriangulator* self)
{
    if (self->polygonPool->size > 0)
        return spArray_pop(self->polygonPool);
    return spArray_create<float>(kPoolCapacity);
}

spShortArray* ObtainPolygonIndices(spTriangulator* self)
{
    if (self->polygonIndicesPool->size > 0)
        return spArray_pop(self->polygonIndicesPool);
    return spArray_create<short>(kPoolCapacity);
}

void FreePolygon(spTriangulator* self, spFloatArray* polygon)
{
    spArray_clear(polygon);
    spArray_add(self->polygonPool, polygon);
}

void FreePolygonIndices(spTriangulator* self, spShortArray* indices)
{
    spArray_clear(indices);
    spArray_add(self->polygonIndicesPool, indices);
}

// Keeps a finished convex polygon and its indices, or gives an empty one
// back to the pools.
void KeepPolygon(spTriangulator* self, spFloatArray* polygon, spShortArray* indices)
{
    if (polygon->size > 0) {
        spArray_add(self->convexPolygons, polygon);
        spArray_add(self->convexPolygonsIndices, indices);
    } else {
        FreePolygon(self, polygon);
        FreePolygonIndices(self, indices);
    }
}

// Frees the inner lists before the outer one that holds the only pointers to them.
template <typename T>
void DisposeLists(spArray<spArray<T>*>* lists)
{
    for (int i = 0; i < lists->size; ++i)
        spArray_dispose(lists->items[i]);
    spArray_dispose(lists);
}

// The points of a polygon of n floats turned clockwise (negative shoelace
// area) when they are not.
void MakeClockwise(spFloatArray* polygon)
{
    float* v = polygon->items;
    const int n = polygon->size;
    // Without this check an empty polygon would be read before its start by v[n - 2].
    if (n < 2)
        return;
    // Begins with the edge from the last point back to the first, which the loop does not cover.
    // For (0,0), (1,0), (0,1) the area comes to 1, so the order is reversed to (0,1), (1,0),
    // (0,0). A polygon without area is reversed as well, which does no harm.
    float area = v[n - 2] * v[1] - v[0] * v[n - 1];
    for (int i = 0; i + 3 < n; i += 2)
        area += v[i] * v[i + 3] - v[i + 2] * v[i + 1];
    if (area < 0)
        return;
    for (int i = 0, last = n - 2, half = n >> 1; i < half; i += 2) {
        const int other = last - i;
        const float x = v[i], y = v[i + 1];
        v[i] = v[other];
        v[i + 1] = v[other + 1];
        v[other] = x;
        v[other + 1] = y;
    }
}

// Sutherland-Hodgman clipping of a triangle against a closed convex piece;
// true when the triangle was cut (an empty output: it lies outside).
bool Clip(spSkeletonClipping* self, float x1, float y1, float x2, float y2, float x3, float y3,
          const spFloatArray* clippingArea, spFloatArray* output)
{
    spFloatArray* originalOutput = output;
    bool clipped = false;
    spFloatArray* input;
    // The two buffers swap after each edge but the last, so the starting roles are chosen to make
    // the final pass write into the caller's array. A closed triangle has 8 floats and 3 edges,
    // hence two swaps, and starts with output as the target; a closed square has 10 floats and 4
    // edges, hence three swaps, and starts with scratch.
    if (clippingArea->size % 4 >= 2) {
        input = output;
        output = self->scratch;
    } else {
        input = self->scratch;
    }
    spArray_clear(input);
    // The first corner is repeated at the end so that the loop over successive points also covers
    // the closing side.
    const float triangle[8] = {x1, y1, x2, y2, x3, y3, x1, y1};
    spArray_addAllValues(input, triangle, 0, 8);
    spArray_clear(output);

    const float* area = clippingArea->items;
    const int lastEdge = clippingArea->size - 4;
    for (int i = 0;; i += 2) {
        // Fewer than two points make no edge; the triangle is then reported as lying outside.
        if (lastEdge < 0) {
            spArray_clear(originalOutput);
            return true;
        }
        const float ex = area[i], ey = area[i + 1];
        const float ex2 = area[i + 2], ey2 = area[i + 3];
        const float dx = ex - ex2, dy = ey - ey2;
        const float* in = input->items;
        for (int ii = 0, n = input->size - 2; ii < n; ii += 2) {
            const float ix = in[ii], iy = in[ii + 1];
            const float ix2 = in[ii + 2], iy2 = in[ii + 3];
            // Positive means inside, given a clockwise piece: for the edge from (0,0) to (0,1) the
            // test comes down to x > 0. A point exactly on the edge counts as outside, so a
            // triangle that merely touches the border is reported as cut even though its shape
            // stays the same.
            const bool side2 = dx * (iy2 - ey2) - dy * (ix2 - ex2) > 0;
            const bool side1 = dx * (iy - ey2) - dy * (ix - ex2) > 0;
            // Intersects the side with the line through the clipping edge. For the edge (0,0) to
            // (0,1) and the side (-1,0.5) to (1,0.5), s is -2 and ua is 0.5, which gives (0,0.5).
            // When the two are almost parallel the edge's start point is used, to avoid dividing
            // by nearly zero.
            float cx = ex, cy = ey;
            const float s = (ex2 - ex) * (iy2 - iy) - (ey2 - ey) * (ix2 - ix);
            if (std::fabs(s) > 0.000001f) {
                const float ua = ((ey - iy) * (ix2 - ix) - (ex - ix) * (iy2 - iy)) / s;
                cx = ex + (ex2 - ex) * ua;
                cy = ey + (ey2 - ey) * ua;
            }
            // Each side adds only what comes after its start point: the end when it stays inside,
            // the crossing when it leaves, the crossing and the end when it enters, and nothing
            // when it stays outside. That way no corner is added twice.
            if (side1 && side2) {
                spArray_add(output, ix2);
                spArray_add(output, iy2);
                continue;
            }
            clipped = true;
            if (side1) {
                spArray_add(output, cx);
                spArray_add(output, cy);
            } else if (side2) {
                spArray_add(output, cx);
                spArray_add(output, cy);
                spArray_add(output, ix2);
                spArray_add(output, iy2);
            }
        }
        if (output->size == 0) {
            spArray_clear(originalOutput);
            return true;
        }
        // Closes the result again, since the next pass also walks over successive points. The
        // repeated point of the last pass is dropped after the loop.
        spArray_add(output, output->items[0]);
        spArray_add(output, output->items[1]);
        if (i == lastEdge)
            break;
        spFloatArray* temp = output;
        output = input;
        spArray_clear(output);
        input = temp;
    }
    if (originalOutput != output) {
        spArray_clear(originalOutput);
        spArray_addAllValues(originalOutput, output->items, 0, output->size - 2);
    } else {
        spArray_setSize(originalOutput, originalOutput->size - 2);
    }
    return clipped;
}

} // namespace

// The lists made here are reused from call to call and grow as needed, so triangulating frame
// after frame settles without new allocations.
spTriangulator* spTriangulator_create()
{
    spTriangulator* self = SP_NEW(spTriangulator);
    self->convexPolygons = spArray_create<spFloatArray*>(kPoolCapacity);
    self->convexPolygonsIndices = spArray_create<spShortArray*>(kPoolCapacity);
    self->indicesArray = spArray_create<short>(kListCapacity);
    self->isConcaveArray = spArray_create<int>(kListCapacity);
    self->triangles = spArray_create<short>(kListCapacity);
    self->polygonPool = spArray_create<spFloatArray*>(kPoolCapacity);
    self->polygonIndicesPool = spArray_create<spShortArray*>(kListCapacity);
    return self;
}

void spTriangulator_dispose(spTriangulator* self)
{
    // Pieces still in use and pieces in the pools are separate lists, so disposing both sets frees
    // each one once.
    DisposeLists(self->convexPolygons);
    DisposeLists(self->convexPolygonsIndices);
    spArray_dispose(self->indicesArray);
    spArray_dispose(self->isConcaveArray);
    spArray_dispose(self->triangles);
    DisposeLists(self->polygonPool);
    DisposeLists(self->polygonIndicesPool);
    SP_FREE(self);
}

// Ear clipping: repeatedly cuts off a convex corner whose triangle contains no concave point,
// until three points are left. It expects a clockwise polygon without a repeated closing point.
// The result holds point indices, three per triangle, in a list owned by the triangulator that the
// next call overwrites. Fewer than three points give an empty list.
spShortArray* spTriangulator_triangulate(spTriangulator* self, spFloatArray* verticesArray)
{
    const float* vertices = verticesArray->items;
    int count = verticesArray->size >> 1;
    spShortArray* indicesArray = self->indicesArray;
    spArray_setSize(indicesArray, count);
    for (int i = 0; i < count; ++i)
        indicesArray->items[i] = static_cast<short>(i);
    // This pointer and isConcave stay valid for the whole cut, because both arrays are sized
    // beforehand and only shrink from here on.
    short* indices = indicesArray->items;
    spIntArray* isConcaveArray = self->isConcaveArray;
    spArray_setSize(isConcaveArray, count);
    for (int i = 0; i < count; ++i)
        isConcaveArray->items[i] = IsConcave(i, count, vertices, indices);
    int* isConcave = isConcaveArray->items;
    spShortArray* triangles = self->triangles;
    spArray_clear(triangles);
    // A polygon of n points gives n - 2 triangles, or 3 * (n - 2) indices, so this is more than
    // enough: 16 reserved for the 12 indices of a hexagon. The condition keeps the request from
    // going negative.
    spArray_ensureCapacity(triangles, count > 2 ? 4 * (count - 2) : 0);

    while (count > 3) {
        int previous = count - 1, i = 0, next = 1;
        for (;;) {
            if (!isConcave[i]) {
                const int p1 = indices[previous] << 1, p2 = indices[i] << 1, p3 = indices[next] << 1;
                const float p1x = vertices[p1], p1y = vertices[p1 + 1];
                const float p2x = vertices[p2], p2y = vertices[p2 + 1];
                const float p3x = vertices[p3], p3y = vertices[p3 + 1];
                bool ear = true;
                // Visits the points other than the three corners, wrapping past the end. Only
                // concave points need testing, and a point on the triangle's border also blocks
                // the ear.
                for (int ii = (next + 1) % count; ii != previous; ii = (ii + 1) % count) {
                    if (!isConcave[ii])
                        continue;
                    const int v = indices[ii] << 1;
                    const float vx = vertices[v], vy = vertices[v + 1];
                    if (PositiveArea(p3x, p3y, p1x, p1y, vx, vy) && PositiveArea(p1x, p1y, p2x, p2y, vx, vy) &&
                        PositiveArea(p2x, p2y, p3x, p3y, vx, vy)) {
                        ear = false;
                        break;
                    }
                }
                if (ear)
                    break;
            }
            // The scan has reached the last corner without finding an ear, as can happen with
            // crossing or degenerate outlines. It steps back to a corner that is not concave, or
            // to index 0, and cuts there anyway, so that count falls on every round and the outer
            // loop ends.
            if (next == 0) {
                while (i > 0 && isConcave[i])
                    --i;
                break;
            }
            previous = i;
            i = next;
            next = (next + 1) % count;
        }
        spArray_add(triangles, indices[(count + i - 1) % count]);
        spArray_add(triangles, indices[i]);
        spArray_add(triangles, indices[(i + 1) % count]);
        spArray_removeAt(indicesArray, i);
        spArray_removeAt(isConcaveArray, i);
        --count;
        // Only the two neighbours of the removed corner change shape. If index 4 of 5 is removed,
        // count is 4 and the neighbours are 3 and 0; otherwise the next neighbour has moved down
        // into i itself.
        const int previousIndex = (count + i - 1) % count;
        const int nextIndex = i == count ? 0 : i;
        isConcave[previousIndex] = IsConcave(previousIndex, count, vertices, indices);
        isConcave[nextIndex] = IsConcave(nextIndex, count, vertices, indices);
    }
    // The order matches a cut at index 0, that is previous, current, next, so the fan test in
    // spTriangulator_decompose can extend across the last triangle too.
    if (count == 3) {
        spArray_add(triangles, indices[2]);
        spArray_add(triangles, indices[0]);
        spArray_add(triangles, indices[1]);
    }
    return triangles;
}

// Merges triangles into larger convex pieces in two passes: first runs of triangles that share
// their first corner, then single triangles that fit on the edge closing a piece. Fewer pieces
// mean fewer calls to Clip. The returned list is owned by the triangulator, and its pieces are
// recycled by the next call.
spArrayFloatArray* spTriangulator_decompose(spTriangulator* self, spFloatArray* verticesArray,
                                            spShortArray* triangles)
{
    const float* vertices = verticesArray->items;
    spArrayFloatArray* convexPolygons = self->convexPolygons;
    spArrayShortArray* convexPolygonsIndices = self->convexPolygonsIndices;
    for (int i = 0; i < convexPolygons->size; ++i)
        FreePolygon(self, convexPolygons->items[i]);
    // Has to follow the loop above: the lists now belong to the pool, and leaving them here as
    // well would hand them out while they are still listed as pieces.
    spArray_clear(convexPolygons);
    for (int i = 0; i < convexPolygonsIndices->size; ++i)
        FreePolygonIndices(self, convexPolygonsIndices->items[i]);
    spArray_clear(convexPolygonsIndices);

    spShortArray* polygonIndices = ObtainPolygonIndices(self);
    spFloatArray* polygon = ObtainPolygon(self);
    int fanBaseIndex = -1, lastWinding = 0;
    for (int i = 0, n = triangles->size; i + 2 < n; i += 3) {
        const int t1 = triangles->items[i] << 1, t2 = triangles->items[i + 1] << 1,
                  t3 = triangles->items[i + 2] << 1;
        const float x1 = vertices[t1], y1 = vertices[t1 + 1];
        const float x2 = vertices[t2], y2 = vertices[t2 + 1];
        const float x3 = vertices[t3], y3 = vertices[t3 + 1];
        // After an ear is cut, its third corner becomes the neighbour of its first, so a following
        // triangle with the same first corner adds just one new point. A clockwise square cut into
        // (3,0,1) and (3,1,2) becomes the single piece 3, 0, 1, 2.
        if (fanBaseIndex == t1) {
            const int o = polygon->size - 4;
            const float* p = polygon->items;
            // Adding a point bends the outline at the old last point and at the first point, so
            // both turns must match the winding of the piece or it would no longer be convex.
            const int winding1 = Winding(p[o], p[o + 1], p[o + 2], p[o + 3], x3, y3);
            const int winding2 = Winding(x3, y3, p[0], p[1], p[2], p[3]);
            if (winding1 == lastWinding && winding2 == lastWinding) {
                spArray_add(polygon, x3);
                spArray_add(polygon, y3);
                spArray_add(polygonIndices, static_cast<short>(t3));
                continue;
            }
        }
        // On the first round the piece is still empty and goes straight back to the pool.
        KeepPolygon(self, polygon, polygonIndices);
        polygon = ObtainPolygon(self);
        spArray_clear(polygon);
        const float corners[6] = {x1, y1, x2, y2, x3, y3};
        spArray_addAllValues(polygon, corners, 0, 6);
        polygonIndices = ObtainPolygonIndices(self);
        spArray_clear(polygonIndices);
        spArray_add(polygonIndices, static_cast<short>(t1));
        spArray_add(polygonIndices, static_cast<short>(t2));
        spArray_add(polygonIndices, static_cast<short>(t3));
        lastWinding = Winding(x1, y1, x2, y2, x3, y3);
        fanBaseIndex = t1;
    }
    KeepPolygon(self, polygon, polygonIndices);

    // Looks for lone triangles whose first two corners are the first and last points of this
    // piece, meaning they share its closing edge. Their third corner is added if the outline stays
    // convex at both ends.
    for (int i = 0, n = convexPolygons->size; i < n; ++i) {
        polygonIndices = convexPolygonsIndices->items[i];
        if (polygonIndices->size == 0)
            continue;
        const int firstIndex = polygonIndices->items[0];
        const int lastIndex = polygonIndices->items[polygonIndices->size - 1];
        polygon = convexPolygons->items[i];
        const int o = polygon->size - 4;
        float prevPrevX = polygon->items[o], prevPrevY = polygon->items[o + 1];
        float prevX = polygon->items[o + 2], prevY = polygon->items[o + 3];
        const float firstX = polygon->items[0], firstY = polygon->items[1];
        const float secondX = polygon->items[2], secondY = polygon->items[3];
        const int winding = Winding(prevPrevX, prevPrevY, prevX, prevY, firstX, firstY);
        for (int j = 0; j < n; ++j) {
            if (j == i)
                continue;
            spShortArray* otherIndices = convexPolygonsIndices->items[j];
            if (otherIndices->size != 3 || otherIndices->items[0] != firstIndex ||
                otherIndices->items[1] != lastIndex)
                continue;
            spFloatArray* otherPoly = convexPolygons->items[j];
            const float x3 = otherPoly->items[otherPoly->size - 2], y3 = otherPoly->items[otherPoly->size - 1];
            if (Winding(prevPrevX, prevPrevY, prevX, prevY, x3, y3) != winding ||
                Winding(x3, y3, firstX, firstY, secondX, secondY) != winding)
                continue;
            // An absorbed triangle is emptied rather than removed, so the indices of both loops
            // stay valid; the last loop takes the empty entries out.
            spArray_clear(otherPoly);
            const short third = otherIndices->items[2];
            spArray_clear(otherIndices);
            spArray_add(polygon, x3);
            spArray_add(polygon, y3);
            spArray_add(polygonIndices, third);
            prevPrevX = prevX;
            prevPrevY = prevY;
            prevX = x3;
            prevY = y3;
            j = 0;
        }
    }

    // Goes backwards because removing an entry shifts those after it, which have already been
    // visited. The points and index lists are removed at the same position to keep the two in
    // step.
    for (int i = convexPolygons->size - 1; i >= 0; --i) {
        polygon = convexPolygons->items[i];
        if (polygon->size != 0)
            continue;
        spArray_removeAt(convexPolygons, i);
        FreePolygon(self, polygon);
        polygonIndices = convexPolygonsIndices->items[i];
        spArray_removeAt(convexPolygonsIndices, i);
        FreePolygonIndices(self, polygonIndices);
    }
    return convexPolygons;
}

spSkeletonClipping* spSkeletonClipping_create()
{
    // clipAttachment and clippingPolygons are not set below, yet they are read before the first
    // clipStart sets them, so SP_NEW has to return zeroed memory.
    spSkeletonClipping* self = SP_NEW(spSkeletonClipping);
    self->triangulator = spTriangulator_create();
    self->clippingPolygon = spArray_create<float>(kListCapacity);
    self->clipOutput = spArray_create<float>(kListCapacity);
    self->clippedVertices = spArray_create<float>(kListCapacity);
    self->clippedUVs = spArray_create<float>(kListCapacity);
    self->clippedTriangles = spArray_create<unsigned short>(kListCapacity);
    self->scratch = spArray_create<float>(kListCapacity);
    return self;
}

void spSkeletonClipping_dispose(spSkeletonClipping* self)
{
    // Also frees the pieces that clippingPolygons may still point to, so that list is not disposed
    // separately.
    spTriangulator_dispose(self->triangulator);
    spArray_dispose(self->clippingPolygon);
    spArray_dispose(self->clipOutput);
    spArray_dispose(self->clippedVertices);
    spArray_dispose(self->clippedUVs);
    spArray_dispose(self->clippedTriangles);
    spArray_dispose(self->scratch);
    SP_FREE(self);
}

int spSkeletonClipping_clipStart(spSkeletonClipping* self, spSlot* slot, spClippingAttachment* clip)
{
    // Clipping does not nest: while one attachment is active, a second start changes nothing. The
    // returned 0 is the same value as for a polygon without pieces.
    if (self->clipAttachment)
        return 0;
    self->clipAttachment = clip;
    const int n = clip->super.worldVerticesLength;
    spArray_setSize(self->clippingPolygon, n);
    spVertexAttachment_computeWorldVertices(&clip->super, slot, 0, n, self->clippingPolygon->items, 0, 2);
    // Must come before triangulation, because the concave test assumes clockwise order.
    MakeClockwise(self->clippingPolygon);
    // A polygon of fewer than three points has no pieces: everything drawn
    // while it clips is dropped. So has one too large for the triangulator's
    // 16-bit doubled indices.
    if (n < 6 || n / 2 > kMaxPolygonPoints) {
        // An empty triangle list makes the decomposition return no pieces, while it still recycles
        // those of the previous polygon.
        spArray_clear(self->triangulator->triangles);
        self->clippingPolygons = spTriangulator_decompose(self->triangulator, self->clippingPolygon,
                                                          self->triangulator->triangles);
    } else {
        self->clippingPolygons =
            spTriangulator_decompose(self->triangulator, self->clippingPolygon,
                                     spTriangulator_triangulate(self->triangulator, self->clippingPolygon));
    }
    // Clip expects each piece clockwise and closed, so the first point is repeated: a triangle
    // goes from 6 to 8 floats. The extra point disappears when the piece is cleared on its return
    // to the pool.
    for (int i = 0; i < self->clippingPolygons->size; ++i) {
        spFloatArray* polygon = self->clippingPolygons->items[i];
        MakeClockwise(polygon);
        spArray_add(polygon, polygon->items[0]);
        spArray_add(polygon, polygon->items[1]);
    }
    return self->clippingPolygons->size;
}

// Meant to be called for every slot; it acts only on the slot that the active attachment names as
// its end. An attachment whose end slot never comes up has to be closed with
// spSkeletonClipping_clipEnd2.
void spSkeletonClipping_clipEnd(spSkeletonClipping* self, spSlot* slot)
{
    if (self->clipAttachment && self->clipAttachment->endSlot == slot->data)
        spSkeletonClipping_clipEnd2(self);
}

void spSkeletonClipping_clipEnd2(spSkeletonClipping* self)
{
    if (!self->clipAttachment)
        return;
    self->clipAttachment = nullptr;
    // The pointer is only dropped, since the pieces stay with the triangulator. The lists below
    // are emptied but keep their memory for the next session.
    self->clippingPolygons = nullptr;
    spArray_clear(self->clippedVertices);
    spArray_clear(self->clippedUVs);
    spArray_clear(self->clippedTriangles);
    spArray_clear(self->clippingPolygon);
}

int spSkeletonClipping_isClipping(const spSkeletonClipping* self)
{
    return self->clipAttachment != nullptr;
}

// Cuts each triangle against each piece and adds up the parts. Lengths count floats for vertices
// and indices for triangles, and uvs must run parallel to vertices. All output is cleared first,
// so outside a session the result is empty. The vertex and coordinate lists always have equal
// size, twice the value of index.
void spSkeletonClipping_clipTriangles(spSkeletonClipping* self, const float* vertices, int verticesLength,
                                      const unsigned short* triangles, int trianglesLength, const float* uvs)
{
    spFloatArray* clipOutput = self->clipOutput;
    spFloatArray* clippedVertices = self->clippedVertices;
    spFloatArray* clippedUVs = self->clippedUVs;
    spUnsignedShortArray* clippedTriangles = self->clippedTriangles;
    spArray_clear(clippedVertices);
    spArray_clear(clippedUVs);
    spArray_clear(clippedTriangles);
    if (!self->clippingPolygons)
        return;
    const spFloatArray* const* polygons = self->clippingPolygons->items;
    const int polygonsCount = self->clippingPolygons->size;
    const int pairs = verticesLength / 2;
    int index = 0;
    for (int i = 0; i + 2 < trianglesLength; i += 3) {
        const int v1 = triangles[i], v2 = triangles[i + 1], v3 = triangles[i + 2];
        // Skips triangles that refer to a vertex beyond the given array instead of reading past
        // its end.
        if (v1 >= pairs || v2 >= pairs || v3 >= pairs)
            continue;
        const float x1 = vertices[2 * v1], y1 = vertices[2 * v1 + 1];
        const float u1 = uvs[2 * v1], w1 = uvs[2 * v1 + 1];
        const float x2 = vertices[2 * v2], y2 = vertices[2 * v2 + 1];
        const float u2 = uvs[2 * v2], w2 = uvs[2 * v2 + 1];
        const float x3 = vertices[2 * v3], y3 = vertices[2 * v3 + 1];
        const float u3 = uvs[2 * v3], w3 = uvs[2 * v3 + 1];
        for (int p = 0; p < polygonsCount; ++p) {
            const int s = clippedVertices->size;
            // An uncut triangle lies wholly within one piece. The pieces do not overlap, so it is
            // copied with its own corners and the other pieces are skipped.
            if (!Clip(self, x1, y1, x2, y2, x3, y3, polygons[p], clipOutput)) {
                // The last new vertex would be index + 2, which must not exceed 65535; a triangle
                // that does not fit is dropped.
                if (index + 3 > kMaxClippedIndex + 1)
                    break;
                spArray_setSize(clippedVertices, s + 6);
                spArray_setSize(clippedUVs, s + 6);
                float* cv = clippedVertices->items + s;
                float* cu = clippedUVs->items + s;
                const float corners[6] = {x1, y1, x2, y2, x3, y3};
                const float cornerUVs[6] = {u1, w1, u2, w2, u3, w3};
                for (int k = 0; k < 6; ++k) {
                    cv[k] = corners[k];
                    cu[k] = cornerUVs[k];
                }
                for (int k = 0; k < 3; ++k)
                    spArray_add(clippedTriangles, static_cast<unsigned short>(index + k));
                index += 3;
                break;
            }
            const int m = clipOutput->size >> 1;
            if (m == 0)
                continue;
            // Sets up barycentric weights for the new corners. For (0,0), (4,0), (0,4) the
            // denominator is 16, and the point (1,1) gets a = 0.5, b = 0.25 and c = 0.25. These
            // weights mix the three texture coordinates just as they mix the positions.
            const float d0 = y2 - y3, d1 = x3 - x2, d2 = x1 - x3, d4 = y3 - y1;
            const float denominator = d0 * d2 + d1 * (y1 - y3);
            // A triangle without area has no inside to interpolate over.
            if (denominator == 0 || index + m > kMaxClippedIndex + 1)
                break;
            const float d = 1 / denominator;
            spArray_setSize(clippedVertices, s + 2 * m);
            spArray_setSize(clippedUVs, s + 2 * m);
            const float* out = clipOutput->items;
            for (int ii = 0; ii < 2 * m; ii += 2) {
                const float x = out[ii], y = out[ii + 1];
                clippedVertices->items[s + ii] = x;
                clippedVertices->items[s + ii + 1] = y;
                const float c0 = x - x3, c1 = y - y3;
                const float a = (d0 * c0 + d1 * c1) * d;
                const float b = (d4 * c0 + d2 * c1) * d;
                const float c = 1 - a - b;
                clippedUVs->items[s + ii] = u1 * a + u2 * b + u3 * c;
                clippedUVs->items[s + ii + 1] = w1 * a + w2 * b + w3 * c;
            }
            // Splits the convex part into a fan around its first corner: five corners give
            // (0,1,2), (0,2,3) and (0,3,4), each offset by index. Parts with fewer than three
            // corners add vertices but no triangle.
            for (int j = 1; j < m - 1; ++j) {
                spArray_add(clippedTriangles, static_cast<unsigned short>(index));
                spArray_add(clippedTriangles, static_cast<unsigned short>(index + j));
                spArray_add(clippedTriangles, static_cast<unsigned short>(index + j + 1));
            }
            index += m;
        }
    }
}
