// The platform variables os_type, os_device, os_version, os_browser,
// browser_width and browser_height, and the values behind them: the fixed
// values of this runner, the host's version, and the main window's client
// size read at each access.
#pragma once

struct DeviceVariableState {
    double osType = 0;
    double osDevice = -1;
    double osVersion = 0;
    double osBrowser = -1;
};
extern DeviceVariableState g_DeviceVariables;

// Fills the platform values.
void InstallDeviceVariables();
// The six platform variables, in order, all read-only.
void RegisterDeviceVariables();
