// Secure map images: a map stored so that only the machine that wrote it can
// read it back. The image is the secure-save key (80 lower-case hexadecimal
// digits derived from the machine identifier) followed by the Base64 text of
// the map's JSON text and its terminating zero byte. The JSON is not
// enciphered; loading refuses an image whose header is not this machine's key.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t SecureSaveKeyLength = 80;

// The key of a machine identifier text (never empty: the platform gives
// "NOT SUPPORTED" when it has none).
std::string SecureSaveKey_Build(const std::string& machineId);
// The key of this machine.
std::string SecureSaveKey();
// True when the first 80 bytes of header equal the key.
bool SecureSaveKey_Matches(const char* header, const std::string& key);

// The image of the map at an index ("{ }" when there is no map there); empty
// when the map's JSON text is too large to encode.
std::string SecureMap_Image(int32_t mapIndex);
// The index of a new map read from an image of `size` bytes, or -1 when the
// image is shorter than the key, carries another machine's key, or its body
// is not a JSON text.
int32_t SecureMap_Load(const uint8_t* image, int64_t size);

// The file forms: the save writes the image to a file in the save area (true
// when written); the load reads it back from there (-1 on any failure).
bool DsMap_SecureSave(int32_t mapIndex, const char* fileName);
int32_t DsMap_SecureLoad(const char* fileName);
