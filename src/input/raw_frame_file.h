// The raw frame file ("-record" / "-playback" on the command line): each
// frame the whole frame half of the input state as one fixed-size record of
// 5146 bytes, little-endian, no header. Recording writes one record after
// the frame's input update and flushes it; playback replaces the live update
// by the next record (nothing once the file is at its end).
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t kRawFrameRecordSize = 5146;

// Reads one record into the frame half; false (nothing changed) when the
// file holds no whole record any more.
bool IO_ReadFrameRecord(std::FILE* file);
// Appends one record of the frame half and flushes the file.
void IO_WriteFrameRecord(std::FILE* file);
