// The vertex-buffer built-ins. The writers exist twice under one name: the
// checking form finds the element by usage and type, tracks the elements of
// the current vertex and warns about writing out of order; the unchecked
// form appends the values at the write position.
#include "render/vertex_builtins.h"

#include <algorithm>
#include <cstring>

#include "core/debug_console.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "render/vertex_batch.h"
#include "render/vertex_buffer.h"
#include "render/vertex_format.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

// Upper end of the range vertex_submit accepts, and the one primitive it refuses for a frozen
// buffer.
constexpr int32_t kPrimitiveTriangleFan = 6;
// Wildcard for the usage of a Writer: the named usage codes start at 1, so 0 cannot be mistaken
// for one of them.
constexpr int32_t kAnyUsage = 0;

// Frees the previous value before storing the new one, because the built-ins here set a failure
// value first and often overwrite it later in the same call.
void ResultReal(RValue& result, double d)
{
    FreeRValue(&result);
    InitReal(result, d);
}

// Value stores: each reads its arguments from index 1 on and writes Size bytes.
using StoreFn = void (*)(uint8_t* at, RValue* args);

// Argument 0 is the buffer index, so component i comes from args[1 + i] and lands at byte 4 * i:
// StoreFloats<3> reads arguments 1 to 3 and fills 12 bytes. Using memcpy puts no alignment demand
// on the byte pointer.
template <int N>
void StoreFloats(uint8_t* at, RValue* args)
{
    for (int i = 0; i < N; ++i) {
        const float f = HVGetFloat(args, 1 + i);
        std::memcpy(at + 4 * i, &f, 4);
    }
}

// Packs a 24-bit colour and an alpha from 0 to 1 into one word with the alpha in the top byte.
// Alpha is truncated, not rounded: colour 0x0000FF with alpha 0.5 gives 127.5, then 127, and so
// the word 0x7F0000FF.
void StoreColour(uint8_t* at, RValue* args)
{
    const uint32_t colour = HVGetUint32(args, 1);
    const double alpha = static_cast<double>(HVGetFloat(args, 2)) * 255.0;
    uint32_t alphaByte = 0;
    // The clamp comes before the cast because converting an out-of-range double to an integer is
    // undefined. Zero, negative and NaN alphas fail both tests and leave the byte at 0.
    if (alpha > 255.0)
        alphaByte = 255;
    else if (alpha > 0.0)
        alphaByte = static_cast<uint32_t>(alpha);
    const uint32_t word = (alphaByte << 24) | (colour & 0xFFFFFFu);
    std::memcpy(at, &word, 4);
}

// Takes the 32-bit value as given, top byte included, where StoreColour replaces that byte with
// its own alpha.
void StoreWord(uint8_t* at, RValue* args)
{
    const uint32_t word = HVGetUint32(args, 1);
    std::memcpy(at, &word, 4);
}

void StoreUByte4(uint8_t* at, RValue* args)
{
    // Components keep their low 8 bits without clamping, so 300 is stored as 44.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(HVGetUint32(args, 1 + i));
}

// One writer: script name (for the out-of-order warning), usage (kAnyUsage
// for the type-only writers), element type, registered argument count, store.
struct Writer {
    const char* name;
    // The checking form needs both type and usage to match an element; kAnyUsage drops the usage
    // half of that test.
    int32_t usage;
    int32_t type;
    // Counts the buffer index as well as the values. The checking form wants exactly this many
    // arguments, the unchecked form at least this many.
    int argc;
    // Has to write exactly VertexFormat_TypeSize(type) bytes: the unchecked writer advances by
    // that size, and element offsets in a format are laid out with it.
    StoreFn store;
};

