#include "platform/window/gl_driver_preload.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <thread>

#include "platform/library/lazy_library.h"

namespace {

struct EglCalls {
    ZK_LAZY_SLOT(eglGetProcAddress)
    ZK_LAZY_SLOT(eglInitialize)
    ZK_LAZY_SLOT(eglTerminate)
    ZK_LAZY_SLOT(eglReleaseThread)
    ZK_LAZY_SLOT(eglGetCurrentDisplay)
};
EglCalls calls;

LazyFunction kRows[] = {
    ZK_LAZY_ROW(eglGetProcAddress) ZK_LAZY_ROW(eglInitialize) ZK_LAZY_ROW(eglTerminate)
    ZK_LAZY_ROW(eglReleaseThread) ZK_LAZY_ROW(eglGetCurrentDisplay)};
const char* const kFiles[] = {ZK_LAZY_FILE("EGL", 1)};
const LazyLibrary kEgl{kFiles, 1, kRows, sizeof kRows / sizeof kRows[0]};

constexpr EGLint kMaxDevices = 16;

// Owned by the main thread; `display` is written by the loader and read only
// after it was joined.
std::thread* loader = nullptr;
EGLDisplay display = EGL_NO_DISPLAY;

// Initialises the display of the first EGL device that accepts it, the one
// an offscreen window's context is made on: the driver's libraries load on
// the way, and the window's own initialisation of that display finds it done.
void Load()
{
    if (!LazyLibrary_Bind(kEgl, nullptr)) return;
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(calls.eglGetProcAddress("eglQueryDevicesEXT"));
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(calls.eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDeviceEXT devices[kMaxDevices];
    EGLint count = 0;
    if (queryDevices != nullptr && platformDisplay != nullptr && queryDevices(kMaxDevices, devices, &count)) {
        for (EGLint i = 0; i < count && display == EGL_NO_DISPLAY; ++i) {
            const EGLDisplay candidate = platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
            if (candidate == EGL_NO_DISPLAY) continue;
            if (calls.eglInitialize(candidate, nullptr, nullptr))
                display = candidate;
            else
                calls.eglTerminate(candidate);
        }
    }
    calls.eglReleaseThread();
}

} // namespace

void GLDriverPreload_Start()
{
    if (loader == nullptr && display == EGL_NO_DISPLAY) loader = new std::thread(Load);
}

void GLDriverPreload_Wait()
{
    if (loader == nullptr) return;
    loader->join();
    delete loader;
    loader = nullptr;
}

void GLDriverPreload_Release()
{
    GLDriverPreload_Wait();
    if (display == EGL_NO_DISPLAY) return;
    if (calls.eglGetCurrentDisplay() != display) calls.eglTerminate(display);
    display = EGL_NO_DISPLAY;
}
