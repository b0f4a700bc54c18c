/*
 * Ties sprites to the sequences they are built on and plays such a sequence on an instance. Sprite
 * code reaches the load, speed, summary and frame-position functions through
 * g_SpriteSequenceHooks, filled by SpriteSequence_Install. An instance's step enters at
 * Instance_AdvanceSpriteSequence, which first moves the head to match a changed image_index and
 * then adds the step's distance. Both moves go through Instance_SetSequenceHead, which keeps the
 * head position, direction and image index on the instance in agreement.
 */
#include "sequence/sprite_sequence.h"

#include <algorithm>
#include <cmath>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/game_header_info.h"
#include "core/main_loop_state.h"
#include "lib/math_builtins.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "sequence/sequence.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_load.h"
#include "sequence/sequence_services.h"
#include "sequence/sequence_track.h"
#include "value/method_object.h"

namespace {

// The event number passed with EVENT_OTHER when the head wraps or finishes.
constexpr int32_t kAnimationEnd = 7;

// An unchecked cast that also drops const, so the object must be a Sequence or null. Null stays
// null, which Sprite_GetSequence relies on for sprites without a sequence.
Sequence* AsSequence(const ScriptObject* object)
{
    return static_cast<Sequence*>(const_cast<ScriptObject*>(object));
}

// Changes the sprite only once the sequence has loaded; on failure the sprite is left as it was.
bool LoadSpriteSequence(CSprite& sprite, const SpriteDataSource& source, uint32_t block, std::string* error)
{
    Sequence* sequence = Sequence_LoadForSprite(source.image, source.size, block, error);
    if (!sequence) return false;
    // The shared pointer's deleter is RemoveFromObjectContainer, so dropping the last reference
    // calls that and not delete.
    sprite.sequence = std::shared_ptr<ScriptObject>(sequence, RemoveFromObjectContainer);
    // The cast drops the fraction towards zero: an origin of 15.7 becomes 15, and -0.5 becomes 0.
    sprite.xoffset = static_cast<int32_t>(sequence->xorigin);
    sprite.yoffset = static_cast<int32_t>(sequence->yorigin);
    sprite.ComputeRadius();
    return true;
}

void GetSpeed(const ScriptObject* object, float* speed, int32_t* type)
{
    *speed = AsSequence(object)->playbackSpeed;
    *type = AsSequence(object)->playbackSpeedType;
}

void SetSpeed(ScriptObject* object, float speed, int32_t type)
{
    Sequence* sequence = AsSequence(object);
    sequence->playbackSpeed = speed;
    sequence->playbackSpeedType = type;
    sequence->MarkChanged();
}

// Appends to the messages and frames lists without emptying them, so the caller passes a fresh
// summary.
void Describe(const ScriptObject* object, SpriteSequenceSummary* out)
{
    const Sequence* sequence = AsSequence(object);
    const SequenceKeyframeStore* messages = sequence->messageEventKeyframes;
    out->hasMessages = messages && messages->GetNumKeyframes() > 0;
    if (out->hasMessages)
        for (const SequenceKeyframe* k : messages->keyframes)
            if (const SequenceKeyframeData* d = k->FirstChannel())
                for (const std::string& text : d->events) out->messages.push_back({k->key, text});
    SequenceTrack* frames = Sequence_GetFramesTrack(sequence);
    out->hasFramesTrack = frames != nullptr;
    if (const SequenceKeyframeStore* store = frames ? frames->GetKeyframeStore() : nullptr)
        for (const SequenceKeyframe* k : store->keyframes) {
            // A keyframe without channel data is still listed, with image 0, so the list has one
            // entry for each keyframe.
            const SequenceKeyframeData* d = k->FirstChannel();
            out->frames.push_back({k->key, k->length, d ? d->imageIndex : 0});
        }
}

// The frames track of a sequence when its store has keyframes, or null.
SequenceTrack* KeyedFramesTrack(const Sequence* sequence)
{
    SequenceTrack* track = Sequence_GetFramesTrack(sequence);
    // The store may belong to a linked track, so the count is taken from the store that is
    // evaluated.
    const SequenceKeyframeStore* store = track ? track->GetKeyframeStore() : nullptr;
    return store && store->GetNumKeyframes() > 0 ? track : nullptr;
}

// Turns a frame index into a position on the sequence; false, with the outputs untouched, when
// there are no frame keyframes.
bool FramePosition(const ScriptObject* object, float index, float* wrapped, float* position)
{
    SequenceTrack* track = KeyedFramesTrack(AsSequence(object));
    if (!track) return false;
    const SequenceKeyframeStore* store = track->GetKeyframeStore();
    const float n = static_cast<float>(store->GetNumKeyframes());
    // Wraps the index into 0 .. n, n excluded, for negative values too. With n = 4, -1 gives
    // fmod(-1 + 4, 4) = 3 and 5.5 gives 1.5.
    const float i = std::fmod(std::fmod(index, n) + n, n);
    // The whole part picks the keyframe and the fraction goes along its length: index 1.5, with
    // keyframe 1 at 10 and 4 long, gives 10 + 0.5 * 4 = 12.
    const SequenceKeyframe* k = store->keyframes[static_cast<size_t>(std::trunc(i))];
    *wrapped = i;
    *position = k->key + (i - std::trunc(i)) * k->length;
    return true;
}

// The id of the instance's layer element in the current room, -1 when none.
int32_t InstanceElementId(const CInstance* instance)
{
    const auto find = SequenceServices_Get().instanceElementId;
    return find ? find(instance) : -1;
}

} // namespace

