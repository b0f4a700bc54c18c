// Base64 with the standard alphabet and '=' padding.
//
// Base64Encode writes 4 * ceil(count / 3) characters and a NUL; it refuses
// (returns false, writes nothing) when the output cannot hold both. Callers
// that serve scripts then raise Base64EncodeTooSmallError with the encoded
// length and the buffer size.
// Base64Decode stops quietly at the end of the text, at the first '=' and at
// the first character outside the alphabet, and drops bytes that do not fit
// in `size` (one byte stays free for the NUL when `terminate` is set).
#pragma once

#include <cstdint>

inline constexpr const char* Base64EncodeTooSmallError =
    "base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, buffer size %d\n";

bool IsBase64Char(char c);
int64_t Base64EncodedLength(int32_t count);
bool Base64Encode(const void* bytes, int32_t count, char* output, int32_t size);
void Base64Decode(const char* text, int32_t size, uint8_t* output, bool terminate);
// Bytes that decoding the text produces; 0 for an empty text.
int32_t Base64DecodedLength(const char* text);
