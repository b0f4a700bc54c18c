#include "resource/device_registrar.h"

#include "resource/device_builtins.h"
#include "vm/reserved_functions.h"

namespace {

// Registration order is part of the interface: function ids follow it.
constexpr BuiltinEntry kDeviceFunctions[] = {
    {"Halvenor_GetTimer", F_get_timer, 0},
    {"Halvenor_GetPlatform", F_Halvenor_GetPlatform, 0},
    {"Halvenor_GetDevice", F_Halvenor_GetDevice, 0},
    {"Halvenor_GetCPUDetails", F_Halvenor_GetCPUDetails, 0},
    {"Halvenor_GetConfig", F_os_get_config, 0},
    {"Halvenor_GetSessionKey", F_Halvenor_GetSessionKey, 0},
    {"get_timer", F_get_timer, 0},
    {"os_get_config", F_os_get_config, 0},
    {"os_get_language", F_os_get_language, 0},
    {"os_get_region", F_os_get_region, 0},
    {"os_request_permission", F_os_request_permission, 1},
    {"os_check_permission", F_os_check_permission, 1},
    {"code_is_compiled", F_code_is_compiled, 0},
    {"Halvenor_GetTiltX", F_device_get_tilt_x, 0},
    {"Halvenor_GetTiltY", F_device_get_tilt_y, 0},
    {"Halvenor_GetTiltZ", F_device_get_tilt_z, 0},
    {"Halvenor_IsKeypadOpen", F_device_is_keypad_open, 0},
    {"device_get_tilt_x", F_device_get_tilt_x, 0},
    {"device_get_tilt_y", F_device_get_tilt_y, 0},
    {"device_get_tilt_z", F_device_get_tilt_z, 0},
    {"device_is_keypad_open", F_device_is_keypad_open, 0},
    {"os_is_paused", F_os_is_paused, 0},
    {"window_has_focus", F_window_has_focus, 0},
    {"base64_encode", F_base64_encode, 1},
    {"base64_decode", F_base64_decode, 1},
    {"md5_string_unicode", F_md5_string_unicode, 1},
    {"md5_string_utf8", F_md5_string_utf8, 1},
    {"md5_file", F_md5_file, 1},
    {"sha1_string_unicode", F_sha1_string_unicode, 1},
    {"sha1_string_utf8", F_sha1_string_utf8, 1},
    {"sha1_file", F_sha1_file, 1},
    {"os_is_network_connected", F_os_is_network_connected, 0},
    {"os_powersave_enable", F_os_powersave_enable, 1},
    {"os_lock_orientation", F_os_lock_orientation, 1},
    {"os_set_orientation_lock", F_os_set_orientation_lock, 2},
};

}  // namespace

void RegisterDeviceFunctions()
{
    AddBuiltinFunctions(kDeviceFunctions);
    RegisterInternalFunctions();
}
