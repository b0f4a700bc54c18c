// Display and window built-ins: the display's size and refresh rate, the
// display reset, the frame cycle's switches (draw events, timing method,
// sleep margin, vector-sprite antialiasing), the window's caption, cursor,
// colour, position, size, fullscreen state and size limits, the display
// outputs, and the mouse on the screen, in the window and in room
// coordinates. Several exist only so that games written for other
// platforms run: they do nothing.
#include "draw/draw_builtins.h"

#include <algorithm>
#include <vector>

#include "asset/vector_draw.h"
#include "core/main_loop_state.h"
#include "core/timing.h"
#include "draw/draw_support.h"
#include "input/main_window.h"
#include "input/view_port_table.h"
#include "input/window_caption.h"
#include "input/window_geometry.h"
#include "input/window_input.h"
#include "input/window_size_limits.h"
#include "platform/window/gl_window.h"
#include "render/d3d_display.h"
#include "render/d3d_frame.h"
#include "room/room.h"
#include "value/arg_fetchers.h"

namespace {

// The window is asked for both sizes at once, so the width is fetched and dropped.
int32_t ClientHeight()
{
    int32_t w = 0, h = 0;
    Window_GetClientSize(&w, &h);
    return h;
}

int32_t ClientWidth()
{
    int32_t w = 0, h = 0;
    Window_GetClientSize(&w, &h);
    return w;
}

} // namespace

void F_DisplayGetWidth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, g_D3DDisplay.displayWidth);
}

void F_DisplayGetHeight(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, g_D3DDisplay.displayHeight);
}

void F_DisplayGetFrequency(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, g_FramePacing.displayRefreshRate);
}

void F_DisplayGetOrientation(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, 0);
}

void F_DisplayReset(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Only the low byte of the argument counts, so 256 acts like 0 and turns multisampling off.
    const int32_t samples = HVGetInt32(args, 0) & 0xFF;
    const bool vsync = HVGetBool(args, 1);
    // The level is tested as a bit of the mask: 4 is accepted when the mask has the bit of value
    // 4.
    const bool supported = samples != 0 && (static_cast<uint32_t>(samples) & g_D3DDisplay.multisampleMask) != 0;
    g_D3DDisplay.multisampleLevel = supported ? samples : 0;
    g_D3DDisplay.vsync = vsync;
    // Both settings are stored before the reset is requested, so that the reset finds the new
    // values.
    Window_RequestDisplayReset();
}

void F_DisplayMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int32_t x = 0, y = 0;
    // The position comes as a pair; the part not asked for is dropped.
    GLWindow_GetGlobalMouse(&x, &y);
    InitReal(result, x);
}

void F_DisplayMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int32_t x = 0, y = 0;
    GLWindow_GetGlobalMouse(&x, &y);
    InitReal(result, y);
}

void F_DisplayMouseSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t x = HVGetInt32(args, 0), y = HVGetInt32(args, 1);
    // The pointer is left alone while the player is working in another window.
    if (Window_HasFocus()) GLWindow_WarpMouseGlobal(x, y);
}

void F_DrawEnableDrawevent(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_MainLoop.drawEventsEnabled = HVGetBool(args, 0);
}

void F_DisplayDoesNothing(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, 0);
}

void F_DisplaySetTimingMethod(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t method = HVGetInt32(args, 0);
    // Any other number leaves the current method as it is.
    if (method == 0) g_FramePacing.sleepTiming = true;
    if (method == 1) g_FramePacing.sleepTiming = false;
}

void F_DisplayGetTimingMethod(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, g_FramePacing.sleepTiming ? 0 : 1);
}

void F_DisplaySetSleepMargin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Timing_SetSleepMargin(static_cast<uint32_t>(HVGetInt32(args, 0)));
}

void F_DisplayGetSleepMargin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, Timing_SleepMargin());
}

void F_DrawEnableSwfAa(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SWFAAEnabled = HVGetBool(args, 0);
}

void F_DrawSetSwfAaLevel(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Limiting the level here means that the stored value stays between 0 and 1 as far as scripts
    // can set it.
    SWFAALevel = std::clamp(HVGetFloat(args, 0), 0.0f, 1.0f);
}

void F_DrawGetSwfAaLevel(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, SWFAALevel);
}

// Unlike F_DisplayDoesNothing, this does not write to result at all.
void F_WindowSetIgnored(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_WindowGetVisible(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, 1);
}

void F_WindowGetFalse(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, 0);
}

void F_WindowSetFullscreen(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const bool on = HVGetBool(args, 0);
    // Asking for the state the window already has must stop here: a second request for fullscreen
    // would otherwise replace the saved window size with the fullscreen one.
    if (on == Window_GetFullscreen()) return;
    if (on) {
        // The size is saved before the switch, while the back buffer still has its windowed
        // dimensions.
        g_D3DDisplay.savedStartWidth = g_D3DDisplay.backBufferWidth;
        g_D3DDisplay.savedStartHeight = g_D3DDisplay.backBufferHeight;
    }
    // The flag is set before the window is told, so code that runs during the switch sees the
    // requested state.
    g_D3DDisplay.fullscreenRequested = on;
    Window_SetFullscreen(on);
}

