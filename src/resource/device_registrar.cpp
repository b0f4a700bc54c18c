/*
 * Binds script names to the native functions of the device, display, input, hash and video groups.
 * Each table lists a script name, its function and an argument count, and RegisterDeviceFunctions
 * adds the tables one after another, mixed with blocks of stubs. The sequence of those calls
 * decides the function ids, while the order in which the tables are declared does not. Many
 * functions appear under two names, so changing one body changes both.
 */
#include "resource/device_registrar.h"

#include "audio/video_builtins.h"
#include "resource/device_builtins.h"
#include "resource/display_builtins.h"
#include "resource/platform_stubs.h"
#include "vm/reserved_functions.h"

namespace {

// Registration order is part of the interface: function ids follow it.
constexpr BuiltinEntry kVirtualKeyFunctions[] = {
    {"Halvenor_AddVirtualKey", F_virtual_key_add, 5},
    {"Halvenor_DeleteVirtualKey", F_virtual_key_delete, 1},
    {"Halvenor_ShowVirtualKey", F_virtual_key_show, 1},
    {"Halvenor_HideVirtualKey", F_virtual_key_hide, 1},
    {"virtual_key_add", F_virtual_key_add, 5},
    {"virtual_key_delete", F_virtual_key_delete, 1},
    {"virtual_key_show", F_virtual_key_show, 1},
    {"virtual_key_hide", F_virtual_key_hide, 1},
};

// Adding a row here would move the ids of everything registered later, starting with the URL
// functions.
constexpr BuiltinEntry kCloudFunctions[] = {
    {"cloud_file_save", F_cloud_file_save, 2},
    {"cloud_string_save", F_cloud_string_save, 2},
    {"cloud_synchronise", F_cloud_synchronise, 0},
};

// The _ext and _full names share F_url_open_ext and differ only in their argument count, 2 against
// 3.
constexpr BuiltinEntry kUrlFunctions[] = {
    {"Halvenor_OpenURL", F_url_open, 1},
    {"Halvenor_OpenURL_ext", F_url_open_ext, 2},
    {"Halvenor_OpenURL_full", F_url_open_ext, 3},
    {"url_open", F_url_open, 1},
    {"url_open_ext", F_url_open_ext, 2},
    {"url_open_full", F_url_open_ext, 3},
    {"url_get_domain", F_url_get_domain, 1},
};

// A table of its own because os_get_info is registered between the timer and language groups,
// although it is declared ahead of the rating table.
constexpr BuiltinEntry kOsInfoFunctions[] = {
    {"os_get_info", F_os_get_info, 0},
};

constexpr BuiltinEntry kRatingFunctions[] = {
    {"shop_leave_rating", F_shop_leave_rating, 4},
};

// The timer and the configuration name are each listed twice, under an old and a plain name. Both
// rows get their own id but run the same function.
constexpr BuiltinEntry kTimerAndConfigFunctions[] = {
    {"Halvenor_GetTimer", F_get_timer, 0},
    {"Halvenor_GetPlatform", F_Halvenor_GetPlatform, 0},
    {"Halvenor_GetDevice", F_Halvenor_GetDevice, 0},
    {"Halvenor_GetCPUDetails", F_Halvenor_GetCPUDetails, 0},
    {"Halvenor_GetConfig", F_os_get_config, 0},
    {"Halvenor_GetSessionKey", F_Halvenor_GetSessionKey, 0},
    {"get_timer", F_get_timer, 0},
    {"os_get_config", F_os_get_config, 0},
};

constexpr BuiltinEntry kLanguageFunctions[] = {
    {"os_get_language", F_os_get_language, 0},
    {"os_get_region", F_os_get_region, 0},
    {"os_request_permission", F_os_request_permission, 1},
    {"os_check_permission", F_os_check_permission, 1},
    {"code_is_compiled", F_code_is_compiled, 0},
};

// Both spellings of maximise lead to one function.
constexpr BuiltinEntry kDisplayFunctions[] = {
    {"display_get_dpi_x", F_display_get_dpi_x, 0},
    {"display_get_dpi_y", F_display_get_dpi_y, 0},
    {"display_set_gui_size", F_display_set_gui_size, 2},
    {"display_get_gui_width", F_display_get_gui_width, 0},
    {"display_get_gui_height", F_display_get_gui_height, 0},
    {"display_set_gui_maximise", F_display_set_gui_maximise, 2},
    {"display_set_gui_maximize", F_display_set_gui_maximise, 2},
};

// The old names are added before the device_mouse ones, with the old tilt names in between.
// Merging this table with the next would reorder the ids.
constexpr BuiltinEntry kOldMouseFunctions[] = {
    {"Halvenor_MouseCheckButton", F_device_mouse_check_button, 2},
    {"Halvenor_MouseCheckButtonPressed", F_device_mouse_check_button_pressed, 2},
    {"Halvenor_MouseCheckButtonReleased", F_device_mouse_check_button_released, 2},
    {"Halvenor_MouseX", F_device_mouse_x, 1},
    {"Halvenor_MouseY", F_device_mouse_y, 1},
    {"Halvenor_MouseXRaw", F_device_mouse_raw_x, 1},
    {"Halvenor_MouseYRaw", F_device_mouse_raw_y, 1},
};

// The two _to_gui functions have no counterpart among the old mouse names, so the two tables don't
// match row for row.
constexpr BuiltinEntry kMouseDeviceFunctions[] = {
    {"device_mouse_check_button", F_device_mouse_check_button, 2},
    {"device_mouse_check_button_pressed", F_device_mouse_check_button_pressed, 2},
    {"device_mouse_check_button_released", F_device_mouse_check_button_released, 2},
    {"device_mouse_x", F_device_mouse_x, 1},
    {"device_mouse_y", F_device_mouse_y, 1},
    {"device_mouse_raw_x", F_device_mouse_raw_x, 1},
    {"device_mouse_raw_y", F_device_mouse_raw_y, 1},
    {"device_mouse_x_to_gui", F_device_mouse_x_to_gui, 1},
    {"device_mouse_y_to_gui", F_device_mouse_y_to_gui, 1},
};

constexpr BuiltinEntry kOldTiltFunctions[] = {
    {"Halvenor_GetTiltX", F_device_get_tilt_x, 0},
    {"Halvenor_GetTiltY", F_device_get_tilt_y, 0},
    {"Halvenor_GetTiltZ", F_device_get_tilt_z, 0},
    {"Halvenor_IsKeypadOpen", F_device_is_keypad_open, 0},
};

// The tilt and keypad functions are bound here a second time, and the pause and focus queries
// follow them under a single name.
constexpr BuiltinEntry kTiltAndFocusFunctions[] = {
    {"device_get_tilt_x", F_device_get_tilt_x, 0},
    {"device_get_tilt_y", F_device_get_tilt_y, 0},
    {"device_get_tilt_z", F_device_get_tilt_z, 0},
    {"device_is_keypad_open", F_device_is_keypad_open, 0},
    {"os_is_paused", F_os_is_paused, 0},
    {"window_has_focus", F_window_has_focus, 0},
};

constexpr BuiltinEntry kHashFunctions[] = {
    {"base64_encode", F_base64_encode, 1},
    {"base64_decode", F_base64_decode, 1},
    {"md5_string_unicode", F_md5_string_unicode, 1},
    {"md5_string_utf8", F_md5_string_utf8, 1},
    {"md5_file", F_md5_file, 1},
    {"sha1_string_unicode", F_sha1_string_unicode, 1},
    {"sha1_string_utf8", F_sha1_string_utf8, 1},
    {"sha1_file", F_sha1_file, 1},
};

// A count has to cover the highest argument the body reads: F_os_set_orientation_lock fetches
// arguments 1 and 0, hence 2.
constexpr BuiltinEntry kPowerAndOrientationFunctions[] = {
    {"os_is_network_connected", F_os_is_network_connected, 0},
    {"os_powersave_enable", F_os_powersave_enable, 1},
    {"os_lock_orientation", F_os_lock_orientation, 1},
    {"os_set_orientation_lock", F_os_set_orientation_lock, 2},
};

// The extended event has the only negative count in these tables, so code that walks the rows
// can't assume a count of zero or more.
constexpr BuiltinEntry kAnalyticsFunctions[] = {
    {"analytics_event", F_analytics_event, 1},
    {"analytics_event_ext", F_analytics_event_ext, -1},
};

// One row kept apart so that it can sit between the phone stubs and the application surface
// functions.
constexpr BuiltinEntry kReleaseModeFunctions[] = {
    {"qes_release_mode", F_qes_release_mode, 1},
};

constexpr BuiltinEntry kApplicationSurfaceFunctions[] = {
    {"application_surface_draw_enable", F_application_surface_draw_enable, 1},
    {"application_get_position", F_application_get_position, 0},
    {"application_surface_enable", F_application_surface_enable, 1},
    {"application_surface_is_enabled", F_application_surface_is_enabled, 0},
};

constexpr BuiltinEntry kInputPlaybackFunctions[] = {
    {"vmq_record_input_playback", F_vmq_record_input_playback, 1},
    {"vmq_save_input_playback", F_vmq_save_input_playback, 1},
    {"vmq_input_playback", F_vmq_input_playback, 1},
};

constexpr BuiltinEntry kVideoFunctions[] = {
    {"video_open", F_video_open, 1},
    {"video_close", F_video_close, 0},
    {"video_draw", F_video_draw, 0},
    {"video_set_volume", F_video_set_volume, 1},
    {"video_pause", F_video_pause, 0},
    {"video_resume", F_video_resume, 0},
    {"video_enable_loop", F_video_enable_loop, 1},
    {"video_seek_to", F_video_seek_to, 1},
    {"video_get_duration", F_video_get_duration, 0},
    {"video_get_position", F_video_get_position, 0},
    {"video_get_status", F_video_get_status, 0},
    {"video_get_format", F_video_get_format, 0},
    {"video_is_looping", F_video_is_looping, 0},
    {"video_get_volume", F_video_get_volume, 0},
};

// Two tables of one name each, because AddStubFunctions binds a whole table to a single function
// and these two names need different ones.
constexpr StubName kRealStubName[] = {{"extension_stubfunc_real", 0}};
constexpr StubName kStringStubName[] = {{"extension_stubfunc_string", 0}};

}  // namespace

