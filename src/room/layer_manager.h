// The layer manager: the only code that links, orders, registers and deletes
// a room's layers and elements. Layers are kept in ascending depth order; a
// new layer goes after the layers of equal depth. Dynamic layers are made
// for instance depths and disappear once an operation leaves them empty.
// Every operation takes the room explicitly and does nothing (or answers
// null / -1) for a null room, layer or element.
//
// Inside a layer the elements are ordered: instance elements of present,
// active instances first, then the other elements, then the instance
// elements of deactivated instances.
#pragma once

#include <cstdint>

#include "room/layer_records.h"

class CRoom;
struct FileView;
class CInstance;

namespace LayerManager {

// Layers.
CLayer* AddLayer(CRoom* room, int32_t depth, const char* name);
CLayer* AddDynamicLayer(CRoom* room, int32_t depth);
void AddLayerAtDepth(CRoom* room, CLayer* layer);
void SetLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
void DestroyLayer(CRoom* room, int32_t layerId);
CLayer* GetLayerFromID(CRoom* room, int32_t layerId);
CLayer* GetLayerFromName(CRoom* room, const char* name);
CLayer* FindDynamicLayerAtDepth(CRoom* room, int32_t depth);
CLayer* GetLayerByIndex(CRoom* room, int32_t n);
bool IsLayerListSorted(const CRoom* room);

// Elements.
void AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool atEnd);
int32_t AddNewElement(CRoom* room, CLayer* layer, CLayerElement* element, bool instantiate);
CLayerElement* GetElementFromID(CRoom* room, int32_t elementId, CLayer** outLayer = nullptr);
void RemoveElement(CRoom* room, int32_t elementId, bool destroyEmptiedDynamicLayer, bool destroyInstance);
void DeleteElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);

// Run-time state of elements and instances on layers (layer-model games).
void InstantiateElement(CRoom* room, CLayer* layer, CLayerElement* element);
void CleanupElement(CRoom* room, CLayerElement* element);
// Room start: instantiates every element of the current room and puts every
// instance on a layer.
void PlaceAllInstances();
// Room end: cleans up every element of the current room.
void ReleaseAllElements();
void AddInstance(CRoom* room, CInstance* instance);
void AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
void RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
void RemoveInstance(CRoom* room, CInstance* instance);
// Template rooms: takes the instance element recorded for an instance id
// off its layer (logged and kept when its layer is not the room's).
void RemoveInstanceIdFromLayer(CRoom* room, int32_t instanceId);
// Moves an element to another layer of the room; an emptied dynamic layer
// stays. Instance elements follow their instance's activation there.
void MoveElement(CRoom* room, CLayerElement* element, CLayer* target);
void RepositionInstanceElement(CRoom* room, CInstance* instance);
// An instance on a layer whose own layer id names another layer than the
// one the room's element record gives for it is moved to the recorded one
// (an instance whose state was loaded over it).
void MoveInstanceToRecordedLayer(CRoom* room, CInstance* instance);
// Follows a change of the instance's depth in the current room.
void UpdateInstanceDepth(CInstance* instance);
// The layer an instance goes to when it is on none: its layer id's layer,
// else the first dynamic layer at its truncated depth, else a new one.
CLayer* ChooseInstanceLayer(CRoom* room, CInstance* instance);

// Room copies.
void ClearLayers(CRoom* room);
void CopyLayers(CRoom* destination, const CRoom* source);

// Reads a room's layer block {u32 count, u32 offsets} from the game data;
// throws FileDataError when a record lies outside the file.
void LoadRoomLayers(CRoom* room, const FileView& file, uint32_t blockOffset);

} // namespace LayerManager
