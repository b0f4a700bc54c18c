// The global object table (object index -> CObject, 512 buckets), the OBJT
// chunk reader, the look-ups by index and name, the internal object appended
// after loading, and the load-time completion of every object's events from
// its ancestors.
//
// Object_Load reads a chunk image that came from outside: every offset,
// count and index is checked against what is there, and a parent cycle, a
// sprite or mask outside the sprite table or a code entry outside the code
// table ends the load with a message (nothing is followed). A parent index
// that names no object gives no parent.
#pragma once

#include <cstdint>
#include <string>

#include "core/chained_hash_table.h"

class CObject;

using ObjectTableMap = ChainedHashTable<CObject>;

// Null before the first load and after Object_FreeAll.
extern ObjectTableMap* g_ObjectTable;
// Number of object indices in use (indices below it may hold no object).
extern uint32_t g_ObjectCount;
// Index of the internal object appended after loading; 0 when there is none.
extern int32_t g_InternalObjectIndex;
// Set by the OBJT reader when any object is managed.
extern bool g_ManagedObjectsPresent;
// Bit 31 markers taken from the sprite indices of object records.
extern uint32_t g_SpriteMarkerWord;

// What the OBJT reader needs to know about the file around the chunk.
struct ObjectChunkSource {
    const uint8_t* image = nullptr;   // the whole game data file
    uint32_t imageSize = 0;
    uint32_t payloadOffset = 0;       // file offset of the chunk payload
    uint32_t payloadLength = 0;
    int32_t version = 0;              // the header's format version byte
    int32_t spriteCount = -1;         // sprites in the file; negative: not checked
};

// Reads the chunk, completes the events, appends the internal object.
// False with a message in `error` when the chunk is damaged (the table is
// then left empty).
bool Object_Load(const ObjectChunkSource& source, std::string* error);
void Object_Prepare();

int32_t ObjectTable_Count();
inline CObject* ObjectTable_Find(int32_t index) { return g_ObjectTable ? g_ObjectTable->Find(index) : nullptr; }
void ObjectTable_Insert(int32_t index, CObject* object);
bool ObjectTable_Remove(int32_t index);
bool Object_Exists(int32_t index);
// Whether an object is `ancestor` or has it among its ancestors.
bool Object_IsOrDescends(int32_t index, int32_t ancestor);
const char* Object_GetName(int32_t index);
int32_t Object_FindByName(const char* name);
int32_t Object_AddInternal();
bool Object_Delete(int32_t index);
void Object_FreeAll();
void Object_ClearInstanceLists();
void PrepareCollisionEvents();

// Calls fn for every object in table order (buckets 0..511, each chain in order).
template <typename Fn>
void ObjectTable_ForEach(Fn&& fn)
{
    if (!g_ObjectTable)
        return;
    for (int32_t b = 0; b <= g_ObjectTable->Mask(); ++b)
        for (auto* n = g_ObjectTable->BucketAt(b).head; n; n = n->next)
            if (n->value)
                fn(n->value);
}
