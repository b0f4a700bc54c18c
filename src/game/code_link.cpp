/*
 * Replaces the by-name references of compiled code with numeric ids, written straight into the
 * loaded image. CODE_Prepare must run first: it marks the words of the code in one flag array and
 * lists the distinct blocks, and the later steps rely on both. LinkVariables and LinkFunctions
 * then follow each name's chain of uses, testing the flags before a word is overwritten and
 * marking it afterwards. CODE_CheckCallsLinked reads those marks to find calls that no chain
 * reached.
 */
#include "game/code_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "game/debug_side_file.h"
#include "game/game_strings.h"
#include "value/builtin_function_table.h"
#include "value/variable_names.h"
#include "vm/bytecode.h"
#include "vm/code.h"

VariableCounts g_VariableCounts;

namespace {

constexpr uint32_t kTagCode = ChunkTag("CODE");

// Per word of the CODE chunk: what the code walk found there.
enum : uint8_t {
    WORD_START = 1,     // first word of an instruction
    WORD_OPERAND = 2,   // operand word
    WORD_PATCHED = 4,   // operand already linked
};

// Word flags cover the CODE chunk only (every block lies inside it).
std::vector<uint8_t> g_WordFlags;
uint64_t g_FlagsBase = 0;
std::vector<CodeEntryInfo> g_Entries;
// Entries may share a block, so duplicates are kept out; RemapOldCodeChunk would otherwise rewrite
// the same words twice.
std::vector<std::pair<uint32_t, uint32_t>> g_Blocks;   // file offset and length of each distinct block

bool InFlags(int64_t offset)
{
    return offset >= static_cast<int64_t>(g_FlagsBase) &&
           static_cast<uint64_t>(offset) - g_FlagsBase < 4 * static_cast<uint64_t>(g_WordFlags.size());
}

// Does no bounds check: the offset must have passed InFlags or lie in a block accepted by
// CheckBlockInChunk.
uint8_t& Flags(uint64_t offset)
{
    return g_WordFlags[static_cast<size_t>((offset - g_FlagsBase) / 4)];
}

// Steps from instruction to instruction by decoded size and marks what each word is. Branch
// targets are collected and tested after the walk, since a forward branch points at words not
// marked yet. CheckBlockInChunk must have accepted the block beforehand.
void WalkBlock(uint32_t start, uint32_t length, const char* name)
{
    std::vector<uint32_t> targets;
    for (uint32_t o = 0; o < length;) {
        const uint32_t w = GameFile_U32(start + o);
        const uint32_t size = Bytecode_InstructionSize(w);
        if (size > length - o)
            GameData_Fail(kTagCode, "code '%s': the instruction at %u runs past the end of its block", name, o);
        // Blocks of different entries may overlap as long as they agree on where instructions
        // start. This test catches a start on an operand word, the one in the loop below an
        // operand on a start.
        if (Flags(start + o) & WORD_OPERAND)
            GameData_Fail(kTagCode, "code '%s': blocks overlap at instruction %u", name, o);
        Flags(start + o) |= WORD_START;
        for (uint32_t k = 4; k < size; k += 4) {
            if (Flags(start + o + k) & WORD_START)
                GameData_Fail(kTagCode, "code '%s': blocks overlap at instruction %u", name, o);
            Flags(start + o + k) |= WORD_OPERAND;
        }
        if (Instr_HasOperand(w) && Instr_Type1(w) == TYPE_STRING) {
            const uint32_t index = GameFile_U32(start + o + 4);
            if (index >= GameStrings_Count())
                GameData_Fail(kTagCode, "code '%s': string index %u at %u is outside the string table (%u strings)",
                              name, index, o, GameStrings_Count());
        }
        if (Instr_HasBranchTarget(w)) {
            const int64_t target = static_cast<int64_t>(o) + Instr_BranchOffset(w);
            // A target equal to the length is allowed, being the end of the block. In a block of
            // 40 bytes, a branch at 36 with offset 4 gives 40 and passes; offset 8 gives 44 and
            // fails.
            if (target < 0 || target > length)
                GameData_Fail(kTagCode, "code '%s': the branch at %u leaves its block", name, o);
            targets.push_back(static_cast<uint32_t>(target));
        }
        o += size;
    }
    for (uint32_t t : targets)
        if (t < length && !(Flags(start + t) & WORD_START))
            GameData_Fail(kTagCode, "code '%s': a branch lands inside the instruction at %u", name, t);
}

void CheckBlockInChunk(const GameChunk& code, uint64_t words, uint64_t length, uint32_t index)
{
    // Compares the length with the room left: in a chunk from 100 to 200, code at 180 has 20 bytes
    // of room, so a length of 24 fails.
    if (words < code.offset || words > code.offset + static_cast<uint64_t>(code.length) ||
        length > code.offset + static_cast<uint64_t>(code.length) - words)
        GameData_Fail(kTagCode, "entry %u: its code lies outside the chunk", index);
    if (words % 4 != 0 || length % 4 != 0)
        GameData_Fail(kTagCode, "entry %u: its code is not aligned to whole words", index);
}

// Shifts the field's top bit into the sign position, dropping anything above the field, then
// shifts back so the sign fills the upper bits. With 28 bits, 0x0FFFFFF8 becomes -8.
int32_t SignExtend(uint32_t w, int bits)
{
    return static_cast<int32_t>(w << (32 - bits)) >> (32 - bits);
}

// Checks the instruction at `instr` before a chain patches its operand word.
void CheckChainWord(uint32_t tag, const char* name, int64_t instr, bool isVariable, bool oldLayout)
{
    // The operand word must be covered too, since it is the one patched. InFlags turns away
    // negative offsets before the cast to unsigned.
    const bool placed = instr % 4 == 0 && InFlags(instr) && InFlags(instr + 4) &&
                        GameFile_InRange(static_cast<uint64_t>(instr), 8);
    if (!placed || !(Flags(instr) & WORD_START))
        GameData_Fail(tag, "'%s': a reference at offset %lld is not an instruction of the code", name,
                      static_cast<long long>(instr));
    const uint32_t w = GameFile_U32(static_cast<uint32_t>(instr));
    bool kindOk;
    if (isVariable) {
        kindOk = Instr_HasOperand(w) && Instr_Type1(w) == TYPE_VARIABLE;
    } else {
        // CODE_CheckCallsLinked recognises calls by the same test, so the two must change
        // together.
        const uint8_t op = Instr_Opcode(w);
        kindOk = Instr_HasOperand(w) && Instr_Type1(w) == TYPE_INT32 && (op == OP_CALL || (oldLayout && op == 0xDA));
    }
    if (!kindOk)
        GameData_Fail(tag, "'%s': the reference at offset %lld is not a %s instruction", name,
                      static_cast<long long>(instr), isVariable ? "variable" : "call");
    // A patched word holds an id where the distance was, so it can no longer lead to the next use.
    if (Flags(instr + 4) & WORD_PATCHED)
        GameData_Fail(tag, "'%s': the reference at offset %lld is linked twice", name, static_cast<long long>(instr));
}

// The operand word holds bits to keep and the distance to the next use, counted from instruction
// to instruction, so it is read before the id goes in. With first at 400 and a distance of 24, the
// word at 404 is patched and the next instruction is at 424. With zero occurrences, first is not
// looked at.
void PatchVariableChain(uint32_t tag, const char* name, int32_t id, uint32_t occurrences, uint32_t first,
                        bool oldLayout)
{
    int64_t pos = first;
    for (uint32_t k = 0; k < occurrences; ++k) {
        CheckChainWord(tag, name, pos, true, oldLayout);
        const uint32_t at = static_cast<uint32_t>(pos) + 4;
        const uint32_t w = GameFile_U32(at);
        Bytecode_SetWord(g_pWadBase, at, (w & VARREF_KEEP_MASK) | (static_cast<uint32_t>(id) & VARREF_SLOT_MASK));
        Flags(at) |= WORD_PATCHED;
        // The distance is 29 bits wide in the older layout and 28 in the current one. After the
        // last use the new position is not visited, so that distance need not lead anywhere.
        pos += SignExtend(w, oldLayout ? 29 : 28);
    }
}

void PatchFunctionChain(uint32_t tag, const char* name, int32_t id, uint32_t occurrences, uint32_t first,
                        bool oldLayout)
{
    int64_t pos = first;
    for (uint32_t k = 0; k < occurrences; ++k) {
        // Positions name the instruction in the older layout but its operand word in the current
        // one. A current chain starting at 404 checks the instruction at 400 and patches 404; a
        // distance of 16 then leads to 420, whose instruction is at 416.
        const int64_t instr = oldLayout ? pos : pos - 4;
        CheckChainWord(tag, name, instr, false, oldLayout);
        const uint32_t at = static_cast<uint32_t>(instr) + 4;
        const uint32_t d = GameFile_U32(at);
        Bytecode_SetWord(g_pWadBase, at, static_cast<uint32_t>(id));
        Flags(at) |= WORD_PATCHED;
        pos += static_cast<int32_t>(d);
    }
}

[[noreturn]] void FailUnresolved(const char* format, const char* name)
{
    char message[1024];
    snprintf(message, sizeof message, format, name ? name : "");
    throw GameDataError{message};
}

} // namespace

