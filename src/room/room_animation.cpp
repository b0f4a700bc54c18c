#include "room/room_animation.h"

#include <cmath>

#include "asset/background.h"
#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/main_loop_state.h"
#include "object/instance.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "sequence/sequence.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_track.h"
#include "sequence/sprite_sequence.h"

namespace {

constexpr int32_t kFramesPerStep = 1;

// One correction of an image index into 0..frames.
float WrapOnce(float index, int32_t frames)
{
    const float n = static_cast<float>(frames);
    if (index >= n) return index - n;
    if (index < 0.0f) return index + n;
    return index;
}

void AdvanceBackground(CLayerBackgroundElement* element, double gameSpeed)
{
    LayerBackgroundData* data = element->data;
    if (!data) return;
    if (data->speedType == kFramesPerStep)
        data->imageIndex += data->imageSpeed;
    else if (gameSpeed != 0.0)
        data->imageIndex += data->imageSpeed / static_cast<float>(gameSpeed);
    data->imageIndex = WrapOnce(data->imageIndex, Room_GetSpriteFrameCount(data->spriteIndex));
}

// One step of a sprite element whose sprite is built on a sequence: its head
// moves under the loop mode, the frames track gives the image index and the
// crossed broadcast messages are queued.
void AdvanceSpriteSequence(CLayerSpriteElement* element, double gameSpeed)
{
    const CSprite* sprite = Sprite_Get(element->spriteIndex);
    const Sequence* sequence = Sprite_GetSequence(sprite);
    if (!sequence) return;
    const float perStep = sprite->frame_type != 0 ? 1.0f : static_cast<float>(gameSpeed);
    const float previous = element->sequencePosition;
    float position = previous + sprite->frame_speed / perStep * element->sequenceDirection * element->imageSpeed;
    bool finished = false, wrapped = false;
    Sequence_ApplyLoopMode(sequence, &position, &element->sequenceDirection, &finished, &wrapped);
    element->sequencePosition = position;
    if (SequenceTrack* track = Sequence_GetFramesTrack(sequence)) {
        const SequenceKeyframeStore* store = track->GetKeyframeStore();
        const SequenceKeyframe* k = store ? store->GetKeyframeAtTime(position, sequence->length) : nullptr;
        const SequenceKeyframeData* d = k ? k->FirstChannel() : nullptr;
        element->imageIndex = d ? static_cast<float>(d->imageIndex) : -1.0f;
    }
    Sequence_QueueSpriteMessages(sequence, element->id, perStep, sprite->frame_speed, element->sequenceDirection,
                                 previous, position);
}

void AdvanceSprite(CLayerSpriteElement* element, double gameSpeed)
{
    const CSprite* sprite = Sprite_Get(element->spriteIndex);
    if (sprite && sprite->sequence) {
        AdvanceSpriteSequence(element, gameSpeed);
        return;
    }
    if (!sprite || gameSpeed == 0.0) return;
    const float perStep = sprite->frame_type != 0 ? 1.0f : static_cast<float>(gameSpeed);
    element->imageIndex += sprite->frame_speed / perStep * element->imageSpeed;
    element->imageIndex = WrapOnce(element->imageIndex, Room_GetSpriteFrameCount(element->spriteIndex));
}

// The tile animation clock, in animation frames of the tileset: it moves by
// the tileset's frames per second divided by the game speed and wraps at
// its frame count.
void AdvanceTilemap(CLayerTilemapElement* element, double gameSpeed)
{
    const CBackground* tileset = Background_Get(element->tilesetIndex);
    // A tileset without frame time or frames has no clock to run.
    if (!tileset || tileset->frameLength <= 0 || tileset->framesPerTile <= 0 || gameSpeed == 0.0) return;
    const double step = (1000000.0 / static_cast<double>(tileset->frameLength)) / gameSpeed;
    element->frame = std::fmod(element->frame + static_cast<float>(step), static_cast<float>(tileset->framesPerTile));
}

} // namespace

int32_t Room_GetSpriteFrameCount(int32_t index)
{
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite) return 0;
    if (sprite->type != SPRITE_SKELETON) return sprite->num_subimages;
    return SpriteSkeletonFrameCount ? SpriteSkeletonFrameCount(*sprite) : 1;
}

void Room_UpdateLayers()
{
    if (!UseLayersAndCameras || !CurrentRoom) return;
    for (CLayer* layer = CurrentRoom->layers.first; layer; layer = layer->next) {
        const double gameSpeed = GetCurrentFrameRate();
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
        // Instance elements, mostly the bulk of the list, are told apart first.
        for (CLayerElement* element = layer->elements.first; element; element = element->next) {
            if (element->kind == ELEMENT_INSTANCE) {
                // Deactivated instance elements trail the list: nothing after them moves.
                const CInstance* instance = static_cast<CLayerInstanceElement*>(element)->instance;
                if (instance && (instance->m_Instflags & INSTANCE_DEACTIVATED)) break;
            } else if (element->kind == ELEMENT_BACKGROUND) {
                AdvanceBackground(static_cast<CLayerBackgroundElement*>(element), gameSpeed);
            } else if (element->kind == ELEMENT_SPRITE) {
                AdvanceSprite(static_cast<CLayerSpriteElement*>(element), gameSpeed);
            } else if (element->kind == ELEMENT_TILEMAP) {
                AdvanceTilemap(static_cast<CLayerTilemapElement*>(element), gameSpeed);
            }
        }
    }
}

void Room_ScrollBackgrounds()
{
    if (!CurrentRoom) return;
    for (RoomBackground& background : CurrentRoom->backgrounds) {
        background.x += background.hspeed;
        background.y += background.vspeed;
    }
}
