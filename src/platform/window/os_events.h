// The window system's event queue of the main thread, handed one record at a
// time to the window procedure in a form that names no window system: keys
// as the engine's virtual-key numbers, positions in client pixels, mouse
// buttons 1 left, 2 right, 3 middle, 4 and 5 the extra buttons.
#pragma once

#include <cstdint>

enum class OsEventKind {
    Quit,         // the process was asked to end
    Close,        // the user closed the main window
    KeyDown,
    KeyUp,
    Char,         // one typed character
    MouseMove,
    ButtonDown,
    ButtonUp,
    Wheel,
    FocusGained,
    FocusLost,
    Resized,
    PointerDown,  // touch
    PointerMove,
    PointerUp,
};

struct OsEvent {
    OsEventKind kind = OsEventKind::Quit;
    int32_t key = 0;          // virtual key (key events)
    bool repeat = false;      // the key was already down
    bool extended = false;    // the right-hand Alt, Ctrl or Shift
    bool alt = false;         // Alt is held
    uint32_t codePoint = 0;   // Char
    int32_t x = 0, y = 0;     // client pixels
    int32_t button = 0;
    int32_t delta = 0;        // Wheel: positive away from the user
    int32_t pointerId = 0;
    int32_t width = 0, height = 0;  // Resized: the new client size
};

// Returns true when the event must end the game.
using OsEventHandler = bool (*)(const OsEvent& event);

// When a pump asks the window system for new events (which costs system
// calls) before it takes the queued ones.
enum class OsGather {
    Now,
    // At most once a millisecond: for pumps made thousands of times a second.
    Throttled,
};

// Takes every queued event and hands it to the handler; true as soon as the
// handler ends the game (the events after it stay queued). Nothing is queued
// while no window system is running.
bool OsEvents_Pump(OsEventHandler handler, OsGather gather = OsGather::Now);

// The virtual-key number of a window-system key code (0 for keys the engine
// has no number for); `extended` tells the right-hand Alt, Ctrl and Shift
// apart.
int32_t OsEvents_VirtualKey(int32_t systemKey, bool* extended);

// The keyboard's Num Lock state as the window system keeps it, and setting it.
bool OsEvents_NumLock();
void OsEvents_SetNumLock(bool on);
