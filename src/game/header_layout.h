#pragma once
// Where fields of the GEN8 header chunk sit, by the data version that wrote
// them. Read by the header loader and written by the game-data builder, so it
// has no dependencies of its own.

#include <cstdint>

// Payload offset of the room-order list in GEN8 for a data version.
inline uint32_t GEN8_RoomOrderOffset(int version)
{
    if (version < 8) return 44;
    if (version <= 9) return 100;
    if (version == 10) return 104;
    if (version == 11) return 112;
    if (version == 12) return 120;
    if (version == 13) return 124;
    return 128;
}