// The writers are namespace-scope constants so that a reference to one can be a template argument.
// Each then gets its own plain TRoutine, with no extra parameter to say which writer is meant.
constexpr Writer kPosition{"vertex_position", kVertexUsagePosition, kVertexTypeFloat2, 3, StoreFloats<2>};
constexpr Writer kPosition3d{"vertex_position_3d", kVertexUsagePosition, kVertexTypeFloat3, 4, StoreFloats<3>};
constexpr Writer kColour{"vertex_colour", kVertexUsageColour, kVertexTypeColour, 3, StoreColour};
// Matches the same elements as kColour, so either built-in can fill a colour element.
constexpr Writer kArgb{"vertex_argb", kVertexUsageColour, kVertexTypeColour, 2, StoreWord};
constexpr Writer kTexcoord{"vertex_texcoord", kVertexUsageTexcoord, kVertexTypeFloat2, 3, StoreFloats<2>};
constexpr Writer kNormal{"vertex_normal", kVertexUsageNormal, kVertexTypeFloat3, 4, StoreFloats<3>};
// Matching goes by type alone from here on, so vertex_float2 can also fill a position or texcoord
// element declared as float2.
constexpr Writer kFloat1{"vertex_float1", kAnyUsage, kVertexTypeFloat1, 2, StoreFloats<1>};
constexpr Writer kFloat2{"vertex_float2", kAnyUsage, kVertexTypeFloat2, 3, StoreFloats<2>};
constexpr Writer kFloat3{"vertex_float3", kAnyUsage, kVertexTypeFloat3, 4, StoreFloats<3>};
constexpr Writer kFloat4{"vertex_float4", kAnyUsage, kVertexTypeFloat4, 5, StoreFloats<4>};
constexpr Writer kUByte4{"vertex_ubyte4", kAnyUsage, kVertexTypeUByte4, 5, StoreUByte4};

