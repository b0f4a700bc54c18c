/*
 * Converts between bytes and Base64 text, three bytes to four characters at a time, with a
 * separate step for the shorter last group. The length functions let a caller size its buffer
 * first; the encoder checks its own output size with the same formula, while the decoder cuts its
 * output to fit.
 */
#include "core/base64.h"

#include <cstring>

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Any character outside the alphabet would give 63 like '/', so callers must test with
// IsBase64Char first.
uint32_t AlphabetIndex(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0' + 52);
    return c == '+' ? 62 : 63;
}

}  // namespace

bool IsBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Excludes the NUL: 4 bytes give 4 * (6 / 3) = 8. The result is 64-bit because large counts encode
// to more than an int32_t holds.
int64_t Base64EncodedLength(int32_t count) {
    if (count <= 0) return 0;
    return 4 * ((static_cast<int64_t>(count) + 2) / 3);
}

bool Base64Encode(const void* bytes, int32_t count, char* output, int32_t size) {
    if (count < 0) count = 0;
    if (output == nullptr || Base64EncodedLength(count) + 1 > size) return false;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    char* out = output;
    int32_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // The bytes 0x4D 0x61 0x6E ("Man") give the indices 19, 22, 5 and 46, which is "TWFu".
        const uint32_t b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        *out++ = Alphabet[b0 >> 2];
        *out++ = Alphabet[((b0 & 3) << 4) + (b1 >> 4)];
        *out++ = Alphabet[((b1 & 15) << 2) + (b2 >> 6)];
        *out++ = Alphabet[b2 & 63];
    }
    const int32_t rest = count - i;
    if (rest > 0) {
        const uint32_t b0 = in[i], b1 = rest > 1 ? in[i + 1] : 0;
        *out++ = Alphabet[b0 >> 2];
        *out++ = Alphabet[((b0 & 3) << 4) + (b1 >> 4)];
        *out++ = rest > 1 ? Alphabet[(b1 & 15) << 2] : '=';
        *out++ = '=';
    }
    *out = '\0';
    return true;
}

void Base64Decode(const char* text, int32_t size, uint8_t* output, bool terminate) {
    if (text == nullptr || output == nullptr || size <= 0) return;
    // Data bytes may fill [0, limit); with terminate the last byte is kept free.
    const int32_t limit = terminate ? size - 1 : size;
    int32_t written = 0;
    // Counts bytes that do not fit as well, so written can pass limit; the terminator below is
    // therefore clamped to limit.
    auto store = [&](uint32_t byte) {
        if (written < limit) output[written] = static_cast<uint8_t>(byte);
        ++written;
    };
    uint32_t group[4];
    int k = 0;
    for (const char* p = text; *p != '\0' && *p != '=' && IsBase64Char(*p); ++p) {
        group[k++] = AlphabetIndex(*p);
        if (k == 4) {
            store((group[0] << 2) + ((group[1] >> 4) & 3));
            store(((group[1] & 15) << 4) + ((group[2] >> 2) & 15));
            store(((group[2] & 3) << 6) + group[3]);
            k = 0;
        }
    }
    // A single leftover character carries only 6 bits and yields no byte. Two yield one byte and
    // three yield two: "TWE=" decodes to "Ma".
    if (k > 1) {
        for (int j = k; j < 4; ++j) group[j] = 0;
        store((group[0] << 2) + ((group[1] >> 4) & 3));
        if (k > 2) store(((group[1] & 15) << 4) + ((group[2] >> 2) & 15));
    }
    if (terminate) output[written < limit ? written : limit] = 0;
}

// Every group before the last counts as 3 bytes without being read. In the last one, each alphabet
// character after the first adds a byte: "TWE=" gives 0 + 2, and 5 characters give 3 + 0.
int32_t Base64DecodedLength(const char* text) {
    if (text == nullptr) return 0;
    const size_t length = std::strlen(text);
    if (length == 0) return 0;
    const size_t rounded = (length + 3) & ~static_cast<size_t>(3);
    int32_t tail = 0;
    for (size_t p = rounded - 3; p < length && IsBase64Char(text[p]); ++p) ++tail;
    return static_cast<int32_t>((rounded - 4) / 4 * 3) + tail;
}
