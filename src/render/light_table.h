// The eight lights scripts define, with the ambient colour and the lighting
// flag. Every change also writes the back-end's copies (g_D3DLights, the
// ambient colour) and marks its light constants dirty.
#pragma once

#include <cstdint>

struct ScriptLight {
    float enabled;      // 0 or 1
    int32_t type;       // 0 directional, 1 point
    float direction[4]; // the negated unit direction and 1
    float point[4];     // x, y, z, range
    float colour[4];    // bytes / 255, alpha 1
};

extern ScriptLight g_Lights[8];
extern uint32_t g_AmbientColour; // 0xBBGGRR as set; 0xFFFFFFFF at start
extern bool g_LightingEnabled;

void Light_SetAmbient(uint32_t colour);
void Light_DefineDirection(int32_t index, float dx, float dy, float dz, uint32_t colour);
void Light_DefinePoint(int32_t index, float x, float y, float z, float range, uint32_t colour);
void Light_Enable(int32_t index, bool enable);
