// The readers of the sound chunks (little-endian; offsets count from the
// first byte of the file that holds the chunk):
//   SOND: u32 count, count u32 offsets of sound records (0: no sound);
//         record: u32 name offset, i32 kind word, u32 (unused), u32 file
//         name offset (0: none), u32 (unused), f32 volume, u32 (unused),
//         i32 audio group, u32 index of the sound's AUDO entry.
//         Kind word: 100 and 1..99 streamed Ogg file, 102 Ogg played
//         compressed, 103 Ogg decoded when prepared, anything else PCM WAVE.
//   AGRP: u32 count, count u32 offsets of group records {u32 name offset}.
//   AUDO: u32 count, count u32 offsets of entries (0: none); entry: u32
//         size, then one complete WAVE or Ogg file.
// Texts are zero-terminated. Every count and offset is checked against the
// file; a damaged chunk is refused with a message in `error`.
#pragma once

#include <cstdint>
#include <string>

struct CSound;

// Replaces the sound table and the name table.
bool Sound_LoadSOND(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                    std::string* error);
// Creates the audio group table with the groups' names.
bool Sound_LoadAGRP(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                    std::string* error);
// Binds the entries of one AUDO chunk (of the game data for group 0, of a
// group file otherwise) to the sounds of `group`. The image must outlive the
// binding.
bool Sound_LoadAUDO(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                    int32_t group, std::string* error);

// Prepares a sound of `group` from its embedded entry: decodes Ogg to PCM,
// keeps compressed Ogg in place, or reads the WAVE data into a mixer buffer.
void Audio_PrepareSound(CSound* sound, int32_t group);
