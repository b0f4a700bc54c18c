/*
 * Reads extension packages out of the file image, binds the functions of their library files and
 * routes calls to them by id. Extension_Load builds the records in g_packages and installs the
 * lookups for function names and argument counts. Extension_LoadDLLs then fills g_bindings, which
 * maps a function id to the id DLL_Define gave it, and later calls into the libraries go through
 * that map. The order is load, bind, initialise, finalise, free, since each step works on the
 * tables left by the earlier ones.
 */
#include "vm/extension_package.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/base64.h"
#include "core/debug_console.h"
#include "core/random_well512.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/extension_boundary.h"
#include "vm/external_function.h"
#include "vm/script.h"
#include "vm/script_run.h"
#include "vm/vm_handlers.h"

namespace {

constexpr const char* kMakerPackageKey = "Halvenor";

std::vector<std::unique_ptr<CExtensionPackage>> g_packages;
// Ids 0..M of the functions bound from libraries, with their external ids
// (-1 when binding failed). An id without an entry has call kind -1.
std::unordered_map<int32_t, int32_t> g_bindings;
int32_t g_maxId = 0;
ExtensionInstanceHooks g_instanceHooks;
void (*g_fillServiceTable)(HVRunnerInterface* table) = nullptr;

// Bounded reads of the file image.
struct ImageReader {
    const uint8_t* image;
    uint32_t size;
    std::string* error;

    bool Fail(const std::string& what)
    {
        if (error) *error = what;
        return false;
    }

    // Subtracting after the offset test avoids a sum that could wrap. With a size of 100, offset
    // 96 and 4 bytes fit (4 <= 4), offset 98 and 4 bytes do not (4 > 2), and offset 100 fits only
    // 0 bytes.
    bool Fits(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }

    bool U32(uint64_t offset, uint32_t* out, const char* what)
    {
        if (!Fits(offset, 4)) return Fail(std::string(what) + " lies outside the file");
        std::memcpy(out, image + offset, 4);
        return true;
    }

    // A text reference: 0 for none, else the characters of a string record
    // {u32 length, characters, 0} inside the image.
    bool Text(uint64_t offset, std::string* out, const char* what)
    {
        uint32_t ref = 0;
        if (!U32(offset, &ref, what)) return false;
        out->clear();
        if (ref == 0) return true;
        uint32_t length = 0;
        // The reference points at the characters, with the length in the 4 bytes before them. For
        // ref 104 and the text "abc", the length 3 is read at 100, bytes 104 to 107 must fit and
        // byte 107 must be 0. Fits runs before the index, so ref + length can neither wrap nor
        // leave the image.
        if (ref < 4 || !U32(ref - 4u, &length, what) || !Fits(ref, uint64_t(length) + 1) || image[ref + length] != 0)
            return Fail(std::string(what) + " does not name a string");
        out->assign(reinterpret_cast<const char*>(image + ref), length);
        return true;
    }

