/*
 * Binds exports of native libraries to numeric ids and carries script calls across to them.
 * DLL_Define resolves the library name to a path, loads the module or borrows one already held,
 * looks the export up and appends an entry to g_functions, or updates the signature of an existing
 * entry. DLL_Call takes the entry's index and chooses the route by its kind: built-in exports
 * receive the script values themselves, the others receive numbers and texts sorted into two
 * arrays for the thunks. Entries may share a module, so closing one means clearing it in every
 * holder. Only DLL_Reset removes entries, which keeps ids stable until then.
 */
#include "vm/external_function.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/debug_console.h"
#include "core/directories.h"
#include "core/load_save.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "vm/extension_boundary.h"
#include "vm/extension_package.h"
#include "vm/external_thunks.h"

namespace {

// Held by pointer so that the address DLL_Get returns stays good when the vector grows.
std::vector<std::unique_ptr<CExternalFunction>> g_functions;
bool g_nativeCallsBypassed = false;
// The last path diagnosed and its text. A repeated failure on that path prints the stored text
// without inspecting the file again; a failure on another path replaces both.
std::string g_diagnosedPath;
std::string g_diagnosis;

// Names an export may carry with the built-in signature: the Windows
// toolchain's decorated form, then the form C++ compilers on this system give
// `void name(RValue&, CInstance*, CInstance*, int, RValue*)`.
std::string BuiltinSignatureName(const char* name)
{
    return std::string("?") + name + "@@YAXAEAURValue@@PEAVCInstance@@1HPEAU1@@Z";
}

std::string ItaniumBuiltinSignatureName(const char* name)
{
    // The length prefix must match the name: "foo" starts as "_Z3foo". S2_ and S_ refer back to
    // CInstance* and RValue by position, so changing one parameter alters the codes after it.
    return "_Z" + std::to_string(std::strlen(name)) + name + "R6RValueP9CInstanceS2_iPS_";
}

bool EndsWithDll(const std::string& name)
{
    // Without this test `size() - 4` would wrap round for a shorter name.
    if (name.size() < 4) return false;
    const std::string tail = name.substr(name.size() - 4);
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "X.DLL" matches as well.
    return (tail[0] == '.') && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'l' && (tail[3] | 0x20) == 'l';
}

// Keeps the slash, so a file name can be appended directly: "a/b.so" gives "a/", and "b.so" gives
// an empty string.
std::string DirectoryPart(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FilePart(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file names a library name stands for here: "x.dll" is "x.so", then
// "libx.so"; any other name is itself.
std::vector<std::string> LibraryFileNames(const char* library)
{
    // Backslashes are turned first because DirectoryPart splits at '/' only. "mods\Foo.dll"
    // becomes "mods/Foo.so" and then "mods/libFoo.so".
    std::string name(library);
    for (char& c : name)
        if (c == '\\') c = '/';
    if (!EndsWithDll(name)) return {name};
    const std::string stem = name.substr(0, name.size() - 4);
    return {stem + ".so", DirectoryPart(stem) + "lib" + FilePart(stem) + ".so"};
}

} // namespace

// Tries every candidate name in the game's folder before any in the save area. A null library
// counts as an empty name.
bool DLL_FindLibraryFile(const char* library, std::string* path)
{
    const std::vector<std::string> names = LibraryFileNames(library ? library : "");
    for (const std::string& name : names) {
        const std::string found = LoadSave_ReadPath(name.c_str());
        if (!found.empty() && FileExists(found.c_str())) {
            *path = found;
            return true;
        }
    }
    if (!SavePrePend().empty()) {
        for (const std::string& name : names) {
            if (name.empty() || name[0] == '/') continue;
            const std::string found = LoadSave_FullPath(SavePrePend() + name);
            // The prefix test accepts a file only when its full path still begins with the save
            // folder.
            if (found.compare(0, SavePrePend().size(), SavePrePend()) == 0 && FileExists(found.c_str())) {
                *path = found;
                return true;
            }
        }
    }
    *path = names.front();
    return false;
}

namespace {

// The fallback names tried beside the library when its own name fails.
constexpr const char* kVariantForms[] = {
    "lib%s.so", "%s_x64.so", "lib%s_x64.so", "%s_arm.so", "lib%s_arm.so", "%s_arm64.so", "lib%s_arm64.so",
};

// Cuts the file name at its first dot and fits the rest into each form, in table order:
// "mods/foo.1.so" has the base "foo" and is tried as "mods/libfoo.so", then "mods/foo_x64.so". A
// name that starts with a dot leaves no base and gives null.
OsLibraryHandle LoadVariants(const std::string& path)
{
    std::string base = FilePart(path);
    base = base.substr(0, base.find('.'));
    if (base.empty()) return nullptr;
    const std::string dir = DirectoryPart(path);
    for (const char* form : kVariantForms) {
        std::string name(form);
        name.replace(name.find("%s"), 2, base);
        // No reason is collected here, so the caller's failure line keeps the one for the original
        // name.
        if (OsLibraryHandle module = OsLibrary_Open((dir + name).c_str(), nullptr)) return module;
    }
    return nullptr;
}

std::string ArgumentTypesText(int32_t argCount, const int32_t* argIsText)
{
    std::string text;
    for (int32_t i = 0; i < argCount && i < EXTERNAL_MAX_ARGUMENTS; ++i) {
        if (i != 0) text += ", ";
        text += std::to_string(argIsText[i]);
    }
    if (text.size() > 511) text.resize(511);
    return text;
}

// Computes the byte count of the "_name@bytes" form, which follows the 32-bit convention: 4 for a
// text pointer, 8 for a double. One text and one number give 12, hence "_name@12". Null flags
// count as all numbers.
int32_t ArgumentBytes(int32_t argCount, const int32_t* argIsText)
{
    int32_t bytes = 0;
    for (int32_t i = 0; i < argCount && i < EXTERNAL_MAX_ARGUMENTS; ++i)
        bytes += (argIsText != nullptr && argIsText[i] != 0) ? 4 : 8;
    return bytes;
}

// Returns `id` itself as the sign of success and leaves it unwritten when nothing matches.
// DLL_Define adds an entry only after this finds none, so a pair of path and name occurs once.
const int32_t* LastEntryWithPath(const std::string& path, const std::string& name, int32_t* id)
{
    for (int32_t i = static_cast<int32_t>(g_functions.size()) - 1; i >= 0; --i)
        if (g_functions[i]->path == path && g_functions[i]->name == name) {
            *id = i;
            return id;
        }
    return nullptr;
}

// Writes all 16 flags, so that redefining an entry with fewer arguments leaves no old flag behind.
void StoreSignature(CExternalFunction& entry, int32_t argCount, const int32_t* argIsText, int32_t resultIsText)
{
    entry.argCount = argCount;
    for (int32_t i = 0; i < EXTERNAL_MAX_ARGUMENTS; ++i)
        entry.argIsText[i] = (argIsText != nullptr && i < argCount && argIsText[i] != 0) ? 1 : 0;
    entry.resultIsText = resultIsText != 0 ? 1 : 0;
}

// Closes a module that a lookup loaded when no entry holds it.
void ReleaseIfUnheld(OsLibraryHandle module)
{
    // DLL_LoadLibrary may have lent an entry's own module; closing that here would leave the entry
    // with a dead function pointer.
    for (const auto& entry : g_functions)
        if (entry->module == module) return;
    OsLibrary_Close(module);
}

using RegisterCallbacksFn = void (*)(void*, void*, void*, void*);

void CallRegisterCallbacks(const CExternalFunction& entry)
{
    HVRunnerInterface services{};
    Extension_FillServiceTable(&services);
    // Has to exist before the export runs, so that an error from a runner service is held until
    // RaiseHeld, after the library's code has returned.
    ExtensionCallScope scope;
    reinterpret_cast<RegisterCallbacksFn>(entry.function)(services.slots[45], services.slots[47],
                                                           services.slots[48], services.slots[49]);
    scope.RaiseHeld();
}

} // namespace

void DLL_SetNativeCallsBypassed(bool bypassed) { g_nativeCallsBypassed = bypassed; }

int32_t DLL_DefinedCount() { return static_cast<int32_t>(g_functions.size()); }

const CExternalFunction* DLL_Get(int32_t id)
{
    if (id < 0 || id >= DLL_DefinedCount()) return nullptr;
    return g_functions[static_cast<size_t>(id)].get();
}

void DLL_Reset()
{
    for (auto& entry : g_functions) {
        if (entry->module == nullptr) continue;
        // Entries that share a module close it once.
        const OsLibraryHandle module = entry->module;
        // Clears the current entry too, which is why the handle was copied first. The outer loop
        // then skips the other holders.
        for (auto& other : g_functions)
            if (other->module == module) other->module = nullptr;
        OsLibrary_Close(module);
    }
    g_functions.clear();
    g_diagnosedPath.clear();
    g_diagnosis.clear();
}

OsLibraryHandle DLL_LoadLibrary(const char* library, const char* function, bool reuse, std::string* pathOut)
{
    std::string path;
    // The result is not needed: when no file is found, `path` still holds a name for the system
    // loader to search.
    DLL_FindLibraryFile(library, &path);
    if (pathOut) *pathOut = path;
    if (reuse) {
        for (int32_t i = DLL_DefinedCount() - 1; i >= 0; --i)
            if (g_functions[i]->path == path) {
                // Only the newest entry with this path is asked. If its module was unloaded, the
                // loop ends and the library is opened afresh.
                if (g_functions[i]->module) return g_functions[i]->module;
                break;
            }
    }
    std::string reason;
    OsLibraryHandle module = path.empty() ? nullptr : OsLibrary_Open(path.c_str(), &reason);
    if (module == nullptr && !path.empty()) module = LoadVariants(path);
    if (module != nullptr) return module;

    // The second test covers an empty path, which would otherwise equal the initial empty
    // g_diagnosedPath and go without a diagnosis.
    if (path != g_diagnosedPath || g_diagnosedPath.empty()) {
        g_diagnosedPath = path;
        g_diagnosis = DLL_Diagnose(path.c_str());
    }
    OutputConsole->Output("dlopen(\"%s\") for function \"%s\" failed (\"%s\")%s%s\n", path.c_str(),
                          function ? function : "", reason.empty() ? "?" : reason.c_str(),
                          g_diagnosis.empty() ? "" : ". ", g_diagnosis.c_str());
    return nullptr;
}

// Tries the plain name, then the decorated one, then the two built-in signature names; the first
// match wins. `kind` is written only on a match, and it later decides how DLL_Call passes the
// arguments.
void* DLL_GetProc(OsLibraryHandle module, const char* path, const char* name, ExternalCallKind* kind,
                  int32_t argCount, const int32_t* argIsText)
{
    if (module == nullptr || name == nullptr) return nullptr;
    if (void* address = OsLibrary_Symbol(module, name)) {
        *kind = EXTERNAL_CALL_PLAIN;
        return address;
    }
    const std::string decorated = "_" + std::string(name) + "@" + std::to_string(ArgumentBytes(argCount, argIsText));
    if (void* address = OsLibrary_Symbol(module, decorated.c_str())) {
        *kind = EXTERNAL_CALL_DECORATED;
        return address;
    }
    for (const std::string& form : {BuiltinSignatureName(name), ItaniumBuiltinSignatureName(name)})
        if (void* address = OsLibrary_Symbol(module, form.c_str())) {
            *kind = EXTERNAL_CALL_BUILTIN;
            return address;
        }
    if (argIsText != nullptr)
        OutputConsole->Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", name,
                              path ? path : "", ArgumentTypesText(argCount, argIsText).c_str());
    return nullptr;
}

int32_t DLL_Define(const char* library, const char* name, int32_t argCount, const int32_t* argIsText,
                   int32_t resultIsText)
{
    if (name == nullptr) name = "";
    // The limits are tested before anything is loaded, so a refused definition leaves no module
    // open.
    if (argCount > EXTERNAL_MAX_ARGUMENTS) {
        MainConsole->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n", name,
                            argCount);
        return -1;
    }
    if (argCount < 0) argCount = 0;
    // Beyond four arguments the thunks exist for numbers only: five arguments with one text flag
    // are refused, while null flags pass as all numbers.
    if (argCount > EXTERNAL_MAX_MIXED_ARGUMENTS && argIsText != nullptr) {
        for (int32_t i = 0; i < argCount; ++i)
            if (argIsText[i] != 0) {
                MainConsole->Output(
                    "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                    name);
                return -1;
            }
    }
    std::string path;
    OsLibraryHandle module = DLL_LoadLibrary(library, name, true, &path);
    if (module == nullptr) return -1;

    int32_t id = -1;
    if (LastEntryWithPath(path, name, &id) == nullptr) {
        auto entry = std::make_unique<CExternalFunction>();
        entry->path = path;
        entry->module = module;
        entry->name = name;
        ExternalCallKind kind = EXTERNAL_CALL_PLAIN;
        entry->function = DLL_GetProc(module, path.c_str(), name, &kind, argCount, argIsText);
        if (entry->function == nullptr) {
            // The module may be borrowed from another entry, so it is closed only if no entry
            // holds it.
            ReleaseIfUnheld(module);
            return -1;
        }
        entry->kind = kind;
        id = DLL_DefinedCount();
        g_functions.push_back(std::move(entry));
    } else {
        // A redefinition keeps the entry's own module and function.
        ReleaseIfUnheld(module);
    }
    CExternalFunction& entry = *g_functions[static_cast<size_t>(id)];
    // Done for new and existing entries alike, so a redefinition can change the argument types
    // under the same id.
    StoreSignature(entry, argCount, argIsText, resultIsText);
    // Matches the text anywhere in the name, and runs on every definition, including a repeated
    // one. The module test matters because `function` keeps its old address after an unload.
    if (std::strstr(name, "RegisterCallbacks") != nullptr && entry.module != nullptr) CallRegisterCallbacks(entry);
    return id;
}

void DLL_Call(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result)
{
    // Set first, so that each early return below leaves the number 0.
    InitReal(*result, 0.0);
    const CExternalFunction* entry = DLL_Get(id);
    if (entry == nullptr || entry->module == nullptr) return;
    // Built-in exports receive `argc` and the raw values, so neither the stored argument count nor
    // the bypass switch applies to them.
    if (entry->kind == EXTERNAL_CALL_BUILTIN) {
        ExtensionCallScope scope;
        reinterpret_cast<TRoutine>(entry->function)(*result, self, other, argc, args);
        scope.RaiseHeld();
        return;
    }
    // The thunk is chosen by the stored count, so a call with another count would not fit the
    // export's signature.
    if (argc != entry->argCount || g_nativeCallsBypassed) return;
    // Slots start as 0.0 and null, and a value fills only the array of its own kind. An export
    // flagged text, number that is called with (5, "a") therefore receives null and 0.0.
    double numbers[EXTERNAL_MAX_ARGUMENTS] = {};
    const char* texts[EXTERNAL_MAX_ARGUMENTS] = {};
    for (int32_t i = 0; i < argc; ++i) {
        switch (KindOf(args[i])) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF:
            numbers[i] = HVGetReal(args, i);
            break;
        case VALUE_PTR:
            texts[i] = static_cast<const char*>(args[i].ptr);
            break;
        case VALUE_STRING:
            // The pointer is borrowed from the argument, not copied, so it is good only as long as
            // the argument's string is.
            texts[i] = args[i].pRefString ? args[i].pRefString->text : nullptr;
            break;
        default:
            break;
        }
    }
    ExtensionCallScope scope;
    if (argc <= EXTERNAL_MAX_MIXED_ARGUMENTS)
        DLL_CallMixed(*entry, numbers, texts, result);
    else
        DLL_CallNumbers(*entry, numbers, result);
    // Comes last, once `result` is stored, because raising a held error leaves this function.
    scope.RaiseHeld();
}

// Closes the module once, at the first loaded entry with this path, and clears it in the others.
// The entries stay in the list, so ids do not shift, and DLL_Call recognises them by the null
// module.
void DLL_Free(const char* path)
{
    if (path == nullptr) return;
    OsLibraryHandle freed = nullptr;
    for (auto& entry : g_functions) {
        if (entry->path != path || entry->module == nullptr) continue;
        if (freed == nullptr) {
            freed = entry->module;
            OsLibrary_Close(freed);
        }
        entry->module = nullptr;
    }
}
