/*
 * Picks a library from a list of names, loads it and calls a single export in it with one text
 * argument. It uses the lookup and loading functions of the external-function code but keeps the
 * module to itself. A script error held during the call ends as a log line.
 */
#include "vm/external_library.h"

#include <string>

#include "core/debug_console.h"
#include "vm/extension_boundary.h"
#include "vm/external_function.h"

namespace {

constexpr const char* kPreGraphicsExport = "PreGraphicsInitialisation";
using PreGraphicsFn = void (*)(const char* argument);

} // namespace

void Extension_PreGraphicsInit(const char* file, const char* argument)
{
    const std::string list = file ? file : "";
    std::string chosen;
    // `<=` still admits an empty last segment, which is skipped. "a|b" gives starts 0 and 2, then
    // 4, which ends the loop.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find('|', start);
        if (end == std::string::npos) end = list.size();
        const std::string candidate = list.substr(start, end - start);
        std::string path;
        if (!candidate.empty() && DLL_FindLibraryFile(candidate.c_str(), &path)) {
            chosen = candidate;
            break;
        }
        start = end + 1;
    }
    if (chosen.empty()) {
        MainConsole->Output("Failed to initialized extension, tried files: %s.\n", list.c_str());
        return;
    }
    std::string path;
    OsLibraryHandle module = DLL_LoadLibrary(chosen.c_str(), kPreGraphicsExport, false, &path);
    if (module == nullptr) return;
    const int32_t textArgument[1] = {1};
    ExternalCallKind kind = EXTERNAL_CALL_PLAIN;
    void* function = DLL_GetProc(module, path.c_str(), kPreGraphicsExport, &kind, 1, textArgument);
    if (function == nullptr) return;
    // RaiseHeld throws after the export has returned; catching it here keeps the error from
    // reaching the caller.
    try {
        ExtensionCallScope scope;
        reinterpret_cast<PreGraphicsFn>(function)(argument ? argument : "");
        scope.RaiseHeld();
    } catch (const HVQESException& error) {
        MainConsole->Output("Error in %s of %s: %s\n", kPreGraphicsExport, path.c_str(), error.message);
    }
}
