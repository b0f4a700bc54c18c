// Built-ins over the host's services: opening a URL or a saved or bundled
// file in the default browser, the operating-system information map, the
// clipboard's text and the raw window and graphics-context handles.
#include <strings.h>

#include <string>
#include <utility>

#include "core/load_save.h"
#include "core/load_save_file.h"
#include "data/ds_async_maps.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "platform/gpu/gpu_adapter.h"
#include "platform/machine/machine_id.h"
#include "platform/window/clipboard.h"
#include "platform/window/gl_window.h"
#include "resource/device_builtins.h"
#include "resource/platform_service_builtins.h"
#include "resource/url_open.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

// Releases what the result held before making it a real. url_open relies on this: after one call
// here it can assign result.val alone.
void SetReal(RValue& result, double value)
{
    FreeRValue(&result);
    InitReal(result, value);
}

// The file a plain name refers to, as a file URI ("file:/" and the absolute
// path): the save area first, then the game's files; empty when neither has it.
std::string FileUri(const char* name)
{
    std::string path = LoadSave_SavePath(name);
    // A save-area file hides a bundled file of the same name, because the second lookup runs only
    // when the first gives no existing file.
    if (path.empty() || !LoadSave_Exists(path.c_str())) path = LoadSave_ReadPath(name);
    if (path.empty() || !LoadSave_Exists(path.c_str())) return {};
    // The leading slash is dropped because the prefix already ends in one: "/home/a.txt" becomes
    // "file:/home/a.txt". Calling front() is valid here since an empty path has returned above.
    return "file:/" + path.substr(path.front() == '/' ? 1 : 0);
}

// Stores a raw pointer, for which AddByName, taking a number or a text, has no form. The key's
// string is freed once it has been added; the pointer value needs no release and its target stays
// owned by the window code.
void AddPointer(DsMap* map, const char* key, void* pointer)
{
    RValue k, v;
    SetStringRValue(&k, key);
    InitPtr(v, pointer);
    map->Add(&k, &v);
    FreeRValue(&k);
}

} // namespace

ZK_DEVICE_BUILTIN(url_open)
{
    // Makes the result a real 0 before any check, so every error return answers 0 and the later
    // assignments need only change the value.
    SetReal(result, 0.0);
    if (argc != 1) {
        RaiseRuntimeError("Illegal argument count");
        return;
    }
    if (KindOf(args[0]) != VALUE_STRING) {
        RaiseRuntimeError("Illegal argument type");
        return;
    }
    const char* text = HVGetString(args, 0);
    const std::string url = text ? text : "";
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 1) {
        const std::string uri = FileUri(url.c_str());
        if (uri.empty()) {
            RaiseRuntimeError("Protocol missing from URL. Should start with http, https, mailto etc or reference a "
                              "saved or included file.");
            return;
        }
        result.val = OpenURL(uri);
        return;
    }
    if (strncasecmp(url.c_str(), "file:/", 6) == 0) {
        RaiseRuntimeError("file URI protocol not support.");
        return;
    }
    result.val = OpenURL(url);
}

// The longer forms take only the URL; the other arguments are ignored.
ZK_DEVICE_BUILTIN(url_open_ext)
{
    // Three arguments are passed on as a count of 1, which satisfies the count check in url_open.
    // A count of 0 stays 0 and still raises its error.
    F_url_open(result, self, other, argc > 1 ? 1 : argc, args);
}

ZK_DEVICE_BUILTIN(url_get_domain)
{
    FreeRValue(&result);
    SetStringRValue(&result, "localhost");
}

