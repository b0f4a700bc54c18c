// The readers of animation curves in the game data (little-endian; text
// offsets are file offsets of string records, 0 for none):
//   ACRV payload: u32 (unused), i32 curve count n, n u32 file offsets of
//                 curve records (0: an empty table slot);
//   curve record: u32 name offset, u32 (unused), then a channel list;
//   embedded curve block (in sequence data): u32 (unused), then a channel list;
//   channel list: i32 channel count c, then c channel records;
//   channel record: u32 name offset, i32 type, i32 iterations, i32 point
//                 count p, then p points of six f32 (posx, value, incoming
//                 handle x, y, outgoing handle x, y).
// Every count and offset is checked against the file.
#pragma once

#include <cstdint>
#include <string>

class AnimationCurve;

// Replaces the curve table with the chunk's curves; curve i takes slot i and
// is marked as read from the game data. False with a message in `error`
// when the chunk is damaged (the table is then empty).
bool AnimationCurve_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                         std::string* error);

// Reads an embedded curve block at *cursor and advances the cursor past it.
// With `inTable` the curve is made in the lowest free table slot, otherwise
// on its own (index -1). Throws ChunkLoadError (core/chunk_reader.h) on
// damaged data.
AnimationCurve* AnimationCurve_LoadEmbedded(const uint8_t* image, uint32_t imageSize, uint64_t* cursor, bool inTable);
