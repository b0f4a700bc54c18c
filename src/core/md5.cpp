/*
 * Hashes a byte stream of arbitrary chunking by collecting it into 64-byte blocks and folding each
 * full block into four running 32-bit words. The context carries everything between calls: those
 * words, the partly filled block and a 64-bit count of message bits, from which the fill level of
 * the block is derived. Finishing feeds the padding and length through the same update path, so it
 * changes the context, which must be initialised again before hashing another message.
 */
#include "core/md5.h"

#include <cstring>

namespace {

constexpr uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// c must lie in 1..31, as the entries of Shift do; 0 would shift right by 32, which is undefined.
uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    // Words are assembled low byte first by shifts, so the result depends on neither the host's
    // byte order nor the block's alignment.
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // The mask keeps the word index in 0..15: step 16 reads word 81 & 15 = 1, step 17 word
            // 6.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + K[i] + m[g], Shift[i]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void MD5_Init(MD5Context* ctx) {
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void MD5_Update(MD5Context* ctx, const void* bytes, uint32_t count) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    // Taken before the count changes, since it is the number of bytes already waiting in the
    // buffer.
    uint32_t used = (ctx->bits[0] >> 3) & 63;
    const uint32_t low = ctx->bits[0] + (count << 3);
    // A sum smaller than the old low word has wrapped: 0xFFFFFFF8 plus 8 bits gives 0 and carries
    // one.
    if (low < ctx->bits[0]) ++ctx->bits[1];
    ctx->bits[0] = low;
    // Adds the three top bits that count << 3 lost.
    ctx->bits[1] += count >> 29;
    while (count > 0) {
        const uint32_t take = count < 64 - used ? count : 64 - used;
        std::memcpy(ctx->buffer + used, in, take);
        used += take;
        in += take;
        count -= take;
        if (used == 64) {
            Transform(ctx->state, ctx->buffer);
            used = 0;
        }
    }
}

void MD5_Final(MD5Context* ctx) {
    uint8_t length[8];
    // The length is saved first because feeding the padding advances bits.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(ctx->bits[i / 4] >> (8 * (i % 4)));
    const uint32_t used = (ctx->bits[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving room for the length, and by at least one byte for the
    // 0x80 marker: used 55 gives 1, used 56 gives 64.
    const uint32_t pad = used < 56 ? 56 - used : 120 - used;
    uint8_t padding[64] = {0x80};
    MD5_Update(ctx, padding, pad);
    MD5_Update(ctx, length, 8);
    for (int i = 0; i < 16; ++i) ctx->digest[i] = static_cast<uint8_t>(ctx->state[i / 4] >> (8 * (i % 4)));
}
