// Two passes of the update stage: instance motion (friction, gravity, a
// step along the path followed, with End of Path at its end, then every
// instance moves by its speed) and the geometric "other" events:
// Outside Room (once per exit), Intersect Boundary, Outside View 0-7 and
// Boundary View 0-7.
//
// An instance has a shape when its sprite or mask names an existing sprite;
// then its bounding box is tested, otherwise its position as a point.
#pragma once

void HandleInstanceMovement();
void HandleOther();
