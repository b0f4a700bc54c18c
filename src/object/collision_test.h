// Collision tests of instances, each in the same order of increasingly
// expensive steps: refresh the bounding box when it is out of date, reject
// by the box, test the rotated box when the sprite asks for rotated-rectangle
// collisions, and finally, when both the caller and the sprite ask for
// precise collisions, test the sprite's per-pixel mask. Dead instances and
// instances waiting for a deferred destroy never collide.
// (The point, rectangle, ellipse and line tests are CInstance members.)
#pragma once

class CInstance;

// Whether two instances collide; with refresh, out-of-date boxes are
// recomputed first.
bool Collision_Instance(CInstance* a, CInstance* b, bool refresh);
