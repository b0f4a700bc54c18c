// Instance bounding boxes: the box of an instance is computed from its
// collision sprite (the mask sprite, else its own sprite) with the scale, the
// rotation and the origin, and is recomputed only when the instance's
// bounding-box flag (0x8) says it is out of date. With UseIntegerBBox the
// edges are whole numbers and right and bottom inclusive; otherwise they are
// reals and right and bottom exclusive.
#pragma once

#include <cstdint>

class CInstance;
class CSprite;

// The rotated box: corners (left, top), (right, top), (right, bottom),
// (left, bottom) of the unrotated box, turned and moved with the instance.
struct BBoxQuad {
    float x[4];
    float y[4];
};

// The collision sprite of an instance, or null when its index names none.
CSprite* Instance_CollisionSprite(const CInstance* instance);
// Recomputes i_bbox, clears flag 0x8 and sets flag 0x200 when the sprite
// asks for precise collisions (clears it otherwise). With updateTree the
// instance's collision-tree entry follows the new box (not when there is no
// collision sprite).
void Compute_BoundingBox(CInstance* instance, bool updateTree);
