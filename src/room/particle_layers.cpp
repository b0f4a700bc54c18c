/*
 * Gives particle systems their place among the current room's layers. A system's record names one
 * particle element by id, with -1 for none, and moving a system means removing that element and
 * adding a new one elsewhere. Depth changes wait in a queue until ParticleSystem_ProcessDepthQueue
 * carries them out. ParticleSystem_RoomEnd detaches the elements and must run while the old room
 * is still current; ParticleSystem_RoomStart attaches the surviving systems once the new room is
 * in place.
 */
#include "room/particle_layers.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "asset/particle_system.h"
#include "asset/particle_type.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_table.h"

namespace {

// Systems whose depth changed, each at most once.
std::vector<int32_t> g_DepthQueue;
// Layer names remembered by room end, by system index.
std::vector<std::optional<std::string>> g_SavedLayerNames;

// The element belongs to no layer yet; AddToLayer either places it or gives it back.
CLayerParticleElement* NewElement(int32_t systemIndex)
{
    auto* element = static_cast<CLayerParticleElement*>(AllocElement(ELEMENT_PARTICLES));
    element->systemId = systemIndex;
    return element;
}

// Adds an element to a layer of the current room; its id, or -1 with the
// element given back to its pool.
int32_t AddToLayer(CLayer* layer, CLayerElement* element)
{
    const int32_t id = LayerManager::AddNewElement(CurrentRoom, layer, element, true);
    if (id == -1) ReleaseElement(element);
    return id;
}

void RemoveSystemElement(ParticleSystem* s)
{
    // Searches the current room only and leaves elementId as it was, so each caller has to
    // overwrite the id afterwards.
    LayerManager::RemoveElement(CurrentRoom, s->elementId, true, false);
}

} // namespace

CRoom* ParticleSystem_LayerRoom()
{
    const int32_t target = LayerManager::GetTargetRoomIndex();
    // The target may be unset, beyond the table or an empty slot; each case falls back to the
    // current room, which can itself be null.
    if (target >= 0 && static_cast<size_t>(target) < RoomTable.size() && RoomTable[static_cast<size_t>(target)])
        return RoomTable[static_cast<size_t>(target)];
    return CurrentRoom;
}

int32_t ParticleSystem_AddElementAtDepth(int32_t depth, int32_t systemIndex)
{
    if (!CurrentRoom) return -1;
    // Systems at the same depth share one dynamic layer; a new one is made only when none is
    // there.
    CLayer* layer = LayerManager::FindDynamicLayerAtDepth(CurrentRoom, depth);
    if (!layer) layer = LayerManager::AddDynamicLayer(CurrentRoom, depth);
    return AddToLayer(layer, NewElement(systemIndex));
}

int32_t ParticleSystem_Create(int32_t layerId, bool persistent)
{
    // Without layers a system is just its record, and both parameters are ignored.
    if (!UseLayersAndCameras) return ParticleSystem_NewRecord();
    CLayer* layer = nullptr;
    if (layerId != -1) {
        CRoom* room = ParticleSystem_LayerRoom();
        layer = LayerManager::GetLayerFromID(room, layerId);
        // Fails before a record is made, so there is nothing to undo.
        if (!layer) return -1;
        // A layer of a room being set up elsewhere: the system starts on the
        // dynamic layer of the current room.
        if (room != CurrentRoom) layer = nullptr;
    }
    const int32_t index = ParticleSystem_NewRecord();
    ParticleSystem* s = ParticleSystem_Get(index);
    s->elementId = layer ? AddToLayer(layer, NewElement(index)) : ParticleSystem_AddElementAtDepth(0, index);
    // Only a failure on the requested layer cancels the creation. A system that found no place at
    // depth 0, for example without a current room, is kept with id -1 and placed at the next room
    // start.
    if (layer && s->elementId == -1) {
        ParticleSystem_FreeRecord(index);
        return -1;
    }
    s->destroyAtRoomEnd = !persistent;
    // Takes over the depth of the layer it really landed on, so later moves by depth start from
    // there.
    if (layerId != -1) {
        CLayer* holder = nullptr;
        if (LayerManager::GetElementFromID(CurrentRoom, s->elementId, &holder) && holder)
            s->depth = static_cast<float>(holder->depth);
    }
    return index;
}

void ParticleSystem_Reset(int32_t index, bool moveToDepth0)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (!s) return;
    ParticleSystem_ResetFields(index);
    if (!moveToDepth0) return;
    CLayer* layer = nullptr;
    // Already at depth 0, on whatever kind of layer, so the element can stay.
    if (LayerManager::GetElementFromID(CurrentRoom, s->elementId, &layer) && layer && layer->depth == 0) return;
    RemoveSystemElement(s);
    s->elementId = ParticleSystem_AddElementAtDepth(0, index);
}

