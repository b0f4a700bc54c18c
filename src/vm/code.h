#pragma once
// Code objects: every executable piece of compiled script code (an object's
// event, a script function, creation code, a timeline moment) is a CCode
// built from one entry of the game data file's CODE chunk. Its words live in
// the file image and are held by a VMBuffer, which also carries the
// pre-decoded tables the interpreter builds on first use.
//
// The game loader describes the CODE chunk in g_CodeChunk (validated: every
// entry and its words lie inside the image) before any CCode is made.

#include <cstdint>

#include "value/rvalue.h"
#include "vm/bytecode.h"

struct VMExecContext;
struct VMFastCode;
class ScriptObject;
class CInstance;

// One instruction handler (see vm_context.h).
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint32_t* operand, VMExecContext* ctx);

// The holder of one code object's words (or of a debug line table).
struct VMBuffer {
    virtual ~VMBuffer();

    int32_t m_size = 0;           // length in bytes
    int32_t m_numLocals = 0;      // u16 at entry offset 8, as stored
    int32_t m_numArgs = 0;        // u16 at entry offset 10, as stored
    uint8_t* m_pBuffer = nullptr; // the words, inside the file image (never freed here)
    VMHandler* m_pConvertedBuffer = nullptr; // pre-decoded handlers, null until first use
    int32_t* m_pJumpBuffer = nullptr;        // pc-to-instruction table, null until first use
    VMFastCode* m_pFastCode = nullptr;       // the fast loop's decoded instructions (vm_fast_code.h), shared like the tables
    int32_t m_verifiedEntry = -1;            // entry whose stack types were verified last (stack_verify.h)
};

// Installed by the pre-decoder: frees the decoded tables of a holder when
// that holder built them (other holders of the same block only borrow them).
extern void (*g_VMBufferReleaseDecoded)(VMBuffer* buffer);

// Changes whenever a code object or holder goes away, the script table is
// replaced or a holder's verified entry moves: what a call site found out
// about its callee (its code, records and entry) stays true while the
// epoch it found it in is current. Never 0, which no site keeps.
extern uint32_t g_CodeEpoch;
inline void Code_BumpEpoch()
{
    if (++g_CodeEpoch == 0)
        g_CodeEpoch = 1;
}

// Code flags (bits 0-2 of CCode::m_flags, from bits 13-15 of the arguments field).
constexpr uint32_t CODE_FLAG_ARGUMENTS = 1;    // a method call builds an arguments object
constexpr uint32_t CODE_FLAG_KEEP_LOCALS = 2;
constexpr uint32_t CODE_FLAG_NO_LOCALS = 4;
constexpr uint32_t CODE_FLAG_CONSTRUCTOR = 0x80000000u;

// Kinds of CCode.
constexpr int32_t CODE_KIND_BYTECODE = 1;
constexpr int32_t CODE_KIND_BYTECODE2 = 2;
constexpr int32_t CODE_KIND_CONSTANT = 3;

struct CCode {
    // Builds the code object of a CODE entry; bit 31 of `codeIndex` is the
    // constructor mark. An index outside the chunk gives no name and no words.
    explicit CCode(int32_t codeIndex);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* m_pNext = nullptr;           // link of the all-code list
    int32_t m_kind = CODE_KIND_BYTECODE;
    const char* m_pSource = "";         // script source from the debug side file, or empty
    RValue m_value;                     // constant value (kind 3), unset at construction
    VMBuffer* m_pVM = nullptr;          // null when the code index is out of range
    VMBuffer* m_pVMDebugInfo = nullptr; // debug line table, or null
    const char* m_pName = nullptr;      // the entry's name, in the file image
    int32_t m_CodeIndex = 0;
    bool m_detached = false;            // set: not on the all-code list
    int32_t m_entryOffset = 0;
    int32_t m_numLocals = 0;
    int32_t m_numArgs = 0;
    uint32_t m_flags = 0;
    ScriptObject* m_pStatic = nullptr;  // static-variable object, created on first use
};

// Head and count of the list of every live code object with a non-negative index.
extern CCode* g_pFirstCode;
extern int32_t g_TotalCodeBlocks;

// One CODE entry as the loader validated it.
struct CodeEntryInfo {
    const char* name;       // null for none
    uint8_t* words;         // first word of the block the entry runs in
    uint32_t length;        // bytes
    uint16_t locals;
    uint16_t arguments;     // bits 0-12 argument count, bits 13-15 code flags
    uint32_t entryOffset;
    const char* source;         // script source from the debug side file, or null
    const uint8_t* lineTable;   // line-table words from the debug side file, or null
    uint32_t lineWords;         // number of line-table words
};

// The id of a code object's profiler probes: its entry in the CODE chunk.
inline uint32_t Code_ProfileId(const CCode* code)
{
    return static_cast<uint32_t>(code->m_CodeIndex);
}

// The CODE chunk of the loaded game data.
struct CodeChunkInfo {
    bool present = false;
    int bytecodeVersion = BYTECODE_VERSION_CURRENT;
    uint32_t count = 0;
    const CodeEntryInfo* entries = nullptr;
};
extern CodeChunkInfo g_CodeChunk;

// The code table: code addressed by table position (room and instance creation code).
extern CCode** g_ppCodeTable;
extern int32_t g_CodeTableCount;
extern int32_t g_CodeTableCapacity;

// Cleared by "-oldexec": Code_Execute (vm_exec.h) then runs nothing.
extern bool g_CodeExecutionEnabled;

// The static-variable object of one code object, created on first use.
ScriptObject* Code_StaticObjectOf(CCode* code);
// The same object as the prototype of the structs a script's method
// constructs: one made here takes the script's name as its class name
// (construction names it again, Code_StaticObjectOf leaves it unnamed).
ScriptObject* Code_PrototypeOf(CCode* code, const char* scriptName);

// Appends a new code object for a code index (a null entry for -1 or when
// no CODE chunk is present) and returns its position.
int32_t Code_AddEntry(int32_t codeIndex);
// Deletes every entry of the code table and empties it.
void Code_FreeTable();