    // A list {u32 count, count x u32}; the whole list must lie in the file.
    bool List(uint32_t offset, uint32_t* count, const char* what)
    {
        if (offset == 0) return Fail(std::string(what) + " is missing");
        if (!U32(offset, count, what)) return false;
        // Widened before multiplying: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
        // seem to fit. Callers may then read each entry without testing U32 again.
        if (!Fits(uint64_t(offset) + 4, uint64_t(*count) * 4)) return Fail(std::string(what) + " runs past the file");
        return true;
    }
};

// A record is six words followed by one word for each argument type. Offsets are summed in 64 bits
// so that one near the top of the range cannot wrap to the start of the image.
bool ReadFunction(ImageReader& in, uint32_t at, CExtensionFunction& f)
{
    uint32_t id = 0, kind = 0, result = 0, argc = 0;
    if (!in.Text(at, &f.name, "extension function name") || !in.U32(at + 4ull, &id, "extension function") ||
        !in.U32(at + 8ull, &kind, "extension function") || !in.U32(at + 12ull, &result, "extension function") ||
        !in.Text(at + 16ull, &f.externalName, "extension function external name") ||
        !in.U32(at + 20ull, &argc, "extension function"))
        return false;
    if (!in.Fits(at + 24ull, uint64_t(argc) * 4)) return in.Fail("extension function argument types run past the file");
    f.id = static_cast<int32_t>(id);
    f.kind = static_cast<int32_t>(kind);
    f.resultType = static_cast<int32_t>(result);
    f.argCount = static_cast<int32_t>(argc);
    // Types past the sixteenth are not kept, though argCount still holds the full count; entries
    // the record does not give stay at the default 2.
    for (uint32_t i = 0; i < argc && i < EXTENSION_ARGUMENT_TYPES; ++i) {
        uint32_t type = 0;
        in.U32(at + 24ull + 4ull * i, &type, "extension function");
        f.argTypes[i] = static_cast<int32_t>(type);
    }
    return true;
}

// Reads a header of five words, then the function references. The finalisation name comes before
// the initialisation name, so the offsets of these two must not be swapped.
bool ReadFile(ImageReader& in, uint32_t at, CExtensionFile& file)
{
    uint32_t kind = 0, count = 0;
    if (!in.Text(at, &file.fileName, "extension file name") || !in.Text(at + 4ull, &file.finalName, "finalisation name") ||
        !in.Text(at + 8ull, &file.initName, "initialisation name") || !in.U32(at + 12ull, &kind, "extension file") ||
        !in.U32(at + 16ull, &count, "extension file"))
        return false;
    // Checked before any function record is made, so a damaged count cannot ask for more records
    // than the image has words.
    if (!in.Fits(at + 20ull, uint64_t(count) * 4)) return in.Fail("extension file's function list runs past the file");
    file.kind = static_cast<int32_t>(kind);
    file.SetFunctionCount(static_cast<int32_t>(count));
    for (uint32_t g = 0; g < count; ++g) {
        uint32_t ref = 0;
        in.U32(at + 20ull + 4ull * g, &ref, "extension file");
        if (!ReadFunction(in, ref, *file.functions[g])) return false;
    }
    return true;
}

// Both lists are checked in full before records are created. A zero file reference leaves a
// default, empty file in its slot, so positions still match the list.
bool ReadPackage(ImageReader& in, uint32_t at, CExtensionPackage& package)
{
    uint32_t fileList = 0, optionList = 0, fileCount = 0, optionCount = 0;
    if (!in.Text(at, &package.key, "extension key") || !in.Text(at + 4ull, &package.name, "extension name") ||
        !in.Text(at + 8ull, &package.third, "extension text") || !in.U32(at + 12ull, &fileList, "extension") ||
        !in.U32(at + 16ull, &optionList, "extension") || !in.List(fileList, &fileCount, "extension file list") ||
        !in.List(optionList, &optionCount, "extension option list"))
        return false;
    package.SetFileCount(static_cast<int32_t>(fileCount));
    for (uint32_t f = 0; f < fileCount; ++f) {
        uint32_t ref = 0;
        in.U32(fileList + 4ull + 4ull * f, &ref, "extension file list");
        if (ref != 0 && !ReadFile(in, ref, *package.files[f])) return false;
    }
    package.SetOptionCount(static_cast<int32_t>(optionCount));
    for (uint32_t o = 0; o < optionCount; ++o) {
        uint32_t ref = 0, kind = 0;
        in.U32(optionList + 4ull + 4ull * o, &ref, "extension option list");
        if (ref == 0) continue;
        CExtensionOption& option = *package.options[o];
        if (!in.Text(ref, &option.name, "extension option name") ||
            !in.Text(ref + 4ull, &option.value, "extension option value") || !in.U32(ref + 8ull, &kind, "extension option"))
            return false;
        option.kind = static_cast<int32_t>(kind);
    }
    return true;
}

// Sets the number of records, keeping those already there, and gives every added slot a default
// object. That is why the loops over files, functions and options dereference without a null test,
// unlike those over packages.
template <typename T>
void Resize(std::vector<std::unique_ptr<T>>& records, int32_t count)
{
    const size_t n = count < 0 ? 0 : static_cast<size_t>(count);
    if (records.size() > n) records.resize(n);
    while (records.size() < n)
        records.push_back(std::make_unique<T>());
}

bool IsMakerPackage(const CExtensionPackage& package) { return package.key == kMakerPackageKey; }

// A file is a native library unless the text after its last '.' begins with "qes".
bool IsLibraryFile(const std::string& fileName)
{
    // Only the start of the extension counts, and case matters: "a.qes" and "a.qes2" are script
    // files, while "a.so", a name without a dot and one ending in a dot are libraries.
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos || fileName.compare(dot + 1, 3, "qes") != 0;
}

int32_t FindExtensionFunctionId(const char* name)
{
    for (const auto& package : g_packages)
        if (package)
            if (const CExtensionFunction* f = package->FindFunction(name)) return f->id;
    return -1;
}

int32_t ExtensionArgCount(int32_t id)
{
    for (const auto& package : g_packages)
        if (package)
            for (const auto& file : package->files)
                for (const auto& f : file->functions)
                    if (f->id == id) return f->argCount;
    return -100;
}

void CallFromInterpreter(ScriptObject* self, ScriptObject* other, int32_t id, int32_t argc, RValue* args,
                         RValue* result)
{
    Extension_CallFunction(AsInstance(self), AsInstance(other), id, argc, args, result);
}

void InstallLookups()
{
    FunctionNameResolvers resolvers = FunctionTable_Resolvers();
    resolvers.findExtensionFunction = FindExtensionFunctionId;
    resolvers.extensionArgCount = ExtensionArgCount;
    FunctionTable_SetResolvers(resolvers);
    g_VMExtensionCall = CallFromInterpreter;
}

// The names under which a library exports its initialisation function: the
// Windows toolchain's three decorated forms (no result, bool, double), then
// the C name and the C++ name that compilers on this system give it.
constexpr const char* kInitialiseExports[] = {
    "?HVExtensionInitialise@@YAXPEBUHVRunnerInterface@@_K@Z",
    "?HVExtensionInitialise@@YA_NPEBUHVRunnerInterface@@_K@Z",
    "?HVExtensionInitialise@@YANPEBUHVRunnerInterface@@_K@Z",
    "HVExtensionInitialise",
    "_Z21HVExtensionInitialisePK17HVRunnerInterfacem",
};

using InitialiseFn = void (*)(const HVRunnerInterface* services, size_t size);

void InitialiseLibrary(const std::string& fileName)
{
    // The first export that binds to a module is the only one called, so a library that exports
    // several forms is initialised once, through the earliest in the list.
    for (const char* name : kInitialiseExports) {
        const int32_t id = DLL_Define(fileName.c_str(), name, 0, nullptr, 0);
        const CExternalFunction* entry = DLL_Get(id);
        if (entry == nullptr || entry->module == nullptr) continue;
        // The table lives only for this call, so a library that needs the services later must copy
        // it. It starts zeroed, so without an installed filler each slot is null.
        HVRunnerInterface services{};
        Extension_FillServiceTable(&services);
        try {
            // Errors that runner services held during the call surface at RaiseHeld, inside the
            // try, so a script error in one library is logged and the others are still bound.
            ExtensionCallScope scope;
            reinterpret_cast<InitialiseFn>(entry->function)(&services, sizeof(services));
            scope.RaiseHeld();
        } catch (const HVQESException& error) {
            MainConsole->Output("Error while initialising extension library %s: %s\n", fileName.c_str(),
                                error.message);
        }
        return;
    }
}

// Walks the files of every package in table order, the maker's included. A script called
// "qes_Script_" plus the name is preferred; otherwise the name must be that of a function in the
// same package.
bool RunFileFunctions(bool finalization)
{
    for (const auto& package : g_packages) {
        if (!package) continue;
        for (const auto& file : package->files) {
            const std::string& name = finalization ? file->finalName : file->initName;
            if (name.empty()) continue;
            CInstance* instance = g_instanceHooks.create ? g_instanceHooks.create(finalization) : nullptr;
            // A destructor does the removal so that the finalisation instance goes away on every
            // exit, also when the call throws or the name is not found. At initialisation the
            // instance is kept.
            struct Release {
                CInstance* instance;
                bool finalization;
                ~Release()
                {
                    if (finalization && instance && g_instanceHooks.destroy) g_instanceHooks.destroy(instance);
                }
            } release{instance, finalization};
            RValue result;
            InitUndefined(result);
            const int32_t script = Script_Find(("qes_Script_" + name).c_str());
            if (script >= 0) {
                Script_Run(script, instance, instance, 0, &result, nullptr);
            } else {
                const CExtensionFunction* f = package->FindFunction(name.c_str());
                if (f == nullptr) {
                    RaiseRuntimeError(finalization ? "Could not locate finalization function %s"
                                                   : "Could not locate initialization function %s",
                                      name.c_str());
                    return false;
                }
                const auto binding = g_bindings.find(f->id);
                // A function that is declared but was never bound, such as one in a script file or
                // in the maker's package, is passed over without an error.
                if (f->id >= 0 && f->id <= g_maxId && binding != g_bindings.end())
                    DLL_Call(instance, instance, binding->second, 0, nullptr, &result);
            }
            FreeRValue(&result);
        }
    }
    return true;
}

} // namespace

