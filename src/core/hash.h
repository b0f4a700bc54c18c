// String hash and the engine's CRC-32.
//
// HashString is MurmurHash3 (x86, 32-bit, seed 0) over the bytes of a
// zero-terminated text; the name-keyed hash maps and name tables use it.
// The CRC-32 uses the reflected polynomial 0xEDB88320 with the register
// starting at 0xFFFFFFFF and no final inversion, so its result is the
// bitwise complement of the standard CRC-32 ("abc" gives 0xCADBBE3D).
// Buffers, ds_map keys and network packets depend on that exact value.
// The CRC table is computed at compile time, so no start-up step is needed.
#pragma once

#include <cstdint>

uint32_t HashString(const char* text);
uint32_t MurmurHash3_32(const void* data, int32_t length, uint32_t seed);

uint32_t CRC32_Text(const char* text);
uint32_t CRC32_Block(const void* bytes, int32_t count);
uint32_t CRC32_Value32(uint32_t value);
uint32_t CRC32_Value64(uint64_t value);
