// The per-kind handle tables of the data structures, nested destruction of
// marked references, the map-table services other subsystems use, and the
// final teardown. The map and list tables are guarded by the DsMutex.
#pragma once

#include "data/ds_common.h"
#include "data/ds_handle_table.h"

class DsMap;
class DsList;
class DsStack;
class DsQueue;
class DsPriority;
class DsGrid;

extern DsHandleTable<DsMap> DsMapTable;
extern DsHandleTable<DsList> DsListTable;
extern DsHandleTable<DsStack> DsStackTable;
extern DsHandleTable<DsQueue> DsQueueTable;
extern DsHandleTable<DsPriority> DsPriorityTable;
extern DsHandleTable<DsGrid> DsGridTable;

// The handle a marked value names: a number truncated, an integer's low 32
// bits, a string's text as an integer. False for a value that does not
// convert (never a script error: destruction runs inside destructors).
bool DsMarkedIndex(const RValue* marked, int32_t* index);
// Destroys the structure that a marked value names (bit 31 map, else bit 30
// list), unless its slot is empty or it is being cleared or destroyed.
void DsDestroyMarked(const RValue* marked);

// Under the DsMutex: the lowest empty map slot (stays empty until the caller
// stores a map there under the same hold of the lock).
int32_t DsMap_AllocIndex();
// Under the DsMutex: the map of an index, null when there is none.
DsMap* DsMap_Get(int32_t index);
// Under the DsMutex: destroys the map of an index (nested structures with it);
// an index outside the table raises the handle error, an empty slot is ignored.
void DsMap_Destroy(int32_t index);
// Destroys a list by index (nested structures with it); empty slots are ignored.
void DsList_Destroy(int32_t index);

// Destroys every data structure (shutdown and restart) and sets async_load to
// -1; handles stay counted.
void DataStructures_FreeAll();
