// The reader of sequences in the game data (little-endian; text offsets are
// file offsets of string records, 0 for none).
//   SEQN payload: u32 (unused), i32 sequence count n, n u32 file offsets of
//     sequence records (0: a sequence with default values).
//   sequence record: name, i32 loop mode, f32 speed, i32 speed type, f32
//     length, i32 origin x, i32 origin y, f32 volume; then the broadcast
//     keyframes (i32 count, each a keyframe header and channels {i32 channel,
//     i32 message count m, m name offsets}); the tracks (i32 count, track
//     records); the event functions (i32 count, each {i32 event index, name
//     offset}); the moments (i32 count, each a keyframe header and channels
//     {i32 channel, i32 name count k, one name offset when k > 0}).
//   keyframe header: f32 key, f32 length, i32 stretch, i32 (unused), i32
//     channel count.
//   track record: type name (two leading characters ignored), name, i32
//     sub-type, i32 traits, i32 apply-once flag, i32 tag count t, i32 owned
//     resource count r, i32 sub-track count s; t tags (u32 kind, plus the
//     linked track id for kind 0); r resources (a type name, followed by an
//     embedded curve block when it is "ZKAnimCurve"); s track records; then,
//     for keyed types, the keyframes: aligned to 4 bytes from the file start,
//     u32 interpolation (real and colour tracks only), i32 count, each a
//     keyframe header and channels {i32 channel, the kind's fields}.
// Broadcast and moment keys just below the sequence length load at the length,
// with length 0. Every count, offset and the nesting depth are checked
// against the file.
#pragma once

#include <cstdint>
#include <string>

// Replaces the sequence table with the chunk's sequences; sequence i takes
// slot i and is marked as read from the game data. False with a message in
// `error` when the chunk is damaged (the table is then empty).
bool Sequence_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                   std::string* error);

class Sequence;

// The sequence of a sprite built on one: the sequence record that starts 4
// bytes after `offset` (the first word is not read), read into a sequence
// outside the table and pinned for the sprite. Null with a message in
// `error` when the record is damaged.
Sequence* Sequence_LoadForSprite(const uint8_t* image, uint32_t imageSize, uint32_t offset, std::string* error);
