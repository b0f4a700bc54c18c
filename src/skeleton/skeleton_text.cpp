/*
 * XORs a buffer in place, keyed by index, so a call must start at the text's first byte.
 */
#include "skeleton/skeleton_text.h"

void SkeletonText_Unscramble(uint8_t* text, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        text[i] ^= static_cast<uint8_t>(i * 61u + 23u);
}
