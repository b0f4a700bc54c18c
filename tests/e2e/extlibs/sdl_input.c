/* A native extension that games of the end-to-end tests call to feed the
 * runner synthetic window-system input: the events are pushed onto SDL's
 * queue inside the runner's own process and reach the game through its
 * message pump, exactly as a player's keys, mouse and pads would. It also
 * reads back what the window shows. */
#include <GL/glcorearb.h>
#include <SDL.h>
#include <string.h>

double input_key(double down, double sym, double mod)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down != 0 ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down != 0 ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = (SDL_Keycode)sym;
    e.key.keysym.mod = (Uint16)mod;
    return SDL_PushEvent(&e);
}

double input_text(const char* text)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    return SDL_PushEvent(&e);
}

double input_mouse_move(double x, double y)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = (Sint32)x;
    e.motion.y = (Sint32)y;
    return SDL_PushEvent(&e);
}

double input_mouse_button(double down, double button, double x, double y)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down != 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = (Uint8)button;
    e.button.state = down != 0 ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = (Sint32)x;
    e.button.y = (Sint32)y;
    return SDL_PushEvent(&e);
}

double input_wheel(double dy)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = (Sint32)dy;
    return SDL_PushEvent(&e);
}

/* A virtual game controller (6 axes, 15 buttons) of vendor 0x1234 and the
 * given product, so that each product has a GUID of its own; its device
 * index. */
double input_pad_attach(double product)
{
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.vendor_id = 0x1234;
    desc.product_id = (Uint16)product;
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    return SDL_JoystickAttachVirtualEx(&desc);
}

static SDL_Joystick* OpenedPad(int device)
{
    SDL_Joystick* pad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
    return pad ? pad : SDL_JoystickOpen(device);
}

double input_pad_axis(double device, double axis, double value)
{
    return SDL_JoystickSetVirtualAxis(OpenedPad((int)device), (int)axis, (Sint16)value);
}

double input_pad_button(double device, double button, double down)
{
    return SDL_JoystickSetVirtualButton(OpenedPad((int)device), (int)button, down != 0 ? SDL_PRESSED : SDL_RELEASED);
}

/* The main window gaining (gained != 0) or losing the keyboard focus, as
 * the window system announces it when the player switches programs: at once,
 * or after that many milliseconds from a thread of its own (so that it
 * reaches a game that runs no code of its own meanwhile). */
struct FocusLater {
    SDL_Event event;
    Uint32 delayMs;
};

static int PushFocus(void* data)
{
    struct FocusLater* later = (struct FocusLater*)data;
    SDL_Delay(later->delayMs);
    const int pushed = SDL_PushEvent(&later->event);
    SDL_free(later);
    return pushed;
}

double input_focus(double gained, double afterMs)
{
    struct FocusLater* later = (struct FocusLater*)SDL_calloc(1, sizeof *later);
    if (later == NULL) return 0;
    later->event.type = SDL_WINDOWEVENT;
    later->event.window.event = gained != 0 ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    later->event.window.windowID = window ? SDL_GetWindowID(window) : 0;
    if (afterMs <= 0) return PushFocus(later);
    later->delayMs = (Uint32)afterMs;
    SDL_Thread* thread = SDL_CreateThread(PushFocus, "input_focus", later);
    if (thread == NULL) {
        SDL_free(later);
        return 0;
    }
    SDL_DetachThread(thread);
    return 1;
}

/* The size limits the window system keeps the main window to, as
 * "min_w min_h max_w max_h"; "none" without a window. */
const char* input_window_limits(void)
{
    static char text[64];
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    if (window == NULL) return "none";
    SDL_GetWindowMinimumSize(window, &minW, &minH);
    SDL_GetWindowMaximumSize(window, &maxW, &maxH);
    SDL_snprintf(text, sizeof text, "%d %d %d %d", minW, minH, maxW, maxH);
    return text;
}

