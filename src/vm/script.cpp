/*
 * Keeps the script table as two parallel arrays, records and owned name copies, and finds scripts
 * by name, index, function id or code index. Script_Load frees the old table, builds a new one and
 * makes Script_Find the function table's script resolver; the records start without code objects.
 * Empty slots are null in both arrays, so searches test for null before reading. Static-variable
 * objects are found through a script's code and cached by script index.
 */
#include "vm/script.h"

#include <cstdio>
#include <cstring>

#include "core/debug_console.h"
#include "core/hash_map.h"
#include "value/builtin_function_table.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/vm_context.h"

CScript** g_ppScripts = nullptr;
char** g_ppScriptNames = nullptr;
int32_t Script_Main_number = 0;
CCode** g_ppGlobalScriptCode = nullptr;
int32_t g_GlobalScriptCount = 0;
std::vector<int32_t> g_GlobalInitList;

namespace {

constexpr const char kScriptPrefix[] = "qes_Script_";
// sizeof counts the terminator, so 12 - 1 gives the 11 characters to compare and skip.
constexpr size_t kScriptPrefixLength = sizeof kScriptPrefix - 1;

int32_t NormaliseIndex(int32_t index)
{
    // 100007 and 7 both become 7. Negative values pass through and are rejected by Script_Get.
    return index >= FUNCTION_SCRIPT_BASE ? index - FUNCTION_SCRIPT_BASE : index;
}

void FreeScriptTable()
{
    Code_BumpEpoch();
    for (int32_t i = 0; i < Script_Main_number; ++i) {
        delete g_ppScripts[i];
        delete[] g_ppScriptNames[i];
    }
    delete[] g_ppScripts;
    delete[] g_ppScriptNames;
    // Clearing the pointers and the count lets the function run again on an empty table, as when
    // Script_Load follows Script_Init.
    g_ppScripts = nullptr;
    g_ppScriptNames = nullptr;
    Script_Main_number = 0;
}

char* CopyText(const char* text)
{
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace

CScript::~CScript()
{
    // `name` is not freed here because it points into the image.
    delete code;
    delete[] text;
}

void Script_Init()
{
    OutputConsole->Output("Script_Init called with Script_Main_number %d\n", Script_Main_number);
    FreeScriptTable();
}

void Script_Load(const ScriptRecordInfo* records, int32_t count, bool haveCode)
{
    FreeScriptTable();
    // Reads the current resolvers first so that only findScript changes. This happens even when
    // the count is zero.
    FunctionNameResolvers resolvers = FunctionTable_Resolvers();
    resolvers.findScript = Script_Find;
    FunctionTable_SetResolvers(resolvers);
    if (count <= 0)
        return;
    // The trailing () zeroes the array, which is what makes skipped slots null.
    g_ppScripts = new CScript*[static_cast<size_t>(count)]();
    g_ppScriptNames = new char*[static_cast<size_t>(count)]();
    Script_Main_number = count;
    for (int32_t i = 0; i < count; ++i) {
        const ScriptRecordInfo& r = records[i];
        // A skipped slot still uses up its index: in A, empty, C, the script C stays at index 2.
        if (!r.name)
            continue;
        CScript* s = new CScript;
        s->name = r.name;
        if (haveCode)
            s->codeIndex = r.second;
        else
            s->text = CopyText(r.text ? r.text : "");
        g_ppScripts[i] = s;
        g_ppScriptNames[i] = CopyText(r.name);
    }
}

void Script_LogFree()
{
    OutputConsole->Output("Script_Free called with %d and global %d\n", Script_Main_number, g_GlobalScriptCount);
}

void Script_Free()
{
    // Logged first, because the calls below reset both counts.
    Script_LogFree();
    FreeScriptTable();
    for (int32_t i = 0; i < g_GlobalScriptCount; ++i)
        delete g_ppGlobalScriptCode[i];
    delete[] g_ppGlobalScriptCode;
    g_ppGlobalScriptCode = nullptr;
    g_GlobalScriptCount = 0;
}

int32_t Script_Find(const char* name)
{
    if (!name)
        return -1;
    // Searches from the end, so among duplicate names the highest index wins. The result is a
    // plain index, not a function id.
    for (int32_t i = Script_Main_number - 1; i >= 0; --i)
        if (g_ppScriptNames[i] && std::strcmp(g_ppScriptNames[i], name) == 0)
            return i;
    return -1;
}

int32_t Script_FindId(const char* name)
{
    if (!name)
        return -1;
    char prefixed[1024];
    std::snprintf(prefixed, sizeof prefixed, "%s%s", kScriptPrefix, name);
    for (int32_t i = Script_Main_number - 1; i >= 0; --i) {
        const char* n = g_ppScriptNames[i];
        // Accepts the stored name with or without the prefix: "foo" finds "qes_Script_foo" or
        // "foo", and a match at index 5 returns 100005.
        if (n && (std::strcmp(n, prefixed) == 0 || std::strcmp(n, name) == 0))
            return i + FUNCTION_SCRIPT_BASE;
    }
    return -1;
}

const char* Script_GetName(int32_t index)
{
    if (!Script_Exists(index))
        return "<undefined>";
    // Script_Load fills the name and the record of a slot together, so an existing script has a
    // name. The returned pointer lies inside the table's copy and dies with the table.
    const char* n = g_ppScriptNames[NormaliseIndex(index)];
    return std::strncmp(n, kScriptPrefix, kScriptPrefixLength) == 0 ? n + kScriptPrefixLength : n;
}

bool Script_Exists(int32_t index)
{
    return Script_Get(index) != nullptr;
}

CScript* Script_Get(int32_t index)
{
    index = NormaliseIndex(index);
    if (index < 0 || index >= Script_Main_number)
        return nullptr;
    return g_ppScripts[index];
}

CScript* Script_OfFunction(int32_t id)
{
    // Unlike Script_Get, this refuses plain indices: 7 gives null, 100007 gives script 7.
    return id >= FUNCTION_SCRIPT_BASE ? Script_Get(id) : nullptr;
}

CScript* Script_FindByCodeIndex(int32_t codeIndex)
{
    for (int32_t i = 0; i < Script_Main_number; ++i) {
        const CScript* s = g_ppScripts[i];
        // Scripts whose code object has not been made are passed over. If several share a code
        // index, the lowest script index wins.
        if (s && s->code && s->code->m_CodeIndex == codeIndex)
            return g_ppScripts[i];
    }
    return nullptr;
}

namespace {

IntHashMap<ScriptObject*> g_StaticObjects{8};

} // namespace

ScriptObject* Script_GetStaticObject(int32_t functionIndex)
{
    if (functionIndex < FUNCTION_SCRIPT_BASE)
        return nullptr;
    const int32_t scriptIndex = functionIndex - FUNCTION_SCRIPT_BASE;
    if (auto* slot = g_StaticObjects.Find(static_cast<uint32_t>(scriptIndex)))
        return slot->value;
    CCode* code = nullptr;
    // The code list is searched only when no script occupies the index; a script without code
    // gives null.
    if (CScript* script = Script_Get(scriptIndex))
        code = script->code;
    else
        for (CCode* c = g_pFirstCode; c && !code; c = c->m_pNext)
            if (c->m_CodeIndex == scriptIndex)
                code = c;
    // A miss is not cached, so a later call searches again and can succeed once the code exists.
    if (!code)
        return nullptr;
    ScriptObject* object = Code_StaticObjectOf(code);
    g_StaticObjects.Insert(static_cast<uint32_t>(scriptIndex), object);
    return object;
}
