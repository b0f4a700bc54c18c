/*
 * Queues the message and moment keyframes that a moving head crosses and later sends them to
 * scripts. The queueing functions go through QueueCrossed, which appends to one of three shared
 * queues, and the dispatch functions walk a queue in order. g_Messages and g_Moments keep their
 * entries until Sequence_ClearEventQueues, so they must be cleared before the next round or the
 * same keyframes are sent again. The sprite queue is emptied by its own dispatch.
 */
#include "sequence/sequence_events.h"

#include <cmath>
#include <string>
#include <vector>

#include "data/ds_async_maps.h"
#include "data/ds_common.h"
#include "data/ds_tables.h"
#include "object/event_dispatch.h"
#include "object/event_lists.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "sequence/event_data_variable.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_services.h"
#include "value/method_object.h"
#include "value/property_model.h"

namespace {

constexpr int32_t kBroadcastMessageEvent = 76;

// Entries hold plain pointers and own nothing, so the keyframe and instance must outlive their
// stay in the queue. The instance is null for sprite messages, and elementId is -1 for moments.
struct QueuedKeyframe {
    SequenceKeyframe* keyframe;
    SequenceInstance* instance;
    int32_t elementId;
};
std::vector<QueuedKeyframe> g_Messages;
std::vector<QueuedKeyframe> g_Moments;
std::vector<QueuedKeyframe> g_SpriteMessages;

// Appends the keyframes of `store` a head crossed moving from `previous` to
// `current`, in the order the head met them. The step is the sequence's
// speed per game frame, scaled when `scale` is not 0.
void QueueCrossed(std::vector<QueuedKeyframe>& queue, SequenceKeyframeStore* store, SequenceInstance* instance,
                  const Sequence* s, int32_t elementId, double fps, float scale, float direction, float previous,
                  float current, bool wrapped)
{
    if (!store || store->GetNumKeyframes() == 0) return;
    // Speed type 0 counts per second: speed 30 in a game at 60 fps gives step 0.5, and scale 2
    // makes that 1. For other types the speed is already the step per game frame.
    float step = s->playbackSpeedType == 0 ? static_cast<float>(s->playbackSpeed / fps) : s->playbackSpeed;
    if (scale != 0) step *= scale;
    // A negative step reverses travel, so direction 1 becomes -1; the search below is given only
    // the step's size.
    const float dir = step < 0 ? -direction : direction;
    int32_t firsts[2], lasts[2];
    if (!store->FindKeyframesCrossed(s->loopmode, 1.0f / std::fabs(step), s->length, previous, current, dir, firsts,
                                     lasts, true, wrapped))
        return;
    // Up to two index ranges come back, with -1 marking an unused one; if both are unused the loop
    // does not run. A range from 5 to 3 is walked downwards as 5, 4, 3, and one with equal ends
    // queues a single keyframe.
    for (int r = firsts[0] == -1 ? 1 : 0; r <= (firsts[1] == -1 ? 0 : 1); ++r) {
        const int32_t stride = firsts[r] <= lasts[r] ? 1 : -1;
        for (int32_t i = firsts[r];; i += stride) {
            queue.push_back({store->keyframes[static_cast<size_t>(i)], instance, elementId});
            if (i == lasts[r]) break;
        }
    }
}

void QueueInstanceCrossed(std::vector<QueuedKeyframe>& queue, SequenceKeyframeStore* store,
                          SequenceInstance* instance, const Sequence* s, int32_t elementId, double fps)
{
    QueueCrossed(queue, store, instance, s, elementId, fps, instance->speedScale, instance->headDirection,
                 instance->previousHeadPosition, instance->headPosition, instance->wrapped);
}

// Sends one message to the instances with a broadcast-message event that
// existed when the sending began.
void SendToInstances()
{
    const int64_t stamp = DispatchCounter++;
    for (int32_t i = 0; i < EventObjectList_Count(EVENT_OTHER, kBroadcastMessageEvent); ++i) {
        CObject* object = ObjectTable_Find(EventObjectList_Items(EVENT_OTHER, kBroadcastMessageEvent)[i]);
        if (!object) continue;
        for (auto* node = object->m_instances.first; node;) {
            CInstance* instance = node->item;
            // Step on before dispatching, so the loop does not need this node again if the handler
            // unlinks it.
            node = node->next;
            if ((instance->m_Instflags & INSTANCE_SKIP_MASK) || instance->i_creationstamp > stamp) continue;
            DispatchEvent(instance, instance, EVENT_OTHER, kBroadcastMessageEvent);
        }
    }
}

// Sends every message of the queued keyframes, each first to the sequences
// and then to the instances, with its own event_data map.
void SendQueued(const std::vector<QueuedKeyframe>& queue, const char* eventType)
{
    // Index access: handlers may queue nothing, but the count is re-read.
    for (size_t i = 0; i < queue.size(); ++i) {
        const SequenceKeyframeData* data = queue[i].keyframe->FirstChannel();
        if (!data) continue;
        const double elementId = queue[i].elementId;
        // A copy, so a handler that edits the keyframe's events cannot disturb this loop.
        const std::vector<std::string> messages = data->events;
        for (const std::string& message : messages) {
            const int32_t map = DsMap_CreateFromTriples(3, "event_type", 0.0, eventType, "element_id", elementId,
                                                        nullptr, "message", 0.0, message.c_str());
            Sequence_SetEventDataMap(map);
            if (const auto perform = SequenceServices_Get().performSequenceEvents)
                perform(EVENT_OTHER, kBroadcastMessageEvent);
            SendToInstances();
            if (map >= 0) {
                DsLockGuard lock;
                // A handler may already have destroyed the map, so its id is looked up again
                // first.
                if (DsMap_Get(map)) DsMap_Destroy(map);
            }
            Sequence_SetEventDataMap(-1);
        }
    }
}

} // namespace

