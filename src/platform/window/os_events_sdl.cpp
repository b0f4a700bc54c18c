/*
 * Turns SDL's event queue into engine events and gives them to a handler on the calling thread.
 * OsEvents_Pump first gathers new input from the window system, then takes queued SDL events one
 * at a time and passes each through Translate, which fills an OsEvent or rejects it. Typed text
 * takes a side path: Translate hands back a pointer to the UTF-8 string and the pump makes one
 * Char event of each code point. Key numbers come from character and function-key ranges first,
 * then from a table. The time of the last gather is the state kept here between calls; the Num
 * Lock state stays in SDL.
 */
#include "platform/window/os_events.h"

#include <chrono>

#include "platform/library/sdl_calls.h"

namespace {

// The extended flag tells apart rows that share a number: both Shift keys give 0x10, Return and
// the keypad's Enter both give 0x0D.
struct KeyRow {
    SDL_Keycode key;
    int32_t virtualKey;
    bool extended;
};

// Keys whose numbers do not follow from their characters.
constexpr KeyRow kKeys[] = {
    {SDLK_BACKSPACE, 0x08, false}, {SDLK_TAB, 0x09, false},      {SDLK_RETURN, 0x0D, false},
    {SDLK_KP_ENTER, 0x0D, true},   {SDLK_LSHIFT, 0x10, false},   {SDLK_RSHIFT, 0x10, true},
    {SDLK_LCTRL, 0x11, false},     {SDLK_RCTRL, 0x11, true},     {SDLK_LALT, 0x12, false},
    {SDLK_RALT, 0x12, true},       {SDLK_PAUSE, 0x13, false},    {SDLK_CAPSLOCK, 0x14, false},
    {SDLK_ESCAPE, 0x1B, false},    {SDLK_SPACE, 0x20, false},    {SDLK_PAGEUP, 0x21, true},
    {SDLK_PAGEDOWN, 0x22, true},   {SDLK_END, 0x23, true},       {SDLK_HOME, 0x24, true},
    {SDLK_LEFT, 0x25, true},       {SDLK_UP, 0x26, true},        {SDLK_RIGHT, 0x27, true},
    {SDLK_DOWN, 0x28, true},       {SDLK_PRINTSCREEN, 0x2C, true}, {SDLK_INSERT, 0x2D, true},
    {SDLK_DELETE, 0x2E, true},     {SDLK_LGUI, 0x5B, true},      {SDLK_RGUI, 0x5C, true},
    {SDLK_APPLICATION, 0x5D, true}, {SDLK_KP_0, 0x60, false},    {SDLK_KP_1, 0x61, false},
    {SDLK_KP_2, 0x62, false},      {SDLK_KP_3, 0x63, false},     {SDLK_KP_4, 0x64, false},
    {SDLK_KP_5, 0x65, false},      {SDLK_KP_6, 0x66, false},     {SDLK_KP_7, 0x67, false},
    {SDLK_KP_8, 0x68, false},      {SDLK_KP_9, 0x69, false},     {SDLK_KP_MULTIPLY, 0x6A, false},
    {SDLK_KP_PLUS, 0x6B, false},   {SDLK_KP_MINUS, 0x6D, false}, {SDLK_KP_PERIOD, 0x6E, false},
    {SDLK_KP_DIVIDE, 0x6F, true},  {SDLK_NUMLOCKCLEAR, 0x90, true}, {SDLK_SCROLLLOCK, 0x91, false},
    {SDLK_SEMICOLON, 0xBA, false}, {SDLK_EQUALS, 0xBB, false},   {SDLK_COMMA, 0xBC, false},
    {SDLK_MINUS, 0xBD, false},     {SDLK_PERIOD, 0xBE, false},   {SDLK_SLASH, 0xBF, false},
    {SDLK_BACKQUOTE, 0xC0, false}, {SDLK_LEFTBRACKET, 0xDB, false}, {SDLK_BACKSLASH, 0xDC, false},
    {SDLK_RIGHTBRACKET, 0xDD, false}, {SDLK_QUOTE, 0xDE, false},
};

// SDL counts the middle button as 2 and the right one as 3, the engine the other way round, so the
// number cannot be passed through. An unknown button gives 0, which Translate drops.
int32_t Button(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    case SDL_BUTTON_X1: return 4;
    case SDL_BUTTON_X2: return 5;
    default: return 0;
    }
}

// Decodes one UTF-8 sequence; advances the text past it (0 at the end).
uint32_t NextCodePoint(const char** text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(*text);
    if (*p == 0) return 0;
    // The lead byte tells how many continuation bytes follow; a byte below 0xC0 stands alone.
    int extra = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
    // The mask keeps the lead byte's payload bits. For the bytes C3 A9, extra is 1 and the mask
    // 0x1F, leaving 3; the loop then makes 3 << 6 | 0x29 = 0xE9.
    uint32_t c = extra == 0 ? *p : *p & (0x3F >> extra);
    ++p;
    // Stops at the first byte that is not a continuation, the terminating zero included, so a
    // sequence cut short does not carry the pointer past the end of the string.
    for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) c = c << 6 | (*p++ & 0x3F);
    *text = reinterpret_cast<const char*>(p);
    return c;
}

// A pointer position of a touch event in client pixels.
void TouchPosition(const SDL_TouchFingerEvent& finger, OsEvent* event)
{
    int w = 0, h = 0;
    // Finger positions are fractions of the window, so its size is needed to scale them: 0.5
    // across a window 800 wide gives 400. When the id matches no window the size stays 0 by 0 and
    // the touch lands at 0, 0.
    if (SDL_Window* window = Sdl().SDL_GetWindowFromID(finger.windowID)) Sdl().SDL_GetWindowSize(window, &w, &h);
    event->x = static_cast<int32_t>(finger.x * static_cast<float>(w));
    event->y = static_cast<int32_t>(finger.y * static_cast<float>(h));
    event->pointerId = static_cast<int32_t>(finger.fingerId);
}

