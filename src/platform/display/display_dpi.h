// The resolution of the main display in dots per inch.
#pragma once

// False (and nothing written) when the display cannot be asked, for example
// while no video system is running.
bool OsDisplay_GetDpi(float* horizontal, float* vertical);
