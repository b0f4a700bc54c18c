/*
 * Keeps one stack, shared by the process, of the objects under evaluation and turns copies of it
 * into hashable paths. Push and pop must pair up, as a leftover entry would end up in later paths.
 */
#include "sequence/sequence_path.h"

#include <algorithm>

namespace {

std::vector<const void*> g_EvalStack;

} // namespace

void SequenceEvalStack_Push(const void* object)
{
    g_EvalStack.push_back(object);
}

void SequenceEvalStack_Pop()
{
    if (!g_EvalStack.empty()) g_EvalStack.pop_back();
}

int32_t SequenceEvalStack_Count()
{
    return static_cast<int32_t>(g_EvalStack.size());
}

bool SequenceEvalStack_Contains(const void* object)
{
    return std::find(g_EvalStack.begin(), g_EvalStack.end(), object) != g_EvalStack.end();
}

SequencePath SequencePath::FromEvalStack()
{
    return SequencePath{g_EvalStack};
}

// The shift counts add up to 31, not 32: stored hashes and slot positions
// follow this exact mix.
uint32_t SequencePath::Hash() const
{
    uint32_t h = 0;
    for (size_t k = 0; k < elements.size(); ++k) {
        const auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(elements[k]));
        // Depth sets the shifts: the bottom element has d = 7, so 24 left and 7 right.
        const uint32_t d = static_cast<uint32_t>(k + 7) & 31;
        h ^= (v << (31 - d)) | (v >> d);
    }
    return h;
}
