/*
 * Checks a block of bytecode words and turns it into a handler list and a jump table. One pass
 * checks opcodes and sizes, a second fills both tables, and a third checks branch targets; only
 * then are the tables attached, so a failed block leaves the holder without any. A map keyed by
 * block address remembers the holder that built the tables, and later holders of the same block
 * copy its pointers. The release hook frees them for the building holder alone.
 */
#include "vm/predecode.h"

#include <cstdlib>

#include "core/hash_map.h"
#include "vm/bytecode.h"
#include "vm/code.h"
#include "vm/stack_verify.h"
#include "vm/struct_literal.h"
#include "vm/vm_fast_code.h"
#include "vm/vm_handlers.h"

namespace {

PtrHashMap<VMBuffer*>& SharedTables() {
  static PtrHashMap<VMBuffer*> map{8};
  return map;
}

int32_t g_BlocksDecoded = 0;

bool KnownOpcode(uint8_t op) {
  switch (op) {
    case OP_POPV: case OP_CONV: case OP_MUL: case OP_DIV: case OP_REM: case OP_MOD:
    case OP_ADD: case OP_SUB: case OP_AND: case OP_OR: case OP_XOR: case OP_NEG:
    case OP_NOT: case OP_SHL: case OP_SHR: case OP_SET: case OP_POP: case OP_PUSHV:
    case OP_PUSHI: case OP_DUP: case OP_CALLV: case OP_RET: case OP_EXIT: case OP_POPZ:
    case OP_B: case OP_BT: case OP_BF: case OP_PUSHENV: case OP_POPENV: case OP_PUSH:
    case OP_PUSHL: case OP_PUSHG: case OP_PUSHB: case OP_CALL: case OP_BREAK:
      return true;
    default:
      return false;
  }
}

// Operand bytes the handler of this word reads (at most what it carries).
uint32_t OperandBytesRead(uint32_t w) {
  // PredecodeCode compares this with the operand bytes the instruction carries, so a short
  // encoding is refused before a handler could read into the next instruction.
  switch (Instr_Opcode(w)) {
    case OP_PUSHL: case OP_PUSHG: case OP_PUSHB: case OP_CALL:
      return 4;
    case OP_POP:
      return Instr_Type1(w) == TYPE_IMMEDIATE ? 0 : 4;
    case OP_PUSH:
      return uint32_t(OperandSizeOfType(Instr_Type1(w)));
    default:
      return 0;
  }
}

VMHandler ChooseHandler(uint32_t w, const uint8_t* operand) {
  uint8_t slot = Instr_Slot(w);
  if (slot == SLOT_CONV && (w & 0xF00) == 0 && ((w >> 16) & 0xFF) == 0x52) return DoConvIntToVar;
  // The fast store pops an index only when bit 31 of the reference is
  // clear; references with bits 31 and 28 both set take the general store.
  constexpr uint32_t kGrowWhole = VARREF_NO_INDEX | VARREF_FLAG;
  // The operand test must stand before the read of the reference word, since an instruction
  // without operands may be the last word of the block.
  if (slot == SLOT_POP && Instr_HasOperand(w) && Instr_Type1(w) == TYPE_VARIABLE &&
      Instr_Type2(w) == TYPE_VARIABLE && Instr_Imm16(w) == INSTANCE_LOCAL &&
      (Bytecode_Word(operand, 0) & kGrowWhole) != kGrowWhole)
    return DoPopLocalFast;
  if (slot == SLOT_CALL && Instr_Type1(w) == TYPE_INT32 && Instr_HasOperand(w)) {
    int32_t index = int32_t(Bytecode_Word(operand, 0));
    // Both ends of the range count as scripts. FUNCTION_CALL_ARGUMENT and indices above the range
    // take the general DoCall.
    if (index >= FUNCTION_SCRIPT_BASE && index <= FUNCTION_EXTENSION_BASE && index != FUNCTION_CALL_ARGUMENT)
      return DoCallScriptFast;
    if (index < FUNCTION_SCRIPT_BASE) {
      // The routine is recognised by its address when the block is decoded, so it must already be
      // in the function table for its calls to get their own handler.
      const bool literal = index >= 0 && index < BuiltinFunctionCount &&
                           BuiltinFunctions[index].function == StructLiteral_Routine();
      return literal ? DoCallStructLiteralFast : DoCallBuiltinFast;
    }
    return DoCall;
  }
  return g_HandlerTable[slot];
}

void ReleaseDecoded(VMBuffer* buffer) {
  if (FindPredecodedCode(buffer->m_pBuffer) != buffer) return;
  std::free(buffer->m_pConvertedBuffer);
  std::free(buffer->m_pJumpBuffer);
  FastCode_Free(buffer->m_pFastCode);
  StackVerify_Forget(buffer->m_pBuffer);
  // Forgetting the address keeps a later block allocated at the same place from being given the
  // freed tables.
  SharedTables().Remove(buffer->m_pBuffer);
}

}  // namespace

