// MD5 message digest (RFC 1321). Initialise a context with MD5_Init, feed
// bytes with MD5_Update, then MD5_Final leaves the 16-byte digest in the
// context's digest field.
#pragma once

#include <cstdint>

struct MD5Context {
    uint32_t bits[2];  // message length in bits, low word first
    uint32_t state[4];
    uint8_t buffer[64];
    uint8_t digest[16];
};

void MD5_Init(MD5Context* ctx);
void MD5_Update(MD5Context* ctx, const void* bytes, uint32_t count);
void MD5_Final(MD5Context* ctx);