// The order of these calls is the contract: moving, merging or dropping one shifts the ids of what
// comes after it. New functions disturb the fewest ids when they are added as late as possible.
void RegisterDeviceFunctions()
{
    RegisterIAPFunctions();
    AddBuiltinFunctions(kVirtualKeyFunctions);
    // Stub tables hold only names and counts, and the function passed beside them answers for
    // every name in the table.
    AddStubFunctions(kPushAndAchievementStubs, extension_stubfunc_real);
    AddBuiltinFunctions(kCloudFunctions);
    AddBuiltinFunctions(kUrlFunctions);
    AddStubFunctions(kClickableStubs, extension_stubfunc_real);
    AddBuiltinFunctions(kRatingFunctions);
    AddBuiltinFunctions(kTimerAndConfigFunctions);
    // This call comes after the timer table even though its table is declared earlier. The
    // sequence here is what counts.
    AddBuiltinFunctions(kOsInfoFunctions);
    AddBuiltinFunctions(kLanguageFunctions);
    AddBuiltinFunctions(kDisplayFunctions);
    AddStubFunctions(kAchievementLoginStubs, extension_stubfunc_real);
    AddBuiltinFunctions(kOldMouseFunctions);
    AddBuiltinFunctions(kOldTiltFunctions);
    AddBuiltinFunctions(kMouseDeviceFunctions);
    AddBuiltinFunctions(kTiltAndFocusFunctions);
    AddBuiltinFunctions(kHashFunctions);
    AddBuiltinFunctions(kPowerAndOrientationFunctions);
    AddBuiltinFunctions(kAnalyticsFunctions);
    AddStubFunctions(kWinPhoneStubs, extension_stubfunc_real);
    AddBuiltinFunctions(kReleaseModeFunctions);
    AddBuiltinFunctions(kApplicationSurfaceFunctions);
    AddStubFunctions(kRealStubName, extension_stubfunc_real);
    AddStubFunctions(kStringStubName, extension_stubfunc_string);
    AddStubFunctions(kConsoleStubs, PlatformStub);
    AddStubFunctions(kAdStubs, extension_stubfunc_real);
    AddBuiltinFunctions(kInputPlaybackFunctions);
    // The console stubs come in two blocks because the advertising stubs and input playback
    // functions are registered between them. Joining the blocks would renumber those functions.
    AddStubFunctions(kConsoleStubsLater, PlatformStub);
    AddBuiltinFunctions(kVideoFunctions);
    AddStubFunctions(kSwitchStubs, PlatformStub);
    // The internal functions are registered last, so any row added above moves their ids as well.
    RegisterInternalFunctions();
}
