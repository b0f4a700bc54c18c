/*
 * Owns the handle tables and every way a structure leaves them. The destroy calls for maps and
 * lists take DsLockGuard, skip empty or busy slots, take the pointer out of its table and pass it
 * to one shared work list, which the outermost call drains while still holding the lock. Stacks,
 * queues, grids and priorities are deleted straight from their tables at teardown. Separately, a
 * switch over the kind hands a structure's stored values to DsMarkValue.
 */
#include "data/ds_tables.h"

#include <vector>

#include "data/async_request.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

DsHandleTable<DsMap> DsMapTable;
DsHandleTable<DsList> DsListTable;
DsHandleTable<DsStack> DsStackTable;
DsHandleTable<DsQueue> DsQueueTable;
DsHandleTable<DsPriority> DsPriorityTable;
DsHandleTable<DsGrid> DsGridTable;

namespace {

// Structures taken out of their tables and waiting to be destroyed. Nested
// destruction queues what it reaches instead of recursing, so a long chain
// of marked structures cannot exhaust the stack.
struct Detached {
    // One pointer is set and the other null; deleting the null one does nothing.
    DsMap* map;
    DsList* list;
};
// The list and the flag have no lock of their own: each caller of Destroy holds DsLockGuard.
std::vector<Detached> PendingDestruction;
bool Draining = false;

// If deleting map A reaches list B, the inner call finds Draining set, queues B and returns; the
// outer loop then deletes B after A is gone.
void Destroy(Detached d)
{
    PendingDestruction.push_back(d);
    if (Draining) return;
    // Clears the flag on any exit; left set, later calls would queue structures that nobody
    // deletes.
    struct DrainScope {
        DrainScope() { Draining = true; }
        ~DrainScope() { Draining = false; }
    } scope;
    while (!PendingDestruction.empty()) {
        // Copied and popped before the deletes, because they can push new entries and move the
        // vector's storage.
        const Detached next = PendingDestruction.back();
        PendingDestruction.pop_back();
        delete next.map;
        delete next.list;
    }
}

}  // namespace

bool DsMarkedIndex(const RValue* marked, int32_t* index)
{
    switch (marked->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        *index = DoubleToInt32Trunc(marked->val);
        return true;
    case VALUE_INT32:
    case VALUE_REF:
    case VALUE_INT64:
        *index = marked->v32;
        return true;
    case VALUE_STRING: {
        const char* text = GetStringOrEmpty(marked);
        return text != nullptr && StringToInt32(text, index);
    }
    default:
        return false;
    }
}

void DsDestroyMarked(const RValue* marked)
{
    int32_t index;
    if (!DsMarkedIndex(marked, &index)) return;
    DsLockGuard lock;
    // Without the map bit the value is taken for a list, so callers must pass only marked values.
    if (marked->kind & DS_MARK_MAP) {
        DsMap* map = DsMapTable.Get(index);
        if (map == nullptr || map->busy) return;
        Destroy(Detached{DsMapTable.Take(index), nullptr});
    } else {
        DsList* list = DsListTable.Get(index);
        if (list == nullptr || list->busy) return;
        Destroy(Detached{nullptr, DsListTable.Take(index)});
    }
}

int32_t DsMap_AllocIndex()
{
    // DataStructures_FreeAll also takes this guard around calls that take it again, so the lock
    // must allow re-entry by its holder.
    DsLockGuard lock;
    return DsMapTable.Alloc();
}

DsMap* DsMap_Get(int32_t index)
{
    DsLockGuard lock;
    return DsMapTable.Get(index);
}

void DsMap_Destroy(int32_t index)
{
    DsLockGuard lock;
    if (!DsMapTable.InRange(index)) {
        RaiseRuntimeError("%s", DsErrorNoStructure);
        return;
    }
    DsMap* map = DsMapTable.Get(index);
    if (map == nullptr || map->busy) return;
    Destroy(Detached{DsMapTable.Take(index), nullptr});
}

void DsList_Destroy(int32_t index)
{
    DsLockGuard lock;
    DsList* list = DsListTable.Get(index);
    if (list == nullptr || list->busy) return;
    Destroy(Detached{nullptr, DsListTable.Take(index)});
}

namespace {

template <typename T>
void DestroyAll(DsHandleTable<T>& table)
{
    // Relies on Take giving null for an empty slot.
    for (int32_t i = 0; i < table.Count(); ++i) delete table.Take(i);
}

}  // namespace

void DataStructures_FreeAll()
{
    DsLockGuard lock;
    // Destroying one map can empty later slots of both tables, so each slot is looked up when its
    // turn comes.
    for (int32_t i = 0; i < DsMapTable.Count(); ++i)
        if (DsMapTable.Get(i) != nullptr) DsMap_Destroy(i);
    for (int32_t i = 0; i < DsListTable.Count(); ++i) DsList_Destroy(i);
    DestroyAll(DsStackTable);
    DestroyAll(DsQueueTable);
    DestroyAll(DsGridTable);
    DestroyAll(DsPriorityTable);
    g_AsyncLoadMapIndex = -1;
}

// The casts are unchecked: kind must match the real type of structure.
void DsMarkStructure(DsKind kind, void* structure)
{
    switch (kind) {
    case DS_KIND_MAP:
        static_cast<const DsMap*>(structure)->MarkValues();
        break;
    case DS_KIND_LIST: {
        const DsList* list = static_cast<const DsList*>(structure);
        for (int32_t i = 0; i < list->Count(); ++i) DsMarkValue(&list->Items()[i]);
        break;
    }
    case DS_KIND_STACK: {
        const DsStack* stack = static_cast<const DsStack*>(structure);
        for (int32_t i = 0; i < stack->Count(); ++i) DsMarkValue(&stack->Items()[i]);
        break;
    }
    case DS_KIND_QUEUE: {
        const DsQueue* queue = static_cast<const DsQueue*>(structure);
        // Live values lie between head and tail: head 2 and tail 5 mark slots 2, 3 and 4.
        for (int32_t i = queue->HeadIndex(); i < queue->TailIndex(); ++i) DsMarkValue(&queue->Slots()[i]);
        break;
    }
    case DS_KIND_GRID:
        static_cast<const DsGrid*>(structure)->Mark();
        break;
    case DS_KIND_PRIORITY: {
        const DsPriority* priority = static_cast<const DsPriority*>(structure);
        for (int32_t i = 0; i < priority->Count(); ++i) {
            DsMarkValue(&priority->Values()[i]);
            DsMarkValue(&priority->Priorities()[i]);
        }
        break;
    }
    default:
        break;
    }
}
