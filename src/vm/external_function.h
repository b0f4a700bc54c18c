// Functions exported by native libraries that game code and extension
// packages call. DLL_Define finds and loads a library, looks an export up
// under its plain name, its decorated name or the native built-in signature,
// and keeps the binding in the external-function list (an entry's index is
// its id; entries live for the whole run). DLL_Call converts script values
// to one of the fixed native signatures: up to 4 arguments mixing numbers
// (double) and texts (const char*), 5 to 16 arguments all numbers, returning
// a double or a text. DLL_Free unloads a library; calls of its functions then
// give the number 0.
//
// A library "x.dll" is looked for as "x.so", then "libx.so", in the game's
// folder first and the save area after it; a library that cannot be loaded
// is explained once per path by DLL_Diagnose on the log.
//
// Binding and calling run on the main thread. A script error raised by a
// runner service while library code runs is held and raised once the call
// has returned (see extension_boundary.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/library/os_library.h"
#include "value/rvalue.h"

enum ExternalCallKind : int32_t {
    EXTERNAL_CALL_PLAIN = 0,      // the plain export name, fixed signature
    EXTERNAL_CALL_DECORATED = 1,  // "_name@bytes", fixed signature
    EXTERNAL_CALL_BUILTIN = 2,    // the built-in signature (result, self, other, argc, args)
};

constexpr int32_t EXTERNAL_MAX_ARGUMENTS = 16;
constexpr int32_t EXTERNAL_MAX_MIXED_ARGUMENTS = 4;

struct CExternalFunction {
    std::string path;                 // the library path as resolved when binding
    OsLibraryHandle module = nullptr; // null after DLL_Free
    std::string name;                 // the export name given to DLL_Define
    void* function = nullptr;
    ExternalCallKind kind = EXTERNAL_CALL_PLAIN;
    int32_t argCount = 0;
    int32_t argIsText[EXTERNAL_MAX_ARGUMENTS] = {};
    int32_t resultIsText = 0;
};

// Binds an export; its external function id, or -1 (the reason is logged).
// `argIsText` holds `argCount` flags (1 text, 0 number); null means all numbers.
int32_t DLL_Define(const char* library, const char* name, int32_t argCount, const int32_t* argIsText,
                   int32_t resultIsText);
// Calls a bound function; `result` always ends up a valid value (the number
// 0 for an invalid id, an unloaded library, a wrong argument count or "-ext").
void DLL_Call(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result);
// Unloads the library of every entry whose stored path equals `path` exactly.
void DLL_Free(const char* path);

// The file a library name stands for: found in the game's folder or the save
// area (true), else the name as the system loader should search it (false).
bool DLL_FindLibraryFile(const char* library, std::string* path);
// Finds and loads a library; `function` only names the caller in the failure
// line. `path` receives the resolved path. With `reuse` an entry already
// holding that path lends its module.
OsLibraryHandle DLL_LoadLibrary(const char* library, const char* function, bool reuse, std::string* path);
// Looks an export up in its three forms and reports which one matched. With
// `argIsText` given, a failed lookup is logged with the argument types.
void* DLL_GetProc(OsLibraryHandle module, const char* path, const char* name, ExternalCallKind* kind,
                  int32_t argCount, const int32_t* argIsText);

// Why the file at `path` cannot be loaded as a library for this machine;
// empty when it looks loadable.
std::string DLL_Diagnose(const char* path);
// Display text of a PE machine type ("Unknown" for unlisted values).
const char* PEMachineName(uint32_t machine);

// "-ext": calls of plain and decorated exports are skipped (result 0).
void DLL_SetNativeCallsBypassed(bool bypassed);

// The external-function list.
int32_t DLL_DefinedCount();
const CExternalFunction* DLL_Get(int32_t id);
// Unloads every library and empties the list (end of the process, tests).
void DLL_Reset();