void F_WindowGetFullscreen(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, Window_GetFullscreen() ? 1 : 0);
}

void F_WindowSetCaption(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetCaption(HVGetString(args, 0));
}

void F_WindowGetCaption(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The caption is turned into a script string value, since the result is text and not a number.
    CreateStringRValue(&result, Window_GetCaption());
}

void F_WindowSetCursor(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetCursor(HVGetInt32(args, 0));
}

void F_WindowGetCursor(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, Window_GetCursor());
}

void F_WindowSetColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetColour(static_cast<uint32_t>(HVGetInt32(args, 0)));
}

void F_WindowGetColour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The setter passes on all 32 bits, so the top byte is removed here and scripts see a plain
    // 0xBBGGRR value.
    InitReal(result, Window_GetColour() & 0xFFFFFFu);
}

void F_WindowSetMinWidth(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetMinWidth(HVGetInt32(args, 0));
}

void F_WindowSetMaxWidth(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetMaxWidth(HVGetInt32(args, 0));
}

void F_WindowSetMinHeight(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetMinHeight(HVGetInt32(args, 0));
}

void F_WindowSetMaxHeight(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Window_SetMaxHeight(HVGetInt32(args, 0));
}

void F_WindowSetSize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t w = HVGetInt32(args, 0), h = HVGetInt32(args, 1);
    Window_SetSize(w, h);
}

void F_WindowSetPosition(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t x = HVGetInt32(args, 0), y = HVGetInt32(args, 1);
    Window_SetPosition(x, y);
}

void F_WindowSetRectangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t x = HVGetInt32(args, 0), y = HVGetInt32(args, 1);
    const int32_t w = HVGetInt32(args, 2), h = HVGetInt32(args, 3);
    Window_SetRectangle(x, y, w, h);
}

void F_WindowGetX(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, Window_GetClientX());
}

void F_WindowGetY(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, Window_GetClientY());
}

// Gives one flat array for a rectangle in four numbers. Each display output adds eight values, the
// four of its overlap and then the four of its desktop rectangle, so two outputs give 16 and none
// gives an empty array.
void F_WindowGetVisibleRects(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x1 = HVGetReal(args, 0), y1 = HVGetReal(args, 1);
    const double x2 = HVGetReal(args, 2), y2 = HVGetReal(args, 3);
    std::vector<DisplayOutputRect> outputs;
    GetDisplayOutputRects(x1, y1, x2, y2, outputs);
    std::vector<double> values;
    for (const DisplayOutputRect& o : outputs) {
        // The order matters to scripts, which can tell the two rectangles apart only by their
        // place in the array.
        values.insert(values.end(), o.overlap, o.overlap + 4);
        values.insert(values.end(), o.desktop, o.desktop + 4);
    }
    Draw_RealArray(result, values.data(), static_cast<int32_t>(values.size()));
}

void F_WindowMouseSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t x = HVGetInt32(args, 0), y = HVGetInt32(args, 1);
    Window_SetMousePosition(x, y);
}

void F_WindowCenter(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // A fullscreen window or one serving as the desktop background has no free position to centre.
    if (Window_GetFullscreen() || Window_IsDesktopBackground()) return;
    GLWindow_Centre();
}

void F_WindowGetWidth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, ClientWidth());
}

void F_WindowGetHeight(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, ClientHeight());
}

void F_WindowMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, IO_GetMouseWindowX());
}

void F_WindowMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, IO_GetMouseWindowY());
}

void F_WindowViewMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, IO_GetViewMouseX(HVGetInt32(args, 0)));
}

void F_WindowViewMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, IO_GetViewMouseY(HVGetInt32(args, 0)));
}

void F_WindowViewsMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The conversion needs the whole point, so both coordinates are fetched even though one is
    // returned.
    int32_t x = IO_GetMouseWindowX(), y = IO_GetMouseWindowY();
    // Without a current room there is nothing to convert to, and the window position is returned
    // as it is.
    if (CurrentRoom) WindowToRoom(x, y, &x, &y);
    InitReal(result, x);
}

void F_WindowViewsMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int32_t x = IO_GetMouseWindowX(), y = IO_GetMouseWindowY();
    // The same fallback as for x, so the two coordinates always belong to the same system.
    if (CurrentRoom) WindowToRoom(x, y, &x, &y);
    InitReal(result, y);
}

void F_WindowViewMouseSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t view = HVGetInt32(args, 0), x = HVGetInt32(args, 1), y = HVGetInt32(args, 2);
    // The position is relative to one view; F_WindowViewsMouseSet takes no view index.
    Window_SetViewMousePosition(view, x, y);
}

void F_WindowViewsMouseSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t x = HVGetInt32(args, 0), y = HVGetInt32(args, 1);
    Window_SetViewsMousePosition(x, y);
}
