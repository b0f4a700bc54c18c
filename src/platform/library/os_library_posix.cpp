/*
 * Wraps dlopen, dlsym and dlclose so that a null handle is harmless: the result of a failed open
 * can go straight to the symbol lookup or the close.
 */
#include "platform/library/os_library.h"

#include <dlfcn.h>

OsLibraryHandle OsLibrary_Open(const char* path, std::string* error)
{
    // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded later.
    OsLibraryHandle library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) {
        const char* reason = dlerror();
        *error = reason ? reason : "";
    }
    return library;
}

void* OsLibrary_Symbol(OsLibraryHandle library, const char* name)
{
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void OsLibrary_Close(OsLibraryHandle library)
{
    if (library != nullptr) dlclose(library);
}
