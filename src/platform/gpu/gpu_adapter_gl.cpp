#include "platform/gpu/gpu_adapter.h"

#include <dlfcn.h>

#include "platform/gpu/gpu_device.h"

namespace {

// GLX_MESA_query_renderer attributes.
constexpr int kVendorId = 0x8183;
constexpr int kDeviceId = 0x8184;
constexpr int kVideoMemoryMegabytes = 0x8187;
constexpr int kUnifiedMemory = 0x8188;

using GetCurrentContextFn = void* (*)();
using GetProcAddressFn = void* (*)(const unsigned char* name);
using QueryRendererIntegerFn = int (*)(int attribute, unsigned int* value);

// Asks Mesa's renderer query of the current GLX context. The GL library is
// only looked at when the window system already loaded it, and only a
// current GLX context is asked (an EGL context leaves the fields alone).
void QueryGlxRenderer(GpuAdapterInfo& info)
{
    void* library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return;
    auto getCurrentContext = reinterpret_cast<GetCurrentContextFn>(dlsym(library, "glXGetCurrentContext"));
    auto getProcAddress = reinterpret_cast<GetProcAddressFn>(dlsym(library, "glXGetProcAddressARB"));
    if (getCurrentContext != nullptr && getProcAddress != nullptr && getCurrentContext() != nullptr) {
        auto query = reinterpret_cast<QueryRendererIntegerFn>(
            getProcAddress(reinterpret_cast<const unsigned char*>("glXQueryCurrentRendererIntegerMESA")));
        unsigned int value[3] = {};
        if (query != nullptr) {
            if (query(kVendorId, value)) info.vendorId = value[0];
            if (query(kDeviceId, value)) info.deviceId = value[0];
            unsigned int unified[3] = {};
            if (query(kVideoMemoryMegabytes, value)) {
                const uint64_t bytes = static_cast<uint64_t>(value[0]) * 1024 * 1024;
                if (query(kUnifiedMemory, unified) && unified[0] != 0)
                    info.sharedSystemMemory = bytes;
                else
                    info.dedicatedVideoMemory = bytes;
            }
        }
    }
    dlclose(library);
}

} // namespace

GpuAdapterInfo Gpu_GetAdapterInfo()
{
    GpuAdapterInfo info;
    if (!Gpu_HasDevice()) return info;
    info.description = Gpu_RendererName();
    QueryGlxRenderer(info);
    return info;
}
