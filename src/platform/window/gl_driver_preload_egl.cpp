#include "platform/window/gl_driver_preload.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/library/lazy_library.h"

namespace {

struct EglCalls {
    ZK_LAZY_SLOT(eglGetProcAddress)
    ZK_LAZY_SLOT(eglInitialize)
    ZK_LAZY_SLOT(eglTerminate)
    ZK_LAZY_SLOT(eglReleaseThread)
    ZK_LAZY_SLOT(eglGetCurrentDisplay)
    ZK_LAZY_SLOT(eglBindAPI)
    ZK_LAZY_SLOT(eglChooseConfig)
    ZK_LAZY_SLOT(eglCreateContext)
    ZK_LAZY_SLOT(eglMakeCurrent)
    ZK_LAZY_SLOT(eglDestroyContext)
    ZK_LAZY_SLOT(eglQueryString)
};
EglCalls calls;

LazyFunction kRows[] = {
    ZK_LAZY_ROW(eglGetProcAddress) ZK_LAZY_ROW(eglInitialize) ZK_LAZY_ROW(eglTerminate)
    ZK_LAZY_ROW(eglReleaseThread) ZK_LAZY_ROW(eglGetCurrentDisplay) ZK_LAZY_ROW(eglBindAPI)
    ZK_LAZY_ROW(eglChooseConfig) ZK_LAZY_ROW(eglCreateContext) ZK_LAZY_ROW(eglMakeCurrent)
    ZK_LAZY_ROW(eglDestroyContext) ZK_LAZY_ROW(eglQueryString)};
const char* const kFiles[] = {ZK_LAZY_FILE("EGL", 1)};
const LazyLibrary kEgl{kFiles, 1, kRows, sizeof kRows / sizeof kRows[0]};

constexpr EGLint kMaxDevices = 16;

// Owned by the main thread; `display` is written by the loader before it
// reports the load done and read by the main thread only after that.
std::thread* loader = nullptr;
std::mutex loadLock;
std::condition_variable loadChanged;
bool loaded = false;
bool warm = false;
bool released = false;
// Whether the thread makes a context of its own (the driver starts its
// rasteriser threads for it), and that context once the thread is done with
// it; a context made without a configuration can become a window's (see
// TakeContext).
bool warmContext = false;
EGLContext warmedContext = EGL_NO_CONTEXT;
// Set by the thread when it ended the display itself (no window uses it).
bool displayEnded = false;
bool takeable = false;
bool taken = false;
EGLDisplay display = EGL_NO_DISPLAY;

// Initialises the display of the first EGL device that accepts it, the one
// an offscreen window's context is made on: the driver's libraries load on
// the way, and the window's own initialisation of that display finds it done.
void InitialiseDisplay()
{
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(calls.eglGetProcAddress("eglQueryDevicesEXT"));
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(calls.eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDeviceEXT devices[kMaxDevices];
    EGLint count = 0;
    if (queryDevices == nullptr || platformDisplay == nullptr || !queryDevices(kMaxDevices, devices, &count)) return;
    for (EGLint i = 0; i < count && display == EGL_NO_DISPLAY; ++i) {
        const EGLDisplay candidate = platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        if (candidate == EGL_NO_DISPLAY) continue;
        if (calls.eglInitialize(candidate, nullptr, nullptr))
            display = candidate;
        else
            calls.eglTerminate(candidate);
    }
}

bool HasExtension(const char* name)
{
    const char* list = calls.eglQueryString(display, EGL_EXTENSIONS);
    const size_t length = std::strlen(name);
    for (const char* at = list; at != nullptr && (at = std::strstr(at, name)) != nullptr; at += length)
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    return false;
}

// Returns the thread's context, current on no thread; none when the driver
// has no OpenGL 3.3 core context to give. Made without a configuration
// where the driver allows it (`takeable`), so that it fits any window
// surface of the display.
EGLContext MakeContext()
{
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    if (!calls.eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
    EGLConfig config = EGL_NO_CONFIG_KHR;
    takeable = HasExtension("EGL_KHR_no_config_context");
    EGLint configs = 0;
    if (!takeable && (!calls.eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1))
        return EGL_NO_CONTEXT;
    return calls.eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
}

void Load()
{
    const bool bound = LazyLibrary_Bind(kEgl, nullptr);
    if (bound) InitialiseDisplay();
    {
        const std::lock_guard<std::mutex> hold(loadLock);
        loaded = true;
    }
    loadChanged.notify_all();
    const EGLContext warmed = display == EGL_NO_DISPLAY || !warmContext ? EGL_NO_CONTEXT : MakeContext();
    bool keep = false;
    {
        std::unique_lock<std::mutex> hold(loadLock);
        warmedContext = warmed;
        warm = true;
        loadChanged.notify_all();
        loadChanged.wait(hold, [] { return released || taken; });
        keep = taken;
    }
    if (warmed != EGL_NO_CONTEXT && !keep) calls.eglDestroyContext(display, warmed);
    // A display no window uses goes with the thread, and with it the driver's
    // threads for that display.
    if (!warmContext && display != EGL_NO_DISPLAY) {
        calls.eglTerminate(display);
        displayEnded = true;
    }
    if (bound) calls.eglReleaseThread();
}

void LetGo()
{
    {
        const std::lock_guard<std::mutex> hold(loadLock);
        released = true;
    }
    loadChanged.notify_all();
}

} // namespace

void GLDriverPreload_Start(bool makeContext)
{
    if (loader != nullptr || display != EGL_NO_DISPLAY) return;
    loaded = warm = released = takeable = taken = displayEnded = false;
    warmContext = makeContext;
    warmedContext = EGL_NO_CONTEXT;
    loader = new std::thread(Load);
}

void GLDriverPreload_Wait()
{
    if (loader == nullptr) return;
    std::unique_lock<std::mutex> hold(loadLock);
    loadChanged.wait(hold, [] { return loaded; });
}

void GLDriverPreload_WaitWarm()
{
    if (loader == nullptr) return;
    std::unique_lock<std::mutex> hold(loadLock);
    loadChanged.wait(hold, [] { return warm; });
}

void* GLDriverPreload_TakeContext()
{
    if (loader == nullptr) return nullptr;
    std::unique_lock<std::mutex> hold(loadLock);
    loadChanged.wait(hold, [] { return warm; });
    if (!takeable || taken || released || warmedContext == EGL_NO_CONTEXT) return nullptr;
    taken = true;
    hold.unlock();
    loadChanged.notify_all();
    return warmedContext;
}

void GLDriverPreload_DropContext(void* context)
{
    if (context != nullptr) calls.eglDestroyContext(display, static_cast<EGLContext>(context));
}

void GLDriverPreload_LetGo()
{
    if (loader != nullptr) LetGo();
}

void GLDriverPreload_Release()
{
    if (loader != nullptr) {
        LetGo();
        loader->join();
        delete loader;
        loader = nullptr;
    }
    if (display == EGL_NO_DISPLAY) return;
    if (!displayEnded && calls.eglGetCurrentDisplay() != display) calls.eglTerminate(display);
    display = EGL_NO_DISPLAY;
}
