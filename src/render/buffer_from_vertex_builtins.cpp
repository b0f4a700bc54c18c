// The built-ins that copy the vertices of a vertex buffer into a buffer (buffer_*_from_vertex_buffer).
#include "render/vertex_builtins.h"

#include <algorithm>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "render/vertex_buffer.h"
#include "render/vertex_format.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

// Frees what the result held before storing the number, so it can be called twice on one result:
// the create functions store -1 first and the buffer's index at the end.
void ResultReal(RValue& result, double d)
{
    FreeRValue(&result);
    InitReal(result, d);
}

// The vertex buffer of a conversion below: null after raising the matching
// refusal (missing, frozen, empty).
const VertexBuffer* FetchVertexBuffer(int32_t index, const char* missing, const char* frozenText, const char* emptyText)
{
    const VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr) {
        // The message goes in as an argument, not as the format, so a percent sign in it would be
        // printed as it stands.
        RaiseRuntimeError("%s", missing);
        return nullptr;
    }
    if (vb->frozen) {
        RaiseRuntimeError("%s", frozenText);
        return nullptr;
    }
    // A buffer with vertices but no contents format counts as empty too, as its stride could not
    // be found.
    if (vb->vertexCount == 0 || vb->contentsFormatId == -1) {
        RaiseRuntimeError("%s", emptyText);
        return nullptr;
    }
    return vb;
}

// Vertices of a buffer that lie inside its block.
uint32_t VerticesInBlock(const VertexBuffer& vb, uint32_t stride)
{
    // The recorded count can exceed what the block holds: 100 vertices of stride 24 in a capacity
    // of 2000 bytes give 83. A stride of 0 is kept out of the division.
    return stride == 0 ? vb.vertexCount : std::min(vb.vertexCount, vb.capacity / stride);
}

