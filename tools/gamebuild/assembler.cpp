/*
 * Turns assembly text into bytecode in one pass over the lines, then patches what the pass could
 * not know yet. Each line loses its comment, gives up its labels, and is matched against the break
 * table and then the mnemonic table before its words are appended to the output. Label references
 * wait in two lists until every label has an offset, while named variables and functions are
 * recorded with placeholder words for the caller to link. Conversion to the older opcode numbering
 * comes last, over finished code. Errors leave as AssemblyError, most of them raised through
 * LineParser, which carries the line number.
 */
#include "gamebuild/assembler.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "vm/bytecode.h"

namespace {

// The suffix count does more than describe: Assemble uses it to choose between mnemonics that
// share a prefix, and 0 sends the instruction down the branch path.
struct MnemonicInfo {
    const char* text;
    uint8_t opcode;
    int suffixes; // 1 single type, 2 two types, 0 branch
};

// Some names contain a dot and so look like a shorter name plus a suffix: "push.l.v" is "push.l"
// with .v, while "push.l" alone is "push" with .l. The suffix count settles which entry is meant.
constexpr MnemonicInfo kMnemonics[] = {
    {"popv", OP_POPV, 2},     {"conv", OP_CONV, 2},   {"mul", OP_MUL, 2},         {"div", OP_DIV, 2},
    {"rem", OP_REM, 2},       {"mod", OP_MOD, 2},     {"add", OP_ADD, 2},         {"sub", OP_SUB, 2},
    {"and", OP_AND, 2},       {"or", OP_OR, 2},       {"xor", OP_XOR, 2},         {"neg", OP_NEG, 2},
    {"not", OP_NOT, 2},       {"shl", OP_SHL, 2},     {"shr", OP_SHR, 2},         {"set", OP_SET, 2},
    {"pop", OP_POP, 2},       {"pushv", OP_PUSHV, 1}, {"push.i", OP_PUSHI, 1},    {"dup", OP_DUP, 1},
    {"ret", OP_RET, 1},       {"exit", OP_EXIT, 1},   {"popz", OP_POPZ, 1},       {"b", OP_B, 0},
    {"bt", OP_BT, 0},         {"bf", OP_BF, 0},       {"pushenv", OP_PUSHENV, 0}, {"popenv", OP_POPENV, 0},
    {"push", OP_PUSH, 1},     {"push.l", OP_PUSHL, 1}, {"push.g", OP_PUSHG, 1},   {"push.b", OP_PUSHB, 1},
    {"call", OP_CALL, 1},
};

struct BreakInfo {
    const char* text;
    int16_t code;
};

// The codes are defaults; a number written after the name replaces the one listed here.
constexpr BreakInfo kBreaks[] = {
    {"break", 0},        {"chkindex", -1},  {"pushaf", -2},     {"popaf", -3},    {"pushac", -4},
    {"setowner", -5},    {"isstaticok", -6}, {"setstatic", -7}, {"savearef", -8}, {"restorearef", -9},
};

// Runs parallel to kSuffixTypes: entry i here has its type number at entry i there, so both must
// be changed together.
constexpr const char* kSuffixes[] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", ".~", ".u", ".e"};
constexpr int kSuffixTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15};

struct InstanceName {
    const char* text;
    int32_t type;
};

constexpr InstanceName kInstances[] = {
    {"self", INSTANCE_SELF},         {"other", INSTANCE_OTHER},     {"all", INSTANCE_ALL},
    {"noone", INSTANCE_NOONE},       {"global", INSTANCE_GLOBAL},   {"builtin", INSTANCE_BUILTIN},
    {"local", INSTANCE_LOCAL},       {"stacktop", INSTANCE_STACKTOP}, {"static", INSTANCE_STATIC},
    {"argument", INSTANCE_ARGUMENT},
};

// The order is part of the encoding: a name's index plus 1 is its comparison kind, so "lt" is 1
// and "gt" is 6.
constexpr const char* kCompareNames[] = {"lt", "le", "eq", "ne", "ge", "gt"};