// Works in three passes: check the entry headers, walk each distinct block, then test the entry
// points against the marks. g_CodeChunk is filled in after those checks.
void CODE_Prepare(const GameChunk& code, int bytecodeVersion)
{
    const bool oldLayout = bytecodeVersion < BYTECODE_VERSION_CURRENT;
    const ChunkReader r{code};
    const uint32_t count = r.U32(0);
    r.Need(4, static_cast<uint64_t>(count) * 4, "the code entry offsets");
    g_FlagsBase = code.offset & ~3u;
    // The extra flag covers a part word at the end: a chunk of 8 bytes at 1002 has base 1000, and
    // (2 + 8) / 4 + 1 gives 3 flags.
    g_WordFlags.assign((code.offset - g_FlagsBase + static_cast<uint64_t>(code.length)) / 4 + 1, 0);
    g_Entries.assign(count, CodeEntryInfo{});
    g_Blocks.clear();
    std::set<std::pair<uint32_t, uint32_t>> blocks;
    const uint64_t chunkEnd = code.offset + static_cast<uint64_t>(code.length);

    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = r.U32(4 + 4ull * i);
        const uint32_t headerSize = oldLayout ? 8 : 20;
        if (entry < code.offset || entry > chunkEnd || headerSize > chunkEnd - entry)
            GameData_Fail(kTagCode, "entry %u: offset %u is outside the chunk", i, entry);
        CodeEntryInfo& e = g_Entries[i];
        e.name = GameFile_Name(kTagCode, GameFile_U32(entry), "code name");
        e.length = GameFile_U32(entry + 4);
        uint64_t words;
        if (oldLayout) {
            words = static_cast<uint64_t>(entry) + 8;
        } else {
            uint16_t half[2];
            std::memcpy(half, g_pWadBase + entry + 8, 4);
            e.locals = half[0];
            e.arguments = half[1];
            // The distance is signed and counts from its own field, so code may lie before its
            // entry: for an entry at 1000, a distance of -512 gives 1012 - 512 = 500.
            const int64_t w = static_cast<int64_t>(entry) + 12 + static_cast<int32_t>(GameFile_U32(entry + 12));
            if (w < 0)
                GameData_Fail(kTagCode, "entry %u: its code lies outside the chunk", i);
            words = static_cast<uint64_t>(w);
            e.entryOffset = GameFile_U32(entry + 16);
        }
        CheckBlockInChunk(code, words, e.length, i);
        if (e.entryOffset % 4 != 0 || (e.entryOffset != 0 && e.entryOffset >= e.length))
            GameData_Fail(kTagCode, "entry %u: entry offset %u is outside its code", i, e.entryOffset);
        e.words = g_pWadBase + words;
        // The debug side file must be loaded by now for this and the line table to be found.
        e.source = DebugInfo_Source(static_cast<int32_t>(i));
        DebugInfo_LineTable(static_cast<int32_t>(i), &e.lineTable, &e.lineWords);
        blocks.insert({static_cast<uint32_t>(words), e.length});
    }
    for (const auto& [start, length] : blocks)
        g_Blocks.push_back({start, length});
    // Goes through the entries rather than the set so that a failure can name the code. Erasing a
    // walked block lets later entries that share it skip the walk.
    for (uint32_t i = 0; i < count; ++i) {
        const CodeEntryInfo& e = g_Entries[i];
        const uint32_t start = static_cast<uint32_t>(e.words - g_pWadBase);
        if (blocks.count({start, e.length}) == 1) {
            WalkBlock(start, e.length, e.name ? e.name : "");
            blocks.erase({start, e.length});
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const CodeEntryInfo& e = g_Entries[i];
        const uint64_t at = static_cast<uint64_t>(e.words - g_pWadBase) + e.entryOffset;
        if (e.length != 0 && !(Flags(at) & WORD_START))
            GameData_Fail(kTagCode, "entry %u: entry offset %u is not an instruction", i, e.entryOffset);
    }
    g_CodeChunk.present = true;
    g_CodeChunk.bytecodeVersion = bytecodeVersion;
    g_CodeChunk.count = count;
    // Borrows the storage of g_Entries, so it holds until that vector is reassigned or cleared.
    g_CodeChunk.entries = g_Entries.data();
}

