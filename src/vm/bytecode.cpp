/*
 * Decodes instruction words for two purposes: renumbering old opcodes in place and printing a
 * readable listing. Both walk a block from offset 0 and step by the size computed from each word's
 * operand flag and first type field. The renumbering leaves those bits alone, so no instruction
 * changes length and nothing in the block moves. The listing builds one line at a time from table
 * lookups, and takes names through optional resolver callbacks, falling back to numbers or
 * placeholders.
 */
#include "vm/bytecode.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Indexed by the 4-bit type code. Types 8 to 15 have no operand words; an immediate, type 15,
// carries its value in the instruction's low 16 bits.
constexpr int kOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr const char* kSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                     ".~", ".u", "", "", "", "", "", ".e"};

struct MnemonicEntry {
    uint8_t opcode;
    const char* text;
};

constexpr MnemonicEntry kMnemonics[] = {
    {OP_POPV, "popv"},    {OP_CONV, "conv"},    {OP_MUL, "mul"},      {OP_DIV, "div"},
    {OP_REM, "rem"},      {OP_MOD, "mod"},      {OP_ADD, "add"},      {OP_SUB, "sub"},
    {OP_AND, "and"},      {OP_OR, "or"},        {OP_XOR, "xor"},      {OP_NEG, "neg"},
    {OP_NOT, "not"},      {OP_SHL, "shl"},      {OP_SHR, "shr"},      {OP_SET, "set"},
    {OP_POP, "pop"},      {OP_PUSHV, "pushv"},  {OP_PUSHI, "push.i"}, {OP_DUP, "dup"},
    {OP_CALLV, "call"},   {OP_RET, "ret"},      {OP_EXIT, "exit"},    {OP_POPZ, "popz"},
    {OP_B, "b"},          {OP_BT, "bt"},        {OP_BF, "bf"},        {OP_PUSHENV, "pushenv"},
    {OP_POPENV, "popenv"}, {OP_PUSH, "push"},   {OP_PUSHL, "push.l"}, {OP_PUSHG, "push.g"},
    {OP_PUSHB, "push.b"}, {OP_CALL, "call"},
};

// Break codes -1 .. -9 by -code.
constexpr const char* kBreakMnemonics[10] = {"break",    "chkindex",   "pushaf",   "popaf",
                                             "pushac",   "setowner",   "isstaticok", "setstatic",
                                             "savearef", "restorearef"};

// Old opcode numbering (low five bits) to the current one.
constexpr uint8_t kOldOpcodeMap[32] = {
    0x00, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13,
    0x14, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1F,
};

void AppendF(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void AppendF(std::string& out, const char* fmt, ...)
{
    char buf[256];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up args, so the list must be started again. A text of exactly 256
    // characters also comes this way, because buf needs room for the terminator.
    va_start(args, fmt);
    vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    big.resize(static_cast<size_t>(n));
    out += big;
}

const char* OrPlaceholder(const char* text, const char* placeholder)
{
    return text ? text : placeholder;
}

void AppendOperand(const ListingNames& names, const uint8_t* block, uint32_t pc, uint32_t w, std::string& line)
{
    const uint8_t* op = block + pc + 4;
    // Only types with operand words read them (the caller checked they are there).
    const uint32_t word = OperandSizeOfType(Instr_Type1(w)) >= 4 ? Bytecode_Word(block, pc + 4) : 0;
    switch (Instr_Type1(w)) {
    case TYPE_DOUBLE: {
        double d;
        std::memcpy(&d, op, sizeof d);
        AppendF(line, "%f", d);
        break;
    }
    case TYPE_FLOAT: {
        float f;
        std::memcpy(&f, op, sizeof f);
        AppendF(line, "%f", static_cast<double>(f));
        break;
    }
    case TYPE_INT32: {
        const int32_t v = static_cast<int32_t>(word);
        // Only a call operand from 0 to 99999 is looked up as a built-in; higher function indices
        // and plain pushed integers print as numbers.
        if (Instr_Opcode(w) == OP_CALL && v >= 0 && v < FUNCTION_SCRIPT_BASE && names.builtinName)
            AppendF(line, "%s", OrPlaceholder(names.builtinName(v), "<unknown function>"));
        else
            AppendF(line, "%d", v);
        break;
    }
    case TYPE_INT64: {
        int64_t v;
        std::memcpy(&v, op, sizeof v);
        AppendF(line, "%lld", static_cast<long long>(v));
        break;
    }
    case TYPE_BOOL:
        line += word == 1 ? "true" : "false";
        break;
    case TYPE_VARIABLE:
        // The mask strips the flag bits: 0xA0000005 has bit 29 set and looks up slot 5.
        if ((word & VARREF_INSTANCE_IN_WORD) && names.variableName)
            AppendF(line, "$%s$",
                    OrPlaceholder(names.variableName(static_cast<int32_t>(word & VARREF_SLOT_MASK)), "unknown"));
        else
            line += "$unknown$";
        break;
    case TYPE_STRING:
        AppendF(line, "\"%s\"", names.stringText ? OrPlaceholder(names.stringText(word), "") : "");
        break;
    case TYPE_DEBUG_STRING:
        AppendF(line, "\"%s\"", names.debugString ? OrPlaceholder(names.debugString(word), "") : "");
        break;
    // Reached when the operand flag is set but the type has no operand bytes, as in a push of type
    // 15.
    case TYPE_IMMEDIATE:
        AppendF(line, "%d", Instr_Imm16(w));
        break;
    default:
        break;
    }
}

} // namespace