// Parses a run of type suffixes; nullopt when the text is not made of suffixes.
std::optional<std::vector<int>> ParseSuffixes(const std::string& text)
{
    // Empty text yields an empty list rather than nullopt, which is how a bare mnemonic such as
    // "ret" still gets matched.
    std::vector<int> types;
    size_t pos = 0;
    while (pos < text.size()) {
        // Takes the longest suffix that fits at this position, because ".d" is also the start of
        // ".ds". With a first match, ".ds" would be read as ".d" and then fail on the leftover
        // "s".
        int best = -1;
        size_t bestLen = 0;
        for (size_t i = 0; i < std::size(kSuffixes); ++i) {
            const size_t len = std::strlen(kSuffixes[i]);
            if (text.compare(pos, len, kSuffixes[i]) == 0 && len > bestLen) {
                best = static_cast<int>(i);
                bestLen = len;
            }
        }
        if (best < 0)
            return std::nullopt;
        types.push_back(kSuffixTypes[best]);
        pos += bestLen;
    }
    return types;
}

// Removing '\r' as well lets sources with CRLF line ends assemble, since lines are split at '\n'
// only.
std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

struct LineParser {
    int lineNo;

    // Being noreturn, it lets callers go on after a failed check without a return of their own.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw AssemblyError("line " + std::to_string(lineNo) + ": " + what);
    }

    int64_t Integer(const std::string& text) const
    {
        if (text.empty())
            Fail("number expected");
        size_t used = 0;
        int64_t v = 0;
        try {
            // Base 0 takes the radix from the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
            // Values beyond a signed 64-bit integer throw and end as a bad number.
            v = std::stoll(text, &used, 0);
        } catch (const std::exception&) {
            Fail("bad number '" + text + "'");
        }
        // The conversion stops quietly at the first character it cannot use, so "12ab" would pass
        // as 12 without this check.
        if (used != text.size())
            Fail("bad number '" + text + "'");
        return v;
    }

    double Real(const std::string& text) const
    {
        // Empty text needs no check of its own here: the conversion throws on it, and it is
        // reported as a bad number.
        size_t used = 0;
        double v = 0;
        try {
            v = std::stod(text, &used);
        } catch (const std::exception&) {
            Fail("bad number '" + text + "'");
        }
        if (used != text.size())
            Fail("bad number '" + text + "'");
        return v;
    }

    std::string StringLiteral(const std::string& text) const
    {
        // The size test matters for a lone quote, which is both the first and the last character.
        if (text.size() < 2 || text.front() != '"' || text.back() != '"')
            Fail("string literal expected");
        std::string out;
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            char c = text[i];
            if (c == '\\') {
                // A backslash right before the final quote would escape the quote that has to
                // close the literal. In the four characters "a\" the backslash is at index 2, and
                // 2 + 2 reaches the size, so it fails.
                if (i + 2 >= text.size())
                    Fail("bad escape in string literal");
                const char e = text[++i];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case '0': c = '\0'; break;
                case '\\': c = '\\'; break;
                case '"': c = '"'; break;
                default: Fail(std::string("unknown escape \\") + e);
                }
            }
            out += c;
        }
        return out;
    }
};

// Splits off a trailing comment (';' or '#' outside a string literal).
std::string StripComment(const std::string& line)
{
    // Tracks whether the scan is inside a literal, so that ';' and '#' in a string stay part of
    // it. A backslash skips the next character, which keeps \" from ending the literal early.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';' || c == '#') {
            return line.substr(0, i);
        }
    }
    return line;
}

// No identifier starts with a digit or a minus sign, so operands that may be a name or a number
// are told apart by this test alone.
bool IsIdentifier(const std::string& s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_' || s[0] == '@' || s[0] == '$'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '$'))
            return false;
    return true;
}

// A label reference to fill in after the last line. The offset is that of the instruction word for
// branches, but that of the operand word itself for label operands.
struct Pending {
    uint32_t offset;
    std::string label;
    int lineNo;
};

} // namespace

// Keeps the top three bits of the opcode and renumbers the low five. The ranges map to separate
// targets: 0x05-0x14 go to 0x01-0x10, the six comparisons to 0x11-0x16, and 0x16-0x1D to
// 0x17-0x1E, with 0x00 and 0x1F unchanged. When it returns false, oldWord has not been written.
bool Assembler_ToOldOpcode(uint32_t word, uint32_t& oldWord)
{
    const uint32_t opcode = word >> 24;
    const uint32_t low = opcode & 0x1F;
    uint32_t oldLow;
    if (low == 0x00 || low == 0x1F)
        oldLow = low;
    else if (low >= 0x05 && low <= 0x14)
        oldLow = low - 4;
    else if (low == OP_SET) {
        // The older set has one opcode per comparison instead of a kind field: "lt", kind 1,
        // becomes 0x11 and "gt", kind 6, becomes 0x16. The kind byte is then cleared because the
        // opcode now carries it.
        const uint32_t kind = (word >> 8) & 0xFF;
        if (kind < 1 || kind > 6)
            return false;
        oldLow = 0x10 + kind;
        word &= 0xFFFF00FFu;
    } else if (low >= 0x16 && low <= 0x1D)
        oldLow = low + 1;
    else
        return false;
    oldWord = (word & 0x00FFFFFFu) | (((opcode & 0xE0) | oldLow) << 24);
    return true;
}

