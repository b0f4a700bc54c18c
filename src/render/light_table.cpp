/*
 * Keeps the lights as scripts define them in step with the back-end's copies: each setter writes
 * both and then sets the dirty bit for the light constants. Defining a light leaves its enabled
 * flag alone, so defining and enabling may come in either order. Indices are not checked here and
 * must be 0 to 7.
 */
#include "render/light_table.h"

#include <cmath>
#include <cstring>

#include "render/d3d_state_block.h"
#include "render/d3d_state_objects.h"

ScriptLight g_Lights[8];
uint32_t g_AmbientColour = 0xFFFFFFFFu;
bool g_LightingEnabled = false;

namespace {

// Red is the low byte and the top byte is ignored: 0x0000FF gives 1, 0, 0, 1.
void ColourOf(uint32_t colour, float out[4])
{
    out[0] = static_cast<float>(colour & 0xFF) / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

} // namespace

void Light_SetAmbient(uint32_t colour)
{
    g_AmbientColour = colour;
    ColourOf(colour, g_D3DAmbientColour);
    StateDirtyBits |= kDirtyLights;
}

void Light_DefineDirection(int32_t index, float dx, float dy, float dz, uint32_t colour)
{
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A zero vector is kept as it is, which avoids dividing by zero. (0, 3, 4) becomes (0, 0.6,
    // 0.8); the script copy holds it negated, the back-end copy does not.
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
        dz /= length;
    }
    ScriptLight& l = g_Lights[index];
    l.type = 0;
    const float direction[4] = {-dx, -dy, -dz, 1.0f};
    std::memcpy(l.direction, direction, sizeof direction);
    std::memset(l.point, 0, sizeof l.point);
    ColourOf(colour, l.colour);
    D3DLight& d = g_D3DLights[index];
    d.type = 0;
    d.vector[0] = dx;
    d.vector[1] = dy;
    d.vector[2] = dz;
    d.range = 0.0f;
    std::memcpy(d.colour, l.colour, sizeof d.colour);
    StateDirtyBits |= kDirtyLights;
}

void Light_DefinePoint(int32_t index, float x, float y, float z, float range, uint32_t colour)
{
    ScriptLight& l = g_Lights[index];
    l.type = 1;
    const float point[4] = {x, y, z, range};
    std::memcpy(l.point, point, sizeof point);
    std::memset(l.direction, 0, sizeof l.direction);
    ColourOf(colour, l.colour);
    D3DLight& d = g_D3DLights[index];
    d.type = 1;
    d.vector[0] = x;
    d.vector[1] = y;
    d.vector[2] = z;
    d.range = range;
    std::memcpy(d.colour, l.colour, sizeof d.colour);
    StateDirtyBits |= kDirtyLights;
}

void Light_Enable(int32_t index, bool enable)
{
    g_Lights[index].enabled = enable ? 1.0f : 0.0f;
    g_D3DLights[index].enabled = enable;
    StateDirtyBits |= kDirtyLights;
}
