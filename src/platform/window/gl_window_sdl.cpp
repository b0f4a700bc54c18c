#include "platform/window/gl_window.h"

#include "platform/library/sdl_calls.h"

#include "platform/window/gl_driver_preload.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

SDL_Window* window = nullptr;
SDL_GLContext context = nullptr;
bool initialisedVideo = false;
int32_t swapInterval = -1;
std::string lastError;
// System cursors made on first use, by shape; freed with the window.
SDL_Cursor* cursors[15] = {};

// The system cursor of each shape; -1 where the shape has none.
constexpr int kSystemCursors[15] = {
    SDL_SYSTEM_CURSOR_ARROW,    -1,                          SDL_SYSTEM_CURSOR_CROSSHAIR,
    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZENESW,  SDL_SYSTEM_CURSOR_SIZENS,
    SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE,    SDL_SYSTEM_CURSOR_ARROW,
    SDL_SYSTEM_CURSOR_WAIT,     SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO,
    SDL_SYSTEM_CURSOR_WAITARROW, -1,                         SDL_SYSTEM_CURSOR_SIZEALL,
};

// Colour targets are stored in the window's byte order (platform/gpu), blue
// first on the software rasteriser, which then draws simple pixel shaders
// into them along a scanline path of its own; that path gets shaders that
// turn the channels round or compare whole numbers wrong, so its general
// path is asked for, before the driver loads. A setting the environment
// gives stands.
void KeepTheRasteriserOnItsGeneralPath()
{
    setenv("LP_PERF", "no_rast_linear", 0);
}

bool StartVideo()
{
    if (Sdl().SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
    KeepTheRasteriserOnItsGeneralPath();
    // Under X the context comes through EGL, as offscreen: the driver's
    // libraries the preload loaded serve it, where GLX would load and set up
    // a second path to the same driver. The environment can still say no.
    Sdl().SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        lastError = Sdl().SDL_GetError();
        return false;
    }
    initialisedVideo = true;
    return true;
}

// Whether the window's context will live on the display the driver's
// preload initialises: the offscreen driver's EGL device. Known before SDL
// opens, from the driver asked for in the environment, which SDL reads.
bool WindowOnPreloadDisplay()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver != nullptr && strcasecmp(driver, "offscreen") == 0;
}

// The warm-up's context becomes the window's where both live on one display:
// the offscreen driver's EGL device, which the warm-up initialised. A second
// context would set up its own rasteriser threads and draw-time shader
// variants. Null when it cannot be used; the window then makes its own.
SDL_GLContext TakeWarmContext()
{
    const char* driver = Sdl().SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") != 0) return nullptr;
    void* warm = GLDriverPreload_TakeContext();
    if (!warm) return nullptr;
    if (Sdl().SDL_GL_MakeCurrent(window, warm) == 0) return warm;
    GLDriverPreload_DropContext(warm);
    return nullptr;
}

} // namespace

bool GLWindow_GetScreenSize(int32_t* width, int32_t* height, int32_t* usableHeight)
{
    SDL_Rect bounds, usable;
    if (!StartVideo() || Sdl().SDL_GetDisplayBounds(0, &bounds) != 0) return false;
    *width = bounds.w;
    *height = bounds.h;
    *usableHeight = Sdl().SDL_GetDisplayUsableBounds(0, &usable) == 0 ? usable.h : bounds.h;
    return true;
}

void GLWindow_PreloadDriver()
{
    KeepTheRasteriserOnItsGeneralPath();
    const bool offscreen = WindowOnPreloadDisplay();
    // With no display to connect to, SDL opens before the driver's load
    // starts. Opening a library waits while another thread loads one, and so
    // does starting a thread, which the driver does as it makes its context:
    // opened once the driver had loaded, SDL held up the context, and with it
    // the first frame, for as long as its own libraries took to load.
    if (offscreen && !Sdl_IsOpen()) Sdl_Open();
    GLDriverPreload_Start(offscreen);
    if (offscreen) return;
    // The video system connects to its display (and reads the input method's
    // tables, which under X can take longer than the driver's load) while the
    // driver loads.
    StartVideo();
}

void GLWindow_EndPreload()
{
    GLDriverPreload_WaitWarm();
    GLDriverPreload_LetGo();
}

bool GLWindow_Open(int32_t width, int32_t height, uint32_t style)
{
    if (window) return true;
    lastError.clear();
    GLDriverPreload_Wait();
    if (!StartVideo()) return false;
    Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    Sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    Sdl().SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Sdl().SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    Sdl().SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (style & kWindowResizable) flags |= SDL_WINDOW_RESIZABLE;
    if (style & kWindowBorderless) flags |= SDL_WINDOW_BORDERLESS;
    if (style & kWindowFullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = Sdl().SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(width, 1),
                              std::max(height, 1), flags);
    if (window) context = TakeWarmContext();
    if (window && !context) context = Sdl().SDL_GL_CreateContext(window);
    if (!context || Sdl().SDL_GL_MakeCurrent(window, context) != 0) {
        const std::string reason = Sdl().SDL_GetError();
        GLWindow_Close();
        lastError = reason.empty() ? "no OpenGL 3.3 context" : reason;
        return false;
    }
    return true;
}

const char* GLWindow_LastError()
{
    return lastError.c_str();
}

void GLWindow_Close()
{
    GLDriverPreload_Release();
    for (SDL_Cursor*& c : cursors) {
        if (c) Sdl().SDL_FreeCursor(c);
        c = nullptr;
    }
    if (context) Sdl().SDL_GL_DeleteContext(context);
    if (window) Sdl().SDL_DestroyWindow(window);
    context = nullptr;
    window = nullptr;
    swapInterval = -1;
    if (initialisedVideo) Sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    initialisedVideo = false;
}