void SpriteSequence_Install()
{
    g_SpriteSequenceHooks.load = LoadSpriteSequence;
    g_SpriteSequenceHooks.getSpeed = GetSpeed;
    g_SpriteSequenceHooks.setSpeed = SetSpeed;
    g_SpriteSequenceHooks.describe = Describe;
    g_SpriteSequenceHooks.framePosition = FramePosition;
}

Sequence* Sprite_GetSequence(const CSprite* sprite)
{
    return sprite ? AsSequence(sprite->sequence.get()) : nullptr;
}

SequenceTrack* Sequence_GetFramesTrack(const Sequence* sequence)
{
    // Only the first track counts; a sprite-frames track further down the list is not looked for.
    SequenceTrack* first = sequence ? sequence->firstTrack : nullptr;
    return first && first->type == TRACK_SPRITE_FRAMES ? first : nullptr;
}

float SpriteSequence_Ratio(const Sequence* own, const Sequence* shown)
{
    // Returns before the divisions below, which would otherwise divide by zero.
    if (shown->playbackSpeed == 0) return 1.0f;
    // Type 0 is a speed per second, so the frame rate cancels out: 30 shown in 60 gives 0.5. Any
    // other type counts per game frame and needs the rate: 1 per game frame at 60 fps, shown in
    // 30, gives 60 / 30 * 1 = 2.
    if (own->playbackSpeedType == 0) return own->playbackSpeed / shown->playbackSpeed;
    return static_cast<float>(GetCurrentFrameRate() / shown->playbackSpeed) * own->playbackSpeed;
}

bool Instance_AdvanceSpriteSequence(CInstance* instance)
{
    const CSprite* sprite = UseLayerModel ? Sprite_Get(instance->i_spriteindex) : nullptr;
    const Sequence* sequence = Sprite_GetSequence(sprite);
    if (!sequence) return false;
    if (SequenceTrack* track = KeyedFramesTrack(sequence)) {
        // The image index the head stands for is worked out again and compared with the
        // instance's; a gap above MathEpsilon means image_index was changed since the head last
        // moved.
        const float shown = SpriteFramesTrack_GetImageIndex(track, instance->i_sequencePos);
        if (std::fabs(instance->i_imageindex - shown) > MathEpsilon) {
            // A script moved image_index: the head follows it.
            const SequenceKeyframeStore* store = track->GetKeyframeStore();
            const int32_t n = store->GetNumKeyframes();
            // The index becomes a fraction of the whole animation, since keyframes and subimages
            // may differ in number. With 4 subimages, index 5 gives 1.25 and then 0.25, and -1
            // gives -0.25 and then 0.75. Fraction 0.25 over 8 keyframes is keyframe 2.
            float f = instance->i_imageindex / std::trunc(static_cast<float>(sprite->num_subimages));
            f -= std::trunc(f);
            if (f < 0) f += 1.0f;
            const float e = static_cast<float>(n) * f;
            int32_t k = static_cast<int32_t>(std::trunc(e));
            float fraction = e - static_cast<float>(k);
            // A fraction within MathEpsilon of 1 is float rounding, so the next keyframe starts
            // instead.
            if (fraction + MathEpsilon >= 1.0) {
                ++k;
                fraction = 0;
            }
            // The step up above can reach n, one past the last keyframe.
            k = std::clamp(k, 0, n - 1);
            const SequenceKeyframe* key = store->keyframes[static_cast<size_t>(k)];
            Instance_SetSequenceHead(instance, key->key + fraction * key->length, true);
        }
    }
    float speed = sequence->playbackSpeed;
    // A per-second speed is divided by the frame rate: 30 at 60 fps moves 0.5 a step. A rate of 0
    // leaves the head in place.
    if (sequence->playbackSpeedType == 0) {
        const double rate = GetCurrentFrameRate();
        speed = rate == 0.0 ? 0.0f : static_cast<float>(speed / rate);
    }
    // Starts from i_sequencePos as the move above left it, so a changed image_index also advances
    // in the same step.
    Instance_SetSequenceHead(instance,
                             instance->i_sequencePos + instance->i_imagespeed * instance->i_sequenceDir * speed,
                             false);
    return true;
}

void Instance_SetSequenceHead(CInstance* instance, float position, bool following)
{
    const Sequence* sequence = Sprite_GetSequence(Sprite_Get(instance->i_spriteindex));
    if (!sequence) return;
    const float previous = instance->i_sequencePos;
    instance->i_lastSequencePos = previous;
    float head = position;
    float direction = instance->i_imagespeed * instance->i_sequenceDir;
    const float before = direction;
    bool finished = false, wrapped = false;
    // May change both the head and the direction, so it runs before the head is stored and the
    // image index is taken from it.
    Sequence_ApplyLoopMode(sequence, &head, &direction, &finished, &wrapped);
    // A ping-pong bounce turns the instance's own direction.
    if (direction != before) instance->i_sequenceDir = std::copysign(instance->i_sequenceDir, direction * before);
    instance->i_sequencePos = head;
    if (SequenceTrack* track = Sequence_GetFramesTrack(sequence))
        instance->i_imageindex = SpriteFramesTrack_GetImageIndex(track, head);
    // Messages are queued with the direction and position from before the move. A head that only
    // follows image_index skips this, as it jumped and did not play through the span.
    if (!following && sequence->playbackSpeed != 0 && sequence->messageEventKeyframes->GetNumKeyframes() > 0)
        Sequence_QueueSpriteMessages(sequence, InstanceElementId(instance), GetCurrentFrameRate(),
                                     sequence->playbackSpeed, before, previous, head);
    // Raised last, so the event's code sees the new head and image index.
    if (wrapped || finished) DispatchEvent(instance, instance, EVENT_OTHER, kAnimationEnd);
}
