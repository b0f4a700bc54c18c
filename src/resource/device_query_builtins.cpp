#include "core/game_header_info.h"
#include "core/timing.h"
#include "input/window_input.h"
#include "lib/builtin_support.h"
#include "platform/machine/os_info.h"
#include "resource/device_builtins.h"
#include "resource/device_queries.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"
#include "input/main_window.h"

ZK_DEVICE_BUILTIN(get_timer) { SetResultReal(result, static_cast<double>(Timing_Time())); }

ZK_DEVICE_BUILTIN(os_get_config)
{
    SetResultString(result, g_GameHeader.configName != nullptr ? g_GameHeader.configName : "Default");
}

ZK_DEVICE_BUILTIN(os_get_language) { SetResultString(result, Device_UserLanguage()); }
ZK_DEVICE_BUILTIN(os_get_region) { SetResultString(result, Device_UserRegion()); }
ZK_DEVICE_BUILTIN(os_is_paused) { SetResultReal(result, g_PauseNotice.thisFrame ? 1.0 : 0.0); }
ZK_DEVICE_BUILTIN(window_has_focus) { SetResultReal(result, Window_IsActive() ? 1.0 : 0.0); }
// This runner executes bytecode.
ZK_DEVICE_BUILTIN(code_is_compiled) { SetResultReal(result, 0.0); }

// The optional argument picks how hard to try to connect; every supported
// mode asks the same question of the host.
ZK_DEVICE_BUILTIN(os_is_network_connected)
{
    const int32_t mode = argc > 0 ? HVGetInt32(args, 0) : 1;
    SetResultBool(result, false);
    if (mode < 0 || mode > 3) {
        RaiseRuntimeError("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n", mode);
        return;
    }
    SetResultBool(result, OsInfo_NetworkConnected());
}

// The permission, power-saving and orientation built-ins of the mobile
// targets: nothing to ask or change on a desktop.
ZK_DEVICE_BUILTIN(os_request_permission) { SetResultReal(result, 0.0); }
ZK_DEVICE_BUILTIN(os_check_permission) { SetResultReal(result, 0.0); }
ZK_DEVICE_BUILTIN(os_powersave_enable) { HVGetBool(args, 0); }

ZK_DEVICE_BUILTIN(os_lock_orientation)
{
    HVGetInt32(args, 0);
    SetResultReal(result, 0.0);
}

ZK_DEVICE_BUILTIN(os_set_orientation_lock)
{
    HVGetBool(args, 1);
    HVGetBool(args, 0);
    SetResultReal(result, 0.0);
}

// A desktop has no tilt sensor and no on-screen keypad.
ZK_DEVICE_BUILTIN(device_get_tilt_x) { SetResultReal(result, 0.0); }
ZK_DEVICE_BUILTIN(device_get_tilt_y) { SetResultReal(result, 0.0); }
ZK_DEVICE_BUILTIN(device_get_tilt_z) { SetResultReal(result, 0.0); }
ZK_DEVICE_BUILTIN(device_is_keypad_open) { SetResultReal(result, 0.0); }

ZK_DEVICE_BUILTIN(Halvenor_GetPlatform) { SetResultReal(result, 0.0); }
ZK_DEVICE_BUILTIN(Halvenor_GetDevice) { SetResultReal(result, -1.0); }
ZK_DEVICE_BUILTIN(Halvenor_GetCPUDetails) { SetResultReal(result, 0.0); }
ZK_DEVICE_BUILTIN(Halvenor_GetSessionKey) { SetResultReal(result, 0.0); }
