// The pattern of every per-frame event pass: the pass reads the dispatch
// counter as R and stores R + 1, then walks the event's object list and each
// object's instances in list order, skipping dead, deactivated and pending
// instances and those created during the pass (creation stamp above R).
#pragma once

#include <cstdint>

#include "object/event_dispatch.h"
#include "object/event_lists.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "vm/vm_exec.h"

inline int64_t BeginPass()
{
    return DispatchCounter++;
}

// Calls visit(instance) for every instance that a pass begun at counter R
// may reach through the object list of (type, subtype). Event code may
// rebuild the lists (re-parenting an object), so the list is read afresh
// for each object.
template <typename Visit>
void ForEachListedInstance(int32_t type, int32_t subtype, int64_t r, Visit visit)
{
    for (int32_t i = 0; i < EventObjectList_Count(type, subtype); ++i) {
        CObject* object = ObjectTable_Find(EventObjectList_Items(type, subtype)[i]);
        if (!object) continue;
        for (auto* node = object->m_instances.first; node;) {
            CInstance* instance = node->item;
            node = node->next;
            if ((instance->m_Instflags & INSTANCE_SKIP_MASK) || instance->i_creationstamp > r) continue;
            visit(instance);
        }
    }
}

// One pass raising (type, subtype) on every listed instance that wants it
// (decide(instance) true), with self = other = the instance. The events'
// code runs on one interpreter context made for the pass.
template <typename Decide>
void DispatchPassIf(int32_t type, int32_t subtype, Decide decide)
{
    const int64_t r = BeginPass();
    VMRunner runner;
    ForEachListedInstance(type, subtype, r, [&](CInstance* instance) {
        if (decide(instance)) DispatchEvent(instance, instance, type, subtype, &runner);
    });
}
