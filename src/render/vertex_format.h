// Vertex formats: script-defined vertex layouts, built element by element
// between vertex_format_begin and vertex_format_end and then looked up by id
// (always with bit 24 set) until deleted or freed at shutdown. Each format
// keeps its elements with their offsets and bits, the stride, the usage mask
// and a GPU input description built when the format is ended.
#pragma once

#include <cstdint>

enum : int32_t {
    kVertexTypeFloat1 = 1,
    kVertexTypeFloat2 = 2,
    kVertexTypeFloat3 = 3,
    kVertexTypeFloat4 = 4,
    kVertexTypeColour = 5,
    kVertexTypeUByte4 = 6,
};

enum : int32_t {
    kVertexUsagePosition = 1,
    kVertexUsageColour = 2,
    kVertexUsageNormal = 3,
    kVertexUsageTexcoord = 4,
    kVertexUsageBlendWeight = 5,
    kVertexUsageBlendIndices = 6,
    kVertexUsageLast = 14,
};

constexpr int32_t kVertexFormatIdBit = 0x1000000;

struct VertexFormatElement {
    int32_t offset;
    int32_t type;
    int32_t usage;
    uint32_t bit; // 1 << position in the list; 0 past the 32nd element
};

// One GPU input element, in the layout of a Direct3D 11 input-element
// description; the semantic holds the usage code, which the renderer turns
// into the usage's semantic name.
struct VertexInputElement {
    uint64_t semantic;
    uint32_t semanticIndex;
    uint32_t gpuFormat;
    uint32_t inputSlot;
    uint32_t byteOffset;
    uint32_t perInstance;
    uint32_t instanceStepRate;
};
static_assert(sizeof(VertexInputElement) == 32, "input descriptions are 32-byte records");

struct VertexFormat {
    int32_t id;
    int32_t elementCount;
    VertexFormatElement* elements;
    VertexInputElement* inputDescription; // null until the format is ended
    uint32_t combinedBits;
    uint32_t stride;
    uint32_t usageMask;
};

// Size in bytes of an element type (0 for an unknown type).
int32_t VertexFormat_TypeSize(int32_t type);
// GPU format code of an element type (the DXGI numbering).
uint32_t VertexFormat_GpuFormat(int32_t type);
// Shader semantic of a usage ("INVALID" for 0 and unknown usages).
const char* VertexFormat_Semantic(int32_t usage);

// The format with this id, or null.
VertexFormat* VertexFormat_Find(int32_t id);

// Builder: the format under construction (null when none) and the bit the
// next element gets.
VertexFormat* VertexFormat_Building();
uint32_t VertexFormat_NextBit();
// Starts a zeroed format under construction; false when one is already open.
bool VertexFormat_Begin();
// Appends an element to the format under construction (the caller checks
// that one is open) and moves the next element bit on.
void VertexFormat_AddElement(int32_t type, int32_t usage);
// Registers the format under construction and returns its id; -1 when none.
int32_t VertexFormat_End();
// Removes a format; unknown ids do nothing. The caller flushes the
// renderer's batch first: vertices queued in the format may still wait there.
void VertexFormat_Delete(uint32_t id);
// Frees every format (shutdown and restart), the batch flushed first as for
// VertexFormat_Delete. Ids are never reused, also after this.
void VertexFormat_FreeAll();
int32_t VertexFormat_Count();
