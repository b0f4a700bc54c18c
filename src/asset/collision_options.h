// Game-wide switches of the collision tests.
//
// UseIntegerBBox comes from the options chunk (bit 27 of its flag word):
// instance boxes are then whole numbers with inclusive right and bottom
// edges, sprite-to-sprite tests use the integer variant, and scaled sprite
// boxes are one pixel narrower. The tolerance below which a scale counts as 1
// and an angle as 0 is the script math epsilon (math_set_epsilon).
#pragma once

extern bool UseIntegerBBox;

double CollisionEpsilon();
