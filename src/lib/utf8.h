// UTF-8 helpers shared by the text handling of the whole engine.
// Texts are zero-terminated UTF-8; nothing here validates or allocates. A malformed
// sequence decodes to some value, and no function reads past a text's terminator.
#pragma once
#include <cstdint>

// Byte length of the sequence whose first byte is b (1-4, by the first byte only).
inline int Utf8SequenceLength(unsigned char b)
{
    if (b < 0x80) return 1;
    if ((b & 0xF8) == 0xF0) return 4;
    return (b & 0x20) ? 3 : 2;
}

inline bool Utf8IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decoded value of the sequence at p; stops early (value as far as read) at a terminator.
uint32_t Utf8DecodeAt(const char* p);
// Decodes the sequence at the cursor and moves the cursor past it (never past a terminator).
uint32_t Utf8NextChar(const char*& cursor);
// Writes the encoding of c at the cursor (1-4 bytes, no terminator) and advances it.
void Utf8PutChar(char*& cursor, uint32_t c);
// Number of code points: the bytes before the terminator that are not continuation bytes.
int32_t Utf8Length(const char* text);
// Case-insensitive comparison by code point; 0 when equal.
int32_t Utf8CompareNoCase(const char* a, const char* b);
// Exact comparison of at most n code points; 0 when equal or n <= 0.
int32_t Utf8CompareN(const char* a, const char* b, int32_t n);
// Position of the last code point equal to c1 or c2 (ASCII only), or nullptr.
const char* Utf8FindLastOf(const char* text, char c1, char c2);
// Whether the code point at p is white space (the engine's trimming set).
bool Utf8IsWhitespaceAt(const char* p);
// Byte length of the code point at p, cut short at a terminator (0 at the terminator).
int Utf8CharBytes(const char* p);
