// The back-end's own shader pairs, used whenever no user shader is set: they
// emulate a fixed-function pipeline (transform by the built-in matrices,
// vertex colour times texture, per-vertex lighting with eight directional
// and eight point lights, linear fog and an alpha test), and the input
// layouts of the built-in vertex formats 16, 24 and 36.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_device.h"

// A: format 36 unlit; B: format 36 lit; C: position and colour only;
// D: format 24 (textured).
enum class BuiltInPair : int32_t { A, B, C, D };

// Create forgets any programs of an earlier device; each program is compiled
// on its first request, and a failure is reported once and leaves it 0.
void BuiltInShaders_Create();
void BuiltInShaders_Release();
uint32_t BuiltInShaders_Program(BuiltInPair pair);
// The layout of a built-in format (16, 24 or 36); null for other values.
const GpuInputLayout* BuiltInShaders_Layout(uint32_t format);
// The pair and layout for a script format by its usage mask (bit 1
// position, 2 colour, 3 normal, 4 texture coordinate): 6 draws with C, 22
// with D, 30 with A (B when lit), any other mask with C and layout 36.
// Layouts are made per format and kept until the shaders are released.
struct BuiltInChoice {
    BuiltInPair pair;
    const GpuInputLayout* layout;
};
BuiltInChoice BuiltInShaders_ForScriptFormat(uint32_t format, uint32_t usageMask, bool lighting);
