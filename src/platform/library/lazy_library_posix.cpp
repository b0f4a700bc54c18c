/*
 * Opens shared libraries with dlopen and fills a table of function pointers from them, once per
 * table. LazyLibrary_Bind looks the table up among the stored outcomes under one lock and runs
 * Bind only for a new one; a failure is stored too and not tried again.
 */
#include "platform/library/lazy_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// `error` may hold a failed candidate's message even when `ok` is true, so `ok` decides.
struct Outcome {
    bool ok = false;
    std::string error;
};

std::mutex& BindLock()
{
    static std::mutex lock;
    return lock;
}

// Outcomes by table, so each table binds once.
std::map<const LazyFunction*, Outcome>& Outcomes()
{
    static std::map<const LazyFunction*, Outcome> outcomes;
    return outcomes;
}

// For "libfoo.so.3|libfoo.so" the second name is tried only if the first does not open. If none
// opens, `error` keeps the last one's reason.
void* OpenFirst(std::string_view candidates, int mode, std::string& error)
{
    while (!candidates.empty()) {
        const size_t bar = candidates.find('|');
        const std::string name(candidates.substr(0, bar));
        candidates = bar == std::string_view::npos ? std::string_view() : candidates.substr(bar + 1);
        if (void* handle = dlopen(name.c_str(), mode | RTLD_LOCAL)) return handle;
        const char* reason = dlerror();
        error = reason ? reason : "cannot open " + name;
    }
    return nullptr;
}

Outcome Bind(const LazyLibrary& library)
{
    Outcome outcome;
    std::vector<void*> handles;
    for (size_t i = 0; i < library.fileCount; ++i) {
        void* handle = OpenFirst(library.files[i], library.bindOnCall ? RTLD_LAZY : RTLD_NOW, outcome.error);
        if (handle == nullptr) {
            for (void* opened : handles) dlclose(opened);
            return outcome;
        }
        handles.push_back(handle);
    }
    for (size_t f = 0; f < library.functionCount; ++f) {
        void* address = nullptr;
        // The first file that has the name wins, so the order of `files` matters.
        for (void* handle : handles)
            if ((address = dlsym(handle, library.functions[f].name)) != nullptr) break;
        if (address == nullptr) {
            outcome.error = std::string("missing function ") + library.functions[f].name;
            // Slots filled so far would point into libraries about to be closed.
            for (size_t g = 0; g < f; ++g) *library.functions[g].slot = nullptr;
            for (void* opened : handles) dlclose(opened);
            return outcome;
        }
        *library.functions[f].slot = address;
    }
    // The libraries stay loaded for the rest of the process.
    outcome.ok = true;
    return outcome;
}

} // namespace

bool LazyLibrary_Bind(const LazyLibrary& library, std::string* error)
{
    // Held while binding, so a second thread waits for the finished outcome and never sees a
    // half-filled table.
    std::lock_guard<std::mutex> guard(BindLock());
    auto found = Outcomes().find(library.functions);
    if (found == Outcomes().end()) found = Outcomes().emplace(library.functions, Bind(library)).first;
    if (!found->second.ok && error) *error = found->second.error;
    return found->second.ok;
}
