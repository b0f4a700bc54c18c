// The game speed built-ins: game_set_speed and game_get_speed set and read
// the frame timer's target as frames per second (type 0) or microseconds per
// frame (type 1). A target of 0 means the game has set none.
#pragma once

#include <cstdint>

// Game speed types.
constexpr int32_t GAME_SPEED_FPS = 0;
constexpr int32_t GAME_SPEED_MICROSECONDS = 1;

void RegisterGameSpeedFunctions();
