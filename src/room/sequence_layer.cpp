/*
 * Turns a list of sequence indices into a room layer, allocating an element for each index that
 * exists and passing it to the layer manager.
 */
#include "room/sequence_layer.h"

#include "room/layer_manager.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "sequence/sequence.h"

void Room_AddSequenceLayer(CRoom* room, const std::vector<int32_t>& sequenceIndices)
{
    if (!room || sequenceIndices.empty()) return;
    CLayer* layer = LayerManager::AddLayer(room, 0, "Sequence");
    for (int32_t index : sequenceIndices) {
        if (!Sequence_Exists(index)) continue;
        auto* element = static_cast<CLayerSequenceElement*>(AllocElement(ELEMENT_SEQUENCE));
        element->id = LayerManager::NewElementId();
        element->sequenceIndex = index;
        // No playing instance yet; DrawSequenceElement updates the element before reading this
        // slot.
        element->instanceSlot = -1;
        element->x = element->y = 0;
        LayerManager::AddElement(room, layer, element, true);
    }
}
