// The reader of the timeline chunk (TMLN) of the game data:
//   payload: i32 timeline count n, then n u32 file offsets of the timeline
//            records (0: an empty table entry);
//   timeline record: u32 name offset, i32 moment count m, then m moments
//            {i32 step, u32 file offset of the moment's event record};
//   event record: at offset 4 the u32 file offset of the first action
//            record, which holds the moment's i32 code index at offset 32.
// Moments keep their stored order. Every count and offset is checked
// against the file; a moment whose event or action offset is 0 has no code.
#pragma once

#include <cstdint>
#include <string>

struct TimelineChunkSource {
    const uint8_t* image = nullptr;   // the whole game data file
    uint32_t imageSize = 0;
    uint32_t payloadOffset = 0;       // file offset of the chunk payload
    uint32_t payloadLength = 0;
};

// Replaces the timeline table with the chunk's timelines. False with a
// message in `error` when the chunk is damaged (the table is then empty).
bool TimeLine_Load(const TimelineChunkSource& source, std::string* error);
