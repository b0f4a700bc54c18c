#pragma once
// Encoding of compiled script code: 32-bit little-endian instruction words,
// optionally followed by operand words. This header fixes the opcodes, the
// data-type codes and their operand sizes, the instance-type codes, the
// variable-reference and function-index operands, branch offsets, break
// sub-operations, the renumbering of code from older compilers and the text
// of one listing line. Everything that walks an instruction stream sizes
// instructions with OperandSizeOfType / Bytecode_InstructionSize.

#include <cstdint>
#include <string>

// Opcode bytes (bits 24-31 of an instruction word).
enum Opcode : uint8_t {
    OP_POPV = 0x05,
    OP_CONV = 0x07,
    OP_MUL = 0x08,
    OP_DIV = 0x09,
    OP_REM = 0x0A,
    OP_MOD = 0x0B,
    OP_ADD = 0x0C,
    OP_SUB = 0x0D,
    OP_AND = 0x0E,
    OP_OR = 0x0F,
    OP_XOR = 0x10,
    OP_NEG = 0x11,
    OP_NOT = 0x12,
    OP_SHL = 0x13,
    OP_SHR = 0x14,
    OP_SET = 0x15,
    OP_POP = 0x45,
    OP_PUSHV = 0x80,
    OP_PUSHI = 0x84,
    OP_DUP = 0x86,
    OP_CALLV = 0x99,
    OP_RET = 0x9C,
    OP_EXIT = 0x9D,
    OP_POPZ = 0x9E,
    OP_B = 0xB6,
    OP_BT = 0xB7,
    OP_BF = 0xB8,
    OP_PUSHENV = 0xBA,
    OP_POPENV = 0xBB,
    OP_PUSH = 0xC0,
    OP_PUSHL = 0xC1,
    OP_PUSHG = 0xC2,
    OP_PUSHB = 0xC3,
    OP_CALL = 0xD9,
    OP_BREAK = 0xFF,
};

// Handler-table slots (opcode & 0x1F).
enum HandlerSlot : uint8_t {
    SLOT_PUSH = 0, SLOT_PUSHLOCAL, SLOT_PUSHGLOBAL, SLOT_PUSHBUILTIN, SLOT_PUSHI,
    SLOT_POP, SLOT_DUP, SLOT_CONV, SLOT_MUL, SLOT_DIV, SLOT_REM, SLOT_MOD,
    SLOT_ADD, SLOT_SUB, SLOT_AND, SLOT_OR, SLOT_XOR, SLOT_NEG, SLOT_NOT,
    SLOT_SHL, SLOT_SHR, SLOT_SET, SLOT_BRANCH, SLOT_BRANCHTRUE, SLOT_BRANCHFALSE,
    SLOT_CALL, SLOT_PUSHENV, SLOT_POPENV, SLOT_RET, SLOT_EXIT, SLOT_POPNULL,
    SLOT_BREAK,
    HANDLER_SLOT_COUNT
};

// Data-type codes (4-bit type fields).
enum DataType : uint8_t {
    TYPE_DOUBLE = 0,
    TYPE_FLOAT = 1,
    TYPE_INT32 = 2,
    TYPE_INT64 = 3,
    TYPE_BOOL = 4,
    TYPE_VARIABLE = 5,
    TYPE_STRING = 6,
    TYPE_DEBUG_STRING = 7,
    TYPE_DELETE = 8,
    TYPE_UNDEFINED = 9,
    TYPE_IMMEDIATE = 15,
};

// Comparison kinds of `set` (bits 8-11).
enum CompareKind : uint8_t {
    CMP_LT = 1, CMP_LE = 2, CMP_EQ = 3, CMP_NE = 4, CMP_GE = 5, CMP_GT = 6,
};

// Instance types (signed 16-bit immediate of push/pop, or popped from the stack).
enum InstanceType : int32_t {
    INSTANCE_SELF = -1,
    INSTANCE_OTHER = -2,
    INSTANCE_ALL = -3,
    INSTANCE_NOONE = -4,
    INSTANCE_GLOBAL = -5,
    INSTANCE_BUILTIN = -6,
    INSTANCE_LOCAL = -7,
    INSTANCE_SELF_LOCALS = -8,
    INSTANCE_STACKTOP = -9,
    INSTANCE_ARRAY_STACK = -10,
    INSTANCE_NONE_11 = -11,
    INSTANCE_NONE_12 = -12,
    INSTANCE_ARGUMENT = -13,
    INSTANCE_NONE_14 = -14,
    INSTANCE_ARGUMENT_ARRAY = -15,
    INSTANCE_STATIC = -16,
};

