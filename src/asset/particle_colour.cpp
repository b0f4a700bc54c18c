/*
 * Blends two packed colours and converts hue, saturation and value to a packed colour, using
 * arithmetic alone and no shared state. Both results carry red in the low byte and leave the top
 * byte 0.
 */
#include "asset/particle_colour.h"

#include <cmath>

namespace {

uint32_t ChannelByte(float channel)
{
    // Adding 0.5 before truncating rounds to nearest: 0.5 gives 127.5, then 128.
    const int32_t b = static_cast<int32_t>(channel * 255.0f + 0.5f);
    if (b >= 255) return 255;
    if (b < 0) return 0;
    return static_cast<uint32_t>(b);
}

} // namespace

uint32_t MergeColour(uint32_t colour1, uint32_t colour2, float amount)
{
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float c1 = static_cast<float>((colour1 >> shift) & 0xFF);
        const float c2 = static_cast<float>((colour2 >> shift) & 0xFF);
        const float v = c1 * (1.0f - amount) + c2 * amount;
        const double rounded = std::nearbyint(static_cast<double>(v));
        // Out of the int64 range (and NaN) the processor's conversion gives
        // INT64_MIN, whose low byte is 0.
        const int64_t whole = rounded > -9.2e18 && rounded < 9.2e18 ? static_cast<int64_t>(rounded) : 0;
        // The mask makes overshoot wrap: 200 and 100 with amount -1 give 300, stored as 44.
        result |= (static_cast<uint32_t>(whole) & 0xFF) << shift;
    }
    return result;
}

uint32_t HSVToColour(float hue, float saturation, float value)
{
    float h = hue * 360.0f / 255.0f;
    // Hue 255 becomes 360 degrees, the same red as 0.
    if (h == 360.0f) h = 0.0f;
    const float s = saturation / 255.0f;
    const float v = value / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        h /= 60.0f;
        // The sector of 60 degrees: hue 85 is 120 degrees, so i is 2 and f is 0, and full
        // saturation and value give pure green, 0x00FF00.
        const auto i = static_cast<int32_t>(h);
        const float f = h - static_cast<float>(i);
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        switch (i) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
        }
    }
    return (ChannelByte(b) << 16) | (ChannelByte(g) << 8) | ChannelByte(r);
}
