// Colour arithmetic the particles share with the drawing built-ins: blending
// two 0xBBGGRR colours and turning an HSV triple (each channel on a 0..255
// scale, hue 255 standing for 360 degrees) into a colour.
#pragma once

#include <cstdint>

// Channel by channel c1 x (1 - amount) + c2 x amount in single precision,
// rounded to the nearest integer (halves to even); the low 8 bits of each
// channel are kept, so amounts outside 0..1 wrap instead of saturating.
uint32_t MergeColour(uint32_t colour1, uint32_t colour2, float amount);

// The colour of an HSV triple whose channels lie in 0..255.
uint32_t HSVToColour(float hue, float saturation, float value);
