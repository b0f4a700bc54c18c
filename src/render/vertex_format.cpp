/*
 * Keeps script-defined vertex layouts in a hash table of linked lists keyed by id. One layout at a
 * time is under construction: VertexFormat_Begin allocates it, VertexFormat_AddElement extends its
 * stride and bits, and VertexFormat_End gives it an id, links it into its bucket and derives the
 * GPU input description. Lookups pass through a one-entry cache, which must be cleared before the
 * format it points to is freed. Pointers handed out by VertexFormat_Find last only until that
 * format is deleted, so long-term holders should keep the id.
 */
#include "render/vertex_format.h"

#include "core/memory_manager.h"

namespace {

// Has to stay a power of two, because BucketOf masks with this value minus one.
constexpr int32_t kBucketCount = 128;

struct FormatNode {
    FormatNode* previous;
    FormatNode* next;
    int32_t id;
    VertexFormat* format;
};

struct Bucket {
    FormatNode* head;
    FormatNode* tail;
};

Bucket buckets[kBucketCount];
int32_t nodeCount = 0;
// Result of the latest search, or null when that search found nothing.
VertexFormat* cache = nullptr;
// Left alone by VertexFormat_FreeAll, so an id held from before it cannot match a newer format.
uint32_t idCounter = 0;

VertexFormat* building = nullptr;
uint32_t nextBit = 0;

// Indexed by usage code, so the order must follow the usage constants, ending at kVertexUsageLast.
constexpr const char* kSemantics[] = {
    "INVALID", "POSITION", "COLOR", "NORMAL", "TEXCOORD", "BLENDWEIGHT", "BLENDINDICES", "PSIZE",
    "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT", "FOG", "DEPTH", "SAMPLE",
};

// The unsigned cast keeps a negative id inside the table: -1 lands in bucket 127. Id 0x1000005
// lands in bucket 5, as the marker bit lies above the mask.
Bucket& BucketOf(int32_t id)
{
    return buckets[static_cast<uint32_t>(id) & (kBucketCount - 1)];
}

void FreeFormat(VertexFormat* format)
{
    if (cache == format) cache = nullptr;
    MemoryManager::Free(format->inputDescription);
    MemoryManager::Free(format->elements);
    MemoryManager::Free(format);
}

// Takes a node out of its list, moving the bucket's head or tail when the node was at an end. It
// frees the node but not the format, which callers must release first while they can still reach
// it.
void Unlink(Bucket& bucket, FormatNode* node)
{
    (node->previous ? node->previous->next : bucket.head) = node->next;
    (node->next ? node->next->previous : bucket.tail) = node->previous;
    MemoryManager::Free(node);
    --nodeCount;
}

void BuildInputDescription(VertexFormat* format)
{
    if (format->elementCount == 0) return;
    format->inputDescription = static_cast<VertexInputElement*>(
        MemoryManager::AllocZeroed(sizeof(VertexInputElement) * static_cast<uint64_t>(format->elementCount)));
    for (int32_t i = 0; i < format->elementCount; ++i) {
        const VertexFormatElement& e = format->elements[i];
        // Repeated usages are told apart by index: position, texcoord, texcoord get 0, 0 and 1.
        uint32_t sameUsage = 0;
        for (int32_t j = 0; j < i; ++j)
            if (format->elements[j].usage == e.usage) ++sameUsage;
        VertexInputElement& d = format->inputDescription[i];
        d.semantic = static_cast<uint64_t>(e.usage);
        d.semanticIndex = sameUsage;
        d.gpuFormat = VertexFormat_GpuFormat(e.type);
        d.inputSlot = 0;
        d.byteOffset = static_cast<uint32_t>(e.offset);
        d.perInstance = 0;
        d.instanceStepRate = 0;
    }
}

} // namespace

int32_t VertexFormat_TypeSize(int32_t type)
{
    switch (type) {
    case kVertexTypeFloat1: return 4;
    case kVertexTypeFloat2: return 8;
    case kVertexTypeFloat3: return 12;
    case kVertexTypeFloat4: return 16;
    case kVertexTypeColour:
    case kVertexTypeUByte4: return 4;
    default: return 0;
    }
}