void ParticleSystem_Destroy(int32_t index)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (!s) return;
    ParticleSystem_ResetFields(index);
    if (UseLayersAndCameras) {
        // Has to precede freeing the record, which holds the element's id.
        RemoveSystemElement(s);
        s->elementId = -1;
        s->destroyAtRoomEnd = false;
    }
    ParticleSystem_FreeRecord(index);
}

void ParticleSystem_DeleteAll()
{
    for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) ParticleSystem_Destroy(i);
    ParticleSystem_FreeTable();
    // Indices left here would otherwise be applied to systems created later.
    g_DepthQueue.clear();
    g_SavedLayerNames.clear();
}

int32_t ParticleSystem_GetLayer(int32_t index)
{
    const ParticleSystem* s = ParticleSystem_Get(index);
    if (!s) return -1;
    CLayer* layer = nullptr;
    if (!LayerManager::GetElementFromID(CurrentRoom, s->elementId, &layer) || !layer) return -1;
    return layer->id;
}

void ParticleSystem_SetLayer(int32_t index, int32_t layerId)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (!s) return;
    RemoveSystemElement(s);
    // The old element is gone: whatever follows, the id must not name it.
    s->elementId = -1;
    CRoom* room = ParticleSystem_LayerRoom();
    // Layers of another room count as not found, since elements are added to the current room
    // only.
    CLayer* layer = room == CurrentRoom ? LayerManager::GetLayerFromID(room, layerId) : nullptr;
    if (layer) {
        s->elementId = AddToLayer(layer, NewElement(index));
        if (s->elementId != -1) s->depth = static_cast<float>(layer->depth);
    }
    // Without a usable layer the system returns to its own depth instead of staying without an
    // element.
    if (s->elementId == -1) s->elementId = ParticleSystem_AddElementAtDepth(ParticleTruncate(s->depth), index);
}

void ParticleSystem_SetDepth(int32_t index, float depth)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (!s) return;
    s->depth = depth;
    // Several changes before processing cost one move, and the last depth wins: 10 and then 20
    // leaves one entry, moved to 20.
    if (std::find(g_DepthQueue.begin(), g_DepthQueue.end(), index) == g_DepthQueue.end())
        g_DepthQueue.push_back(index);
}

void ParticleSystem_ProcessDepthQueue()
{
    for (int32_t index : g_DepthQueue) {
        ParticleSystem* s = ParticleSystem_Get(index);
        // The system may have been destroyed after it was queued.
        if (!s) continue;
        RemoveSystemElement(s);
        s->elementId = ParticleSystem_AddElementAtDepth(ParticleTruncate(s->depth), index);
    }
    g_DepthQueue.clear();
}

int32_t ParticleSystem_DepthQueueLength() { return static_cast<int32_t>(g_DepthQueue.size()); }

void ParticleSystem_RoomEnd()
{
    g_SavedLayerNames.assign(static_cast<size_t>(ParticleSystem_SlotCount()), std::nullopt);
    for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
        ParticleSystem* s = ParticleSystem_Get(i);
        if (!s) continue;
        std::optional<std::string> name;
        if (s->elementId != -1) {
            CLayer* layer = nullptr;
            // Read before the removal, which may take an emptied dynamic layer away.
            if (LayerManager::GetElementFromID(CurrentRoom, s->elementId, &layer) && layer && !layer->dynamic &&
                layer->name)
                name = layer->name;
            RemoveSystemElement(s);
            s->elementId = -1;
        }
        // Systems made for this room end here; the others keep the layer's name, or none if they
        // were on a dynamic or unnamed layer.
        if (s->destroyAtRoomEnd) ParticleSystem_Destroy(i);
        else g_SavedLayerNames[static_cast<size_t>(i)] = std::move(name);
    }
}

void ParticleSystem_RoomStart()
{
    // Slots may have been added since the room ended, or no room has ended yet.
    if (g_SavedLayerNames.size() < static_cast<size_t>(ParticleSystem_SlotCount()))
        g_SavedLayerNames.resize(static_cast<size_t>(ParticleSystem_SlotCount()));
    for (int32_t j = 0; j < ParticleSystem_SlotCount(); ++j) {
        ParticleSystem* s = ParticleSystem_Get(j);
        // A system that already has an element is in its place.
        if (!s || s->elementId != -1) continue;
        const std::optional<std::string>& name = g_SavedLayerNames[static_cast<size_t>(j)];
        if (name && CurrentRoom) {
            CLayer* layer = LayerManager::GetLayerFromName(CurrentRoom, name->c_str());
            // The new room has no layer of that name, so one is made at the system's depth.
            if (!layer) layer = LayerManager::AddLayer(CurrentRoom, ParticleTruncate(s->depth), name->c_str());
            s->elementId = AddToLayer(layer, NewElement(j));
        }
        // Serves systems without a remembered name and those whose named layer did not accept the
        // element.
        if (s->elementId == -1) s->elementId = ParticleSystem_AddElementAtDepth(ParticleTruncate(s->depth), j);
    }
    // The names are good for one change of room only.
    g_SavedLayerNames.clear();
    g_SavedLayerNames.shrink_to_fit();
}