// A new buffer holding `count` vertices from `first`; its index, after
// raising the creation error when it has no buffer.
int32_t NewBufferFromVertices(const VertexBuffer& vb, uint32_t stride, uint32_t first, uint32_t count, int32_t kind,
                              int32_t alignment)
{
    // Multiplied in 64 bits, because a 32-bit product could wrap to a small size and pass the
    // limit below.
    const uint64_t bytes = static_cast<uint64_t>(stride) * count;
    // A size over the script limit is passed as -1 instead of being cut down to 32 bits.
    const int32_t index = CreateBuffer(bytes > static_cast<uint64_t>(BUFFER_MAX_SCRIPT_SIZE) ? -1
                                                                                             : static_cast<int32_t>(bytes),
                                       kind, alignment);
    IBuffer* b = GetBuffer(index);
    if (b == nullptr) {
        RaiseRuntimeError("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return index;
    }
    // The source pointer is already moved to the first vertex, so the source offset is 0 and the
    // source size equals the bytes copied.
    if (bytes > 0)
        CopyFromMemory(b, vb.data + static_cast<size_t>(first) * stride, static_cast<int32_t>(bytes), 0,
                       static_cast<int32_t>(bytes), 0, false, false, false);
    return index;
}

// Arguments: vertex buffer, buffer kind, alignment. Copies all vertices that lie in the block.
void buffer_create_from_vertex_buffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set before any check, so that each early return below leaves -1 as the result.
    ResultReal(result, -1);
    const VertexBuffer* vb = FetchVertexBuffer(
        HVGetInt32(args, 0), "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.",
        "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.",
        "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer.");
    if (vb == nullptr) return;
    // Checked before a buffer is made, so a refusal leaves nothing to free.
    const int32_t alignment = HVGetInt32(args, 2);
    if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) {
        RaiseRuntimeError("buffer_create_from_vertex_buffer: Illegal alignment size");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(vb->contentsFormatId);
    if (format == nullptr) {
        RaiseRuntimeError("buffer_create_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    const int32_t kind = HVGetInt32(args, 1);
    ResultReal(result, NewBufferFromVertices(*vb, format->stride, 0, VerticesInBlock(*vb, format->stride), kind,
                                             alignment));
}

// Arguments: vertex buffer, kind, alignment, first vertex, vertex count. A bad start or a count of
// 0 or less is refused, but a count reaching past the end is shortened.
void buffer_create_from_vertex_buffer_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, -1);
    const VertexBuffer* vb = FetchVertexBuffer(
        HVGetInt32(args, 0), "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist.",
        "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer.",
        "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer.");
    if (vb == nullptr) return;
    const int32_t alignment = HVGetInt32(args, 2);
    if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) {
        RaiseRuntimeError("buffer_create_from_vertex_buffer_ext: Illegal alignment size");
        return;
    }
    const int32_t count = HVGetInt32(args, 4);
    if (count <= 0) {
        RaiseRuntimeError("buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.");
        return;
    }
    const int32_t first = HVGetInt32(args, 3);
    // Compared with the recorded vertex count, not with what the block holds; the clamp below
    // covers the difference.
    if (first < 0 || static_cast<uint32_t>(first) >= vb->vertexCount) {
        RaiseRuntimeError("buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(vb->contentsFormatId);
    if (format == nullptr) {
        RaiseRuntimeError("buffer_create_from_vertex_buffer_ext: vertex format is invalid.");
        return;
    }
    const int32_t kind = HVGetInt32(args, 1);
    const uint32_t available = VerticesInBlock(*vb, format->stride);
    // Keeps the unsigned subtraction on the next line from wrapping. With 83 vertices available, a
    // first of 90 becomes 83 and n becomes 0; a first of 80 with a count of 10 gives n = 3.
    const uint32_t start = std::min(static_cast<uint32_t>(first), available);
    const uint32_t n = std::min(static_cast<uint32_t>(count), available - start);
    ResultReal(result, NewBufferFromVertices(*vb, format->stride, start, n, kind, alignment));
}

// Copies a vertex range into an existing buffer and leaves the result untouched. Arguments: vertex
// buffer, first vertex, vertex count, destination buffer, destination offset in bytes.
void buffer_copy_from_vertex_buffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    const int32_t first = HVGetInt32(args, 1);
    const int32_t count = HVGetInt32(args, 2);
    const int32_t destination = HVGetInt32(args, 3);
    const int32_t destOffset = HVGetInt32(args, 4);
    const VertexBuffer* vb =
        FetchVertexBuffer(index, "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index",
                          "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.",
                          "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.");
    if (vb == nullptr) return;
    if (count <= 0) {
        RaiseRuntimeError("buffer_copy_from_vertex_buffer: Specified number of verts invalid.");
        return;
    }
    if (first < 0 || static_cast<uint32_t>(first) >= vb->vertexCount) {
        RaiseRuntimeError("buffer_copy_from_vertex_buffer: Specified start vertex out of range.");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(vb->contentsFormatId);
    if (format == nullptr) {
        RaiseRuntimeError("buffer_copy_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    IBuffer* b = GetBuffer(destination);
    if (b == nullptr) {
        RaiseRuntimeError("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
        return;
    }
    const uint64_t stride = format->stride;
    const uint64_t available = VerticesInBlock(*vb, format->stride);
    // The same clamp as in the _ext function, in 64 bits so that the byte products below cannot
    // wrap.
    const uint64_t start = std::min<uint64_t>(static_cast<uint32_t>(first), available);
    const uint64_t total = available * stride;
    const uint64_t bytes = std::min<uint64_t>(static_cast<uint32_t>(count), available - start) * stride;
    // The whole source size is handed on as an int32_t, so a block of more than INT32_MAX bytes
    // copies nothing, even for a short range. Neither case raises an error.
    if (total > INT32_MAX || bytes == 0) return;
    // Unlike the copy into a new buffer, this passes the block's start with a byte offset. With
    // stride 24, 83 vertices available, first 10 and count 5, the source is 1992 bytes, the offset
    // 240 and the copy 120 bytes. The first flag is set for a grow buffer or one of size 0, the
    // second for a wrap buffer.
    CopyFromMemory(b, vb->data, static_cast<int32_t>(total), static_cast<int32_t>(start * stride),
                   static_cast<int32_t>(bytes), destOffset, b->kind == buffer_grow || b->size == 0,
                   b->kind == buffer_wrap, false);
}

} // namespace

// The last number is the argument count and must cover the highest index the function reads from
// args: index 2 for the plain create, index 4 for the other two.
void RegisterBufferFromVertexFunctions()
{
    AddBuiltinFunction("buffer_create_from_vertex_buffer", buffer_create_from_vertex_buffer, 3);
    AddBuiltinFunction("buffer_create_from_vertex_buffer_ext", buffer_create_from_vertex_buffer_ext, 5);
    AddBuiltinFunction("buffer_copy_from_vertex_buffer", buffer_copy_from_vertex_buffer, 5);
}
