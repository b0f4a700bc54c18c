// The region a room view covers, in room units, and the two tests the
// view events make with it. A legacy view is its rectangle, turned about its
// centre when its angle is above 0.0001; a layer-model view is what its
// camera sees (nothing when the camera does not exist). A rotated region
// keeps its corners in order with the edges between them; the inner side of
// an edge is the side the region's centre lies on.
#pragma once

#include <cstdint>

struct RoomView;

// An instance's box, or its position as a point (shape false).
struct Extent {
    bool shape = false;
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct ViewRegion {
    bool active = false;
    bool rotated = false;
    float left = 0, top = 0, right = 0, bottom = 0;
    float cx[4] = {}, cy[4] = {};
    float ex[4] = {}, ey[4] = {};
    float centreX = 0, centreY = 0;
};

ViewRegion ViewRegion_FromLegacyView(const RoomView& view);
ViewRegion ViewRegion_FromCamera(int32_t cameraId);
// Outside View: beside the bounds, or (rotated) every corner on the outer
// side of one edge; a point on an edge counts as outside.
bool ViewRegion_Outside(const ViewRegion& v, const Extent& e);
// Boundary View: a box that is neither wholly inside nor wholly outside.
bool ViewRegion_OnBoundary(const ViewRegion& v, const Extent& e);
