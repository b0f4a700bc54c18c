// Cloud saving, analytics and store ratings: services this runner does not
// offer. The built-ins check and read their arguments as the services would
// (a cloud save reads the file it was given) and answer without contacting
// anything: the cloud ones with the current asynchronous request id, which
// they do not advance, the others with nothing.
#include <cstdio>
#include <memory>

#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "data/async_request.h"
#include "resource/device_builtins.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

// The two checks of the cloud saves: two arguments, at least one a string.
bool CheckCloudArguments(int argc, RValue* args)
{
    if (argc != 2) {
        RaiseRuntimeError("Illegal argument count");
        return false;
    }
    if (KindOf(args[0]) != VALUE_STRING && KindOf(args[1]) != VALUE_STRING) {
        RaiseRuntimeError("Illegal argument type");
        return false;
    }
    return true;
}

// The existing file a cloud save names: in the save area, else where the
// game reads from; empty when neither has it.
std::string CloudSavePath(const char* name)
{
    std::string path = LoadSave_SavePath(name);
    if (!path.empty() && LoadSave_Exists(path.c_str())) return path;
    path = LoadSave_ReadPath(name);
    if (!path.empty() && LoadSave_Exists(path.c_str())) return path;
    return {};
}

void SetRequestId(RValue& result)
{
    FreeRValue(&result);
    InitReal(result, g_AsyncRequestCounter);
}

} // namespace

ZK_DEVICE_BUILTIN(cloud_file_save)
{
    FreeRValue(&result);
    InitReal(result, 0.0);
    if (!CheckCloudArguments(argc, args)) return;
    const char* name = HVGetString(args, 0);
    const std::string path = CloudSavePath(name);
    if (path.empty()) {
        OutputConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    std::unique_ptr<uint8_t, void (*)(void*)> contents(LoadSave_ReadFile(path.c_str()), MemoryManager::Free);
    if (!contents) {
        OutputConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    HVGetString(args, 1);
    SetRequestId(result);
}

ZK_DEVICE_BUILTIN(cloud_string_save)
{
    FreeRValue(&result);
    InitReal(result, 0.0);
    if (!CheckCloudArguments(argc, args)) return;
    HVGetString(args, 1);
    HVGetString(args, 0);
    SetRequestId(result);
}

ZK_DEVICE_BUILTIN(cloud_synchronise)
{
    SetRequestId(result);
}

ZK_DEVICE_BUILTIN(analytics_event)
{
    HVGetString(args, 0);
}

ZK_DEVICE_BUILTIN(analytics_event_ext)
{
    if (argc < 1) return;
    HVGetString(args, 0);
    bool malformed = false;
    if (argc >= 3) {
        for (int pair = 0; pair < (argc - 1) / 2; ++pair) {
            const int key = 1 + 2 * pair;
            if (KindOf(args[key]) == VALUE_STRING && KindOf(args[key + 1]) == VALUE_REAL) {
                HVGetString(args, key);
                HVGetReal(args, key + 1);
            } else {
                malformed = true;
            }
        }
    }
    if (malformed) RaiseRuntimeError("malformed analytics parameter must be string, number pair");
}

ZK_DEVICE_BUILTIN(shop_leave_rating)
{
    for (int i = 3; i >= 0; --i) HVGetString(args, i);
}