void CExtensionFile::SetFunctionCount(int32_t count) { Resize(functions, count); }
void CExtensionPackage::SetFileCount(int32_t count) { Resize(files, count); }
void CExtensionPackage::SetOptionCount(int32_t count) { Resize(options, count); }

CExtensionFunction* CExtensionPackage::FindFunction(const char* wanted) const
{
    if (wanted == nullptr) return nullptr;
    for (const auto& file : files)
        for (const auto& f : file->functions)
            if (f->name == wanted) return f.get();
    return nullptr;
}

bool Extension_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                    std::string* error)
{
    Extension_Free();
    ImageReader in{image, imageSize, error};
    if (!in.Fits(payloadOffset, payloadLength)) return in.Fail("the extension chunk lies outside the file");
    uint32_t count = 0;
    if (payloadLength < 4 || !in.U32(payloadOffset, &count, "extension count")) return in.Fail("the extension chunk is too short");
    // The count word itself takes 4 bytes: a payload of 12 holds at most (12 - 4) / 4 = 2
    // references. They are offsets into the whole image, so ReadPackage checks against the image
    // and not the chunk.
    if (uint64_t(count) * 4 > payloadLength - 4) return in.Fail("the extension table runs past the chunk");
    Resize(g_packages, 0);
    // A plain resize gives null slots, and one whose reference is 0 stays null, which is why code
    // that walks g_packages tests each pointer.
    g_packages.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t ref = 0;
        in.U32(payloadOffset + 4ull + 4ull * i, &ref, "extension table");
        if (ref == 0) continue;
        auto package = std::make_unique<CExtensionPackage>();
        package->key = "temp" + std::to_string(RandomWell512::Next() % 999);
        if (!ReadPackage(in, ref, *package)) {
            Extension_Free();
            return false;
        }
        g_packages[i] = std::move(package);
    }
    // Reached only when every package was read. The lookups stay installed after Extension_Free
    // and then simply find nothing.
    InstallLookups();
    return true;
}