/* Num Lock as the window system keeps it (what the keyboard's lock shows). */
double input_numlock(double on)
{
    const SDL_Keymod mod = SDL_GetModState();
    SDL_SetModState((SDL_Keymod)(on != 0 ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
    return 1;
}

/* The GUID SDL gives a device, as 32 hex digits. */
const char* input_pad_guid(double device)
{
    static char text[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID((int)device), text, sizeof text);
    return text;
}

/* A key pressed and let go once a file appears (the test's signal that the
 * runner may go on), from a thread of its own, so that it reaches a dialog
 * that holds the game; given up after 25 seconds. */
struct KeyWhenFile {
    char path[1024];
    int sym;
};

static int PressWhenFile(void* data)
{
    struct KeyWhenFile* wait = (struct KeyWhenFile*)data;
    for (int i = 0; i < 2500; ++i) {
        SDL_RWops* file = SDL_RWFromFile(wait->path, "rb");
        if (file != NULL) {
            SDL_RWclose(file);
            input_key(1, wait->sym, 0);
            input_key(0, wait->sym, 0);
            break;
        }
        SDL_Delay(10);
    }
    SDL_free(wait);
    return 0;
}

double input_key_when_file(const char* path, double sym)
{
    struct KeyWhenFile* wait = (struct KeyWhenFile*)SDL_calloc(1, sizeof *wait);
    if (wait == NULL) return 0;
    SDL_strlcpy(wait->path, path, sizeof wait->path);
    wait->sym = (int)sym;
    SDL_Thread* thread = SDL_CreateThread(PressWhenFile, "input_key_when_file", wait);
    if (thread == NULL) {
        SDL_free(wait);
        return 0;
    }
    SDL_DetachThread(thread);
    return 1;
}

/* The window's back buffer as it stands between two frames (the offscreen
 * driver keeps it across the swap, so it holds the last frame shown),
 * written to `path` as its width and height in four bytes each (little
 * end first) and then RGBA rows, top row first; 0 when there is no window. */
double input_window_image(const char* path)
{
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    PFNGLGETINTEGERVPROC getIntegerv = (PFNGLGETINTEGERVPROC)SDL_GL_GetProcAddress("glGetIntegerv");
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = (PFNGLBINDFRAMEBUFFERPROC)SDL_GL_GetProcAddress("glBindFramebuffer");
    PFNGLREADBUFFERPROC readBuffer = (PFNGLREADBUFFERPROC)SDL_GL_GetProcAddress("glReadBuffer");
    PFNGLREADPIXELSPROC readPixels = (PFNGLREADPIXELSPROC)SDL_GL_GetProcAddress("glReadPixels");
    PFNGLPIXELSTOREIPROC pixelStorei = (PFNGLPIXELSTOREIPROC)SDL_GL_GetProcAddress("glPixelStorei");
    int width = 0, height = 0;
    GLint framebuffer = 0, buffer = 0, alignment = 4;
    if (window == NULL || !getIntegerv || !bindFramebuffer || !readBuffer || !readPixels || !pixelStorei) return 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    if (width <= 0 || height <= 0) return 0;
    unsigned char* pixels = (unsigned char*)SDL_malloc((size_t)width * height * 4);
    if (pixels == NULL) return 0;
    getIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
    getIntegerv(GL_PACK_ALIGNMENT, &alignment);
    bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    getIntegerv(GL_READ_BUFFER, &buffer);
    readBuffer(GL_BACK);
    pixelStorei(GL_PACK_ALIGNMENT, 1);
    readPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    pixelStorei(GL_PACK_ALIGNMENT, alignment);
    readBuffer((GLenum)buffer);
    bindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)framebuffer);
    SDL_RWops* file = SDL_RWFromFile(path, "wb");
    if (file == NULL) {
        SDL_free(pixels);
        return 0;
    }
    SDL_WriteLE32(file, (Uint32)width);
    SDL_WriteLE32(file, (Uint32)height);
    for (int y = height - 1; y >= 0; --y) SDL_RWwrite(file, pixels + (size_t)y * width * 4, 4, (size_t)width);
    SDL_RWclose(file);
    SDL_free(pixels);
    return 1;
}
