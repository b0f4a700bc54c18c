/*
 * Builds the code objects that scripts run from, then executes global initialisers and single
 * scripts through the VM. Script_Prepare must succeed first, because Script_Run executes the CCode
 * stored in each CScript. Initialiser code objects are kept in g_ppGlobalScriptCode, and their
 * results are discarded.
 */
#include "vm/script_run.h"

#include <cstdio>

#include "core/debug_console.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/script_object.h"
#include "vm/code.h"
#include "vm/script.h"
#include "vm/vm_exec.h"

bool (*g_ScriptGameEnding)() = nullptr;
void (*g_ScriptDebuggerWait)() = nullptr;

bool Script_Prepare()
{
    // Built only while the pointer is null, so repeated calls share one prototype.
    if (!FunctionPrototype) {
        ScriptObject* p = AllocScriptObject(VariSlotCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
        p->prototype = nullptr;
        p->className = "[[Method]]";
        p->flags |= OBJ_EXTENSIBLE;
        p->propertyHooks = HOOKS_READ;
        p->AddObject("toString", CreateFunctionObject(MethodToString, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
        AddToObjectContainer(p);
        FunctionPrototype = p;
    }
    for (int32_t i = 0; i < Script_Main_number; ++i) {
        CScript* s = g_ppScripts[i];
        if (!s)
            continue;
        if (s->text) {
            char message[1024];
            std::snprintf(message, sizeof message, "COMPILATION ERROR in Script: %s\n%s", g_ppScriptNames[i], "");
            OutputConsole->Output("%s\n", message);
            return false;
        }
        // Deleting null is harmless, so this serves both a first call and a rebuild.
        delete s->code;
        s->code = new CCode(static_cast<int32_t>(s->codeIndex));
    }

    if (g_ScriptDebuggerWait) g_ScriptDebuggerWait();
    const int32_t count = static_cast<int32_t>(g_GlobalInitList.size());
    // The zeroed array has one spare slot: 3 initialisers give 4 entries, the last null. Stopping
    // early also leaves null entries below g_GlobalScriptCount.
    g_ppGlobalScriptCode = new CCode*[static_cast<size_t>(count) + 1]();
    g_GlobalScriptCount = count;
    for (int32_t i = 0; i < count; ++i) {
        // Tested before each initialiser; stopping here still returns true.
        if (g_ScriptGameEnding && g_ScriptGameEnding())
            break;
        CCode* code = new CCode(g_GlobalInitList[static_cast<size_t>(i)]);
        g_ppGlobalScriptCode[i] = code;
        RValue result;
        InitUndefined(result);
        CInstance* global = AsInstance(GlobalObject);
        Code_Execute(global, global, code, &result);
        FreeRValue(&result);
    }
    return true;
}

bool Script_Run(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args)
{
    CScript* s = Script_Get(index);
    if (!s)
        return false;
    // An empty script counts as success, and result keeps whatever the caller put there.
    if (!s->code || !s->code->m_pVM || s->code->m_pVM->m_size == 0)
        return true;
    Code_ExecuteWith(self, other, s->code, result, nullptr, argc, args);
    for (int32_t i = 0; i < argc; ++i) {
        FreeRValue(&args[i]);
        // Resetting the slot keeps the caller from holding a released value.
        InitUndefined(args[i]);
    }
    return true;
}