// Translates one SDL event; false when it means nothing to the engine.
bool Translate(const SDL_Event& e, OsEvent* event, const char** text)
{
    switch (e.type) {
    case SDL_QUIT: event->kind = OsEventKind::Quit; return true;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: event->kind = OsEventKind::Close; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: event->kind = OsEventKind::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: event->kind = OsEventKind::FocusLost; return true;
        // SDL sends this for size changes made by the program as well as by the user, where
        // SDL_WINDOWEVENT_RESIZED reports only the latter; handling both would report one resize
        // twice.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            event->kind = OsEventKind::Resized;
            event->width = e.window.data1;
            event->height = e.window.data2;
            return true;
        default: return false;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        event->kind = e.type == SDL_KEYDOWN ? OsEventKind::KeyDown : OsEventKind::KeyUp;
        event->key = OsEvents_VirtualKey(e.key.keysym.sym, &event->extended);
        event->repeat = e.key.repeat != 0;
        event->alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        // A key without an engine number is dropped here, for presses and releases alike.
        return event->key != 0;
    case SDL_TEXTINPUT:
        *text = e.text.text;
        // False with the text set is the pump's sign to decode the string. The pointer leads into
        // the caller's SDL_Event, so it must be used up before the next event overwrites that.
        return false;
    case SDL_MOUSEMOTION:
        // SDL also makes mouse events out of touches. These are skipped here and for buttons and
        // the wheel, since the finger events below already report the touch.
        if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
        event->kind = OsEventKind::MouseMove;
        event->x = e.motion.x;
        event->y = e.motion.y;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) return false;
        event->kind = e.type == SDL_MOUSEBUTTONDOWN ? OsEventKind::ButtonDown : OsEventKind::ButtonUp;
        event->button = Button(e.button.button);
        event->x = e.button.x;
        event->y = e.button.y;
        return event->button != 0;
    case SDL_MOUSEWHEEL:
        if (e.wheel.which == SDL_TOUCH_MOUSEID || e.wheel.y == 0) return false;
        event->kind = OsEventKind::Wheel;
        // Only the direction counts: a y of 3 and a y of 1 both give 120.
        event->delta = e.wheel.y > 0 ? 120 : -120;
        return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        event->kind = e.type == SDL_FINGERDOWN   ? OsEventKind::PointerDown
                      : e.type == SDL_FINGERUP ? OsEventKind::PointerUp
                                               : OsEventKind::PointerMove;
        TouchPosition(e.tfinger, event);
        return true;
    default: return false;
    }
}

} // namespace

int32_t OsEvents_VirtualKey(int32_t systemKey, bool* extended)
{
    *extended = false;
    // SDL's letter codes are the lower-case characters and the engine's numbers the upper-case
    // ones, so SDLK_d gives 'D' whether or not Shift is held.
    if (systemKey >= SDLK_a && systemKey <= SDLK_z) return 'A' + (systemKey - SDLK_a);
    if (systemKey >= SDLK_0 && systemKey <= SDLK_9) return '0' + (systemKey - SDLK_0);
    if (systemKey >= SDLK_F1 && systemKey <= SDLK_F12) return 0x70 + (systemKey - SDLK_F1);
    // F13 to F24 need a range of their own because SDL's codes do not run on from F12, though the
    // engine's do: F12 is 0x7B and F13 is 0x7C.
    if (systemKey >= SDLK_F13 && systemKey <= SDLK_F24) return 0x7C + (systemKey - SDLK_F13);
    for (const KeyRow& row : kKeys)
        if (row.key == systemKey) {
            *extended = row.extended;
            return row.virtualKey;
        }
    return 0;
}

bool OsEvents_NumLock()
{
    return (Sdl().SDL_GetModState() & KMOD_NUM) != 0;
}

void OsEvents_SetNumLock(bool on)
{
    const SDL_Keymod mod = Sdl().SDL_GetModState();
    // Changes the one bit in the state just read, so that the other modifiers keep their values.
    Sdl().SDL_SetModState(static_cast<SDL_Keymod>(on ? mod | KMOD_NUM : mod & ~KMOD_NUM));
}

namespace {

std::chrono::steady_clock::time_point lastGather;

// Asks the window system for new events, when `gather` says so.
void Gather(OsGather gather)
{
    const auto now = std::chrono::steady_clock::now();
    // An unthrottled gather also sets the time, so a throttled pump within a millisecond of it
    // only takes what is already queued.
    if (gather == OsGather::Throttled && now - lastGather < std::chrono::milliseconds(1)) return;
    lastGather = now;
    Sdl().SDL_PumpEvents();
}

} // namespace

bool OsEvents_Pump(OsEventHandler handler, OsGather gather)
{
    // Before SDL opens there is no video system and so no event.
    if (!Sdl_IsOpen() || Sdl().SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    Gather(gather);
    SDL_Event e;
    // SDL_PeepEvents does not gather by itself, which leaves Gather in charge of the system calls.
    // Taking one event per turn is what keeps the later ones queued when the handler ends the
    // game.
    while (Sdl().SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        // Made anew for each event, since Translate sets only the fields its kind uses and the
        // rest must hold their defaults.
        OsEvent event;
        const char* text = nullptr;
        if (Translate(e, &event, &text)) {
            if (handler(event)) return true;
        } else if (text) {
            for (uint32_t c = NextCodePoint(&text); c != 0; c = NextCodePoint(&text)) {
                OsEvent typed;
                typed.kind = OsEventKind::Char;
                typed.codePoint = c;
                if (handler(typed)) return true;
            }
        }
    }
    return false;
}