// Rebuilds the id map from scratch. It has to run before Extension_Initialize, because an
// initialisation function without a binding is skipped silently.
void Extension_LoadDLLs()
{
    g_bindings.clear();
    g_maxId = 0;
    for (const auto& package : g_packages)
        if (package && !IsMakerPackage(*package))
            for (const auto& file : package->files)
                for (const auto& f : file->functions)
                    g_maxId = std::max(g_maxId, f->id);
    for (const auto& package : g_packages) {
        if (!package || IsMakerPackage(*package)) continue;
        for (const auto& file : package->files) {
            if (!IsLibraryFile(file->fileName)) continue;
            for (const auto& f : file->functions) {
                int32_t flags[EXTENSION_ARGUMENT_TYPES] = {};
                for (int32_t i = 0; i < EXTENSION_ARGUMENT_TYPES; ++i)
                    flags[i] = f->argTypes[i] == EXTENSION_TYPE_STRING ? 1 : 0;
                const int32_t binding = DLL_Define(file->fileName.c_str(), f->externalName.c_str(), f->argCount, flags,
                                                   f->resultType == EXTENSION_TYPE_STRING ? 1 : 0);
                // Negative ids are refused by Extension_CallFunction, so they get no entry; when
                // two functions share an id, the later binding replaces the earlier.
                if (f->id >= 0) g_bindings[f->id] = binding;
            }
            InitialiseLibrary(file->fileName);
        }
    }
}

