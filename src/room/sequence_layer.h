// The layer a room's plain sequence list becomes.
#pragma once

#include <cstdint>
#include <vector>

class CRoom;

// Gives the room a layer "Sequence" at depth 0 with one sequence element per
// listed index that names a sequence (others are skipped); nothing for an
// empty list.
void Room_AddSequenceLayer(CRoom* room, const std::vector<int32_t>& sequenceIndices);
