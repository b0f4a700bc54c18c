/*
 * Works out which bytes of a vertex format feed which attribute location of a program, and
 * remembers the answer, failures included. InputLayoutCache_Get tries the entry used last, then
 * searches the others, and only then has Make build a new one. Make takes its locations from
 * InputSignature_Attributes, which also supplies the attribute names, so the two agree as long as
 * both use the same signature. Entries are keyed by format alone, so one cache must serve a single
 * signature until it is cleared.
 */
#include "render/input_layouts.h"

#include "core/debug_console.h"
#include "render/vertex_format.h"

namespace {

// Attribute names by semantic code, 1 "POSITION" to 12 "FOG".
constexpr const char* kAttributeNames[] = {
    nullptr,          "zk_Position", "zk_Colour",   "zk_Normal",     "zk_TexCoord",  "zk_BlendWeight",
    "zk_BlendIndices", "zk_PSize",   "zk_Tangent", "zk_Binormal", "zk_TessFactor", "zk_PositionT", "zk_Fog"};

// The fixed location of a base input; -1 for the others.
int32_t BaseLocation(int32_t usage, int32_t index)
{
    if (index != 0) return -1;
    switch (usage) {
    case kVertexUsagePosition: return kGpuAttributePosition;
    case kVertexUsageColour: return kGpuAttributeColour;
    case kVertexUsageNormal: return kGpuAttributeNormal;
    case kVertexUsageTexcoord: return kGpuAttributeTexCoord;
    default: return -1;
    }
}

// Where a usage sits in a built-in format; -1 when the format lacks it.
int32_t BuiltInOffset(uint32_t format, int32_t usage)
{
    // A built-in format's number is also its vertex size in bytes. Format 24 is 8 bytes of texture
    // coordinate, 4 of colour and 12 of position, which gives the offsets 0, 8 and 12.
    switch (format) {
    case 16: return usage == kVertexUsagePosition ? 0 : usage == kVertexUsageColour ? 12 : -1;
    case 24:
        return usage == kVertexUsageTexcoord  ? 0
               : usage == kVertexUsageColour  ? 8
               : usage == kVertexUsagePosition ? 12
                                               : -1;
    case 36:
        return usage == kVertexUsagePosition  ? 0
               : usage == kVertexUsageNormal  ? 12
               : usage == kVertexUsageColour  ? 24
               : usage == kVertexUsageTexcoord ? 28
                                               : -1;
    default: return -1;
    }
}

GpuVertexElement BuiltInElement(int32_t usage, int32_t location, int32_t offset)
{
    if (usage == kVertexUsageColour) return {location, 4, true, offset};
    if (usage == kVertexUsageTexcoord) return {location, 2, false, offset};
    return {location, 3, false, offset};
}

// A script format's element as the GPU reads it.
GpuVertexElement ScriptElement(int32_t location, const VertexFormatElement& element)
{
    // Four components is the starting value; the one- to three-float types lower it, while colours
    // and byte quadruples keep it.
    GpuVertexElement e{location, 4, false, element.offset};
    switch (element.type) {
    case kVertexTypeFloat1: e.components = 1; break;
    case kVertexTypeFloat2: e.components = 2; break;
    case kVertexTypeFloat3: e.components = 3; break;
    case kVertexTypeColour: e.unorm8 = true; break;
    case kVertexTypeUByte4: e.rawBytes = true; break;
    default: break;
    }
    return e;
}

InputLayoutEntry Make(const InputSignature& signature, uint32_t format)
{
    // Starts out invalid, so each early return below hands back a failure that the cache can
    // store.
    InputLayoutEntry entry{format, false, {}};
    GpuInputLayout& layout = entry.layout;
    const auto attributes = InputSignature_Attributes(signature);
    if (!(format & kVertexFormatIdBit)) {
        // Every index of a usage reads the format's one element of it.
        for (size_t i = 0; i < signature.size(); ++i) {
            // Only the usage is looked up, so in format 24 colour 0 and colour 1 both read offset
            // 8.
            const int32_t offset = BuiltInOffset(format, signature[i].first);
            if (offset >= 0 && attributes[i].second >= 0 && layout.count < kGpuMaxAttributes)
                layout.elements[layout.count++] = BuiltInElement(signature[i].first, attributes[i].second, offset);
        }
        entry.valid = layout.count > 0;
        return entry;
    }
    const VertexFormat* f = VertexFormat_Find(static_cast<int32_t>(format));
    if (!f || !f->inputDescription) return entry;
    bool missing = false;
    for (size_t s = 0; s < signature.size(); ++s) {
        const auto [usage, index] = signature[s];
        int32_t found = -1;
        for (int32_t i = 0; i < f->elementCount && found < 0; ++i) {
            const VertexInputElement& d = f->inputDescription[i];
            // The search stops at the first match. Its position also indexes f->elements, so the
            // two arrays must run in the same order.
            if (static_cast<int32_t>(d.semantic) == usage && static_cast<int32_t>(d.semanticIndex) == index) found = i;
        }
        if (found < 0) {
            // The loop goes on after a miss so that the count tells the two failures apart: a
            // format that feeds no input fails silently, one that feeds some of them also prints
            // the console line.
            missing = true;
            continue;
        }
        if (attributes[s].second >= 0 && layout.count < kGpuMaxAttributes)
            layout.elements[layout.count++] = ScriptElement(attributes[s].second, f->elements[found]);
    }
    if (layout.count == 0) return entry;
    if (missing) {
        OutputConsole->Output(
            "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
        return entry;
    }
    entry.valid = true;
    return entry;
}

} // namespace

std::string InputSignature_AttributeName(int32_t code, int32_t index)
{
    // Codes outside 1 to 12 have no entry in the table and take the texture-coordinate name.
    const std::string name = kAttributeNames[code >= 1 && code <= 12 ? code : kVertexUsageTexcoord];
    return index == 0 ? name : name + std::to_string(index);
}

std::vector<std::pair<std::string, int32_t>> InputSignature_Attributes(const InputSignature& signature)
{
    std::vector<std::pair<std::string, int32_t>> attributes;
    int32_t next = kGpuBaseAttributes;
    for (size_t i = 0; i < signature.size(); ++i) {
        const auto [code, index] = signature[i];
        // A fixed location comes first, then that of an earlier identical input, then the next
        // free one. For (1,0), (4,1), (5,0), (4,1) the first is fixed, the second and third take
        // the first two free locations, and the fourth shares the second's.
        int32_t location = BaseLocation(code, index);
        for (size_t j = 0; j < i && location < 0; ++j)
            if (signature[j] == signature[i]) location = attributes[j].second;
        if (location < 0 && next < kGpuMaxAttributes) location = next++;
        attributes.emplace_back(InputSignature_AttributeName(code, index), location);
    }
    return attributes;
}

const GpuInputLayout* InputLayoutCache_Get(InputLayoutCache& cache, const InputSignature& signature,
                                           uint32_t format)
{
    if (cache.cached >= 0 && cache.entries[static_cast<size_t>(cache.cached)].format == format) {
        const InputLayoutEntry& e = cache.entries[static_cast<size_t>(cache.cached)];
        return e.valid ? &e.layout : nullptr;
    }
    for (size_t i = 0; i < cache.entries.size(); ++i) {
        if (cache.entries[i].format != format) continue;
        cache.cached = static_cast<int32_t>(i);
        return cache.entries[i].valid ? &cache.entries[i].layout : nullptr;
    }
    // Returned pointers lead into this vector, and adding an entry can move it, so a layout must
    // be used before another format is looked up in the same cache.
    cache.entries.push_back(Make(signature, format));
    cache.cached = static_cast<int32_t>(cache.entries.size()) - 1;
    return cache.entries.back().valid ? &cache.entries.back().layout : nullptr;
}

void InputLayoutCache_Clear(InputLayoutCache& cache)
{
    cache.entries.clear();
    // Reset together with the entries; a leftover index would make the next look-up read past the
    // empty vector.
    cache.cached = -1;
}
