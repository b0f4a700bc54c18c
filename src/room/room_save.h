// The room block of game saves: a played room's settings, backgrounds,
// views, tiles, layers (with their background, tilemap, sprite and tile
// elements) and instances, value by value through a typed buffer. The
// instance blocks themselves belong to the instance code, which the game
// save passes in.
//
// Reading takes nothing on trust: every count is checked against the bytes
// left in the buffer, and a block that does not fit ends the read with false.
#pragma once

class CInstance;
class CRoom;
class ITypedBuffer;
struct CLayer;

using InstanceBlockWriter = void (*)(CInstance* instance, ITypedBuffer* buffer);
// Fills a freshly constructed instance from its block; false when the block is damaged.
using InstanceBlockReader = bool (*)(CInstance* instance, ITypedBuffer* buffer, bool registerInstance);

void Room_Serialise(CRoom* room, ITypedBuffer* buffer, InstanceBlockWriter writeInstance);
bool Room_Deserialise(CRoom* room, ITypedBuffer* buffer, bool registerInstances, InstanceBlockReader readInstance);

namespace LayerManager {
// One layer record (only background, tilemap, sprite and tile elements).
void SaveLayer(const CLayer* layer, ITypedBuffer* buffer);
// Reads one layer record and links the layer into the room (when not null).
bool LoadLayer(CRoom* room, ITypedBuffer* buffer);
} // namespace LayerManager