ZK_DEVICE_BUILTIN(os_get_info)
{
    // The map starts empty and its index becomes the result. Nothing here destroys it, so it lives
    // on for the script.
    const int32_t index = DsMap_CreateFromTriples(0);
    {
        // Held until the end of this inner block, so the lookup and the adapter entries happen
        // under one lock. The map pointer is not carried past it; the later block looks the map up
        // again by index.
        DsLockGuard hold;
        if (DsMap* map = DsMap_Get(index)) {
            void* display = nullptr;
            int32_t screen = 0;
            const bool x11 = GLWindow_GetX11Display(&display, &screen);
            // Without an X11 display the adapter query gets a null display, whatever the call left
            // in the variable.
            const GpuAdapterInfo adapter = Gpu_GetAdapterInfo(x11 ? display : nullptr, screen);
            map->AddByName("video_adapter_description", 0.0, adapter.description.c_str());
            // These entries pass a null text and so store the number; the description above passes
            // a text, and its 0.0 is only a filler.
            const std::pair<const char*, double> numbers[] = {
                {"video_adapter_vendorid", adapter.vendorId},
                {"video_adapter_deviceid", adapter.deviceId},
                {"video_adapter_subsysid", adapter.subsystemId},
                {"video_adapter_revision", adapter.revision},
                {"video_adapter_dedicatedvideomemory", static_cast<double>(adapter.dedicatedVideoMemory)},
                {"video_adapter_dedicatedsystemmemory", static_cast<double>(adapter.dedicatedSystemMemory)},
                {"video_adapter_sharedsystemmemory", static_cast<double>(adapter.sharedSystemMemory)},
            };
            for (const auto& [key, value] : numbers) map->AddByName(key, value, nullptr);
            // The keys keep their Direct3D names but hold the window's own handles: device and
            // context are both the native graphics context, and the swapchain is the native
            // window.
            AddPointer(map, "video_d3d11_device", GLWindow_NativeContext());
            AddPointer(map, "video_d3d11_context", GLWindow_NativeContext());
            AddPointer(map, "video_d3d11_swapchain", GLWindow_NativeWindow());
        }
    }
    if (DsMap* map = DsMap_Get(index)) {
        const std::string id = OsMachine_IdText();
        // The exact text "NOT YET SUPPORTED" means there is no id, and the key is then left out. A
        // longer id is cut to its first 2047 characters.
        if (id != "NOT YET SUPPORTED") map->AddByName("udid", 0.0, id.substr(0, 2047).c_str());
        map->AddByName("is64bit", 1.0, nullptr);
    }
    SetReal(result, index);
}

ZK_DEVICE_BUILTIN(clipboard_has_text)
{
    SetReal(result, Clipboard_HasText() ? 1.0 : 0.0);
}

ZK_DEVICE_BUILTIN(clipboard_get_text)
{
    FreeRValue(&result);
    // The text pointer is valid only for this statement, so it must not be stored for later use.
    SetStringRValue(&result, Clipboard_GetText().c_str());
}

ZK_DEVICE_BUILTIN(clipboard_set_text)
{
    const char* text = HVGetString(args, 0);
    // A null text leaves the clipboard as it was and answers 0. After a successful copy the result
    // is not written.
    if (!text) {
        SetReal(result, 0.0);
        return;
    }
    Clipboard_SetText(text);
}

ZK_DEVICE_BUILTIN(window_handle)
{
    FreeRValue(&result);
    // Kept as a pointer value and not a real, because a double cannot hold every 64-bit address
    // exactly.
    InitPtr(result, GLWindow_NativeWindow());
}

ZK_DEVICE_BUILTIN(window_device)
{
    FreeRValue(&result);
    InitPtr(result, GLWindow_NativeContext());
}

void RegisterWindowHandleFunctions()
{
    AddBuiltinFunction("window_handle", F_window_handle, 0);
    AddBuiltinFunction("window_device", F_window_device, 0);
}

void RegisterClipboardFunctions()
{
    AddBuiltinFunction("clipboard_has_text", F_clipboard_has_text, 0);
    // The count of 1 matters: F_clipboard_set_text reads argument 0 without looking at argc.
    AddBuiltinFunction("clipboard_set_text", F_clipboard_set_text, 1);
    AddBuiltinFunction("clipboard_get_text", F_clipboard_get_text, 0);
}