bool PredecodeCode(VMBuffer* buffer) {
  if (buffer->m_pConvertedBuffer) return true;
  g_VMBufferReleaseDecoded = ReleaseDecoded;
  const uint8_t* block = buffer->m_pBuffer;
  VMBuffer* shared = block ? FindPredecodedCode(block) : nullptr;
  if (shared && shared->m_pConvertedBuffer) {
    // These are plain copies of the builder's pointers, with no count of users, so the builder has
    // to outlive the holders that share with it.
    buffer->m_pConvertedBuffer = shared->m_pConvertedBuffer;
    buffer->m_pJumpBuffer = shared->m_pJumpBuffer;
    buffer->m_pFastCode = shared->m_pFastCode;
    return true;
  }
  if (!block || buffer->m_size <= 0 || (buffer->m_size & 3) != 0) return false;
  const uint32_t length = uint32_t(buffer->m_size);
  const uint32_t words = length / 4;

  uint32_t count = 0;
  for (uint32_t o = 0; o < length; ++count) {
    uint32_t w = Bytecode_Word(block, o);
    uint32_t size = Bytecode_InstructionSize(w);
    // The bound is written as a subtraction so that o + size cannot wrap; o is below length here,
    // so the difference is at least 1.
    if (!KnownOpcode(Instr_Opcode(w)) || size - 4 < OperandBytesRead(w) || size > length - o) return false;
    o += size;
  }

  // The extra zeroed entry stands for the block end. An 8-byte instruction followed by a 4-byte
  // one gives the table 0, -1, 1, 2, where the last 2 is the index of this null handler.
  auto* handlers = static_cast<VMHandler*>(std::calloc(count + 1, sizeof(VMHandler)));
  auto* table = static_cast<int32_t*>(std::calloc(words + 1, sizeof(int32_t)));
  if (!handlers || !table) {
    std::free(handlers);
    std::free(table);
    return false;
  }
  for (uint32_t i = 0; i < words; ++i) table[i] = -1;

  uint32_t n = 0;
  for (uint32_t o = 0; o < length; ++n) {
    uint32_t w = Bytecode_Word(block, o);
    table[o / 4] = int32_t(n);
    handlers[n] = ChooseHandler(w, block + o + 4);
    o += Bytecode_InstructionSize(w);
  }
  table[words] = int32_t(n);

  for (uint32_t o = 0; o < length;) {
    uint32_t w = Bytecode_Word(block, o);
    // Branches are checked in a pass of their own because a forward branch needs table entries
    // that the pass above has not yet filled when it meets the branch. The 64-bit sum lets a
    // target before the block show as negative.
    if (Instr_HasBranchTarget(w)) {
      int64_t target = int64_t(o) + Instr_BranchOffset(w);
      if (target < 0 || target > int64_t(length) || (target < int64_t(length) && table[target / 4] < 0)) {
        std::free(handlers);
        std::free(table);
        return false;
      }
    }
    o += Bytecode_InstructionSize(w);
  }

  buffer->m_pConvertedBuffer = handlers;
  buffer->m_pJumpBuffer = table;
  buffer->m_pFastCode = FastCode_Build(block, length, table, handlers, count);
  SharedTables().Insert(block, buffer);
  ++g_BlocksDecoded;
  return true;
}

VMBuffer* FindPredecodedCode(const uint8_t* block) {
  auto* slot = SharedTables().Find(block);
  return slot ? slot->value : nullptr;
}

int32_t Predecode_BlockCount() { return g_BlocksDecoded; }
