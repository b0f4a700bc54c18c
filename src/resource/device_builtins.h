// The native functions of the operating-system, device, hash and encoding
// built-ins that RegisterDeviceFunctions binds (the Halvenor_ names share
// them). Each takes its arguments as the registrar's argument count says.
#pragma once

#include "value/builtin_function_table.h"

// Expands to the full signature of one native function, so get_timer becomes F_get_timer. Followed
// by a semicolon it declares the function, and followed by a body it defines it, which keeps both
// in step. Bodies rely on the parameter names given here, and the unused marks spare those that
// ignore some of them.
#define ZK_DEVICE_BUILTIN(name)                                                                     \
    void F_##name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                \
                  [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// A declaration here makes nothing callable from a script. The function also needs a definition
// and a row in the registrar's tables.
ZK_DEVICE_BUILTIN(get_timer); ZK_DEVICE_BUILTIN(os_get_config); ZK_DEVICE_BUILTIN(os_get_language);
ZK_DEVICE_BUILTIN(os_get_region); ZK_DEVICE_BUILTIN(os_is_paused); ZK_DEVICE_BUILTIN(window_has_focus);
ZK_DEVICE_BUILTIN(code_is_compiled); ZK_DEVICE_BUILTIN(os_is_network_connected);
ZK_DEVICE_BUILTIN(os_request_permission); ZK_DEVICE_BUILTIN(os_check_permission);
ZK_DEVICE_BUILTIN(os_powersave_enable); ZK_DEVICE_BUILTIN(os_lock_orientation);
ZK_DEVICE_BUILTIN(os_set_orientation_lock); ZK_DEVICE_BUILTIN(device_get_tilt_x);
ZK_DEVICE_BUILTIN(device_get_tilt_y); ZK_DEVICE_BUILTIN(device_get_tilt_z); ZK_DEVICE_BUILTIN(device_is_keypad_open);
// These four have bodies of their own, whereas other Halvenor_ names are bound to the plain
// functions, as Halvenor_GetTimer is to F_get_timer.
ZK_DEVICE_BUILTIN(Halvenor_GetPlatform); ZK_DEVICE_BUILTIN(Halvenor_GetDevice);
ZK_DEVICE_BUILTIN(Halvenor_GetCPUDetails); ZK_DEVICE_BUILTIN(Halvenor_GetSessionKey);

ZK_DEVICE_BUILTIN(base64_encode); ZK_DEVICE_BUILTIN(base64_decode); ZK_DEVICE_BUILTIN(md5_string_unicode);
ZK_DEVICE_BUILTIN(md5_string_utf8); ZK_DEVICE_BUILTIN(md5_file); ZK_DEVICE_BUILTIN(sha1_string_unicode);
ZK_DEVICE_BUILTIN(sha1_string_utf8); ZK_DEVICE_BUILTIN(sha1_file);

ZK_DEVICE_BUILTIN(cloud_file_save); ZK_DEVICE_BUILTIN(cloud_string_save); ZK_DEVICE_BUILTIN(cloud_synchronise);
ZK_DEVICE_BUILTIN(analytics_event); ZK_DEVICE_BUILTIN(analytics_event_ext); ZK_DEVICE_BUILTIN(shop_leave_rating);
ZK_DEVICE_BUILTIN(vmq_record_input_playback); ZK_DEVICE_BUILTIN(vmq_save_input_playback);
ZK_DEVICE_BUILTIN(vmq_input_playback);
// F_url_open_ext is registered under names with two and with three arguments, so its body serves
// both counts.
ZK_DEVICE_BUILTIN(url_open); ZK_DEVICE_BUILTIN(url_open_ext); ZK_DEVICE_BUILTIN(url_get_domain);
ZK_DEVICE_BUILTIN(os_get_info); ZK_DEVICE_BUILTIN(clipboard_has_text); ZK_DEVICE_BUILTIN(clipboard_get_text);
ZK_DEVICE_BUILTIN(clipboard_set_text); ZK_DEVICE_BUILTIN(window_handle); ZK_DEVICE_BUILTIN(window_device);