// Instance types of 100000 and above name an instance by id.
constexpr int32_t INSTANCE_ID_BASE = 100000;

// Break sub-operations (opcode 0xFF, bits 0-15 as a signed 16-bit code).
enum BreakOp : int16_t {
    BREAK_DEBUGGER = 0,
    BREAK_CHKINDEX = -1,
    BREAK_PUSHAF = -2,
    BREAK_POPAF = -3,
    BREAK_PUSHAC = -4,
    BREAK_SETOWNER = -5,
    BREAK_ISSTATICOK = -6,
    BREAK_SETSTATIC = -7,
    BREAK_SAVEAREF = -8,
    BREAK_RESTOREAREF = -9,
    BREAK_ISNULLISH = -10,
};

// The word the debugger writes over an instruction to break there.
constexpr uint32_t BREAKPOINT_WORD = 0xFFFF0000u;

// Variable-reference operand bits.
constexpr uint32_t VARREF_SLOT_MASK = 0x07FFFFFFu;   // bits 0-26: slot id once loaded
constexpr uint32_t VARREF_KEEP_MASK = 0xF8000000u;   // bits 27-31: kept as compiled
constexpr uint32_t VARREF_BIT27 = 1u << 27;
constexpr uint32_t VARREF_FLAG = 1u << 28;           // passed to the slot access
constexpr uint32_t VARREF_INSTANCE_IN_WORD = 1u << 29; // instance type in the word, else popped
constexpr uint32_t VARREF_INSTANCE_ID = 1u << 30;    // 100000 added to the instance type
constexpr uint32_t VARREF_NO_INDEX = 1u << 31;       // clear: an array index is popped

// Function-index ranges.
constexpr int32_t FUNCTION_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_CALL_ARGUMENT = 499999;
constexpr int32_t FUNCTION_EXTENSION_BASE = 500000;

// Variable slot ids: below this value built-in variables, from it user variables.
constexpr int32_t VARIABLE_USER_BASE = 100000;

// Bytecode versions below this use the older opcode numbering and chunk layouts.
constexpr int BYTECODE_VERSION_CURRENT = 15;

constexpr uint32_t INSTR_OPERAND_FLAG = 0x40000000u;

inline uint8_t Instr_Opcode(uint32_t w) { return static_cast<uint8_t>(w >> 24); }
inline uint8_t Instr_Slot(uint32_t w) { return static_cast<uint8_t>((w >> 24) & 0x1F); }
inline uint8_t Instr_Type1(uint32_t w) { return static_cast<uint8_t>((w >> 16) & 0xF); }
inline uint8_t Instr_Type2(uint32_t w) { return static_cast<uint8_t>((w >> 20) & 0xF); }
inline int16_t Instr_Imm16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
inline uint8_t Instr_Mode(uint32_t w) { return static_cast<uint8_t>((w >> 8) & 0xF); }
inline bool Instr_HasOperand(uint32_t w) { return (w & INSTR_OPERAND_FLAG) != 0; }
// Branch shape: bit 29 set and the operand flag clear.
inline bool Instr_IsBranch(uint32_t w) { return (w & 0x20000000u) != 0 && !Instr_HasOperand(w); }
// The exit form of popenv (bits 16-23 equal 0xF0) leaves a with-block early
// and goes on after itself: branch-shaped, but its offset bits name no target.
inline bool Instr_IsPopEnvExit(uint32_t w) { return Instr_Opcode(w) == OP_POPENV && ((w >> 16) & 0xFF) == 0xF0; }
// Branch-shaped words whose offset names a target.
inline bool Instr_HasBranchTarget(uint32_t w) { return Instr_IsBranch(w) && !Instr_IsPopEnvExit(w); }
inline bool Instr_IsSingleType(uint32_t w) { return (Instr_Opcode(w) & 0xA0) == 0x80; }
inline bool Instr_IsTwoType(uint32_t w) { return (Instr_Opcode(w) & 0xA0) == 0; }

