/*
 * Implements script calls that read or change the GUI layer's size, the application surface, the
 * mouse devices and the virtual keys. Each handler takes its values from args with the HVGet
 * helpers and writes its answer through result. The GUI setters only store into g_GuiSettings; the
 * projection is redone at once only while the GUI pass is running. The width and height getters
 * work their answer out from the same settings, the client size and the application surface. Mouse
 * and key calls share g_InputFrame, where a key's script handle is its table index plus one.
 */
#include "resource/display_builtins.h"

#include <cmath>

#include "input/input_state.h"
#include "input/view_port_table.h"
#include "input/window_input.h"
#include "lib/builtin_support.h"
#include "platform/display/display_dpi.h"
#include "render/surface.h"
#include "room/gui_layer.h"
#include "room/room_draw.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

constexpr double kDefaultDpi = 96.0;

void ApplyGuiNow()
{
    // Outside the GUI pass the new settings are only stored, so the projection in use for other
    // drawing is left alone.
    if (g_GuiSettings.passRunning) ApplyGUIProjection();
}

double Dpi(bool vertical)
{
    float h = 0, v = 0;
    if (!OsDisplay_GetDpi(&h, &v)) return kDefaultDpi;
    return vertical ? v : h;
}

// Works out one GUI dimension. An explicit size wins; a negative one means automatic and takes the
// client size when maximised or without an application surface, otherwise the surface size. With
// set -1, no maximise, surface 640 and scale 2 the answer is 320.
int32_t GuiExtent(int32_t set, bool maximise, int32_t client, int32_t surface, float scale)
{
    int32_t w = set;
    if (w < 0) w = (maximise || g_ApplicationSurfaceId == kNoApplicationSurface) ? client : surface;
    // A script can set a scale of 0, which would otherwise be a division by zero.
    if (scale == 0) scale = 1;
    return static_cast<int32_t>(static_cast<float>(w) / scale);
}

bool GuiDevice(int32_t device)
{
    return device >= 0 && device < kInputDeviceCount;
}

// Checks the handle of a virtual key; null (with the error raised) when out
// of the table.
VirtualKey* KeyFromHandle(RValue* args)
{
    const int32_t index = HVGetInt32(args, 0) - 1;
    if (index < 0 || index >= kVirtualKeyCount) {
        RaiseRuntimeError("Illegal virtual key handle");
        return nullptr;
    }
    return &g_InputFrame.virtualKeys[index];
}

} // namespace

ZK_DEVICE_BUILTIN(display_get_dpi_x) { SetResultReal(result, Dpi(false)); }
ZK_DEVICE_BUILTIN(display_get_dpi_y) { SetResultReal(result, Dpi(true)); }

ZK_DEVICE_BUILTIN(display_set_gui_size)
{
    GuiSettings& gui = g_GuiSettings;
    gui.width = HVGetInt32(args, 0);
    gui.height = HVGetInt32(args, 1);
    // An explicit size ends the maximised mode and drops the scales and offsets it may have left
    // behind.
    gui.maximise = false;
    gui.offsetX = gui.offsetY = kGuiNoOffset;
    gui.scaleX = gui.scaleY = 1.0f;
    ApplyGuiNow();
    SetResultReal(result, 0.0);
}

ZK_DEVICE_BUILTIN(display_set_gui_maximise)
{
    GuiSettings& gui = g_GuiSettings;
    gui.maximise = true;
    gui.offsetX = gui.offsetY = kGuiNoOffset;
    gui.scaleX = gui.scaleY = 1.0f;
    // Negative sizes make GuiExtent pick the automatic size, here the client size because maximise
    // is set.
    gui.width = gui.height = -1;
    // Exactly two arguments of -1 mean the defaults; stored as scales they would turn the GUI size
    // negative.
    const bool bothDefault = argc == 2 && HVGetFloat(args, 0) == -1.0f && HVGetFloat(args, 1) == -1.0f;
    if (!bothDefault) {
        // Arguments fill these in order, so a call with two sets only the scales and the offsets
        // keep kGuiNoOffset. Arguments after the fourth are ignored.
        float* fields[] = {&gui.scaleX, &gui.scaleY, &gui.offsetX, &gui.offsetY};
        for (int i = 0; i < argc && i < 4; ++i) *fields[i] = HVGetFloat(args, i);
    }
    ApplyGuiNow();
}

ZK_DEVICE_BUILTIN(display_get_gui_width)
{
    int32_t w = 0, h = 0;
    Window_GetClientSize(&w, &h);
    const GuiSettings& gui = g_GuiSettings;
    SetResultReal(result, GuiExtent(gui.width, gui.maximise, w, GR_Surface_GetWidth(g_ApplicationSurfaceId),
                                    gui.scaleX));
}

ZK_DEVICE_BUILTIN(display_get_gui_height)
{
    int32_t w = 0, h = 0;
    Window_GetClientSize(&w, &h);
    const GuiSettings& gui = g_GuiSettings;
    SetResultReal(result, GuiExtent(gui.height, gui.maximise, h, GR_Surface_GetHeight(g_ApplicationSurfaceId),
                                    gui.scaleY));
}

ZK_DEVICE_BUILTIN(application_surface_enable)
{
    // Tests the old flag before it is overwritten, so the size is saved only when the surface was
    // enabled until now.
    if (g_ViewPortTable.applicationSurfaceEnabled)
        RoomDraw_SaveApplicationSurfaceSize(g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight);
    g_ViewPortTable.applicationSurfaceEnabled = HVGetReal(args, 0) > 0.5;
}