void Sequence_ClearEventQueues()
{
    g_Messages.clear();
    g_Moments.clear();
}

void Sequence_QueueMessages(SequenceInstance* instance, const Sequence* sequence, int32_t elementId, double fps)
{
    QueueInstanceCrossed(g_Messages, sequence->messageEventKeyframes, instance, sequence, elementId, fps);
}

void Sequence_QueueMoments(SequenceInstance* instance, const Sequence* sequence, double fps)
{
    QueueInstanceCrossed(g_Moments, sequence->momentKeyframes, instance, sequence, -1, fps);
}

void Sequence_QueueSpriteMessages(const Sequence* sequence, int32_t id, double fps, float speedFactor,
                                  float direction, float previous, float head)
{
    QueueCrossed(g_SpriteMessages, sequence->messageEventKeyframes, nullptr, sequence, id, fps, speedFactor,
                 direction, previous, head, false);
}

void Sequence_DispatchMessages()
{
    SendQueued(g_Messages, "sequence event");
}

void Sequence_DispatchSpriteMessages()
{
    SendQueued(g_SpriteMessages, "sprite event");
    g_SpriteMessages.clear();
}

void Sequence_CallQueuedMoments()
{
    for (size_t i = 0; i < g_Moments.size(); ++i) {
        // Copied out because a called method may queue more moments, and growth of the vector
        // would invalidate a reference.
        const QueuedKeyframe q = g_Moments[i];
        SequenceKeyframeData* data = q.keyframe ? q.keyframe->FirstChannel() : nullptr;
        if (!data || !q.instance) continue;
        RValue* slot = data->GetPropertyByName("event");
        if (!slot || KindOf(*slot) != VALUE_OBJECT || !slot->pObj || slot->pObj->objectKind != OBJECT_KIND_METHOD)
            continue;
        auto* method = static_cast<MethodObject*>(slot->pObj);
        // Drops any self bound to the method, so the sequence instance passed to CallMethod serves
        // as self.
        FreeRValue(&method->boundSelf);
        InitUnset(method->boundSelf);
        RValue result;
        InitUndefined(result);
        CallMethod(AsInstance(q.instance), AsInstance(q.instance), &result, method, 0, nullptr);
        FreeRValue(&result);
    }
}
