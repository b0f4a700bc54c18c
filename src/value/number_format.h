// The shortest decimal text that reads back as the same double (round to
// nearest, ties to even), laid out the engine's way: exponent form below
// 1e-6 and whenever more than 20 zeros would have to be appended (so 1e20
// prints in full, 1e21 as "1e+21", 1.5e21 as 15 followed by 20 zeros).
// Zero, infinities and NaN are the caller's (they never reach the digits).
#pragma once

#include <cstddef>

constexpr size_t NUMBER_TEXT_SIZE = 256;

// Writes the text of a finite non-zero d into out (NUMBER_TEXT_SIZE bytes); returns its length.
size_t NumberToShortestText(double d, char* out);
