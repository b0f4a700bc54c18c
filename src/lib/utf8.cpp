/*
 * Walks zero-terminated UTF-8 by code point on top of Utf8CharBytes, which cuts a sequence short
 * at the terminator. Utf8DecodeAt relies on that length, Utf8NextChar pairs the two to decode and
 * advance, and the comparisons are loops over Utf8NextChar. A cursor at the terminator yields 0
 * and stays there, so a loop may call again at the end without moving past it.
 */
#include "lib/utf8.h"

#include <cstring>
#include <utf8proc.h>

int Utf8CharBytes(const char* p)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    if (s[0] == 0) return 0;
    int n = Utf8SequenceLength(s[0]);
    // With the bytes E2 82 and then the terminator, the lead byte announces 3 but the result is 2,
    // so a cursor moved by it stops at the terminator.
    for (int i = 1; i < n; ++i)
        if (s[i] == 0) return i;
    return n;
}

uint32_t Utf8DecodeAt(const char* p)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    const int n = Utf8CharBytes(p);
    // Missing continuation bytes of a sequence cut off by the terminator count as zero bits.
    uint32_t b1 = n > 1 ? (s[1] & 0x3Fu) : 0, b2 = n > 2 ? (s[2] & 0x3Fu) : 0, b3 = n > 3 ? (s[3] & 0x3Fu) : 0;
    // Chosen by the lead byte's full length, not by n, so the bits present keep their places. E2
    // 82 AC gives 2000 + 80 + 2C = 20AC in hex.
    switch (Utf8SequenceLength(s[0])) {
    case 1: return s[0];
    case 2: return ((s[0] & 0x1Fu) << 6) | b1;
    case 3: return ((s[0] & 0x0Fu) << 12) | (b1 << 6) | b2;
    default: return ((s[0] & 0x07u) << 18) | (b1 << 12) | (b2 << 6) | b3;
    }
}

uint32_t Utf8NextChar(const char*& cursor)
{
    uint32_t c = Utf8DecodeAt(cursor);
    cursor += Utf8CharBytes(cursor);
    return c;
}

// The caller must leave room for up to four bytes, as no bound is checked here.
void Utf8PutChar(char*& cursor, uint32_t c)
{
    unsigned char* o = reinterpret_cast<unsigned char*>(cursor);
    if (c < 0x80) {
        *o++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
        *o++ = static_cast<unsigned char>(0xC0 | ((c >> 6) & 0x1F));
        *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *o++ = static_cast<unsigned char>(0xE0 | ((c >> 12) & 0x0F));
        *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
        *o++ = static_cast<unsigned char>(0xF0 | ((c >> 18) & 0x07));
        *o++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    cursor = reinterpret_cast<char*>(o);
}

int32_t Utf8Length(const char* text)
{
    // The byte length first, so that the count below reads only bytes of the text.
    const size_t bytes = std::strlen(text);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + bytes;
    int64_t continuation = 0;
    // Eight bytes at a time: a continuation byte has its top bits 10.
    const uint64_t ones = 0x0101010101010101ull;
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        // Bit 0 of each byte becomes 1 where bit 7 is set and bit 6 is clear. The multiplication
        // then adds the eight bytes into the top one, whose sum of at most 8 cannot overflow.
        const uint64_t cont = (~w >> 6) & (w >> 7) & ones;
        continuation += static_cast<int64_t>((cont * ones) >> 56);
    }
    for (; p < end; ++p) continuation += Utf8IsContinuation(*p);
    return static_cast<int32_t>(static_cast<int64_t>(bytes) - continuation);
}

static uint32_t LowerLow16(uint32_t c)
{
    // Locale-independent lower-case mapping of the code point's low 16 bits.
    int32_t m = utf8proc_tolower(static_cast<int32_t>(c & 0xFFFF));
    return static_cast<uint32_t>(m) & 0xFFFF;
}

int32_t Utf8CompareNoCase(const char* a, const char* b)
{
    if (*a == 0 && *b == 0) return 0;
    for (;;) {
        uint32_t ca = Utf8NextChar(a), cb = Utf8NextChar(b);
        if (LowerLow16(ca) != LowerLow16(cb)) return static_cast<int32_t>(ca - cb);
        if (ca == 0 && cb == 0) return 0;
        // Low halves can match while only one text has ended, for instance against code point
        // 10000 hex; the comparison then stops as unequal.
        if (ca == 0 || cb == 0) return static_cast<int32_t>(ca - cb);
    }
}

int32_t Utf8CompareN(const char* a, const char* b, int32_t n)
{
    if (*a == 0 && *b == 0) return 0;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t ca = Utf8NextChar(a), cb = Utf8NextChar(b);
        if (ca != cb) return static_cast<int32_t>(ca - cb);
        if (ca == 0) return 0;
    }
    return 0;
}

const char* Utf8FindLastOf(const char* text, char c1, char c2)
{
    // A non-ASCII byte becomes negative where it is read as signed char, and so matches no decoded
    // code point.
    const int32_t v1 = static_cast<signed char>(c1), v2 = static_cast<signed char>(c2);
    const char* p = text + std::strlen(text);
    // A search for the zero character finds the terminator.
    if (v1 == 0 || v2 == 0) return p;
    while (p > text) {
        --p;
        while (p > text && Utf8IsContinuation(static_cast<unsigned char>(*p))) --p;
        int32_t c = static_cast<int32_t>(Utf8DecodeAt(p));
        if (c == v1 || c == v2) return p;
    }
    return nullptr;
}

bool Utf8IsWhitespaceAt(const char* p)
{
    uint32_t c = Utf8DecodeAt(p);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return true;
    if (c < 0x85) return false;
    switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x180E: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x2060: case 0x3000: case 0xFEFF:
        return true;
    default:
        // The range takes in the zero-width characters 200B to 200D as well as the spaces before
        // them.
        return c >= 0x2000 && c <= 0x200D;
    }
}