bool Extension_Initialize() { return RunFileFunctions(false); }

bool Extension_Finalize() { return RunFileFunctions(true); }

bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                            RValue* result)
{
    if (id < 0 || id > g_maxId) return false;
    const auto binding = g_bindings.find(id);
    if (binding == g_bindings.end()) return false;
    DLL_Call(self, other, binding->second, argc, args, result);
    return true;
}

int32_t Extension_Count() { return static_cast<int32_t>(g_packages.size()); }

const CExtensionPackage* Extension_Get(int32_t index)
{
    if (index < 0 || index >= Extension_Count()) return nullptr;
    return g_packages[static_cast<size_t>(index)].get();
}

int32_t Extension_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < Extension_Count(); ++i)
        if (g_packages[i] && g_packages[i]->name == name) return i;
    return -1;
}

void Extension_GetOptionValue(int32_t packageIndex, const char* optionName, RValue* result)
{
    // Cleared before any lookup, so a missing package, a missing option and an unknown kind all
    // give undefined.
    FreeRValue(result);
    InitUndefined(*result);
    const CExtensionPackage* package = Extension_Get(packageIndex);
    if (package == nullptr || optionName == nullptr) return;
    const CExtensionOption* option = nullptr;
    for (const auto& o : package->options)
        if (o->name == optionName) {
            option = o.get();
            break;
        }
    if (option == nullptr) return;
    // Four base64 characters carry three bytes, and 4 more are added as room: an 8-character value
    // gives 8 * 3 / 4 + 4 = 10 bytes. The buffer starts zeroed, so strlen cuts it back to the
    // text, for "True" from 10 to 4.
    const size_t size = option->value.size() * 3 / 4 + 4;
    std::string decoded(size, '\0');
    Base64Decode(option->value.c_str(), static_cast<int32_t>(size), reinterpret_cast<uint8_t*>(decoded.data()), true);
    decoded.resize(std::strlen(decoded.c_str()));
    switch (option->kind) {
    case 0:
        InitBool(*result, decoded == "True");
        break;
    case 1:
        // Parsed in single precision, so "0.1" becomes about 0.10000000149; text that is no number
        // gives 0.
        InitReal(*result, static_cast<double>(std::strtof(decoded.c_str(), nullptr)));
        break;
    case 2:
        CreateStringRValue(result, decoded.c_str());
        break;
    default:
        break;
    }
}

void Extension_GetOptionValueByName(RValue* result, const char* package, const char* option)
{
    if (result == nullptr) return;
    Extension_GetOptionValue(Extension_FindByName(package), option, result);
}

void Extension_SetInstanceHooks(const ExtensionInstanceHooks& hooks) { g_instanceHooks = hooks; }

void Extension_SetServiceTable(void (*fill)(HVRunnerInterface* table)) { g_fillServiceTable = fill; }

void Extension_FillServiceTable(HVRunnerInterface* table)
{
    if (g_fillServiceTable != nullptr) g_fillServiceTable(table);
}

void Ext_CreateStruct(RValue* value)
{
    if (value != nullptr) NewPlainStruct(value);
}

void Extension_Free()
{
    // Forgets the tables only: no finalisation function runs, so Extension_Finalize must come
    // first, and pointers from Extension_Get die here. The hooks, the service filler and the
    // installed lookups stay.
    g_packages.clear();
    g_bindings.clear();
    g_maxId = 0;
}
