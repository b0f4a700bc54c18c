// Extension packages: the native libraries and script files that add
// functions to a game, with named options, as the extension chunk (EXTN)
// describes them. Extension_Load reads the chunk; Extension_LoadDLLs binds
// every function of every native library file (external_function.h) and
// hands each library the runner-services table; Extension_Initialize and
// Extension_Finalize run the files' initialisation and finalisation
// functions at game start and end; the interpreter calls extension
// functions by id (function index 500000 + id) through Extension_CallFunction.
//
// Files whose extension begins with "qes" (script files) and every file of
// the maker's own package (key "Halvenor") are never loaded as libraries.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "value/rvalue.h"

// The runner-services table a native library is handed at initialisation:
// 99 pointer-sized slots (792 bytes) in a fixed order. The runner installs
// what fills it; without that every slot is null.
constexpr int32_t RUNNER_SERVICE_SLOTS = 99;

struct HVRunnerInterface {
    void* slots[RUNNER_SERVICE_SLOTS];
};
static_assert(sizeof(HVRunnerInterface) == 792, "the services table is 792 bytes");

void Extension_SetServiceTable(void (*fill)(HVRunnerInterface* table));
// A table as the installed filler fills it.
void Extension_FillServiceTable(HVRunnerInterface* table);

// Makes `value` a new plain struct without releasing what it held.
void Ext_CreateStruct(RValue* value);

constexpr int32_t EXTENSION_ARGUMENT_TYPES = 16;
constexpr int32_t EXTENSION_TYPE_STRING = 1;
constexpr int32_t EXTENSION_TYPE_NUMBER = 2;

struct CExtensionFunction {
    virtual ~CExtensionFunction() = default;
    std::string name;          // the name game code calls it by
    std::string externalName;  // the exported symbol
    int32_t kind = 0;
    int32_t id = 0;
    int32_t argCount = -1;
    int32_t argTypes[EXTENSION_ARGUMENT_TYPES] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int32_t resultType = EXTENSION_TYPE_NUMBER;
};

struct CExtensionFile {
    virtual ~CExtensionFile() = default;
    std::string fileName;
    int32_t kind = 0;
    std::string initName;   // empty: none
    std::string finalName;  // empty: none
    std::vector<std::unique_ptr<CExtensionFunction>> functions;

    void SetFunctionCount(int32_t count);
};

struct CExtensionOption {
    virtual ~CExtensionOption() = default;
    std::string name;
    std::string value;  // base64
    int32_t kind = 0;   // 0 boolean, 1 number, 2 string
};

struct CExtensionPackage {
    virtual ~CExtensionPackage() = default;
    std::string key;
    std::string name;
    std::string third;
    std::vector<std::unique_ptr<CExtensionFile>> files;
    std::vector<std::unique_ptr<CExtensionOption>> options;

    void SetFileCount(int32_t count);
    void SetOptionCount(int32_t count);
    // First function named `name` over the files in order; null when none.
    CExtensionFunction* FindFunction(const char* name) const;
};

// Reads the chunk payload at `payloadOffset` of the file image (every
// reference inside is an offset into the image). False with a message in
// `error` when the chunk is damaged; nothing is read outside the image.
bool Extension_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                    std::string* error);
void Extension_LoadDLLs();
bool Extension_Initialize();
bool Extension_Finalize();
// Calls extension function `id`; false when the id is not one bound from a library.
bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                            RValue* result);

int32_t Extension_FindByName(const char* name);
int32_t Extension_Count();
// The package in slot `index`; null for an empty slot or an index outside the table.
const CExtensionPackage* Extension_Get(int32_t index);
// The option's value (boolean, number or string); undefined when the package
// or option does not exist.
void Extension_GetOptionValue(int32_t package, const char* option, RValue* result);
void Extension_GetOptionValueByName(RValue* result, const char* package, const char* option);

// The instance an initialisation or finalisation function runs with, made by
// the object layer: for initialisation one of the internal object, for
// finalisation one of object 0 that `destroy` removes after the call.
struct ExtensionInstanceHooks {
    CInstance* (*create)(bool finalization) = nullptr;
    void (*destroy)(CInstance* instance) = nullptr;
};
void Extension_SetInstanceHooks(const ExtensionInstanceHooks& hooks);

// Forgets every package and id table (game restart, tests); libraries stay
// loaded with the external-function list.
void Extension_Free();
