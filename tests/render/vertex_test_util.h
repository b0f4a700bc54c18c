// Vertex tests: the buffer, vertex-buffer and vertex-format built-ins
// registered once, and helpers that build formats and read vertex bytes.
#pragma once

#include <cstring>
#include <vector>

#include "../data/buffer_test_util.h"
#include "render/vertex_buffer.h"
#include "render/vertex_builtins.h"
#include "render/vertex_format.h"
#include "render/vertex_format_builtins.h"

inline void EnsureVertexRegistered()
{
    static bool done = false;
    if (done) return;
    done = true;
    EnsureBuffersRegistered();
    RegisterBufferFromVertexFunctions();
    RegisterVertexBufferFunctions();
    RegisterVertexFormatFunctions();
}

inline Val VCall(const char* name, std::initializer_list<Val> args = {})
{
    EnsureVertexRegistered();
    return CallArgs(name, args);
}

inline std::string VError(const char* name, std::initializer_list<Val> args = {})
{
    return ErrorOf([&] { VCall(name, args); });
}

// Ends a format made of the named fixed adds ("position", "colour", ...).
inline int32_t MakeFormat(std::initializer_list<const char*> adds)
{
    VCall("vertex_format_begin");
    for (const char* add : adds) VCall((std::string("vertex_format_add_") + add).c_str());
    return static_cast<int32_t>(VCall("vertex_format_end").num());
}

inline float FloatAt(const VertexBuffer* vb, uint32_t offset)
{
    float f;
    std::memcpy(&f, vb->data + offset, 4);
    return f;
}

inline uint32_t WordAt(const VertexBuffer* vb, uint32_t offset)
{
    uint32_t w;
    std::memcpy(&w, vb->data + offset, 4);
    return w;
}
