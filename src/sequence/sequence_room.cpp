/*
 * Builds a room layer from a list of sequence indices, and reads a fractional image index off a
 * sprite-frames track. The first goes through LayerManager; the second only looks up keyframes and
 * blends their first channels. They share no state.
 */
#include "sequence/sequence_room.h"

#include "room/layer_manager.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "sequence/sequence.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_track.h"

void Room_AddSequenceLayer(CRoom* room, const std::vector<int32_t>& sequenceIndices)
{
    if (!room || sequenceIndices.empty()) return;
    // The layer is made before the indices are looked up, so a list that names only absent
    // sequences still leaves an empty layer in the room.
    CLayer* layer = LayerManager::AddLayer(room, 0, "Sequence");
    for (int32_t index : sequenceIndices) {
        if (!Sequence_Exists(index)) continue;
        auto* element = static_cast<CLayerSequenceElement*>(AllocElement(ELEMENT_SEQUENCE));
        element->id = LayerManager::NewElementId();
        element->sequenceIndex = index;
        element->instanceSlot = -1;
        element->x = element->y = 0;
        LayerManager::AddElement(room, layer, element, true);
    }
}

float SpriteFramesTrack_GetImageIndex(SequenceTrack* track, float time)
{
    SequenceKeyframeStore* store = track->GetLinkedTrack() ? track->GetKeyframeStore() : track->keyframeStore;
    if (!store) return -1;
    SequenceKeyframe* k = nullptr;
    SequenceKeyframe* next = nullptr;
    store->FindKeyframeAndNext(time, &k, &next);
    if (!k) return -1;
    const SequenceKeyframeData* kd = k->FirstChannel();
    const SequenceKeyframeData* nd = next ? next->FirstChannel() : nullptr;
    if (kd && nd) {
        const float c = static_cast<float>(kd->imageIndex);
        return c + (time - k->key) / (next->key - k->key) * (static_cast<float>(nd->imageIndex) - c);
    }
    if (kd) {
        // With no next image to blend to, a length of 0 counts as 1, which keeps the division
        // below from dividing by zero.
        const float end = k->key + (k->length == 0 ? 1.0f : k->length);
        return static_cast<float>(kd->imageIndex) + (time - k->key) / (end - k->key);
    }
    return nd ? static_cast<float>(nd->imageIndex) : -1.0f;
}
