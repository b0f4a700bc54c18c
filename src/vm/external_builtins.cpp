/*
 * Registers the script functions that call native libraries and those that read extension
 * packages. The first group goes straight to DLL_Define, DLL_Call and DLL_Free, so its ids are
 * external-function ids and not the ids of extension functions. The second group finds a package
 * by name among those Extension_Load read and reports on its options, with values decoded by
 * Extension_GetOptionValue.
 */
#include "vm/external_builtins.h"

#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/extension_package.h"
#include "vm/external_function.h"

namespace {

// Takes library, name, calling convention, result type and count, then one type for each argument.
// The result starts at -1, so an early return leaves a failed id.
void F_ExternalDefine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (argc < 5) {
        RaiseRuntimeError("Wrong number of arguments to external_define()");
        return;
    }
    const int32_t count = HVGetInt32(args, 4);
    // With a count of 2, argc must be 7: the five fixed arguments and two types. The upper limit
    // must also be tested before flags is written, since that array has EXTERNAL_MAX_ARGUMENTS
    // entries.
    if (count < 0 || argc != count + 5) {
        RaiseRuntimeError("Wrong number of arguments to external_define()");
        return;
    }
    if (count > EXTERNAL_MAX_ARGUMENTS) {
        RaiseRuntimeError("DLL functions can have at most 16 arguments");
        return;
    }
    int32_t flags[EXTERNAL_MAX_ARGUMENTS] = {};
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = HVGetInt32(args, 5 + i);
        // Above the mixed limit every argument must have type 0; up to it, type 1 is flagged as
        // text and other types are not.
        if (count > EXTERNAL_MAX_MIXED_ARGUMENTS && type != 0) {
            RaiseRuntimeError("DLL functions with more than 4 arguments cannot have string arguments");
            return;
        }
        flags[i] = type == 1 ? 1 : 0;
    }
    const char* library = HVGetString(args, 0);
    const char* name = HVGetString(args, 1);
    HVGetInt32(args, 2);   // the calling convention: every form is looked up by name
    const int32_t resultIsText = HVGetInt32(args, 3) == 1 ? 1 : 0;
    const int32_t id = DLL_Define(library, name, count, flags, resultIsText);
    InitReal(result, id);
    if (id == -1) RaiseRuntimeError("Error defining an external function.");
}

void F_ExternalCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Without an id there is nothing to call.
    if (argc < 1) {
        InitReal(result, -1.0);
        return;
    }
    const int32_t id = HVGetInt32(args, 0);
    // A negative id is what a failed external_define leaves, so it answers -1 without a call.
    if (id < 0) {
        InitReal(result, -1.0);
        return;
    }
    // Skips the id: external_call(id, a, b) has argc 3 and passes 2 arguments, starting at a.
    DLL_Call(self, other, id, argc - 1, args + 1, &result);
}

void F_ExternalFree(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DLL_Free(HVGetString(args, 0));
}

// The package named by argument 0, or -1.
int32_t PackageArgument(RValue* args)
{
    const int32_t index = Extension_FindByName(HVGetString(args, 0));
    // An unknown name gives -1, which Extension_Get answers with null; callers can then use a
    // non-negative index without testing the pointer.
    return Extension_Get(index) != nullptr ? index : -1;
}

void F_ExtensionExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        RaiseRuntimeError("extension_exists() - requires one argument to be passed in");
        return;
    }
    InitReal(result, Extension_FindByName(HVGetString(args, 0)) >= 0 ? 1.0 : 0.0);
}

void F_ExtensionGetOptions(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        RaiseRuntimeError("extension_get_options() - requires one argument to be passed in");
        return;
    }
    const int32_t index = PackageArgument(args);
    FreeRValue(&result);
    InitUndefined(result);
    if (index < 0) return;
    Ext_CreateStruct(&result);
    for (const auto& option : Extension_Get(index)->options) {
        RValue value;
        InitUndefined(value);
        // Looked up by name, so when two options share one, both get the first one's value.
        Extension_GetOptionValue(index, option->name.c_str(), &value);
        result.pObj->AddRValue(option->name.c_str(), &value, RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
        FreeRValue(&value);
    }
}

void F_ExtensionGetOptionCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitInt64(result, 0);
    if (argc != 1) {
        RaiseRuntimeError("extension_get_option_count() - requires one argument to be passed in");
        return;
    }
    const int32_t index = PackageArgument(args);
    if (index < 0) {
        // Undefined, not 0, so a script can tell a missing package from one without options.
        InitUndefined(result);
        return;
    }
    InitInt64(result, static_cast<int64_t>(Extension_Get(index)->options.size()));
}

void F_ExtensionGetOptionNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        RaiseRuntimeError("extension_get_option_names() - requires one argument to be passed in");
        return;
    }
    const int32_t index = PackageArgument(args);
    FreeRValue(&result);
    InitUndefined(result);
    if (index < 0) return;
    RefArray* array = CreateRefArray();
    CreateArrayRValue(&result, array);
    // Names come in chunk order, and a slot the chunk left empty adds an empty name, so the length
    // matches extension_get_option_count.
    for (const auto& option : Extension_Get(index)->options) {
        RValue name;
        InitUndefined(name);
        CreateStringRValue(&name, option->name.c_str());
        array->Push(&name);
        FreeRValue(&name);
    }
}

void F_ExtensionGetOptionValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2) {
        RaiseRuntimeError("extension_get_option_value() - requires two arguments to be passed in");
        return;
    }
    // An unknown package passes -1 on, which ends as undefined.
    Extension_GetOptionValue(Extension_FindByName(HVGetString(args, 0)), HVGetString(args, 1), &result);
}

} // namespace

void RegisterExternalFunctions()
{
    // F_ExternalDefine and F_ExternalCall test argc themselves, because it varies with the number
    // of library arguments.
    AddBuiltinFunction("external_define", F_ExternalDefine, -1);
    AddBuiltinFunction("external_call", F_ExternalCall, -1);
    AddBuiltinFunction("external_free", F_ExternalFree, 1);
}

void RegisterExtensionOptionFunctions()
{
    AddBuiltinFunction("extension_exists", F_ExtensionExists, 1);
    AddBuiltinFunction("extension_get_options", F_ExtensionGetOptions, 1);
    AddBuiltinFunction("extension_get_option_count", F_ExtensionGetOptionCount, 1);
    AddBuiltinFunction("extension_get_option_names", F_ExtensionGetOptionNames, 1);
    AddBuiltinFunction("extension_get_option_value", F_ExtensionGetOptionValue, 2);
}