void RemapOldCodeChunk()
{
    for (const auto& [start, length] : g_Blocks)
        RemapOldCode(g_pWadBase + start, length);
}

void LinkVariables(const GameChunk& vari)
{
    const ChunkReader r{vari};
    const bool oldLayout = g_CodeChunk.bytecodeVersion < BYTECODE_VERSION_CURRENT;
    g_VariableCounts = VariableCounts{};
    if (oldLayout) {
        // Older records are 12 bytes without a head: every whole record is
        // linked, however short the chunk (unlinked references would leave
        // chain distances where the code expects variable ids).
        if (vari.length % 12 != 0)
            GameData_Fail(vari.tag, "length %u is not a whole number of 12-byte records", vari.length);
        Variable_SetLegacyLayout(true);
        for (uint64_t rel = 0; rel < vari.length; rel += 12) {
            const char* name = r.Name(rel, "variable name");
            if (!name)
                GameData_Fail(vari.tag, "variable record at %llu has no name", static_cast<unsigned long long>(rel));
            const int32_t id = Variable_LegacyFindOrAddWithBuiltins(name);
            PatchVariableChain(vari.tag, name, id, r.U32(rel + 4), r.U32(rel + 8), true);
        }
        return;
    }
    Variable_SetLegacyLayout(false);
    // 32 bytes are the 12-byte head and one 20-byte record; anything shorter still gets empty name
    // tables.
    if (vari.length < 32) {
        Variable_InitNameTables(0, 0);
        return;
    }
    // The three counts only size tables and objects up front; each counts a
    // subset of the names listed here, so a damaged count is cut to that
    // number instead of asking for gigabytes.
    const uint32_t records = (vari.length - 12) / 20;
    g_VariableCounts.globals = std::min(r.U32(0), records);
    // A stored zero counts as 2, and the cap does not fall below 2: with 1 record, a stored 5
    // becomes 2.
    g_VariableCounts.instances = r.U32(4) == 0 ? 2 : std::min(r.U32(4), std::max(records, 2u));
    g_VariableCounts.locals = std::min(r.U32(8), records);
    // The second size rounds up: 53 bytes leave 41 after the head, giving 60 / 20 = 3 where
    // records is 2.
    Variable_InitNameTables(static_cast<int32_t>(g_VariableCounts.globals),
                            static_cast<int32_t>((vari.length + 7) / 20));
    for (uint64_t rel = 12; rel + 20 <= vari.length; rel += 20) {
        // A zero name field ends the list before the chunk does.
        if (r.U32(rel) == 0)
            break;
        const char* name = r.Name(rel, "variable name");
        const int32_t id = Variable_FindGlobalOrAdd(name);
        if (id < 0)
            FailUnresolved("Error on load\nUnable to find variable %s\n", name);
        PatchVariableChain(vari.tag, name, id, r.U32(rel + 12), r.U32(rel + 16), false);
    }
}

