/*
 * Serves six platform values to scripts through getters bound by name. The four os_ getters read
 * g_DeviceVariables, which InstallDeviceVariables fills, while the two browser_ getters ask the
 * window for its client size on every read and so follow a resize. Until the install call has run,
 * os_version reads as the struct's initial 0; the other three already start at the values it
 * assigns.
 */
#include "resource/device_variables.h"

#include "input/window_input.h"
#include "platform/machine/os_info.h"
#include "value/rvalue.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

DeviceVariableState g_DeviceVariables;

namespace {

bool GV_OsType(CInstance*, int32_t, RValue* result) { return VarSetReal(result, g_DeviceVariables.osType); }
bool GV_OsDevice(CInstance*, int32_t, RValue* result) { return VarSetReal(result, g_DeviceVariables.osDevice); }
bool GV_OsVersion(CInstance*, int32_t, RValue* result) { return VarSetReal(result, g_DeviceVariables.osVersion); }
bool GV_OsBrowser(CInstance*, int32_t, RValue* result) { return VarSetReal(result, g_DeviceVariables.osBrowser); }
bool BrowserSize(RValue* result, bool height)
{
    // The zeros are what a script reads if the window call leaves its outputs unwritten.
    int32_t w = 0, h = 0;
    Window_GetClientSize(&w, &h);
    return VarSetReal(result, height ? h : w);
}
bool GV_BrowserWidth(CInstance*, int32_t, RValue* result) { return BrowserSize(result, false); }
bool GV_BrowserHeight(CInstance*, int32_t, RValue* result) { return BrowserSize(result, true); }

} // namespace

void InstallDeviceVariables()
{
    g_DeviceVariables.osType = 0;
    g_DeviceVariables.osDevice = -1;
    g_DeviceVariables.osVersion = OsInfo_Version();
    g_DeviceVariables.osBrowser = -1;
}

void RegisterDeviceVariables()
{
    AddBuiltinVariable("os_type", GV_OsType, nullptr);
    AddBuiltinVariable("os_device", GV_OsDevice, nullptr);
    AddBuiltinVariable("os_version", GV_OsVersion, nullptr);
    AddBuiltinVariable("os_browser", GV_OsBrowser, nullptr);
    AddBuiltinVariable("browser_width", GV_BrowserWidth, nullptr);
    AddBuiltinVariable("browser_height", GV_BrowserHeight, nullptr);
}