bool GLWindow_IsOpen()
{
    return window != nullptr;
}

void GLWindow_Show()
{
    if (window) Sdl().SDL_ShowWindow(window);
}

void GLWindow_BringForward()
{
    if (!window) return;
    Sdl().SDL_ShowWindow(window);
    Sdl().SDL_RaiseWindow(window);
}

void GLWindow_GetDrawableSize(int32_t* width, int32_t* height)
{
    int w = 0, h = 0;
    if (window) Sdl().SDL_GL_GetDrawableSize(window, &w, &h);
    *width = w;
    *height = h;
}

void GLWindow_SetSize(int32_t width, int32_t height)
{
    if (window) Sdl().SDL_SetWindowSize(window, std::max(width, 1), std::max(height, 1));
}

void GLWindow_SetSizeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight)
{
    if (!window) return;
    // Window-system coordinates are 16-bit: the largest of them is no limit.
    constexpr int kNoMaximum = 32767;
    Sdl().SDL_SetWindowMinimumSize(window, std::max(minWidth, 1), std::max(minHeight, 1));
    Sdl().SDL_SetWindowMaximumSize(window, maxWidth > 0 ? maxWidth : kNoMaximum, maxHeight > 0 ? maxHeight : kNoMaximum);
}

void GLWindow_SetFullscreen(bool on)
{
    if (window) Sdl().SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool GLWindow_GetMonitorSize(int32_t* width, int32_t* height)
{
    if (Sdl().SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    const int index = window ? Sdl().SDL_GetWindowDisplayIndex(window) : 0;
    SDL_Rect bounds;
    if (Sdl().SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) != 0) return false;
    *width = bounds.w;
    *height = bounds.h;
    return true;
}

void GLWindow_Centre()
{
    if (window) Sdl().SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

float GLWindow_GetRefreshRate()
{
    if (!window) return 0.0f;
    SDL_DisplayMode mode;
    const int index = Sdl().SDL_GetWindowDisplayIndex(window);
    if (index < 0 || Sdl().SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0.0f;
    return static_cast<float>(mode.refresh_rate);
}

int32_t GLWindow_GetDisplayIndex()
{
    return window ? Sdl().SDL_GetWindowDisplayIndex(window) : -1;
}

bool GLWindow_CanWaitForVerticalBlank()
{
    if (!window) return false;
    // Off-screen and dummy drivers have no display to follow.
    const char* driver = Sdl().SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) return false;
    return Sdl().SDL_GL_GetSwapInterval() >= 0;
}

void GLWindow_Swap(int32_t syncInterval)
{
    if (!window) return;
    if (syncInterval != swapInterval && Sdl().SDL_GL_SetSwapInterval(syncInterval) == 0) swapInterval = syncInterval;
    Sdl().SDL_GL_SwapWindow(window);
}

void* GLWindow_GetProcAddress(const char* name)
{
    return context ? Sdl().SDL_GL_GetProcAddress(name) : nullptr;
}

void* GLWindow_NativeWindow()
{
    return window;
}

void* GLWindow_NativeContext()
{
    return context;
}

bool GLWindow_GetX11Display(void** display, int32_t* screen)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !Sdl().SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *screen = DefaultScreen(info.info.x11.display);
    return true;
}

void GLWindow_SetTitle(const char* title)
{
    if (window) Sdl().SDL_SetWindowTitle(window, title ? title : "");
}

bool GLWindow_GetPosition(int32_t* x, int32_t* y)
{
    if (!window) return false;
    int wx = 0, wy = 0;
    Sdl().SDL_GetWindowPosition(window, &wx, &wy);
    *x = wx;
    *y = wy;
    return true;
}

void GLWindow_SetPosition(int32_t x, int32_t y)
{
    if (window) Sdl().SDL_SetWindowPosition(window, x, y);
}

bool GLWindow_GetGlobalMouse(int32_t* x, int32_t* y)
{
    if (Sdl().SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    int mx = 0, my = 0;
    Sdl().SDL_GetGlobalMouseState(&mx, &my);
    *x = mx;
    *y = my;
    return true;
}

void GLWindow_WarpMouseGlobal(int32_t x, int32_t y)
{
    if (Sdl().SDL_WasInit(SDL_INIT_VIDEO) != 0) Sdl().SDL_WarpMouseGlobal(x, y);
}

void GLWindow_WarpMouseInWindow(int32_t x, int32_t y)
{
    if (window) Sdl().SDL_WarpMouseInWindow(window, x, y);
}

int32_t GLWindow_GetDisplayCount()
{
    if (Sdl().SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0;
    return std::max(Sdl().SDL_GetNumVideoDisplays(), 0);
}

bool GLWindow_GetDisplayRect(int32_t index, int32_t rect[4])
{
    SDL_Rect bounds;
    if (Sdl().SDL_WasInit(SDL_INIT_VIDEO) == 0 || Sdl().SDL_GetDisplayBounds(index, &bounds) != 0) return false;
    rect[0] = bounds.x;
    rect[1] = bounds.y;
    rect[2] = bounds.w;
    rect[3] = bounds.h;
    return true;
}

void GLWindow_SetCursorShape(int32_t shape)
{
    if (shape < 0 || shape >= 15 || Sdl().SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    if (shape == 1) {
        Sdl().SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    if (kSystemCursors[shape] < 0) return;
    if (!cursors[shape]) cursors[shape] = Sdl().SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(kSystemCursors[shape]));
    if (cursors[shape]) Sdl().SDL_SetCursor(cursors[shape]);
    Sdl().SDL_ShowCursor(SDL_ENABLE);
}