ZK_DEVICE_BUILTIN(application_surface_draw_enable) { g_ApplicationSurfaceDrawEnabled = HVGetReal(args, 0) > 0.5; }

ZK_DEVICE_BUILTIN(application_surface_is_enabled)
{
    SetResultReal(result, g_ViewPortTable.applicationSurfaceEnabled ? 1.0 : 0.0);
}

ZK_DEVICE_BUILTIN(application_get_position)
{
    int32_t x1, y1, x2, y2;
    Window_GetLetterboxRect(&x1, &y1, &x2, &y2);
    CreateArrayOfReals(&result, 4, static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2),
                       static_cast<double>(y2));
}

ZK_DEVICE_BUILTIN(device_mouse_check_button)
{
    SetResultReal(result, IO_MouseButtonCheck(HVGetInt32(args, 1), HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

ZK_DEVICE_BUILTIN(device_mouse_check_button_pressed)
{
    SetResultReal(result, IO_MouseButtonCheckPressed(HVGetInt32(args, 1), HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

ZK_DEVICE_BUILTIN(device_mouse_check_button_released)
{
    SetResultReal(result, IO_MouseButtonCheckReleased(HVGetInt32(args, 1), HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

ZK_DEVICE_BUILTIN(device_mouse_x) { SetResultReal(result, IO_GetMouseRoomX(HVGetInt32(args, 0))); }
ZK_DEVICE_BUILTIN(device_mouse_y) { SetResultReal(result, IO_GetMouseRoomY(HVGetInt32(args, 0))); }

// Devices 0 to 10 are readable here; no input ever moves device 10, whose
// position therefore reads 0, like that of every device outside the range.
ZK_DEVICE_BUILTIN(device_mouse_raw_x)
{
    // As unsigned, -1 becomes 4294967295, so the one comparison below rejects negative devices as
    // well as those past the end.
    const uint32_t device = static_cast<uint32_t>(HVGetInt32(args, 0));
    SetResultReal(result, device < static_cast<uint32_t>(kInputDeviceCount) ? g_InputFrame.mouseX[device] : 0);
}

ZK_DEVICE_BUILTIN(device_mouse_raw_y)
{
    const uint32_t device = static_cast<uint32_t>(HVGetInt32(args, 0));
    SetResultReal(result, device < static_cast<uint32_t>(kInputDeviceCount) ? g_InputFrame.mouseY[device] : 0);
}

ZK_DEVICE_BUILTIN(device_mouse_x_to_gui)
{
    const int32_t device = HVGetInt32(args, 0);
    // For a device out of range the result stays as the caller set it.
    if (!GuiDevice(device)) return;
    const float x = static_cast<float>(g_InputFrame.mouseX[device]), y = static_cast<float>(g_InputFrame.mouseY[device]);
    const Matrix44& m = g_WindowToGUIMatrix;
    // Multiplies the row vector (x, y, 0, 1) by the matrix, so the translation sits in row 3. The
    // floor rounds downwards on both sides of zero: -0.5 becomes -1.
    SetResultReal(result, std::floor(x * m.m[0][0] + y * m.m[1][0] + m.m[3][0]));
}

ZK_DEVICE_BUILTIN(device_mouse_y_to_gui)
{
    const int32_t device = HVGetInt32(args, 0);
    if (!GuiDevice(device)) return;
    const float x = static_cast<float>(g_InputFrame.mouseX[device]), y = static_cast<float>(g_InputFrame.mouseY[device]);
    const Matrix44& m = g_WindowToGUIMatrix;
    SetResultReal(result, std::floor(x * m.m[0][1] + y * m.m[1][1] + m.m[3][1]));
}

ZK_DEVICE_BUILTIN(virtual_key_add)
{
    // Written first so that a full table answers -1.
    SetResultReal(result, -1.0);
    const int32_t slot = IO_FindFreeVirtualKey();
    if (slot < 0) return;
    VirtualKey& key = g_InputFrame.virtualKeys[slot];
    key.left = HVGetInt32(args, 0);
    key.top = HVGetInt32(args, 1);
    key.width = HVGetInt32(args, 2);
    key.height = HVGetInt32(args, 3);
    key.keyCode = HVGetInt32(args, 4);
    key.right = key.left + key.width;
    key.bottom = key.top + key.height;
    // Assigned rather than combined, so a reused slot loses its old shown bit and the key starts
    // hidden until virtual_key_show.
    key.flags = kVirtualKeyInUse;
    key.reserved0 = key.reserved1 = key.mouseButton = 0;
    // Index 0 gives handle 1. KeyFromHandle takes the 1 off again, which leaves 0 and -1 as
    // handles that name no key.
    SetResultReal(result, key.index + 1);
}

ZK_DEVICE_BUILTIN(virtual_key_delete)
{
    if (KeyFromHandle(args) != nullptr) IO_DeleteVirtualKey(HVGetInt32(args, 0) - 1);
}

ZK_DEVICE_BUILTIN(virtual_key_show)
{
    if (VirtualKey* key = KeyFromHandle(args)) key->flags |= kVirtualKeyShown;
}

ZK_DEVICE_BUILTIN(virtual_key_hide)
{
    if (VirtualKey* key = KeyFromHandle(args)) key->flags &= ~kVirtualKeyShown;
}
