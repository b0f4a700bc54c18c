// Input layouts: which bytes of a vertex feed which input of a vertex
// program. A program's inputs are its signature, (semantic code, semantic
// index) pairs with the codes of the vertex usages (1 position, 2 colour,
// 3 normal, 4 texture coordinate, 5 blend weight...). Built-in formats (16,
// 24, 36) give their fixed offsets and skip inputs they lack; a script format
// (bit 24) gives the first of its elements with the input's usage and index,
// and a format that lacks one of the inputs cannot feed the program. Each
// program and each built-in shader pair keeps the layouts it has made in a
// cache by format.
//
// Every input has an attribute name made from its code and index, which
// program sources declare ("zk_Position", "zk_TexCoord" for texture
// coordinate 0, "zk_TexCoord1", "zk_Colour1", "zk_BlendWeight"...), and an
// attribute location: the base inputs of index 0 keep their fixed locations,
// the others take the free locations after them in signature order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/gpu_device.h"

using InputSignature = std::vector<std::pair<int32_t, int32_t>>;

// The attribute name a program declares for the input (code, index).
std::string InputSignature_AttributeName(int32_t code, int32_t index);
// Each input's attribute name and location, in signature order; the location
// is -1 for an input past the last one (it gets no data). A repeated input
// shares its first location.
std::vector<std::pair<std::string, int32_t>> InputSignature_Attributes(const InputSignature& signature);

struct InputLayoutEntry {
    uint32_t format;
    bool valid;
    GpuInputLayout layout;
};

struct InputLayoutCache {
    std::vector<InputLayoutEntry> entries;
    int32_t cached = -1;
};

// The cached layout of the format, else a new one made and cached (also
// when none can be made, so the failure is not retried); null when the
// format feeds none of the inputs, or, with the console line "Could not
// generate input layout (is there a mismatch between your shader and vertex
// format?)", when it lacks some of them.
const GpuInputLayout* InputLayoutCache_Get(InputLayoutCache& cache, const InputSignature& signature,
                                           uint32_t format);
void InputLayoutCache_Clear(InputLayoutCache& cache);
