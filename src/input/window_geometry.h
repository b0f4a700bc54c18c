// Window geometry kept for the runner: the colour drawn behind the room.
#pragma once

#include <cstdint>

// 0xBBGGRR; stored with 0xFF as its top byte.
void Window_SetColour(uint32_t colour);
// The low 24 bits of the stored colour.
uint32_t Window_GetColour();
