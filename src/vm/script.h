#pragma once
// Scripts: the named, callable pieces of compiled game code listed by the
// SCPT chunk. Each record names a script and the code entry it runs; the
// code objects are made by Script_Prepare (script_run.h), which also runs
// the game's global-initialiser code. Script indices and function ids
// (index + 100000) are accepted alike by every operation that takes an index.

#include <cstdint>
#include <vector>

#include "vm/code.h"

struct CScript {
    CScript() = default;
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    CCode* code = nullptr;        // owned; made by Script_Prepare
    uint32_t codeIndex = 0;       // bits 0-30 code entry, bit 31 constructor mark
    char* text = nullptr;         // owned; only for data without a CODE chunk
    const char* name = nullptr;   // full name, in the image
};

// The script table: records (null for an empty slot) and their owned names.
extern CScript** g_ppScripts;
extern char** g_ppScriptNames;
extern int32_t Script_Main_number;

// The global-initialiser code objects made by Script_Prepare.
extern CCode** g_ppGlobalScriptCode;
extern int32_t g_GlobalScriptCount;

// One SCPT record as the loader checked it.
struct ScriptRecordInfo {
    const char* name;      // null for an empty slot
    uint32_t second;       // code index (bit 31: constructor mark)
    const char* text;      // with no CODE chunk: the text the second word points at
};

// The global-initialiser code indices (the GLOB list), set by the loader.
extern std::vector<int32_t> g_GlobalInitList;

void Script_Init();
void Script_Load(const ScriptRecordInfo* records, int32_t count, bool haveCode);
void Script_Free();
// The debug console's line of Script_Free, for an exit that frees nothing.
void Script_LogFree();

int32_t Script_Find(const char* name);
int32_t Script_FindId(const char* name);
const char* Script_GetName(int32_t index);
bool Script_Exists(int32_t index);
CScript* Script_Get(int32_t index);
// The script whose function id is `id` (100000 + its index), or null for any other number.
CScript* Script_OfFunction(int32_t id);
CScript* Script_FindByCodeIndex(int32_t codeIndex);
// The static-variable object of a function index (static_get): a script's
// code object's, else the first code object whose code index equals the
// script index; created on first use and cached. Null below 100000 or when
// no code object answers.
ScriptObject* Script_GetStaticObject(int32_t functionIndex);
