// The main window with its OpenGL context: an SDL window carrying an OpenGL
// 3.3 core context, made current on the calling (main) thread. The graphics
// device draws through this context and presents by swapping its buffers.
// Without a window system (or without OpenGL) no window is opened and the
// runner goes on without a graphics device.
#pragma once

#include <cstdint>

// Window styles chosen when the window is opened.
enum : uint32_t {
    kWindowResizable = 0x1,
    kWindowBorderless = 0x2,
    kWindowFullscreen = 0x4,
};

// Starts loading the OpenGL driver on a thread of its own, so that its
// libraries (with a software rasteriser, a whole compiler) are in memory by
// the time GLWindow_Open needs them; call it as early as the window is known
// to be wanted; the video system starts meanwhile. Where the window's
// surface lives on the display the thread initialises (offscreen), the
// thread then makes the window's context as well (the driver starts its
// rasteriser threads for it); one the window cannot take is dropped at
// GLWindow_EndPreload. The thread compiles no shader: a program's first
// compile in a process sets up the driver's compiler, which the programs
// kept from earlier runs (see the GPU device) spare the game altogether.
// GLWindow_Open waits for the load (and for the context when it takes it),
// GLWindow_EndPreload for the thread's work and GLWindow_Close for the
// thread to end.
void GLWindow_PreloadDriver();
// Waits until the preload thread has done its work, before the game runs
// code of its own: a game that runs out of memory then does so on its own
// thread, never inside the driver on that one. Then lets the thread drop a
// context the window did not take and end.
void GLWindow_EndPreload();
// Opens the window hidden with the given client size (at least 1 x 1) and
// style and makes its context current; false, with nothing left open, when
// either cannot be made (GLWindow_LastError then says why). A window
// already open is kept and true returned.
bool GLWindow_Open(int32_t width, int32_t height, uint32_t style = 0);
const char* GLWindow_LastError();
// Size of the primary screen and the height left to windows by the desktop's
// panels; false when the window system cannot be reached.
bool GLWindow_GetScreenSize(int32_t* width, int32_t* height, int32_t* usableHeight);
void GLWindow_Close();
bool GLWindow_IsOpen();

void GLWindow_Show();
// Shows the window and raises it above the others (the window system may
// still keep the keyboard focus elsewhere); nothing without a window.
void GLWindow_BringForward();
// The window's title (UTF-8); nothing without a window.
void GLWindow_SetTitle(const char* title);
// Size of the drawable in pixels; 0 by 0 without a window.
void GLWindow_GetDrawableSize(int32_t* width, int32_t* height);
void GLWindow_SetSize(int32_t width, int32_t height);
// Client-size limits the user's resizing keeps to; 0 or below: no limit.
void GLWindow_SetSizeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight);
// Centres the window on its monitor.
void GLWindow_Centre();
// Fullscreen on the window's monitor at the desktop's size, or windowed.
void GLWindow_SetFullscreen(bool on);
// Size of the monitor the window is on (the primary one without a window);
// false when it cannot be read.
bool GLWindow_GetMonitorSize(int32_t* width, int32_t* height);
// Screen position of the client area's top-left corner; false without a
// window.
bool GLWindow_GetPosition(int32_t* x, int32_t* y);
// Moves the window so that its client area's top-left corner lies at the
// screen point.
void GLWindow_SetPosition(int32_t x, int32_t y);
// The mouse cursor in screen coordinates; false when it cannot be read.
bool GLWindow_GetGlobalMouse(int32_t* x, int32_t* y);
// Moves the mouse cursor to a screen point, respectively to a point of the
// window's client area (nothing without a window).
void GLWindow_WarpMouseGlobal(int32_t x, int32_t y);
void GLWindow_WarpMouseInWindow(int32_t x, int32_t y);
// The display outputs in the window system's order: their number (0 when
// it cannot be read) and each one's desktop rectangle as x, y, width, height.
int32_t GLWindow_GetDisplayCount();
bool GLWindow_GetDisplayRect(int32_t index, int32_t rect[4]);
// Shows a cursor shape: 0 arrow, 1 hidden, 2 cross, 3 text beam, 4 size
// north-east/south-west, 5 size north/south, 6 size north-west/south-east,
// 7 size west/east, 8 up arrow, 9 wait, 10 hand, 11 not allowed, 12 wait with
// arrow, 14 size all. Other values change nothing.
void GLWindow_SetCursorShape(int32_t shape);
// Refresh rate in hertz of the monitor the window is on; 0 when unknown.
float GLWindow_GetRefreshRate();
// Index of the monitor the window is on; -1 without a window.
int32_t GLWindow_GetDisplayIndex();
// Whether a swap with interval 1 waits for the monitor's vertical blank
// (false without a window or on a driver without a display).
bool GLWindow_CanWaitForVerticalBlank();
// Presents the default framebuffer, waiting for that many vertical blanks
// (0 or 1) when the window system allows it.
void GLWindow_Swap(int32_t syncInterval);
// Address of an OpenGL entry point of the current context; null when absent.
void* GLWindow_GetProcAddress(const char* name);
// The window system's handles of the window and of its OpenGL context, for
// extensions; null without a window.
void* GLWindow_NativeWindow();
void* GLWindow_NativeContext();
// The X display connection of the window and its screen; false without a
// window or on another window system.
bool GLWindow_GetX11Display(void** display, int32_t* screen);