void LinkFunctions(const GameChunk& func)
{
    const ChunkReader r{func};
    const bool oldLayout = g_CodeChunk.bytecodeVersion < BYTECODE_VERSION_CURRENT;
    uint64_t rel = 0;
    uint64_t end;
    if (oldLayout) {
        if (func.length % 12 != 0)
            GameData_Fail(func.tag, "length %u is not a whole number of 12-byte records", func.length);
        end = func.length;
    } else {
        const uint32_t count = r.U32(0);
        r.Need(4, static_cast<uint64_t>(count) * 12, "the function records");
        rel = 4;
        end = 4 + static_cast<uint64_t>(count) * 12;
    }
    // In the current layout rel ends up just behind the last record, where the code-locals table
    // begins.
    for (; rel < end; rel += 12) {
        const char* name = r.Name(rel, "function name");
        int32_t id = -1;
        if (!name || !FindFunctionIndex(name, &id) || id < 0)
            FailUnresolved("Error on load\nUnable to find function %s\n", name);
        PatchFunctionChain(func.tag, name, id, r.U32(rel + 4), r.U32(rel + 8), oldLayout);
    }
    if (oldLayout)
        return;

    // The code-locals table.
    const uint32_t groups = r.U32(rel);
    rel += 4;
    std::vector<CodeLocalsSource> sources;
    std::vector<std::vector<const char*>> names;
    // A group takes at least 8 bytes, so the reservation stays within what the chunk can hold,
    // whatever the count says.
    sources.reserve(std::min<uint64_t>(groups, func.length / 8));
    names.reserve(sources.capacity());
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t n = r.U32(rel);
        const char* codeName = r.Name(rel + 4, "code-locals code name");
        rel += 8;
        r.Need(rel, static_cast<uint64_t>(n) * 8, "the code-locals names");
        std::vector<const char*> locals(n);
        for (uint32_t k = 0; k < n; ++k)
            locals[k] = r.Name(rel + 8ull * k + 4, "local name");
        rel += 8ull * n;
        names.push_back(std::move(locals));
        sources.push_back({codeName, static_cast<int32_t>(n), nullptr});
    }
    // The pointers are taken once names is complete; the arrays behind them end with this
    // function.
    for (size_t g = 0; g < sources.size(); ++g)
        sources[g].localNames = names[g].data();
    LoadCodeLocals(sources.data(), static_cast<int32_t>(sources.size()));
}

