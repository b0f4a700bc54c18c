// Native libraries: loading a shared object by path, looking up an exported
// symbol by name, and unloading it. Failures return null with the system's
// reason text in `error` (when given); nothing here raises or aborts.
#pragma once

#include <string>

using OsLibraryHandle = void*;

// Loads the shared object at `path` (resolving all its symbols at once, so a
// missing dependency fails here and not at a later call).
OsLibraryHandle OsLibrary_Open(const char* path, std::string* error);
// Address of the exported symbol `name`, or null.
void* OsLibrary_Symbol(OsLibraryHandle library, const char* name);
void OsLibrary_Close(OsLibraryHandle library);