int OperandSizeOfType(int type)
{
    return kOperandSize[type & 0xF];
}

const char* Bytecode_TypeSuffix(int type)
{
    return kSuffix[type & 0xF];
}

const char* Bytecode_Mnemonic(uint32_t w)
{
    const uint8_t opcode = Instr_Opcode(w);
    if (opcode == OP_BREAK) {
        const int code = Instr_Imm16(w);
        // The range test keeps the index inside the table; codes such as 0 and -10 print plain
        // "break".
        return (code >= -9 && code <= -1) ? kBreakMnemonics[-code] : "break";
    }
    for (const MnemonicEntry& e : kMnemonics)
        if (e.opcode == opcode)
            return e.text;
    return "unknown";
}

uint32_t RemapOldInstruction(uint8_t* code, uint32_t offset)
{
    const uint32_t w = Bytecode_Word(code, offset);
    const uint32_t old = w >> 24;
    const uint32_t mapped = kOldOpcodeMap[old & 0x1F];
    // Keeps the top three opcode bits, among them the operand flag, and replaces the low five:
    // 0x41 has low bits 1, which map to 0x05, giving 0x45, pop.
    uint32_t out = (w & 0xE0FFFFFFu) | (mapped << 24);
    // Old opcodes 0x11 to 0x16 all become set, and their distance from 16 is the comparison kind:
    // 0x13 gives 3, CMP_EQ.
    if (mapped == OP_SET)
        out = (out & 0xFFFF00FFu) | (((old - 16) & 0xFF) << 8);
    Bytecode_SetWord(code, offset, out);
    return offset + Bytecode_InstructionSize(w);
}

// Must run only once on a block: a second pass would turn pop, 0x45, into 0x49. When it returns
// false, the instructions before the failing one have already been rewritten.
bool RemapOldCode(uint8_t* code, uint32_t length)
{
    uint32_t offset = 0;
    while (offset < length) {
        if (length - offset < 4)
            return false;
        const uint32_t size = Bytecode_InstructionSize(Bytecode_Word(code, offset));
        // Tested before the rewrite, so offset never passes length and the unsigned subtractions
        // cannot wrap.
        if (size > length - offset)
            return false;
        offset = RemapOldInstruction(code, offset);
    }
    return true;
}

// The caller must ensure that four bytes are available at pc, since the word is read before
// truncation is tested.
uint32_t Bytecode_FormatInstruction(const ListingNames& names, const uint8_t* block, uint32_t length, uint32_t pc,
                                    std::string& line)
{
    line.clear();
    AppendF(line, "[%08x] %08x : ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block + pc)), pc);
    const uint32_t w = Bytecode_Word(block, pc);
    const uint32_t size = Bytecode_InstructionSize(w);
    const bool truncated = size > length - pc;
    const uint32_t shown = truncated ? length - pc : size;

    const size_t hexStart = line.size();
    for (uint32_t i = 0; i < shown; ++i)
        AppendF(line, "%02x", block[pc + i]);
    // The longest instruction, 4 bytes plus an 8-byte operand, takes 24 hex digits, so 25 columns
    // leave at least one space.
    while (line.size() - hexStart < 25)
        line += ' ';

    const char* mnemonic = Bytecode_Mnemonic(w);
    line += mnemonic;
    size_t width = std::strlen(mnemonic);
    if (Instr_IsSingleType(w)) {
        line += Bytecode_TypeSuffix(Instr_Type1(w));
        width += 2;
    } else if (Instr_IsTwoType(w)) {
        line += Bytecode_TypeSuffix(Instr_Type1(w));
        line += Bytecode_TypeSuffix(Instr_Type2(w));
        width += 4;
    }
    // Pads the mnemonic with its suffixes to ten columns: add.v.v counts 3 + 4 = 7 and gets three
    // spaces.
    while (width < 10) {
        line += ' ';
        ++width;
    }

    // Truncation comes first because AppendOperand would read past the block. OP_PUSHI lacks the
    // operand flag, so it needs its own case. For a branch, 0xB6000003 at 0x10 goes 3 words, 12
    // bytes, ahead and prints 0x0000001c.
    if (truncated)
        line += "<truncated>";
    else if (Instr_Opcode(w) == OP_PUSHI)
        AppendF(line, "%d", Instr_Imm16(w));
    else if (Instr_HasOperand(w))
        AppendOperand(names, block, pc, w, line);
    else if (Instr_IsBranch(w))
        AppendF(line, "0x%08x", static_cast<uint32_t>(static_cast<int64_t>(pc) + Instr_BranchOffset(w)));
    line += '\n';
    // Returning length for a truncated instruction ends the caller's walk.
    return truncated ? length : pc + size;
}

void Bytecode_FormatBlock(const ListingNames& names, const uint8_t* block, uint32_t length, std::string& out)
{
    std::string line;
    uint32_t pc = 0;
    // One to three leftover bytes cannot hold a word and are not listed. Each step advances by at
    // least 4 bytes, so the loop ends.
    while (pc + 4 <= length) {
        pc = Bytecode_FormatInstruction(names, block, length, pc, line);
        out += line;
    }
}
