// The platform values behind os_type, os_device, os_version, os_browser,
// browser_width and browser_height: the fixed values of this runner, the
// host's version, and the main window's client size read at each access.
#pragma once

// Fills the platform values and installs the window-size hook.
void InstallDeviceVariables();
