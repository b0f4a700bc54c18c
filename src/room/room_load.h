// The ROOM chunk reader: fills the room table from the game data. It checks
// every offset and count against the loaded file before it reads: a damaged
// chunk ends the load with a message, it is never followed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CRoom;

// What the ROOM reader needs to know about the file around the chunk.
struct RoomChunkSource {
    const uint8_t* image = nullptr;   // the whole game data file
    uint32_t imageSize = 0;
    uint32_t payloadOffset = 0;
    uint32_t payloadLength = 0;
    int32_t dataVersion = 0;
    bool hasCode = false;             // creation code entries get CCode objects
};

// Reads the chunk into the room table. False with a message in `error` when
// the chunk is damaged; the table is then left empty. Layer-model games get
// a fresh camera table: the default camera and one camera per room view.
bool ROOM_Load(const RoomChunkSource& source, std::string* error);

// Gives the room a layer "Sequence" at depth 0 with one sequence element per
// listed index that names a sequence (others are skipped); nothing for an
// empty list: the layer a room's plain sequence list becomes.
void Room_AddSequenceLayer(CRoom* room, const std::vector<int32_t>& sequenceIndices);