// Stops at the first error by throwing, so no partial code is returned; strings already handed to
// addString stay with the caller.
AssembledCode Assemble(const std::string& source, const AssemblerOptions& options)
{
    AssembledCode out;
    std::vector<Pending> branches;
    std::vector<Pending> labelOperands;  // int32 operands that hold a label's byte offset
    // Writes a word low byte first whatever the host. Code grows by whole words, so every
    // instruction offset is a multiple of 4.
    auto emit = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            out.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    // Copies a value in memory order, which on a little-endian host is the order emit uses.
    auto emitBytes = [&](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.bytes.insert(out.bytes.end(), b, b + n);
    };

    int lineNo = 0;
    size_t start = 0;
    // The "<=" gives an empty source one harmless round; after the last line start becomes size +
    // 1, which ends the loop.
    while (start <= source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos)
            end = source.size();
        std::string line = Trim(StripComment(source.substr(start, end - start)));
        start = end + 1;
        // Blank and comment lines count too, so the number in a message matches the source text.
        ++lineNo;
        LineParser p{lineNo};

        // Labels.
        for (;;) {
            // Loops because one line may hold several labels before an instruction, as in "a: b:
            // ret.v". A colon after a quote belongs to a string and ends the search.
            const size_t colon = line.find(':');
            if (colon == std::string::npos || line.find('"') < colon)
                break;
            const std::string label = Trim(line.substr(0, colon));
            if (!IsIdentifier(label))
                break;
            if (out.labels.count(label))
                p.Fail("label '" + label + "' defined twice");
            // The current size is the offset of the next instruction, so a label on a line of its
            // own names whatever follows, even the end of the code.
            out.labels[label] = static_cast<uint32_t>(out.bytes.size());
            line = Trim(line.substr(colon + 1));
        }
        if (line.empty())
            continue;

        const size_t space = line.find_first_of(" \t");
        const std::string token = line.substr(0, space);
        const std::string operand = space == std::string::npos ? "" : Trim(line.substr(space));

        // Break sub-operations: <name>.e [code]
        bool isBreak = false;
        for (const BreakInfo& b : kBreaks) {
            const std::string name = b.text;
            if (token == name + ".e" || token == name) {
                // An explicit operand wins over the table, so "break.e -20" emits a sub-operation
                // that has no name here.
                int16_t code = b.code;
                if (!operand.empty())
                    code = static_cast<int16_t>(p.Integer(operand));
                const uint32_t w = Instr_Make(OP_BREAK, TYPE_IMMEDIATE, 0, static_cast<uint16_t>(code));
                emit(w);
                isBreak = true;
                break;
            }
        }
        // The flag is needed because a continue inside the table loop would only move on to the
        // next table entry.
        if (isBreak) {
            if (options.oldOpcodes)
                p.Fail("break operations do not exist in older bytecode");
            continue;
        }

        // Mnemonic and suffixes: prefer the candidate whose suffix count fits.
        const MnemonicInfo* chosen = nullptr;
        std::vector<int> types;
        // The first pass accepts only the exact number of suffixes, the second accepts fewer.
        // "push.i.e" therefore finds "push.i" with one suffix, since "push" would be left with
        // two, and "push.i" finds "push". Branches never match loosely.
        for (int pass = 0; pass < 2 && !chosen; ++pass) {
            for (const MnemonicInfo& m : kMnemonics) {
                const size_t len = std::strlen(m.text);
                if (token.compare(0, len, m.text) != 0)
                    continue;
                const auto sfx = ParseSuffixes(token.substr(len));
                if (!sfx)
                    continue;
                const bool exact = static_cast<int>(sfx->size()) == m.suffixes;
                const bool loose = m.suffixes != 0 && static_cast<int>(sfx->size()) < m.suffixes;
                if ((pass == 0 && exact) || (pass == 1 && loose)) {
                    chosen = &m;
                    types = *sfx;
                    break;
                }
            }
        }
        if (!chosen)
            p.Fail("unknown instruction '" + token + "'");
        // Omitted suffixes get type 10, except that the second type of a one-suffix instruction is
        // 0.
        const int type1 = types.size() > 0 ? types[0] : 10;
        const int type2 = types.size() > 1 ? types[1] : chosen->suffixes == 2 ? 10 : 0;
        uint8_t opcode = chosen->opcode;
        // "call.v" has no table entry of its own; the type suffix selects the other opcode.
        if (opcode == OP_CALL && type1 == TYPE_VARIABLE)
            opcode = OP_CALLV;
        // Taken before anything is emitted: branch distances and the link records are both
        // measured from the instruction's first word.
        const uint32_t instrOffset = static_cast<uint32_t>(out.bytes.size());

        if (chosen->suffixes == 0) {
            if (operand.empty())
                p.Fail("branch target expected");
            // This form has a fixed word and no target, so it must be caught before "exit" is
            // taken for a label.
            if (opcode == OP_POPENV && operand == "exit") {
                emit((static_cast<uint32_t>(OP_POPENV) << 24) | 0x00F00000u);
                continue;
            }
            std::string target = operand;
            uint32_t form = 0;
            // The struct form sets bit 23, just above the 23-bit distance, so patching the
            // distance later leaves it alone.
            if (opcode == OP_PUSHENV && target.compare(0, 7, "struct ") == 0) {
                form = 0x00800000u;
                target = Trim(target.substr(7));
            }
            if (IsIdentifier(target)) {
                // Backward references wait as well, although their label is already known, so all
                // distances are computed in one place.
                branches.push_back({instrOffset, target, lineNo});
                emit(Instr_MakeBranch(opcode, 0) | form);
            } else {
                // A numeric target is a byte offset from the start of the code, not a distance. At
                // offset 8, "b 20" stores (20 - 8) / 4 = 3 words.
                const int64_t at = p.Integer(target);
                if (at % 4 != 0)
                    p.Fail("branch target must be a multiple of 4");
                emit(Instr_MakeBranch(opcode, static_cast<int32_t>((at - instrOffset) / 4)) | form);
            }
            continue;
        }

        if (opcode == OP_PUSHI) {
            const int64_t v = p.Integer(operand);
            // The value travels in the instruction's signed 16-bit immediate; without the check,
            // 40000 would be cut to a negative number.
            if (v < -32768 || v > 32767)
                p.Fail("push.i immediate out of range");
            emit(Instr_Make(opcode, type1, 0, static_cast<uint16_t>(v)));
            continue;
        }

        // Operand words follow only when the opcode has bit 0x40 and the type has a size; the
        // other cases put their number in the immediate.
        const bool hasOperandWords = (opcode & 0x40) != 0 && OperandSizeOfType(type1) > 0;
        if ((opcode & 0x40) != 0 && !hasOperandWords) {
            // Operand flag with a type that has no operand words: the number is the immediate.
            const int64_t v = operand.empty() ? 0 : p.Integer(operand);
            emit(Instr_Make(opcode, type1, type2, static_cast<uint16_t>(v)));
            continue;
        }
        if (!hasOperandWords) {
            uint16_t imm = 0;
            if (opcode == OP_SET) {
                int kind = 0;
                for (size_t i = 0; i < std::size(kCompareNames); ++i)
                    if (operand == kCompareNames[i])
                        kind = static_cast<int>(i) + 1;
                // Neither a known name nor empty text sets a kind, so a number is expected; a
                // missing comparison fails inside Integer.
                if (kind == 0)
                    kind = static_cast<int>(p.Integer(operand));
                // The kind sits in the upper byte of the immediate: "lt" gives 0x0100.
                imm = static_cast<uint16_t>((kind & 0xFF) << 8);
            } else if (!operand.empty()) {
                imm = static_cast<uint16_t>(p.Integer(operand));
            }
            emit(Instr_Make(opcode, type1, type2, imm));
            continue;
        }

        // Instructions with operand words.
        switch (type1) {
        case TYPE_DOUBLE: {
            emit(Instr_Make(opcode, type1, type2, 0));
            const double d = p.Real(operand);
            emitBytes(&d, sizeof d);
            break;
        }
        case TYPE_FLOAT: {
            emit(Instr_Make(opcode, type1, type2, 0));
            const float f = static_cast<float>(p.Real(operand));
            emitBytes(&f, sizeof f);
            break;
        }
        case TYPE_INT32: {
            if (opcode == OP_CALL) {
                const size_t sp = operand.find_first_of(" \t");
                const std::string name = operand.substr(0, sp);
                const std::string argc = sp == std::string::npos ? "0" : Trim(operand.substr(sp));
                // A leading digit means the function's index is given directly, and the call then
                // needs no linking. A missing argument count is read as 0.
                const bool index = !name.empty() && std::isdigit(static_cast<unsigned char>(name[0]));
                if (!index && !IsIdentifier(name))
                    p.Fail("function name expected");
                emit(Instr_Make(opcode, type1, type2, static_cast<uint16_t>(p.Integer(argc))));
                if (index) {
                    emit(static_cast<uint32_t>(p.Integer(name)));
                } else {
                    // The zero word is a placeholder; the linker writes the function's id at this
                    // offset + 4, as TestProgram::Link does.
                    out.functions.push_back({name, instrOffset, 0});
                    emit(0);
                }
            } else if (IsIdentifier(operand)) {
                emit(Instr_Make(opcode, type1, type2, 0));
                // Recorded after the instruction word is out, so the size is already the offset of
                // the operand word to patch.
                labelOperands.push_back({static_cast<uint32_t>(out.bytes.size()), operand, lineNo});
                emit(0);
            } else {
                emit(Instr_Make(opcode, type1, type2, 0));
                emit(static_cast<uint32_t>(p.Integer(operand)));
            }
            break;
        }
        case TYPE_INT64: {
            emit(Instr_Make(opcode, type1, type2, 0));
            const int64_t v = p.Integer(operand);
            emitBytes(&v, sizeof v);
            break;
        }
        case TYPE_BOOL:
            emit(Instr_Make(opcode, type1, type2, 0));
            if (operand == "true")
                emit(1);
            else if (operand == "false")
                emit(0);
            else
                emit(static_cast<uint32_t>(p.Integer(operand)));
            break;
        case TYPE_STRING: {
            // Checked before emitting because the operand is an index that only the callback can
            // supply. It is called once per literal, so merging equal strings is up to the
            // callback.
            if (!options.addString)
                p.Fail("string literals need a string table");
            emit(Instr_Make(opcode, type1, type2, 0));
            emit(options.addString(options.context, p.StringLiteral(operand)));
            break;
        }
        case TYPE_DEBUG_STRING:
            emit(Instr_Make(opcode, type1, type2, 0));
            emit(static_cast<uint32_t>(p.Integer(operand)));
            break;
        case TYPE_VARIABLE: {
            std::string ref = operand;
            // The opcode gives the default instance; a prefix in the operand, as in "global.x",
            // replaces it further down.
            int32_t instance = opcode == OP_PUSHL ? INSTANCE_LOCAL
                             : opcode == OP_PUSHG ? INSTANCE_GLOBAL
                             : opcode == OP_PUSHB ? INSTANCE_BUILTIN
                                                  : INSTANCE_SELF;
            uint32_t bits = VARREF_INSTANCE_IN_WORD | VARREF_NO_INDEX;
            // A name between dollar signs skips the index and instance parsing, but must still be
            // an identifier or a slot number.
            if (ref.size() >= 2 && ref.front() == '$' && ref.back() == '$') {
                ref = ref.substr(1, ref.size() - 2);
            } else {
                const auto endsWith = [&ref](const std::string& tail) {
                    return ref.size() > tail.size() && ref.compare(ref.size() - tail.size(), tail.size(), tail) == 0;
                };
                // The endings select combinations of two bits: "[]" clears VARREF_NO_INDEX,
                // "[made]" also sets VARREF_FLAG, and "[grown]" sets the flag but keeps
                // VARREF_NO_INDEX. They are cut off first so that only the instance and the name
                // remain.
                if (endsWith("[]")) {
                    bits &= ~VARREF_NO_INDEX;
                    ref.resize(ref.size() - 2);
                } else if (endsWith("[made]")) {
                    bits = (bits & ~VARREF_NO_INDEX) | VARREF_FLAG;
                    ref.resize(ref.size() - 6);
                } else if (endsWith("[grown]")) {
                    bits |= VARREF_FLAG;
                    ref.resize(ref.size() - 7);
                }
                const size_t dot = ref.find('.');
                if (dot != std::string::npos) {
                    const std::string inst = ref.substr(0, dot);
                    ref = ref.substr(dot + 1);
                    bool found = false;
                    for (const InstanceName& n : kInstances)
                        if (inst == n.text) {
                            instance = n.type;
                            found = true;
                        }
                    // With "stack" no instance is encoded in the word, so the bit saying so is
                    // cleared and the field is left 0.
                    if (inst == "stack") {
                        bits &= ~VARREF_INSTANCE_IN_WORD;
                        instance = 0;
                        found = true;
                    }
                    if (!found) {
                        const int64_t v = p.Integer(inst);
                        // Instance ids are stored relative to INSTANCE_ID_BASE and marked by a
                        // bit, which lets them fit the 16-bit field checked below.
                        if (v >= INSTANCE_ID_BASE) {
                            bits |= VARREF_INSTANCE_ID;
                            instance = static_cast<int32_t>(v - INSTANCE_ID_BASE);
                        } else {
                            instance = static_cast<int32_t>(v);
                        }
                    }
                }
            }
            if (instance < -32768 || instance > 32767)
                p.Fail("instance type out of range");
            if (!ref.empty() && std::isdigit(static_cast<unsigned char>(ref[0]))) {
                // A slot id written as a number goes in as it is, unlinked.
                const int64_t id = p.Integer(ref);
                // A larger id would spill into the flag bits that share the word.
                if (id < 0 || id > VARREF_SLOT_MASK)
                    p.Fail("slot id out of range");
                emit(Instr_Make(opcode, type1, type2, static_cast<uint16_t>(instance)));
                emit(bits | static_cast<uint32_t>(id));
                break;
            }
            if (!IsIdentifier(ref))
                p.Fail("variable name expected");
            emit(Instr_Make(opcode, type1, type2, static_cast<uint16_t>(instance)));
            // The word goes out with its flags and an empty slot field. A linker has to keep those
            // flags when it adds the id, as TestProgram::Link does with VARREF_KEEP_MASK.
            out.variables.push_back({ref, instrOffset, instance});
            emit(bits);
            break;
        }
        default:
            p.Fail("bad operand type");
        }
    }

    for (const Pending& b : branches) {
        auto it = out.labels.find(b.label);
        if (it == out.labels.end())
            throw AssemblyError("line " + std::to_string(b.lineNo) + ": unknown label '" + b.label + "'");
        // Both offsets become signed first, since a backward distance is negative. From offset 20
        // to a label at 4 it is -4 words, stored as 0x7FFFFC in 23 bits; the mask keeps the opcode
        // and the struct bit.
        const int32_t words = (static_cast<int32_t>(it->second) - static_cast<int32_t>(b.offset)) / 4;
        const uint32_t w = Bytecode_Word(out.bytes.data(), b.offset);
        Bytecode_SetWord(out.bytes.data(), b.offset, (w & 0xFF800000u) | (static_cast<uint32_t>(words) & 0x7FFFFFu));
    }

    for (const Pending& l : labelOperands) {
        auto it = out.labels.find(l.label);
        if (it == out.labels.end())
            throw AssemblyError("line " + std::to_string(l.lineNo) + ": unknown label '" + l.label + "'");
        // Unlike a branch, the operand receives the label's absolute byte offset.
        Bytecode_SetWord(out.bytes.data(), l.offset, it->second);
    }

    if (options.oldOpcodes) {
        uint32_t offset = 0;
        // Steps from instruction to instruction so that operand words are never mistaken for
        // opcodes. The size comes from the word before conversion, and since words are replaced in
        // place, offsets and branch distances stay valid.
        while (offset < out.bytes.size()) {
            const uint32_t w = Bytecode_Word(out.bytes.data(), offset);
            uint32_t old;
            if (!Assembler_ToOldOpcode(w, old))
                throw AssemblyError(std::string("instruction '") + Bytecode_Mnemonic(w) +
                                    "' does not exist in older bytecode");
            Bytecode_SetWord(out.bytes.data(), offset, old);
            offset += Bytecode_InstructionSize(w);
        }
    }
    return out;
}
