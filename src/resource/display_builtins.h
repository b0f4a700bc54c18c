// The display, GUI-layer, application-surface, mouse-device and virtual-key
// built-ins that RegisterDeviceFunctions binds (the Halvenor_ names share
// them).
#pragma once

#include "resource/device_builtins.h"

// Declares the script handlers with the same macro that heads their definitions, so registration
// code can bind them by name without seeing their bodies.
ZK_DEVICE_BUILTIN(display_get_dpi_x); ZK_DEVICE_BUILTIN(display_get_dpi_y); ZK_DEVICE_BUILTIN(display_set_gui_size);
ZK_DEVICE_BUILTIN(display_get_gui_width); ZK_DEVICE_BUILTIN(display_get_gui_height);
ZK_DEVICE_BUILTIN(display_set_gui_maximise);

ZK_DEVICE_BUILTIN(application_surface_enable); ZK_DEVICE_BUILTIN(application_surface_draw_enable);
ZK_DEVICE_BUILTIN(application_surface_is_enabled); ZK_DEVICE_BUILTIN(application_get_position);

// The device is the first argument throughout this group; the three button checks take the button
// as the second.
ZK_DEVICE_BUILTIN(device_mouse_check_button); ZK_DEVICE_BUILTIN(device_mouse_check_button_pressed);
ZK_DEVICE_BUILTIN(device_mouse_check_button_released); ZK_DEVICE_BUILTIN(device_mouse_x);
ZK_DEVICE_BUILTIN(device_mouse_y); ZK_DEVICE_BUILTIN(device_mouse_raw_x); ZK_DEVICE_BUILTIN(device_mouse_raw_y);
ZK_DEVICE_BUILTIN(device_mouse_x_to_gui); ZK_DEVICE_BUILTIN(device_mouse_y_to_gui);

// virtual_key_add answers a one-based handle, or -1 when the table is full, and the other three
// calls take that handle.
ZK_DEVICE_BUILTIN(virtual_key_add); ZK_DEVICE_BUILTIN(virtual_key_delete); ZK_DEVICE_BUILTIN(virtual_key_show);
ZK_DEVICE_BUILTIN(virtual_key_hide);
