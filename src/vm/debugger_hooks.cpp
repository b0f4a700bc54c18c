/*
 * Keeps a fixed table of breakpoints that work by overwriting instruction words, and decides when
 * a step command should stop. Breakpoints_Add only records an address and its word;
 * RearmBreakpoints writes the break words and Breakpoints_Restore puts the saved ones back.
 * Removing or clearing merely forgets slots, so armed words have to be restored while their slots
 * are still filled. Stepping compares the current line and depth with the snapshot in g_StepState
 * taken by Debug_BeginStep.
 */
#include "vm/debugger_hooks.h"

#include <array>
#include <cstring>

#include "vm/code.h"
#include "vm/debug_lines.h"
#include "vm/predecode.h"
#include "vm/vm_context.h"

bool g_BreakpointsSuspended = false;
uint32_t g_DebugInstructionCount = 0;
StepState g_StepState;

namespace {

// Marks an empty slot. Add refuses this value as an address, since a search for it would match any
// empty slot.
uint32_t* const kFree = reinterpret_cast<uint32_t*>(~uintptr_t(0));

std::array<Breakpoint, kBreakpointSlots>& Table()
{
    static std::array<Breakpoint, kBreakpointSlots> table = [] {
        std::array<Breakpoint, kBreakpointSlots> t{};
        for (Breakpoint& b : t) b = {0, kFree, 0, nullptr};
        return t;
    }();
    return table;
}

// Whether address is the start of an instruction in the words of a loaded code object.
bool IsInstructionStart(const uint32_t* address)
{
    const auto* a = reinterpret_cast<const uint8_t*>(address);
    for (CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
        VMBuffer* b = code->m_pVM;
        if (b == nullptr || b->m_pBuffer == nullptr || a < b->m_pBuffer || a >= b->m_pBuffer + b->m_size) continue;
        const ptrdiff_t offset = a - b->m_pBuffer;
        // The jump table exists only after pre-decoding, so PredecodeCode has to succeed before it
        // is read. Words are 4 bytes: offset 12 looks up slot 3, and a negative slot means no
        // instruction starts there.
        if ((offset & 3) != 0 || !PredecodeCode(b)) return false;
        return b->m_pJumpBuffer[offset / 4] >= 0;
    }
    return false;
}

void WriteWord(uint32_t* address, uint32_t word)
{
    std::memcpy(address, &word, sizeof word);
}

int32_t RunningDepth()
{
    return RunningFrameCount();
}

} // namespace

bool Breakpoints_Add(uint32_t* address, int32_t conditionLength, const uint8_t* condition)
{
    if (address == nullptr || address == kFree) return false;
    // Adding an address again succeeds but keeps the first condition.
    if (Breakpoints_Find(address) != nullptr) return true;
    if (!IsInstructionStart(address)) return false;
    auto& table = Table();
    for (int i = 0; i < kBreakpointSlots; ++i) {
        Breakpoint& b = table[size_t(i)];
        if (b.address != kFree) continue;
        std::memcpy(&b.savedWord, address, sizeof b.savedWord);
        b.address = address;
        b.conditionLength = conditionLength;
        // The condition is stored as a pointer, so its bytes must outlive the breakpoint.
        b.condition = condition;
        return true;
    }
    return false;
}

Breakpoint* Breakpoints_Find(const uint32_t* address)
{
    auto& table = Table();
    for (int i = 0; i < kBreakpointSlots; ++i)
        if (table[size_t(i)].address == address) return &table[size_t(i)];
    return nullptr;
}

void Breakpoints_Remove(const uint32_t* address)
{
    if (Breakpoint* b = Breakpoints_Find(address)) *b = {0, kFree, 0, nullptr};
}

void Breakpoints_Clear()
{
    for (Breakpoint& b : Table()) b = {0, kFree, 0, nullptr};
    g_DebugInstructionCount = 0;
}

void RearmBreakpoints()
{
    if (g_BreakpointsSuspended) return;
    for (Breakpoint& b : Table())
        if (b.address != kFree) WriteWord(b.address, kBreakpointWord);
}

void Breakpoints_Restore()
{
    for (Breakpoint& b : Table())
        if (b.address != kFree) WriteWord(b.address, b.savedWord);
}

void Debug_BeginStep(const VMExecContext* ctx, int32_t mode)
{
    // Without a context the source is null and the line -1, so the first line with source text
    // counts as new.
    g_StepState.mode = mode;
    g_StepState.source = ctx != nullptr ? ctx->sourceText : nullptr;
    g_StepState.line = ctx != nullptr ? LineOfPc(ctx->lineTable, ctx->sourceText, ctx->pc) : -1;
    g_StepState.depth = RunningDepth();
}

bool Debug_StepCheck(VMExecContext* ctx)
{
    // A requested break wins even when no step is active (mode -1).
    if (g_StepState.breakRequested) return true;
    if (g_StepState.mode == -1) return false;
    const char* source = ctx->sourceText;
    if (source == nullptr || *source == '\0' || ctx->lineTable == nullptr) return false;
    const int32_t line = LineOfPc(ctx->lineTable, source, ctx->pc);
    // Sources are compared by address, not by content.
    if (source == g_StepState.source && line == g_StepState.line) return false;
    if (g_StepState.mode == 0) return true;
    // Mode 0 has already stopped at any depth. The others skip deeper calls: a step begun at depth
    // 3 ignores depth 4 but can stop at 3 or 2. Mode 1 takes any new line there, while the
    // remaining modes also need a different source.
    if (RunningDepth() > g_StepState.depth) return false;
    return g_StepState.mode == 1 || source != g_StepState.source;
}
