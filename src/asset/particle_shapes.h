// The 14 particle shapes: 64 x 64 white images whose alpha carries the
// shape, centred on (32, 32), made into textures as they are first drawn.
// A game may replace any of them through its embedded-image list (the EMBI
// chunk): the first entry whose name contains "pt_shape_<name>" is drawn
// instead.
//
// EMBI payload (little-endian): u32 version (only 1 is read; others leave
// the list empty), u32 count, count records {u32 name, u32 page entry}:
// offsets from the start of the game data (0: none), the name a string's
// characters, the entry a 22-byte texture-page entry.
#pragma once

#include <cstdint>
#include <string>

struct D3DTexture;

inline constexpr int32_t kParticleShapeCount = 14;
inline constexpr int32_t kParticleShapeSize = 64;

// "pt_shape_pixel" ... "pt_shape_snow", by shape number.
const char* ParticleShape_Name(int32_t shape);

// Reads the chunk into the embedded-image list (emptied first); every offset
// is checked against the image, which must stay loaded. False with a message
// when the chunk or a record does not fit.
bool EMBI_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
               std::string* error);
// Empties the embedded-image list and forgets the embedded shapes.
void EMBI_Clear();
int32_t EMBI_Count();
// The page entry bytes of the first listed image whose name contains the
// fragment (case-sensitive), or null.
const uint8_t* EMBI_FindEntry(const char* nameFragment);

// Picks, for each shape, the first listed entry whose name contains the
// shape's name (case-sensitive); entries without a name are passed over.
void ParticleShapes_FindEmbedded();
// The page entry bytes of a shape's embedded image, or null.
const uint8_t* ParticleShapes_Embedded(int32_t shape);

// Frees the shape textures made so far; they are made again on next use.
void ParticleShapes_FreeTextures();
// The built-in texture of a shape (0..13), or of the white image (14), made
// on its first use (the device must exist); null when it cannot be made.
D3DTexture* ParticleShapes_Texture(int32_t slot);
// The alpha of a built-in shape image at a pixel (for tests and tools).
uint8_t ParticleShapes_Alpha(int32_t shape, int32_t x, int32_t y);
