/*
 * Holds the gesture settings and the queue of recognised events, and delivers those events to
 * instances. Events are dispatched in the order they were pushed, first to the instances listed in
 * the event and then to those of objects with the global subtype. Dispatch leaves the queue
 * filled; GestureEventQueue_Clear later destroys the maps along with the events.
 */
#include "input/gesture_events.h"

#include "data/ds_common.h"
#include "data/ds_tables.h"
#include "object/event_dispatch.h"
#include "object/event_lists.h"
#include "object/event_map.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"

GestureSettings g_GestureSettings;

namespace {

std::vector<GestureEvent> queue;
int32_t eventDataMap = -1;

// Instances that an event of a dispatch begun at `stamp` skips.
bool Skipped(const CInstance* instance, int64_t stamp)
{
    return (instance->m_Instflags & INSTANCE_SKIP_MASK) || instance->i_creationstamp > stamp;
}

// Restores `event_data` however the handlers end.
struct EventDataScope {
    explicit EventDataScope(int32_t map) { eventDataMap = map; }
    ~EventDataScope() { eventDataMap = -1; }
};

} // namespace

int32_t GestureSubtype(int32_t kind, bool global)
{
    if (kind < 0 || kind >= kGestureKindCount) return -1;
    // Kind 3 gives 3 for the instance event and 64 + 3 = 67 for the global one.
    return global ? kGestureGlobalOffset + kind : kind;
}

void GestureEventQueue_Push(GestureEvent event)
{
    queue.push_back(std::move(event));
}

void GestureEventQueue_Clear()
{
    for (const GestureEvent& event : queue) {
        if (event.map == -1) continue;
        DsLockGuard lock;
        // Handlers can reach the map through `event_data` and may have destroyed it already, hence
        // the lookup first.
        if (DsMap_Get(event.map)) DsMap_Destroy(event.map);
    }
    queue.clear();
}

const std::vector<GestureEvent>& GestureEventQueue_Events()
{
    return queue;
}

void DispatchGestureEvents()
{
    // Handlers may not touch the queue, but index access keeps the walk safe
    // should one of them clear it.
    for (size_t e = 0; e < queue.size(); ++e) {
        const int32_t kind = queue[e].kind;
        const int32_t subtype = GestureSubtype(kind, false);
        // One stamp serves both the instance and the global pass of this event.
        const int64_t stamp = DispatchCounter++;
        EventDataScope data(queue[e].map);
        // A copy, since clearing the queue inside a handler would destroy the list being walked.
        const std::vector<int32_t> ids = queue[e].instanceIds;
        for (const int32_t id : ids) {
            // Ids are resolved just before use, so an instance that an earlier handler removed is
            // simply not found.
            CInstance* instance = InstanceIdMap_Find(id);
            if (!instance || Skipped(instance, stamp) || !instance->i_object) continue;
            if (instance->i_object->m_eventsMap->Find(MakeEventKey(EVENT_GESTURE, subtype)) < 0) continue;
            DispatchEvent(instance, instance, EVENT_GESTURE, subtype);
        }
        const int32_t global = GestureSubtype(kind, true);
        for (int32_t i = 0; i < EventObjectList_Count(EVENT_GESTURE, global); ++i) {
            CObject* object = ObjectTable_Find(EventObjectList_Items(EVENT_GESTURE, global)[i]);
            if (!object) continue;
            for (auto* node = object->m_instances.first; node;) {
                CInstance* instance = node->item;
                // The next node is read before dispatch, so the walk does not need the current
                // node after its handler has run.
                node = node->next;
                if (Skipped(instance, stamp)) continue;
                DispatchEvent(instance, instance, EVENT_GESTURE, global);
            }
        }
    }
}

int32_t Gesture_EventDataMap()
{
    return eventDataMap;
}
