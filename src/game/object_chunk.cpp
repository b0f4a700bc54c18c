/*
 * Describes the OBJT chunk within the loaded game image, lets Object_Load fill the object table
 * from it, and reports a failure both as the stored error and on the console.
 */
#include "game/object_chunk.h"

#include <string>

#include "core/debug_console.h"
#include "game/game_data.h"
#include "game/game_file.h"
#include "game/game_header.h"
#include "object/event_lists.h"
#include "object/object_table.h"

bool ObjectChunk_Load()
{
    ObjectChunkSource source;
    source.image = g_pWadBase;
    source.imageSize = g_WadSize;
    source.version = g_GameHeader.dataVersion;
    if (const GameChunk* chunk = GameData_KeptChunk(ChunkTag("OBJT"))) {
        source.payloadOffset = chunk->offset;
        source.payloadLength = chunk->length;
    } else {
        source.payloadOffset = 0;
        source.payloadLength = 0;
    }
    // Bit 57 counts only from data version 12 on, so version 11 gives false whatever the bit
    // holds. The flag is assigned before the early return, so a load without objects also replaces
    // the value of an earlier one.
    g_CollisionPairsForced = source.version >= 12 && ((g_GameHeader.featureFlags >> 57) & 1) != 0;
    if (source.payloadLength == 0) {
        // No objects: the table holds only the internal object.
        g_InternalObjectIndex = Object_AddInternal();
        return true;
    }
    std::string error;
    if (Object_Load(source, &error))
        return true;
    const std::string message = "Error in the game data, chunk OBJT: " + error;
    GameData_SetLastError(message);
    MainConsole->Output("%s\n", message.c_str());
    return false;
}

void ObjectChunk_Free()
{
    FreeEventObjectLists();
    Object_FreeAll();
}