// Repeats the walk of WalkBlock, which has already proved that the instruction sizes fit each
// block, and looks for call operands without WORD_PATCHED. It must follow LinkFunctions, which
// sets that mark on calls.
void CODE_CheckCallsLinked()
{
    const bool oldLayout = g_CodeChunk.bytecodeVersion < BYTECODE_VERSION_CURRENT;
    for (const auto& [start, length] : g_Blocks) {
        for (uint32_t o = 0; o < length;) {
            const uint32_t w = GameFile_U32(start + o);
            const uint8_t op = Instr_Opcode(w);
            const bool call = Instr_HasOperand(w) && Instr_Type1(w) == TYPE_INT32 &&
                              (op == OP_CALL || (oldLayout && op == 0xDA));
            if (call && !(Flags(start + o + 4) & WORD_PATCHED))
                GameData_Fail(ChunkTag("FUNC"), "the call at %u of the code at offset %u names no function", o, start);
            o += Bytecode_InstructionSize(w);
        }
    }
}

void CodeLink_Free()
{
    g_WordFlags.clear();
    g_WordFlags.shrink_to_fit();
    g_FlagsBase = 0;
    g_Entries.clear();
    g_Blocks.clear();
    // Its entries pointer led into the vector just cleared.
    g_CodeChunk = CodeChunkInfo{};
    g_VariableCounts = VariableCounts{};
}
