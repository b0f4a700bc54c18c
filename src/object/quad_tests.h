// Separating-axis tests of a rotated box (its edges corner 0 to 1 and 1 to 2
// give its two axes) against another box, a point, an ellipse and a segment.
// Touching counts as apart.
#pragma once

#include "object/instance_bbox.h"

bool QuadsOverlap(const BBoxQuad& a, const BBoxQuad& b);
bool QuadContainsPoint(const BBoxQuad& q, float px, float py);
// The ellipse by its centre and radii.
bool QuadTouchesEllipse(const BBoxQuad& q, float cx, float cy, float rx, float ry);
bool QuadTouchesSegment(const BBoxQuad& q, float x1, float y1, float x2, float y2);
