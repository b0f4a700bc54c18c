#include "net/debug_code_block.h"

#include "object/instance.h"
#include "object/object_table.h"
#include "value/builtin_function_table.h"
#include "value/method_object.h"
#include "value/runtime_error.h"
#include "value/variable_names.h"
#include "vm/bytecode.h"
#include "vm/code.h"
#include "vm/debugger_hooks.h"
#include "vm/vm_context.h"
#include "vm/vm_exec.h"
#include "vm/vm_exception.h"
#include "vm/vm_frames.h"
#include "vm/vm_services.h"

namespace {

constexpr uint32_t kOperandPatchWord = 0xC0070000u;
// A code index no loaded code has.
constexpr int32_t kBlockCodeIndex = 0x7FFFFFFF;

const std::vector<std::string>* g_RunningStrings = nullptr;

const char* BlockString(uint32_t index)
{
    if (g_RunningStrings == nullptr || index >= g_RunningStrings->size()) return nullptr;
    return (*g_RunningStrings)[index].c_str();
}

// The word at byte offset + 4 of an instruction must lie inside the code.
bool OperandInside(const std::vector<uint8_t>& code, uint32_t offset)
{
    return uint64_t(offset) + 8 <= code.size();
}

void SetUnable(RValue* result)
{
    FreeRValue(result);
    CreateStringRValue(result, "Unable to evaluate");
}

CInstance* g_DebuggerSelf = nullptr;

// The instance of the internal object that is self and other of blocks run
// without a running script: made on first use and kept, pinned in the object
// container, so what one evaluation stores on it the next one reads. Before
// the container exists each run has a fresh one, left to the collector.
CInstance* DebuggerSelf()
{
    if (g_DebuggerSelf != nullptr) return g_DebuggerSelf;
    CInstance* self = CInstance::Create(0, 0, 0, g_InternalObjectIndex, false);
    if (self != nullptr && TheObjectContainer != nullptr) {
        AddToObjectContainer(self);
        g_DebuggerSelf = self;
    }
    return self;
}

} // namespace

bool Debug_ReadCodeBlock(DebugRequest& in, DebugCodeBlock& block)
{
    block = DebugCodeBlock();
    in.String();
    const uint32_t length = in.U32();
    const uint8_t* bytes = in.Bytes(length);
    if (bytes == nullptr) return false;
    block.code.assign(bytes, bytes + length);
    bool inside = true;

    const uint32_t variableGroups = in.Fit(in.U32(), 8);
    for (uint32_t g = 0; g < variableGroups && !in.failed; ++g) {
        const std::string name = in.String();
        const uint32_t count = in.Fit(in.U32(), 8);
        for (uint32_t r = 0; r < count && !in.failed; ++r) {
            const int32_t kind = in.S32();
            const uint32_t offset = in.U32();
            if (!OperandInside(block.code, offset)) {
                inside = false;
                continue;
            }
            const int32_t id = Variable_FindId(name.c_str(), kind);
            const uint32_t word = Bytecode_Word(block.code.data(), offset + 4);
            Bytecode_SetWord(block.code.data(), offset + 4, (word & VARREF_KEEP_MASK) | (uint32_t(id) & VARREF_SLOT_MASK));
        }
    }

    const uint32_t functionGroups = in.Fit(in.U32(), 8);
    for (uint32_t g = 0; g < functionGroups && !in.failed; ++g) {
        const std::string name = in.String();
        int32_t index = -1;
        FindFunctionIndex(name.c_str(), &index);
        const uint32_t count = in.Fit(in.U32(), 4);
        for (uint32_t r = 0; r < count && !in.failed; ++r) {
            const uint32_t offset = in.U32();
            if (!OperandInside(block.code, offset)) {
                inside = false;
                continue;
            }
            Bytecode_SetWord(block.code.data(), offset + 4, uint32_t(index));
        }
    }

    const uint32_t strings = in.Fit(in.U32(), 4);
    for (uint32_t i = 0; i < strings && !in.failed; ++i) block.strings.push_back(in.String());

    const uint32_t patches = in.Fit(in.U32(), 4);
    for (uint32_t i = 0; i < patches && !in.failed; ++i) {
        const uint32_t offset = in.U32();
        if (offset < 4 || offset > block.code.size()) {
            inside = false;
            continue;
        }
        Bytecode_SetWord(block.code.data(), offset - 4, kOperandPatchWord);
    }
    block.valid = !in.failed && inside && !block.code.empty();
    return block.valid;
}

bool Debug_RunCodeBlock(const DebugCodeBlock& block, RValue* result)
{
    FreeRValue(result);
    InitUnset(*result);
    if (!block.valid) {
        SetUnable(result);
        return false;
    }
    std::vector<uint8_t> words = block.code;
    CCode code(kBlockCodeIndex);
    code.m_pVM = new VMBuffer;
    code.m_pVM->m_size = int32_t(words.size());
    code.m_pVM->m_pBuffer = words.data();
    code.m_pName = "watch";

    VMExecContext* current = g_CurrentContext;
    ScriptObject* self = current != nullptr ? current->self : nullptr;
    ScriptObject* other = current != nullptr ? current->other : nullptr;
    ScriptObject* locals = current != nullptr ? Locals_Get(current) : nullptr;
    // Without a running script the debugger's own instance is self and
    // other, with fresh locals.
    if (current == nullptr) self = other = DebuggerSelf();
    const int32_t savedStep = g_StepState.mode;
    const std::vector<std::string>* savedStrings = g_RunningStrings;
    g_StepState.mode = -1;
    g_RunningStrings = &block.strings;
    VM_SetDebugStrings(BlockString);
    // The block runs as a context of its own: a script try of the paused
    // script never catches the block's errors.
    g_CurrentContext = nullptr;
    const bool savedSuppressed = RuntimeErrorsSuppressed;
    const bool savedRaised = RuntimeErrorRaised;
    RuntimeErrorsSuppressed = true;
    RuntimeErrorRaised = false;
    bool failed = false;
    try {
        ExecuteCode(&code, self, other, result, locals, 0, nullptr);
    } catch (...) {
        failed = true;
    }
    failed = failed || RuntimeErrorRaised;
    RuntimeErrorsSuppressed = savedSuppressed;
    RuntimeErrorRaised = savedRaised;
    g_CurrentContext = current;
    g_RunningStrings = savedStrings;
    VM_SetDebugStrings(savedStrings != nullptr ? BlockString : nullptr);
    g_StepState.mode = savedStep;
    if (failed) SetUnable(result);
    return !failed;
}

void Debug_ExecuteCode(DebugRequest& in, RValue* result, bool* failed)
{
    DebugCodeBlock block;
    Debug_ReadCodeBlock(in, block);
    *failed = !Debug_RunCodeBlock(block, result);
}