// Signed byte distance of a branch from its own instruction: 4 x sign-extended bits 0-22.
inline int32_t Instr_BranchOffset(uint32_t w)
{
    return static_cast<int32_t>((w << 9)) >> 7 & ~3;
}

// Operand bytes of a type code (only the low four bits count).
int OperandSizeOfType(int type);

// Bytes taken by the instruction whose first word is w.
inline uint32_t Bytecode_InstructionSize(uint32_t w)
{
    return 4u + (Instr_HasOperand(w) ? static_cast<uint32_t>(OperandSizeOfType(Instr_Type1(w))) : 0u);
}

// Reads the little-endian word at a byte offset of a block.
inline uint32_t Bytecode_Word(const uint8_t* block, uint32_t offset)
{
    return static_cast<uint32_t>(block[offset]) | (static_cast<uint32_t>(block[offset + 1]) << 8) |
           (static_cast<uint32_t>(block[offset + 2]) << 16) | (static_cast<uint32_t>(block[offset + 3]) << 24);
}

inline void Bytecode_SetWord(uint8_t* block, uint32_t offset, uint32_t w)
{
    block[offset] = static_cast<uint8_t>(w);
    block[offset + 1] = static_cast<uint8_t>(w >> 8);
    block[offset + 2] = static_cast<uint8_t>(w >> 16);
    block[offset + 3] = static_cast<uint8_t>(w >> 24);
}

// Offset of the instruction after the one at `offset` (no bounds check: the
// caller compares the result with the block length).
inline uint32_t InstructionLength(const uint8_t* code, uint32_t offset)
{
    return offset + Bytecode_InstructionSize(Bytecode_Word(code, offset));
}

// Listing texts.
const char* Bytecode_Mnemonic(uint32_t w);   // "unknown" for opcodes outside the table
const char* Bytecode_TypeSuffix(int type);   // "" for 10-14

// Instruction-word builders (used by the assembler and by tests).
inline uint32_t Instr_Make(uint8_t opcode, int type1, int type2, uint16_t imm)
{
    return (static_cast<uint32_t>(opcode) << 24) | (static_cast<uint32_t>(type2 & 0xF) << 20) |
           (static_cast<uint32_t>(type1 & 0xF) << 16) | imm;
}
inline uint32_t Instr_MakeBranch(uint8_t opcode, int32_t wordOffset)
{
    return (static_cast<uint32_t>(opcode) << 24) | (static_cast<uint32_t>(wordOffset) & 0x7FFFFFu);
}

// Older code (bytecode version below 15): rewrites the instruction at `offset`
// to the current opcode numbering and returns the offset of the next one,
// sized by the word as it was read.
uint32_t RemapOldInstruction(uint8_t* code, uint32_t offset);
// Rewrites every instruction of a block of `length` bytes. An instruction
// whose operand would run past the end stops the walk; returns false then.
bool RemapOldCode(uint8_t* code, uint32_t length);

// Names the listing prints. Each resolver returns null when it has nothing
// for the index; the listing then prints a neutral placeholder.
struct ListingNames {
    const char* (*stringText)(uint32_t index) = nullptr;      // game string table
    const char* (*debugString)(uint32_t index) = nullptr;     // debugger code block strings
    const char* (*variableName)(int32_t slotId) = nullptr;    // variable name tables
    const char* (*builtinName)(int32_t index) = nullptr;      // built-in function table
};

// Formats the listing line of the instruction at `pc` of a block of `length`
// bytes (with its "\n") into `line` and returns the offset of the next
// instruction. An instruction whose operand would pass the block end lists
// its available bytes and the operand text "<truncated>".
uint32_t Bytecode_FormatInstruction(const ListingNames& names, const uint8_t* block, uint32_t length,
                                    uint32_t pc, std::string& line);

// Lists a whole block, one line per instruction, appended to `out`.
void Bytecode_FormatBlock(const ListingNames& names, const uint8_t* block, uint32_t length, std::string& out);
