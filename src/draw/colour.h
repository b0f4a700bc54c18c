// The HSV form of a colour value (0xBBGGRR): hue, saturation and value on a
// 0..255 scale (hue 255 is 360 degrees), single precision, not rounded. The
// way back and the blend of two colours are the particles' (shared with
// them in asset/particle_colour.h).
#pragma once

#include <cstdint>

struct HSV {
    float hue, saturation, value;
};

HSV ColourToHSV(int32_t colour);
