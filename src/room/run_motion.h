// Run commands that test places for the calling instance (self) and move it:
// empty and solid-free places, grid snapping, wrapping around the room,
// moving towards a point, to contact, out of collision, bouncing, random
// placement and sliding movement with collision. A place is tested by moving
// self there, testing its mask against the other instances, and moving it
// back. Commands that need self refuse a self that is not an instance with
// the script error "current self is not an instance" and then do nothing.
// Directions are degrees, counter-clockwise with y growing downwards.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

// Whether self at (x, y) meets no instance of the target (-3 any). True
// without a current room and after the error.
bool Run_PlaceEmpty(CInstance* self, float x, float y, int32_t target);
// Whether self at (x, y) meets no solid instance. True after the error.
bool Run_PlaceFree(CInstance* self, float x, float y);

// Moves self to the nearest grid point (halves to even); a snap of 0 or
// less leaves that axis alone.
void Run_MoveSnap(CInstance* self, float hsnap, float vsnap);
// Wraps self around the room's edges on the chosen axes, `margin` beyond them.
void Run_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin);
// Points self's motion at (x, y) with the given speed; self must be an instance.
void Run_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
// Unit steps in a direction (at most the rounded distance, 1000 when it is
// 0 or less) while the next place is free; nothing when self is not free
// where it stands. `all`: free of every instance, else free of solids.
void Run_MoveContact(CInstance* self, float direction, float maxDistance, bool all);
// Unit steps in a direction until self stands free (limit as above).
void Run_MoveOutside(CInstance* self, float direction, float maxDistance, bool all);
// Reverses (or, advanced, turns) self's motion against what its next step
// would hit.
void Run_MoveBounce(CInstance* self, bool advanced, bool all);
// Up to 100 tries at a random solid-free place in the room, snapped to the
// grid on the axes whose snap is above 0.
void Run_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap);

// Sliding movement of self by (dx, dy) in `iterations` steps against the
// instances of a target; each instance met is added once to `met`, in the
// order first met. A fixed slide direction is given by a non-zero (xoff,
// yoff); a max move above 0 keeps that axis within it of the start.
struct MoveAndCollideArgs {
    float dx = 0, dy = 0;
    int32_t target = -3;
    int32_t iterations = 4;
    float xoff = 0, yoff = 0;
    float maxX = -1, maxY = -1;
};
// Self must be an instance.
void Run_MoveAndCollide(CInstance* self, const MoveAndCollideArgs& args, std::vector<CInstance*>* met);

// Distance between two instances' bounding boxes (0 when they overlap);
// 1000000 when a is missing, is b, or is dead, deactivated or pending deletion.
float Instance_BBoxDistance(CInstance* a, CInstance* b);
