#include "resource/device_variables.h"

#include "input/window_input.h"
#include "platform/machine/os_info.h"
#include "vm/builtin_var_host.h"

void InstallDeviceVariables()
{
    g_DeviceVariables.osType = 0;
    g_DeviceVariables.osDevice = -1;
    g_DeviceVariables.osVersion = OsInfo_Version();
    g_DeviceVariables.osBrowser = -1;
    GlobalVariableHost host = GlobalVariableHost_Get();
    host.windowClientSize = Window_GetClientSize;
    GlobalVariableHost_Set(host);
}