// Validates the call, picks an element, marks it in writtenBits and stores the values at that
// element's declared offset, so the elements of a vertex may arrive in any order. With a float3
// position, a colour and a float2 texcoord the offsets are 0, 12 and 16, the bits 1, 2 and 4, and
// the vertex closes when writtenBits reaches 7, moving the write offset on by the stride of 24.
template <const Writer& W>
void CheckedWriter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ResultReal(result, 0);
    if (argc != W.argc) {
        RaiseRuntimeError("VERTEX BUILDER: Illegal argument count");
        return;
    }
    VertexBuffer* vb = VertexBuffer_Get(HVGetInt32(args, 0));
    if (vb == nullptr || vb->frozen) {
        RaiseRuntimeError("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    if (vb->buildingFormatId == -1) {
        RaiseRuntimeError("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return;
    }
    // Looked up again on every call, since a script may delete the format between two writes of
    // the same vertex.
    const VertexFormat* format = VertexFormat_Find(vb->buildingFormatId);
    // Room for the whole vertex is reserved when its first element arrives, so later elements of
    // that vertex skip this step. It must precede the address computation below, because growing
    // may move the block.
    if (vb->writtenBits == 0 && format != nullptr && !VertexBuffer_Reserve(vb, format->stride)) {
        RaiseRuntimeError("VERTEX BUILDER: vertex buffer cannot grow");
        return;
    }
    if (format == nullptr) {
        RaiseRuntimeError("VERTEX BUILDER: vertex format invalid\n\n");
        return;
    }
    // Takes the first matching element not yet written in this vertex. In a format with two float2
    // texcoords, the first vertex_texcoord call fills the first and the second call the second.
    // The matched flag tells an exhausted match from a type the format lacks, which raise
    // different errors.
    int32_t found = -1;
    bool matched = false;
    for (int32_t i = 0; i < format->elementCount; ++i) {
        const VertexFormatElement& e = format->elements[i];
        if (e.type != W.type || (W.usage != kAnyUsage && e.usage != W.usage)) continue;
        matched = true;
        if ((vb->writtenBits & e.bit) == 0) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        RaiseRuntimeError(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                                  : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        return;
    }
    const VertexFormatElement& element = format->elements[found];
    vb->writtenBits |= element.bit;
    if (W.usage != kAnyUsage) {
        // Gives one warning for each earlier element still unwritten, then lets the write go
        // ahead. Writing the colour first in a position, colour format warns once.
        for (int32_t i = 0; i < found; ++i) {
            if ((vb->writtenBits & format->elements[i].bit) == 0)
                OutputConsole->Output("warning - %s - vertex buffer is being filled out of order, should be filled in "
                                      "same order as format declaration\n",
                                      W.name);
        }
    }
    // Taken before the vertex is closed below: the last element would otherwise be stored one
    // stride too far, inside the next vertex.
    uint8_t* at = vb->data + vb->writeOffset + element.offset;
    // Clearing writtenBits makes the next write count as the first of a new vertex and so reserve
    // room again.
    if (vb->writtenBits == format->combinedBits) {
        vb->writtenBits = 0;
        vb->writeOffset += format->stride;
        ++vb->vertexCount;
    }
    W.store(at, args);
}

// The unchecked writer stores at the write position whatever the format
// declares there; the block still grows to hold what is written.
template <const Writer& W>
void FastWriter(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Surplus arguments are ignored, and too few turn the call into a silent no-op.
    if (argc < W.argc) return;
    VertexBuffer* vb = VertexBuffer_Get(HVGetInt32(args, 0));
    // Freezing drops the data block, so the null test also turns away frozen buffers.
    if (vb == nullptr || vb->data == nullptr) return;
    const VertexFormat* format = VertexFormat_Find(vb->buildingFormatId);
    const auto size = static_cast<uint32_t>(VertexFormat_TypeSize(W.type));
    // A missing format is tolerated here: the reservation then covers just the element about to be
    // written. The data pointer is read after this call, since growing may move the block.
    if (!VertexBuffer_Reserve(vb, std::max(format != nullptr ? format->stride : 0u, size))) return;
    W.store(vb->data + vb->writeOffset, args);
    vb->writeOffset += size;
    // Vertices are counted by number of writes, not by which elements were written: with three
    // elements in the format, every third call completes a vertex. The checking form keeps its
    // progress in writtenBits instead.
    if (++vb->elementsWritten == vb->elementCount) {
        ++vb->vertexCount;
        vb->elementsWritten = 0;
    }
}

void vertex_create_buffer(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    // The failure value is set before the checks, so an early return leaves -1 in place.
    ResultReal(result, -1);
    if (argc != 0) {
        RaiseRuntimeError("vertex_create_buffer: Illegal argument count");
        return;
    }
    ResultReal(result, VertexBuffer_Alloc(kVertexBufferDefaultSize));
}

void vertex_create_buffer_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const uint32_t size = HVGetUint32(args, 0);
    ResultReal(result, -1);
    // A negative size arrives as a huge unsigned one: no block of it is made.
    if (size > INT32_MAX) {
        RaiseRuntimeError("vertex_create_buffer_ext: Illegal size %u", size);
        return;
    }
    // Small requests are raised to the minimum: asking for 100 bytes gives a buffer of 256.
    ResultReal(result, VertexBuffer_Alloc(std::max(size, kVertexBufferMinimumSize)));
}

void vertex_delete_buffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stays -1 on success too, so the result does not tell a script whether the deletion happened.
    ResultReal(result, -1);
    if (argc != 1) {
        RaiseRuntimeError("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const uint32_t index = HVGetUint32(args, 0);
    // The range test has to come first: an index above INT32_MAX must not reach the signed cast.
    if (index > INT32_MAX || VertexBuffer_Get(static_cast<int32_t>(index)) == nullptr) {
        RaiseRuntimeError("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(static_cast<int32_t>(index));
}

void vertex_begin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t formatId = HVGetInt32(args, 1);
    VertexBuffer* vb = VertexBuffer_Get(HVGetInt32(args, 0));
    if (vb == nullptr || vb->frozen) {
        RaiseRuntimeError("Illegal vertex buffer specified");
        return;
    }
    // Both lookups finish before the buffer is touched, so a bad format id leaves its contents and
    // any open writing state as they were.
    const VertexFormat* format = VertexFormat_Find(formatId);
    if (format == nullptr) {
        RaiseRuntimeError("Illegal vertex format specified");
        return;
    }
    VertexBuffer_Begin(vb, format);
}

void vertex_end(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexBuffer* vb = VertexBuffer_Get(HVGetInt32(args, 0));
    if (vb == nullptr || vb->frozen) {
        RaiseRuntimeError("Illegal vertex buffer specified.");
        return;
    }
    // Nonzero means the checking writers have started a vertex and not yet filled every element of
    // its format.
    if (vb->writtenBits != 0) {
        RaiseRuntimeError("Must finish writing vertex before end.");
        return;
    }
    VertexBuffer_End(vb);
}

// Does the submitting for both modes: vertex_submit calls it after its own checks, and the
// function table points straight at it when validation is off. Problems it notices itself are
// dropped without an error.
void SubmitUnchecked(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ResultReal(result, -1);
    if (argc < 3) return;
    VertexBuffer* vb = VertexBuffer_Get(HVGetInt32(args, 0));
    if (vb == nullptr) return;
    const int32_t primitive = HVGetInt32(args, 1);
    // The texture is read as pointer or integer because it may be an id or the address of a
    // texture page entry; a 32-bit read could cut an address short.
    VertexBuffer_Submit(vb, primitive, HVGetPtrOrInt(args, 2));
}

void vertex_submit(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // SubmitUnchecked sets the same value, so scripts get -1 whether or not anything was drawn.
    ResultReal(result, -1);
    if (argc != 3) {
        RaiseRuntimeError("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* vb = VertexBuffer_Get(HVGetInt32(args, 0));
    if (vb == nullptr) {
        RaiseRuntimeError("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // A buffer built from a script buffer passes this test without vertex_end, since
    // VertexBufferFromBytes sets the contents format itself.
    if (vb->contentsFormatId == -1) {
        RaiseRuntimeError("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    const int32_t primitive = HVGetInt32(args, 1);
    // Triangle fans are accepted while the vertices are still in the data block and refused once
    // the buffer is frozen.
    if (primitive < kPrimitivePointList || primitive > kPrimitiveTriangleFan ||
        (primitive == kPrimitiveTriangleFan && vb->frozen)) {
        RaiseRuntimeError("vertex_submit: Primitive type error.");
        return;
    }
    SubmitUnchecked(result, self, other, argc, args);
}

// Silent counterpart of vertex_freeze: a missing or already frozen buffer just returns -1. It does
// not look at whether a vertex_begin is still open.
void FreezeUnchecked(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ResultReal(result, -1);
    if (argc < 1) return;
    VertexBuffer* vb = VertexBuffer_Get(HVGetInt32(args, 0));
    if (vb == nullptr || vb->frozen) return;
    ResultReal(result, VertexBuffer_Freeze(vb));
}

void vertex_freeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ResultReal(result, -1);
    if (argc != 1) {
        RaiseRuntimeError("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* vb = VertexBuffer_Get(HVGetInt32(args, 0));
    if (vb == nullptr || vb->frozen) {
        RaiseRuntimeError("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // Freezing drops the block the writers store into, so an open vertex_begin has to be closed
    // before it.
    if (vb->buildingFormatId != -1) {
        RaiseRuntimeError("vertex_freeze: must end the vertex builder first");
        return;
    }
    ResultReal(result, VertexBuffer_Freeze(vb));
}

void vertex_get_number(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ResultReal(result, 0);
    if (argc != 1) {
        RaiseRuntimeError("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* vb = VertexBuffer_Get(HVGetInt32(args, 0));
    if (vb == nullptr) {
        RaiseRuntimeError("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // Counts complete vertices; one that is partly written is not included.
    ResultReal(result, vb->vertexCount);
}

void vertex_get_buffer_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const VertexBuffer* vb = VertexBuffer_Get(HVGetInt32(args, 0));
    if (vb == nullptr) {
        ResultReal(result, -1);
        RaiseRuntimeError("Vertex Buffer index is out of range");
        return;
    }
    // Reports the allocated size, not the bytes written: a fresh buffer from vertex_create_buffer
    // gives 32768 while still empty.
    ResultReal(result, vb->capacity);
}

// Fills a new vertex buffer of `capacity` bytes with `size` bytes of a script
// buffer from `offset` (wrapping for a wrap buffer); finished in the format.
// -1 when the bytes cannot be copied.
int32_t VertexBufferFromBytes(const IBuffer& source, const VertexFormat& format, int32_t offset, int32_t size,
                              uint32_t capacity, uint32_t vertexCount)
{
    const int32_t index = VertexBuffer_Alloc(capacity);
    VertexBuffer* vb = VertexBuffer_Get(index);
    // A size of 0 skips the copy and yields a valid empty buffer. When the copy fails, the slot
    // just taken is given back, so callers have nothing to clean up.
    if (size > 0 && CopyToMemory(vb->data, size, source.data, source.size, offset, size, source.kind == buffer_wrap) < 0) {
        VertexBuffer_Delete(index);
        return -1;
    }
    // Setting the contents format directly stands in for a vertex_begin and vertex_end pair and
    // makes the buffer ready to submit.
    vb->contentsFormatId = format.id;
    vb->writeOffset = static_cast<uint32_t>(size);
    vb->vertexCount = vertexCount;
    vb->elementCount = static_cast<uint32_t>(format.elementCount);
    return index;
}

void vertex_create_buffer_from_buffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ResultReal(result, -1);
    if (argc != 2) {
        RaiseRuntimeError("vertex_create_buffer_from_buffer: Illegal argument count");
        return;
    }
    const IBuffer* source = GetBuffer(HVGetInt32(args, 0));
    if (source == nullptr) {
        RaiseRuntimeError("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(HVGetInt32(args, 1));
    if (format == nullptr) {
        RaiseRuntimeError("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
        return;
    }
    const auto used = static_cast<uint32_t>(source->usedSize);
    // Only whole vertices count: 100 used bytes at a stride of 24 give 4 vertices, though all 100
    // bytes are copied. A format without elements has stride 0 and must not reach the division.
    const uint32_t count = format->stride == 0 ? 0 : used / format->stride;
    const int32_t index = VertexBufferFromBytes(*source, *format, 0, source->usedSize,
                                                std::max(used, kVertexBufferMinimumSize), count);
    if (index < 0) {
        RaiseRuntimeError("vertex_create_buffer_from_buffer: could not create vertex buffer");
        return;
    }
    ResultReal(result, index);
}

void vertex_create_buffer_from_buffer_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ResultReal(result, -1);
    if (argc != 4) {
        RaiseRuntimeError("vertex_create_buffer_from_buffer_ext: Illegal argument count");
        return;
    }
    const IBuffer* source = GetBuffer(HVGetInt32(args, 0));
    if (source == nullptr) {
        RaiseRuntimeError("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(HVGetInt32(args, 1));
    if (format == nullptr) {
        RaiseRuntimeError("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
        return;
    }
    const int32_t offset = HVGetInt32(args, 2);
    const int32_t count = HVGetInt32(args, 3);
    // A negative count, a size past 32 bits or bytes the script buffer does
    // not have make no vertex buffer.
    const int64_t size = static_cast<int64_t>(format->stride) * count;
    // The product is formed in 64 bits so that it can be tested before narrowing: 100000000
    // vertices of 24 bytes need 2400000000 bytes, more than INT32_MAX, and are refused. Capacity
    // here is exactly the bytes asked for, without the 256-byte minimum of the version above.
    const int32_t index = count < 0 || size > INT32_MAX
                              ? -1
                              : VertexBufferFromBytes(*source, *format, offset, static_cast<int32_t>(size),
                                                      static_cast<uint32_t>(size), static_cast<uint32_t>(count));
    if (index < 0) {
        RaiseRuntimeError("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
        return;
    }
    ResultReal(result, index);
}

// One script name with the two routines that Vertex_SelectBuiltins can bind to it.
struct Rebindable {
    const char* name;
    TRoutine checked;
    TRoutine unchecked;
};

// The two spellings of colour need separate rows, because binding goes by script name. Built-ins
// not listed here, such as vertex_begin and vertex_end, keep their checks in both modes.
const Rebindable kRebindable[] = {
    {"vertex_position", CheckedWriter<kPosition>, FastWriter<kPosition>},
    {"vertex_position_3d", CheckedWriter<kPosition3d>, FastWriter<kPosition3d>},
    {"vertex_colour", CheckedWriter<kColour>, FastWriter<kColour>},
    {"vertex_color", CheckedWriter<kColour>, FastWriter<kColour>},
    {"vertex_argb", CheckedWriter<kArgb>, FastWriter<kArgb>},
    {"vertex_texcoord", CheckedWriter<kTexcoord>, FastWriter<kTexcoord>},
    {"vertex_normal", CheckedWriter<kNormal>, FastWriter<kNormal>},
    {"vertex_float1", CheckedWriter<kFloat1>, FastWriter<kFloat1>},
    {"vertex_float2", CheckedWriter<kFloat2>, FastWriter<kFloat2>},
    {"vertex_float3", CheckedWriter<kFloat3>, FastWriter<kFloat3>},
    {"vertex_float4", CheckedWriter<kFloat4>, FastWriter<kFloat4>},
    {"vertex_ubyte4", CheckedWriter<kUByte4>, FastWriter<kUByte4>},
    {"vertex_submit", vertex_submit, SubmitUnchecked},
    {"vertex_freeze", vertex_freeze, FreezeUnchecked},
};

} // namespace

// Rebinds the listed names in the function table, so the writers themselves need no mode test on
// each call. Script names here must match those in RegisterVertexBufferFunctions.
void Vertex_SelectBuiltins(bool validating)
{
    for (const Rebindable& r : kRebindable) SetBuiltinFunction(r.name, validating ? r.checked : r.unchecked);
}

// Registers the checking forms, which stay bound until Vertex_SelectBuiltins picks otherwise.
// Writer argument counts come from the same Writer constants that CheckedWriter tests against, so
// the two cannot drift apart.
void RegisterVertexBufferFunctions()
{
    AddBuiltinFunction("vertex_create_buffer", vertex_create_buffer, 0);
    AddBuiltinFunction("vertex_create_buffer_ext", vertex_create_buffer_ext, 1);
    AddBuiltinFunction("vertex_delete_buffer", vertex_delete_buffer, 1);
    AddBuiltinFunction("vertex_begin", vertex_begin, 2);
    AddBuiltinFunction("vertex_end", vertex_end, 1);
    AddBuiltinFunction("vertex_position", CheckedWriter<kPosition>, kPosition.argc);
    AddBuiltinFunction("vertex_position_3d", CheckedWriter<kPosition3d>, kPosition3d.argc);
    AddBuiltinFunction("vertex_colour", CheckedWriter<kColour>, kColour.argc);
    AddBuiltinFunction("vertex_color", CheckedWriter<kColour>, kColour.argc);
    AddBuiltinFunction("vertex_argb", CheckedWriter<kArgb>, kArgb.argc);
    AddBuiltinFunction("vertex_texcoord", CheckedWriter<kTexcoord>, kTexcoord.argc);
    AddBuiltinFunction("vertex_normal", CheckedWriter<kNormal>, kNormal.argc);
    AddBuiltinFunction("vertex_float1", CheckedWriter<kFloat1>, kFloat1.argc);
    AddBuiltinFunction("vertex_float2", CheckedWriter<kFloat2>, kFloat2.argc);
    AddBuiltinFunction("vertex_float3", CheckedWriter<kFloat3>, kFloat3.argc);
    AddBuiltinFunction("vertex_float4", CheckedWriter<kFloat4>, kFloat4.argc);
    AddBuiltinFunction("vertex_ubyte4", CheckedWriter<kUByte4>, kUByte4.argc);
    AddBuiltinFunction("vertex_submit", vertex_submit, 3);
    AddBuiltinFunction("vertex_freeze", vertex_freeze, 1);
    AddBuiltinFunction("vertex_get_number", vertex_get_number, 1);
    AddBuiltinFunction("vertex_get_buffer_size", vertex_get_buffer_size, 1);
    AddBuiltinFunction("vertex_create_buffer_from_buffer", vertex_create_buffer_from_buffer, 2);
    AddBuiltinFunction("vertex_create_buffer_from_buffer_ext", vertex_create_buffer_from_buffer_ext, 4);
}
