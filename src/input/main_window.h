// The main window's procedure and its small state: window-system events
// become the event side of the keyboard, mouse, wheel and touch state, focus
// and pause notices, the game-ending close, and fullscreen and resize
// requests. Those requests act through the display reset that the frame
// loop runs ten frames after the last one, never at once.
#pragma once

#include <cstdint>

#include "platform/window/os_events.h"

// Handles one event; true when it ends the game (the window was closed).
bool MainWindowProc(const OsEvent& event);

// Settings the window procedure reads, from the game's options.
struct MainWindowOptions {
    bool altEnterFullscreen = true;
    // Called when the window loses the focus to no other window of the game.
    void (*lostFocus)() = nullptr;
};
void MainWindow_SetOptions(const MainWindowOptions& options);

// The pause notice of a window deactivation: registered when the window
// loses the focus, then shown for one frame by the frame's input stage.
struct PauseNotice {
    bool registered = false;   // set by the window layer on deactivation
    bool thisFrame = false;    // read by os_is_paused
};

extern PauseNotice g_PauseNotice;

// The fullscreen state the game asked for.
void Window_SetFullscreen(bool on);
bool Window_GetFullscreen();
bool Window_HasFocus();
// Whether the main window is the active window; true while no window is open,
// as no other window of the game can hold the focus.
bool Window_IsActive();
// Shows the main window and raises it above the others, unless it is
// fullscreen; nothing without a window.
void Window_BringForward();

// A display reset request: the pending client size (-1 none) and the frames
// left until the reset (0 idle; 1 due this frame).
struct DisplayResetRequest {
    int32_t pendingWidth = -1;
    int32_t pendingHeight = -1;
    int32_t countdown = 0;
};
// One frame of the display reset; returns the request as it stood. While it
// counts down above 1 the windowed window is resized to the pending size
// and the countdown drops; at 1 the request is cleared and the caller
// applies the display mode.
DisplayResetRequest Window_TickDisplayReset();

// window_set_size: records the pending size, kept within the window's size
// limits; unless it is the current client size or fullscreen is requested,
// the reset counts down from ten frames (a reset due this frame stays due, a
// longer countdown is kept).
void Window_SetSize(int32_t width, int32_t height);
// display_reset: the reset runs in the next frame.
void Window_RequestDisplayReset();
DisplayResetRequest Window_GetDisplayReset();
// The fullscreen state the game starts in (the window options), set before
// the window is made; no display reset is requested.
void Window_InitFullscreen(bool on);
