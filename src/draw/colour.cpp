/*
 * Splits a packed colour into its three channels and derives hue, saturation and value from the
 * largest and smallest of them; black and greys keep hue and saturation 0.
 */
#include "draw/colour.h"

#include <algorithm>
#include <cmath>

HSV ColourToHSV(int32_t colour)
{
    const float r = static_cast<float>(colour & 0xFF) / 255.0f;
    const float g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    const float b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    float h = 0.0f, s = 0.0f;
    if (max != 0.0f) {
        s = delta / max;
        if (s != 0.0f) {
            // The largest channel picks the sector: pure green gives 120 degrees, returned as 85.
            if (r == max)
                h = (g - b) * 60.0f / delta;
            else if (g == max)
                h = (b - r) * 60.0f / delta + 120.0f;
            else
                h = (r - g) * 60.0f / delta + 240.0f;
            // Only the red sector goes negative: magenta gives -60, so 300.
            if (h < 0.0f) h += 360.0f;
        }
    }
    return {std::clamp(h * 255.0f / 360.0f, 0.0f, 255.0f), std::clamp(s * 255.0f, 0.0f, 255.0f),
            std::clamp(max * 255.0f, 0.0f, 255.0f)};
}
