// SHA-1 (FIPS 180-1) in the form of the RFC 3174 sample code.
// SHA1_Reset starts a context, SHA1_Input feeds bytes, SHA1_Result pads and
// yields the 20-byte digest (1) or reports a corrupted context (0): input
// after the result, or a message longer than 2^64 bits, corrupts it.
#pragma once

#include <cstdint>

struct SHA1Context {
    uint32_t intermediateHash[5];
    uint32_t lengthLow;   // message length in bits
    uint32_t lengthHigh;
    uint8_t messageBlock[64];
    int32_t messageBlockIndex;
    int32_t computed;
    int32_t corrupted;
};

void SHA1_Reset(SHA1Context* ctx);
void SHA1_Input(SHA1Context* ctx, const void* bytes, uint32_t count);
int SHA1_Result(SHA1Context* ctx, uint8_t digest[20]);
void SHA1_ProcessBlock(SHA1Context* ctx);
