#include "render/input_layouts.h"

#include "core/debug_console.h"
#include "data/vertex_format.h"

namespace {

// Each usage with an input location of its own; other usages feed nothing.
bool SemanticOf(int32_t usage, GpuSemantic* semantic)
{
    switch (usage) {
    case kVertexUsagePosition: *semantic = GpuSemantic::Position; return true;
    case kVertexUsageColour: *semantic = GpuSemantic::Colour; return true;
    case kVertexUsageNormal: *semantic = GpuSemantic::Normal; return true;
    case kVertexUsageTexcoord: *semantic = GpuSemantic::TexCoord; return true;
    default: return false;
    }
}

// Where a usage sits in a built-in format; -1 when the format lacks it.
int32_t BuiltInOffset(uint32_t format, int32_t usage)
{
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

void AddBuiltIn(GpuInputLayout* layout, GpuSemantic semantic, int32_t offset)
{
    GpuVertexElement e{semantic, 3, false, offset};
    if (semantic == GpuSemantic::Colour) e = {semantic, 4, true, offset};
    if (semantic == GpuSemantic::TexCoord) e = {semantic, 2, false, offset};
    layout->elements[layout->count++] = e;
}

// A script format's element as the GPU reads it.
GpuVertexElement ScriptElement(GpuSemantic semantic, const VertexFormatElement& element)
{
    GpuVertexElement e{semantic, 4, false, element.offset};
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
    InputLayoutEntry entry{format, false, {}};
    GpuInputLayout& layout = entry.layout;
    if (!(format & kVertexFormatIdBit)) {
        for (const auto& [usage, index] : signature) {
            GpuSemantic semantic;
            const int32_t offset = BuiltInOffset(format, usage);
            if (index == 0 && offset >= 0 && SemanticOf(usage, &semantic) && layout.count < 8)
                AddBuiltIn(&layout, semantic, offset);
        }
        entry.valid = layout.count > 0;
        return entry;
    }
    const VertexFormat* f = VertexFormat_Find(static_cast<int32_t>(format));
    if (!f || !f->inputDescription) return entry;
    bool missing = false;
    for (const auto& [usage, index] : signature) {
        int32_t found = -1;
        for (int32_t i = 0; i < f->elementCount && found < 0; ++i) {
            const VertexInputElement& d = f->inputDescription[i];
            if (static_cast<int32_t>(d.semantic) == usage && static_cast<int32_t>(d.semanticIndex) == index) found = i;
        }
        if (found < 0) {
            missing = true;
            continue;
        }
        // Each usage has one input location: only index 0 is fed.
        GpuSemantic semantic;
        if (index == 0 && SemanticOf(usage, &semantic) && layout.count < 8)
            layout.elements[layout.count++] = ScriptElement(semantic, f->elements[found]);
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
    cache.entries.push_back(Make(signature, format));
    cache.cached = static_cast<int32_t>(cache.entries.size()) - 1;
    return cache.entries.back().valid ? &cache.entries.back().layout : nullptr;
}

void InputLayoutCache_Clear(InputLayoutCache& cache)
{
    cache.entries.clear();
    cache.cached = -1;
}
