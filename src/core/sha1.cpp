/*
 * Computes a SHA-1 digest from data given in pieces. SHA1_Reset comes first, then any number of
 * SHA1_Input calls, then SHA1_Result, which pads the message once and writes the digest. Input
 * gathers bytes in a 64-byte block, and SHA1_ProcessBlock folds each full block into the five hash
 * words.
 */
#include "core/sha1.h"

namespace {

// c must be 1 to 31, since a count of 0 would shift right by 32, which is undefined.
uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

void PadMessage(SHA1Context* ctx) {
    ctx->messageBlock[ctx->messageBlockIndex++] = 0x80;
    // The last 8 bytes hold the length. With 55 bytes pending the marker makes 56 and one block is
    // enough; with 56 it makes 57, so this block is zero-filled and a second one carries the
    // length.
    if (ctx->messageBlockIndex > 56) {
        while (ctx->messageBlockIndex < 64) ctx->messageBlock[ctx->messageBlockIndex++] = 0;
        SHA1_ProcessBlock(ctx);
    }
    while (ctx->messageBlockIndex < 56) ctx->messageBlock[ctx->messageBlockIndex++] = 0;
    for (int i = 0; i < 4; ++i) {
        ctx->messageBlock[56 + i] = static_cast<uint8_t>(ctx->lengthHigh >> (24 - 8 * i));
        ctx->messageBlock[60 + i] = static_cast<uint8_t>(ctx->lengthLow >> (24 - 8 * i));
    }
    SHA1_ProcessBlock(ctx);
}

}  // namespace

void SHA1_Reset(SHA1Context* ctx) {
    ctx->intermediateHash[0] = 0x67452301;
    ctx->intermediateHash[1] = 0xEFCDAB89;
    ctx->intermediateHash[2] = 0x98BADCFE;
    ctx->intermediateHash[3] = 0x10325476;
    ctx->intermediateHash[4] = 0xC3D2E1F0;
    ctx->lengthLow = ctx->lengthHigh = 0;
    ctx->messageBlockIndex = 0;
    ctx->computed = ctx->corrupted = 0;
}

void SHA1_Input(SHA1Context* ctx, const void* bytes, uint32_t count) {
    if (count == 0) return;
    // Data added after the digest was taken spoils the context until the next SHA1_Reset.
    if (ctx->computed || ctx->corrupted) {
        ctx->corrupted = 1;
        return;
    }
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i) {
        ctx->messageBlock[ctx->messageBlockIndex++] = in[i];
        ctx->lengthLow += 8;
        // The length is counted in bits, so the low word wraps every 512 MiB and carries into the
        // high one; a wrap of both marks the context corrupted.
        if (ctx->lengthLow == 0 && ++ctx->lengthHigh == 0) {
            ctx->corrupted = 1;
            return;
        }
        if (ctx->messageBlockIndex == 64) SHA1_ProcessBlock(ctx);
    }
}

int SHA1_Result(SHA1Context* ctx, uint8_t digest[20]) {
    if (ctx->corrupted) return 0;
    // Padding changes the hash, so it runs once, and later calls return the same digest.
    if (!ctx->computed) {
        PadMessage(ctx);
        ctx->computed = 1;
    }
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(ctx->intermediateHash[i / 4] >> (24 - 8 * (i % 4)));
    return 1;
}

void SHA1_ProcessBlock(SHA1Context* ctx) {
    static constexpr uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = static_cast<uint32_t>(ctx->messageBlock[t * 4]) << 24 |
               static_cast<uint32_t>(ctx->messageBlock[t * 4 + 1]) << 16 |
               static_cast<uint32_t>(ctx->messageBlock[t * 4 + 2]) << 8 | ctx->messageBlock[t * 4 + 3];
    for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = ctx->intermediateHash[0], b = ctx->intermediateHash[1], c = ctx->intermediateHash[2],
             d = ctx->intermediateHash[3], e = ctx->intermediateHash[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20) f = (b & c) | (~b & d);
        else if (t < 40) f = b ^ c ^ d;
        else if (t < 60) f = (b & c) | (b & d) | (c & d);
        else f = b ^ c ^ d;
        const uint32_t temp = Rotl(a, 5) + f + e + w[t] + K[t / 20];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    ctx->intermediateHash[0] += a;
    ctx->intermediateHash[1] += b;
    ctx->intermediateHash[2] += c;
    ctx->intermediateHash[3] += d;
    ctx->intermediateHash[4] += e;
    // SHA1_Input and PadMessage rely on this to start filling the next block from its first byte.
    ctx->messageBlockIndex = 0;
}