// Float4 has no case of its own: it shares the default, 2, which is DXGI's four-float format, with
// unknown types.
uint32_t VertexFormat_GpuFormat(int32_t type)
{
    switch (type) {
    case kVertexTypeFloat1: return 41;
    case kVertexTypeFloat2: return 16;
    case kVertexTypeFloat3: return 6;
    case kVertexTypeColour: return 28;
    case kVertexTypeUByte4: return 30;
    default: return 2;
    }
}

const char* VertexFormat_Semantic(int32_t usage)
{
    if (usage < 0 || usage > kVertexUsageLast) return kSemantics[0];
    return kSemantics[usage];
}

VertexFormat* VertexFormat_Find(int32_t id)
{
    if (cache != nullptr && cache->id == id) return cache;
    VertexFormat* found = nullptr;
    for (FormatNode* n = BucketOf(id).head; n != nullptr; n = n->next) {
        if (n->id == id) {
            found = n->format;
            break;
        }
    }
    // A failed search stores null here, so the next lookup walks its bucket again.
    cache = found;
    return found;
}

VertexFormat* VertexFormat_Building()
{
    return building;
}

uint32_t VertexFormat_NextBit()
{
    return nextBit;
}

bool VertexFormat_Begin()
{
    if (building != nullptr) return false;
    building = static_cast<VertexFormat*>(MemoryManager::AllocZeroed(sizeof(VertexFormat)));
    nextBit = 1;
    return true;
}

// The current stride becomes the new element's offset, packing elements without padding. A float3
// then a colour get offsets 0 and 12 and bits 1 and 2, leaving stride 16 and combinedBits 3.
void VertexFormat_AddElement(int32_t type, int32_t usage)
{
    VertexFormat* f = building;
    // The array may move here, so element pointers must not be kept across calls.
    f->elements = static_cast<VertexFormatElement*>(MemoryManager::Realloc(
        f->elements, sizeof(VertexFormatElement) * (static_cast<uint64_t>(f->elementCount) + 1)));
    VertexFormatElement& e = f->elements[f->elementCount++];
    e.offset = static_cast<int32_t>(f->stride);
    e.type = type;
    e.usage = usage;
    e.bit = nextBit;
    f->combinedBits |= nextBit;
    f->stride = static_cast<uint32_t>(e.offset + VertexFormat_TypeSize(type));
    f->usageMask |= 1u << usage;
    nextBit <<= 1;
}

int32_t VertexFormat_End()
{
    if (building == nullptr) return -1;
    VertexFormat* f = building;
    // The first format gets 0x1000000, the next 0x1000001.
    f->id = static_cast<int32_t>(idCounter | kVertexFormatIdBit);
    ++idCounter;
    auto* node = static_cast<FormatNode*>(MemoryManager::AllocZeroed(sizeof(FormatNode)));
    node->id = f->id;
    node->format = f;
    Bucket& bucket = BucketOf(f->id);
    node->previous = bucket.tail;
    (bucket.tail ? bucket.tail->next : bucket.head) = node;
    bucket.tail = node;
    ++nodeCount;
    BuildInputDescription(f);
    building = nullptr;
    nextBit = 0;
    return f->id;
}

void VertexFormat_Delete(uint32_t id)
{
    Bucket& bucket = BucketOf(static_cast<int32_t>(id));
    for (FormatNode* n = bucket.head; n != nullptr; n = n->next) {
        if (static_cast<uint32_t>(n->id) == id) {
            // The format goes before the node, since Unlink frees the node that points to it.
            FreeFormat(n->format);
            Unlink(bucket, n);
            return;
        }
    }
}

void VertexFormat_FreeAll()
{
    for (Bucket& bucket : buckets) {
        // Unlink moves the head on, so the loop restarts from it instead of reading a freed node.
        while (bucket.head != nullptr) {
            FreeFormat(bucket.head->format);
            Unlink(bucket, bucket.head);
        }
    }
    cache = nullptr;
}

int32_t VertexFormat_Count()
{
    return nodeCount;
}
