// Saving the screen: the back buffer's current screen region read back and
// written as a PNG file into the save area. An empty name is a script
// error; without a graphics device nothing is read and nothing is written.
#pragma once

#include <cstdint>

void Run_ScreenSave(const char* fileName);
// Turns pixels read as B, G, R, A into R, G, B, A (or back), in place.
void SwapRedAndBlue(uint8_t* pixels, int32_t width, int32_t height);
