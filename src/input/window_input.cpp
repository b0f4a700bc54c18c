/*
 * Opens the main window, reports its client size, reads gamepads as legacy joysticks and owns the
 * single recording file. CreateMainWindow settles the size in order: the background monitor's size
 * if wanted, then the width limit, then the height limit. IO_Finish closes the recording file
 * before it resets the recorder and closes the window.
 */
#include "input/input_recorder.h"
#include "input/window_input.h"

#include <algorithm>
#include <cmath>

#include "input/gamepad.h"
#include "platform/window/gl_window.h"

namespace {

std::FILE* recordingFile = nullptr;
bool recordingPlayback = false;
int32_t windowWidth = 0;
int32_t windowHeight = 0;
bool desktopBackgroundMode = false;

} // namespace

bool CreateMainWindow(int32_t width, int32_t height, uint32_t windowFlags, bool desktopBackground)
{
    int32_t screenWidth = 0, screenHeight = 0, usableHeight = 0;
    const bool haveScreen = GLWindow_GetScreenSize(&screenWidth, &screenHeight, &usableHeight);
    int32_t monitor[4] = {};
    // When the monitor's rectangle cannot be read the request is dropped, and an ordinary window
    // opens with the size and flags given.
    desktopBackground = desktopBackground && GLWindow_GetDisplayRect(0, monitor);
    desktopBackgroundMode = desktopBackground;
    if (desktopBackground) {
        width = monitor[2];
        height = monitor[3];
        // Also makes the height check below use the full screen height instead of the usable one.
        windowFlags |= kWindowBorderlessFlag;
    }
    if (haveScreen) {
        const bool keepAspect = (windowFlags & kWindowKeepAspect) != 0;
        if (width > screenWidth) {
            // The height is scaled before width is overwritten, as the ratio needs the old width:
            // 2560 by 1440 on a screen 1280 wide becomes 1280 by 720.
            if (keepAspect)
                height = static_cast<int32_t>(static_cast<float>(height) *
                                              (static_cast<float>(screenWidth) / static_cast<float>(width)));
            width = screenWidth;
        }
        // A window with a frame keeps clear of the desktop's panels.
        const int32_t usable = (windowFlags & kWindowBorderlessFlag) ? screenHeight : usableHeight;
        // Tests the height left by the width step, so a second scaling can only narrow the window
        // further and it still fits across.
        if (height > usable) {
            if (keepAspect)
                width = static_cast<int32_t>(static_cast<float>(width) *
                                             (static_cast<float>(usable) / static_cast<float>(height)));
            height = usable;
        }
    }
    // Stored before the open, as Window_GetClientSize answers with these while no window is open.
    windowWidth = width;
    windowHeight = height;
    uint32_t style = 0;
    if (windowFlags & kWindowSizeable) style |= kWindowResizable;
    if (windowFlags & kWindowBorderlessFlag) style |= kWindowBorderless;
    if (windowFlags & kWindowStartFullscreen) style |= kWindowFullscreen;
    if (!GLWindow_Open(width, height, style)) return false;
    if (desktopBackground) GLWindow_SetPosition(monitor[0], monitor[1]);
    return true;
}

bool Window_IsDesktopBackground()
{
    return desktopBackgroundMode;
}

void Window_GetClientSize(int32_t* width, int32_t* height)
{
    if (GLWindow_IsOpen()) {
        GLWindow_GetDrawableSize(width, height);
        return;
    }
    *width = windowWidth;
    *height = windowHeight;
}

namespace {

// Standard controllers sit in the first four slots with up positive on the
// stick; other pads have it growing downwards.
constexpr int32_t kStandardSlots = 4;
// Indexed by legacy button bit, holding the pad button to read: bit 0 comes from button 12, bit 7
// from button 4.
constexpr int32_t kStandardButtonOrder[8] = {12, 13, 14, 15, 8, 9, 5, 4};

uint32_t AxisPosition(float v)
{
    // Maps -1 to 0 and 0 to 32768; 1 would give 65536, so the clamp brings it to 65535.
    return static_cast<uint32_t>(std::clamp(std::lround(32768.0 + v * 32768.0), 0L, 65535L));
}

} // namespace

bool Joystick_GetPosition(int32_t device, JoystickPosition* position)
{
    if (device < 0) return false;
    int32_t seen = 0;
    for (int32_t slot = 0; slot < Gamepad_GetCount(); ++slot) {
        const CGamepad* pad = Gamepad_Get(slot);
        // The order of the tests matters: seen counts connected pads only. With pads in slots 0
        // and 3, device 1 passes over slot 0 and matches slot 3.
        if (!pad || !pad->IsConnected() || seen++ != device) continue;
        const bool standard = slot < kStandardSlots;
        // Filled locally, so the caller's position stays untouched when no device matches.
        JoystickPosition p;
        p.x = AxisPosition(pad->AxisValue(0));
        p.y = AxisPosition(standard ? -pad->AxisValue(1) : pad->AxisValue(1));
        for (int32_t n = 0; n < 8; ++n)
            if (pad->ButtonDown(standard ? kStandardButtonOrder[n] : n)) p.buttons |= 1u << n;
        *position = p;
        return true;
    }
    return false;
}

namespace {

void CloseRecordingFile()
{
    if (recordingFile) std::fclose(recordingFile);
    recordingFile = nullptr;
    recordingPlayback = false;
}

} // namespace

bool InputRecording_Open(const std::string& path, bool playback)
{
    // Must come before the mode is set, because closing also clears the playback flag.
    CloseRecordingFile();
    recordingPlayback = playback;
    // Playback needs an existing file; recording creates one or empties what was there.
    recordingFile = std::fopen(path.c_str(), playback ? "rb" : "w+b");
    if (!recordingFile) return false;
    std::setvbuf(recordingFile, nullptr, _IONBF, 0);
    return true;
}

bool InputRecording_IsPlayback()
{
    return recordingPlayback;
}

std::FILE* InputRecording_File()
{
    return recordingFile;
}

void IO_Finish()
{
    CloseRecordingFile();
    InputRecorder_Reset();
    GLWindow_Close();
}
