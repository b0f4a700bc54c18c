#include "platform/gpu/gpu_adapter.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "platform/gpu/gpu_device.h"

namespace {

// GLX_MESA_query_renderer attributes.
constexpr int kVendorId = 0x8183;
constexpr int kDeviceId = 0x8184;
constexpr int kVideoMemoryMegabytes = 0x8187;
constexpr int kUnifiedMemory = 0x8188;

using GetProcAddressFn = void* (*)(const unsigned char* name);
using QueryExtensionsFn = const char* (*)(void* display, int screen);
using QueryRendererIntegerFn = int (*)(void* display, int screen, int renderer, int attribute, unsigned int* value);

struct GlxCalls {
    GetProcAddressFn getProcAddress = nullptr;
    QueryExtensionsFn queryExtensions = nullptr;
};

// The GL library is opened the first time an adapter is asked about and
// stays open (it hooks the display's closing).
const GlxCalls& Glx()
{
    static std::once_flag once;
    static GlxCalls calls;
    std::call_once(once, [] {
        void* library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr) return;
        calls.getProcAddress = reinterpret_cast<GetProcAddressFn>(dlsym(library, "glXGetProcAddressARB"));
        calls.queryExtensions = reinterpret_cast<QueryExtensionsFn>(dlsym(library, "glXQueryExtensionsString"));
    });
    return calls;
}

bool HasExtension(const char* list, const char* name)
{
    const size_t length = std::strlen(name);
    for (const char* at = list; at != nullptr && (at = std::strstr(at, name)) != nullptr; at += length)
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    return false;
}

// Mesa's renderer query of an X screen, which needs no GLX context: the
// window's context may have come through EGL. Asking for the screen's
// extensions first sets GLX up on the display, so that the query's entry
// point is the driver's.
QueryRendererIntegerFn RendererQuery(void* display, int32_t screen)
{
    const GlxCalls& glx = Glx();
    if (glx.getProcAddress == nullptr || glx.queryExtensions == nullptr) return nullptr;
    if (!HasExtension(glx.queryExtensions(display, screen), "GLX_MESA_query_renderer")) return nullptr;
    return reinterpret_cast<QueryRendererIntegerFn>(
        glx.getProcAddress(reinterpret_cast<const unsigned char*>("glXQueryRendererIntegerMESA")));
}

void QueryX11Renderer(GpuAdapterInfo& info, void* display, int32_t screen)
{
    const QueryRendererIntegerFn query = RendererQuery(display, screen);
    if (query == nullptr) return;
    unsigned int value[3] = {};
    if (query(display, screen, 0, kVendorId, value)) info.vendorId = value[0];
    if (query(display, screen, 0, kDeviceId, value)) info.deviceId = value[0];
    unsigned int unified[3] = {};
    if (query(display, screen, 0, kVideoMemoryMegabytes, value)) {
        const uint64_t bytes = static_cast<uint64_t>(value[0]) * 1024 * 1024;
        if (query(display, screen, 0, kUnifiedMemory, unified) && unified[0] != 0)
            info.sharedSystemMemory = bytes;
        else
            info.dedicatedVideoMemory = bytes;
    }
}

} // namespace

GpuAdapterInfo Gpu_GetAdapterInfo(void* x11Display, int32_t x11Screen)
{
    GpuAdapterInfo info;
    if (!Gpu_HasDevice()) return info;
    info.description = Gpu_RendererName();
    if (x11Display != nullptr) QueryX11Renderer(info, x11Display, x11Screen);
    return info;
}
