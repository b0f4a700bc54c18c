// Data-structure dumps for the remote debugger.
#include "data/ds_debug_dump.h"

#include "core/debug_console.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "data/ds_tables.h"

namespace {

constexpr uint32_t kNoStructure = 0xFFFFFFFFu;

// The clamped count, then `at(i)` for each element sent.
template <typename At>
void DumpSequence(DsDumpSink& out, int32_t count, int32_t start, At at)
{
    // Must run before the loop reads start, because the sink may move a negative start up to 0. It
    // also writes the total and the number sent, so the reader knows how many values follow.
    const int32_t sent = out.ClampedCount(count, &start);
    // The second condition keeps at() below count even if sent is larger than what is left. With
    // count 120, start 100 and sent 20, at() gets 100 to 119.
    for (int32_t i = 0; i < sent && start + i < count; ++i) out.Value(at(start + i));
}

void DumpMap(DsDumpSink& out, DsMap* map, int32_t start)
{
    const int32_t count = map->Count();
    const int32_t sent = out.ClampedCount(count, &start);
    DsMapNode* node = map->First();
    // The map is walked node by node, so start is reached by stepping over that many entries:
    // start 50 passes nodes 0 to 49. A start past the end leaves node null.
    for (int32_t i = 0; i < start && node != nullptr; ++i) node = map->Next(node);
    for (int32_t i = 0; i < sent; ++i) {
        if (node == nullptr) {
            // The count is already in the sink by now, so running out of nodes is reported on the
            // console and the dump ends early.
            MainConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", count, start, sent);
            return;
        }
        // Each entry is two items, key first, so 50 entries put 100 values in the sink.
        out.Value(node->key);
        out.Value(node->value);
        node = map->Next(node);
    }
}

void DumpGrid(DsDumpSink& out, const DsGrid* grid, int32_t start)
{
    const int32_t w = grid->Width();
    const int32_t h = grid->Height();
    out.U32(static_cast<uint32_t>(w));
    out.U32(static_cast<uint32_t>(h));
    int32_t first = 0;
    int32_t columns = 0;
    if (start >= 0) {
        first = start;
        // A column at or past the width gives 0 columns, so the reply still has its three header
        // words but no cells.
        columns = start < w ? 1 : 0;
    } else if (static_cast<int64_t>(w) * h <= kDsDumpWholeGridCells) {
        // The product is taken in 64 bits so that large sizes cannot wrap below the limit. A 20 x
        // 20 grid (400 cells) is sent whole; a 21 x 20 grid (420) sends no column.
        columns = w;
    }
    // A grid of 5 x 0 keeps its width, so start 2 would still announce one column. Without cells
    // the count must be 0.
    if (!grid->HasCells()) columns = 0;
    out.U32(static_cast<uint32_t>(columns));
    for (int32_t x = first; x < first + columns; ++x)
        for (int32_t y = 0; y < h; ++y) out.Value(*grid->Cell(x, y));
}

} // namespace

void DsDebug_Dump(DsDumpSink& out, DsKind kind, int32_t index, int32_t start)
{
    // Held until the function returns, because the item pointers fetched below are read one
    // element at a time while the dump is written.
    DsLockGuard hold;
    switch (kind) {
    case DS_KIND_LIST:
        if (DsList* list = DsListTable.Get(index)) {
            const RValue* items = list->Items();
            DumpSequence(out, list->Count(), start, [&](int32_t i) -> const RValue& { return items[i]; });
            return;
        }
        break;
    case DS_KIND_STACK:
        if (DsStack* stack = DsStackTable.Get(index)) {
            const RValue* items = stack->Items();
            const int32_t count = stack->Count();
            // The top of the stack is the last item, so the index is reversed: with count 3, i = 0
            // reads items[2] and i = 2 reads items[0].
            DumpSequence(out, count, start, [&](int32_t i) -> const RValue& { return items[count - 1 - i]; });
            return;
        }
        break;
    case DS_KIND_QUEUE:
        if (DsQueue* queue = DsQueueTable.Get(index)) {
            // Shifted to the head, so that slots[0] is the next element to leave and start counts
            // from there.
            const RValue* slots = queue->Slots() + queue->HeadIndex();
            DumpSequence(out, queue->Size(), start, [&](int32_t i) -> const RValue& { return slots[i]; });
            return;
        }
        break;
    case DS_KIND_PRIORITY:
        if (DsPriority* priority = DsPriorityTable.Get(index)) {
            const RValue* values = priority->Values();
            DumpSequence(out, priority->Count(), start, [&](int32_t i) -> const RValue& { return values[i]; });
            return;
        }
        break;
    case DS_KIND_MAP:
        if (DsMap* map = DsMapTable.Get(index)) {
            DumpMap(out, map, start);
            return;
        }
        break;
    case DS_KIND_GRID:
        if (const DsGrid* grid = DsGridTable.Get(index)) {
            DumpGrid(out, grid, start);
            return;
        }
        break;
    default:
        break;
    }
    // Reached by break when a table has no structure at the index, and for an unknown kind. The
    // cases that wrote a dump have returned before this.
    out.U32(kNoStructure);
}

bool DsDebug_SetListElement(int32_t index, int32_t position, const RValue* value)
{
    DsLockGuard hold;
    DsList* list = DsListTable.Get(index);
    // A position equal to Count() is refused as well, so this replaces elements and cannot append
    // one.
    if (list == nullptr || position < 0 || position >= list->Count()) return false;
    list->Replace(position, value);
    return true;
}

bool DsDebug_SetMapEntry(int32_t index, const RValue* key, const RValue* value)
{
    DsLockGuard hold;
    DsMap* map = DsMapTable.Get(index);
    // The key is looked up first so that a write to a missing key fails instead of reaching
    // Replace().
    if (map == nullptr || map->Find(key) == nullptr) return false;
    return map->Replace(key, value);
}

bool DsDebug_SetGridCell(int32_t index, int32_t x, int32_t y, const RValue* value)
{
    DsLockGuard hold;
    DsGrid* grid = DsGridTable.Get(index);
    // Cell() computes its index without a range check. In a grid 5 wide, (5, 0) would land on
    // element 5, which is cell (0, 1), so Inside() has to come first.
    if (grid == nullptr || !grid->HasCells() || !grid->Inside(x, y)) return false;
    grid->SetCell(x, y, value);
    return true;
}

bool DsDebug_SetStackElement(int32_t index, int32_t fromTop, const RValue* value)
{
    DsLockGuard hold;
    DsStack* stack = DsStackTable.Get(index);
    // The range of fromTop is left to ReplaceAt(), whose result becomes the answer.
    return stack != nullptr && stack->ReplaceAt(fromTop, value);
}

bool DsDebug_SetQueueElement(int32_t index, int32_t fromHead, const RValue* value)
{
    DsLockGuard hold;
    DsQueue* queue = DsQueueTable.Get(index);
    return queue != nullptr && queue->ReplaceAt(fromHead, value);
}

bool DsDebug_SetPriorityValue(int32_t index, int32_t position, const RValue* value)
{
    DsLockGuard hold;
    DsPriority* priority = DsPriorityTable.Get(index);
    return priority != nullptr && priority->ReplaceValueAt(position, value);
}
