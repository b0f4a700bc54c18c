// The scrambling of the skeleton texts (JSON and atlas) inside sprite
// records: byte i is XORed with the low byte of (i * 61 + 23). The same
// operation scrambles and unscrambles; the runner unscrambles a record's
// texts in place before parsing them and the game-data builder scrambles
// them when it writes a skeleton sprite.
#pragma once

#include <cstdint>

void SkeletonText_Unscramble(uint8_t* text, uint32_t length);
