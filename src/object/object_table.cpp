/*
 * Builds the object table from a chunk image, links parents to children, completes their events,
 * and serves look-ups, deletion and teardown. Object_Load creates and inserts each object, then
 * has ReadRecord fill it through ReadPhysics and ReadEvents. Only when all records are in and
 * CheckParentCycles has passed does PrepareCollisionEvents follow the parent indices. A damaged
 * chunk raises ChunkLoadError, which Object_Load turns into an emptied table and a message.
 * Functions that change which objects exist also advance g_EventTablesStamp.
 */
#include "object/object_table.h"

#include <cstring>

#include "core/chunk_reader.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "object/object.h"
#include "vm/code.h"

ObjectTableMap* g_ObjectTable = nullptr;
uint32_t g_ObjectCount = 0;
int32_t g_InternalObjectIndex = 0;
bool g_ManagedObjectsPresent = false;
uint32_t g_SpriteMarkerWord = 0;

namespace {

// An index of -1 passes as no sprite. With a spriteCount of 10, index 9 passes and 10 fails; a
// negative spriteCount lifts the upper limit only, so -2 still fails.
void CheckSprite(const ObjectChunkSource& src, uint32_t object, int32_t sprite, const char* what)
{
    if (sprite < -1 || (src.spriteCount >= 0 && sprite >= src.spriteCount))
        ChunkLoad_Fail("object %u: %s index %d names no sprite", object, what, sprite);
}

// Physics block; returns the offset just past it.
uint64_t ReadPhysics(const ChunkReader& r, CObject* o, uint64_t at, int32_t version, uint32_t index)
{
    o->m_physicsEnabled = r.U32(at, "physics settings") != 0;
    o->m_sensor = r.U32(at + 4, "physics settings") != 0;
    o->m_shape = r.I32(at + 8, "physics settings");
    o->m_density = r.F32(at + 12, "physics settings");
    o->m_restitution = r.F32(at + 16, "physics settings");
    o->m_collisionGroup = r.I32(at + 20, "physics settings");
    o->m_linearDamping = r.F32(at + 24, "physics settings");
    o->m_angularDamping = r.F32(at + 28, "physics settings");
    // The fixed part is 36 bytes long, and version 9 adds 12 more before the points. A version 9
    // block with 3 points therefore ends at at + 48 + 24, which is where the caller goes on to
    // read the events.
    const int32_t points = r.I32(at + 32, "physics settings");
    uint64_t pointsAt = at + 36;
    if (version >= 9) {
        o->m_friction = r.F32(at + 36, "physics settings");
        o->m_awake = r.U32(at + 40, "physics settings") != 0;
        o->m_kinematic = r.U32(at + 44, "physics settings") != 0;
        pointsAt = at + 48;
    } else {
        o->m_friction = 0.2f;
        o->m_awake = true;
        o->m_kinematic = false;
    }
    if (points < 0)
        ChunkLoad_Fail("object %u: physics point count %d is negative", index, points);
    const uint64_t bytes = static_cast<uint64_t>(points) * 8;
    // The range is checked before the allocation, so a huge point count ends the load instead of
    // asking for that much memory.
    r.Need(pointsAt, bytes, "physics points");
    o->m_pointCount = points;
    if (points > 0) {
        o->m_physicsPoints = static_cast<PhysicsPoint*>(MemoryManager::Alloc(bytes));
        std::memcpy(o->m_physicsPoints, r.image + pointsAt, bytes);
    }
    return pointsAt + bytes;
}

// Follows three levels of offsets, all counted from the start of the image: event types, the event
// records of each type, and the first action of each record, whose code index sits 32 bytes in.
// Sums are made in 64 bits so that an offset near the 32-bit limit cannot wrap round to a low
// address. The type number is the position in the outer list; the subtype comes from the record.
void ReadEvents(const ChunkReader& r, CObject* o, uint64_t at, uint32_t index)
{
    const uint32_t types = r.U32(at, "event type count");
    r.Need(at + 4, static_cast<uint64_t>(types) * 4, "event type offsets");
    for (uint32_t k = 0; k < types; ++k) {
        const uint32_t list = r.U32(at + 4 + 4ull * k, "event type offsets");
        const uint32_t count = r.U32(list, "event list");
        r.Need(list + 4ull, static_cast<uint64_t>(count) * 4, "event offsets");
        for (uint32_t e = 0; e < count; ++e) {
            const uint32_t record = r.U32(list + 4ull + 4ull * e, "event offsets");
            const int32_t subtype = r.I32(record, "event record");
            const uint32_t actions = r.U32(record + 4ull, "event record");
            if (actions == 0)
                ChunkLoad_Fail("object %u: event (%u, %d) has no action", index, k, subtype);
            const uint32_t action = r.U32(record + 8ull, "event record");
            const int32_t codeIndex = r.I32(action + 32ull, "event action");
            // Without a code chunk the index is not checked, and the event is still created, with
            // null code.
            if (g_CodeChunk.present && (codeIndex < 0 || static_cast<uint32_t>(codeIndex) >= g_CodeChunk.count))
                ChunkLoad_Fail("object %u: event (%u, %d) names code entry %d outside the code table", index, k,
                               subtype, codeIndex);
            CEvent* event = new CEvent;
            event->owner = static_cast<int32_t>(index);
            if (g_CodeChunk.present)
                event->code = new CCode(codeIndex);
            // When a type and subtype occur twice, the later record wins. The old one can be freed
            // here because inheritance has not run yet, so no heir shares it.
            if (CEvent* old = o->FindOwnEvent(static_cast<int32_t>(k), subtype)) {
                delete old->code;
                delete old;
            }
            o->m_eventsMap->Insert(MakeEventKey(static_cast<int32_t>(k), subtype), event);
        }
    }
}

void ReadRecord(const ObjectChunkSource& src, const ChunkReader& r, CObject* o, uint32_t record, uint32_t index)
{
    o->Reset();
    const char* name = r.Name(r.U32(record, "object record"), "object name");
    int32_t sprite = r.I32(record + 4ull, "object record");
    // Bit 31 is a marker only when bits 28 to 30 are clear: 0x80000005 becomes sprite 5 and its
    // top bit goes into g_SpriteMarkerWord. An index of -1 has all those bits set, so it stays -1.
    if ((static_cast<uint32_t>(sprite) & 0x70000000u) == 0) {
        g_SpriteMarkerWord |= static_cast<uint32_t>(sprite) & 0x80000000u;
        sprite = static_cast<int32_t>(static_cast<uint32_t>(sprite) & 0x7FFFFFFFu);
    }
    CheckSprite(src, index, sprite, "sprite");
    o->m_spriteIndex = sprite;
    o->SetVisible(r.U32(record + 8ull, "object record") != 0);
    const bool managed = r.U32(record + 12ull, "object record") != 0;
    o->SetManaged(managed);
    if (managed)
        g_ManagedObjectsPresent = true;
    o->SetSolid(r.U32(record + 16ull, "object record") != 0);
    o->m_depth = r.I32(record + 20ull, "object record");
    o->SetPersistent(r.U32(record + 24ull, "object record") != 0);
    // A parent index that names no object links nothing (PrepareCollisionEvents).
    o->m_parentIndex = r.I32(record + 28ull, "object record");
    o->m_maskIndex = r.I32(record + 32ull, "object record");
    CheckSprite(src, index, o->m_maskIndex, "mask");
    o->SetName(name);
    // Records of version 5 and below have no physics block; their events begin right after the 36
    // bytes read above.
    uint64_t at = record + 36ull;
    if (src.version > 5)
        at = ReadPhysics(r, o, at, src.version, index);
    ReadEvents(r, o, at, index);
}

// Every chain of parents must end: a walk longer than the table is a cycle.
void CheckParentCycles(uint32_t count)
{
    // This has to wait until the last record is read, as a parent may have a higher index than its
    // child. With count 2 and objects 0 and 1 naming each other, the walk fails when steps reaches
    // 3. A parent that does not exist simply ends the chain.
    ObjectTable_ForEach([count](CObject* o) {
        int32_t p = o->m_parentIndex;
        for (uint32_t steps = 0; p >= 0; ++steps) {
            if (steps > count)
                ChunkLoad_Fail("object %d: its parents form a cycle", o->m_index);
            const CObject* parent = ObjectTable_Find(p);
            if (!parent)
                break;
            p = parent->m_parentIndex;
        }
    });
}

void CreateTable()
{
    if (!g_ObjectTable)
        g_ObjectTable = new ObjectTableMap;
}

} // namespace

bool Object_Load(const ObjectChunkSource& source, std::string* error)
{
    CreateTable();
    const ChunkReader r{source.image, source.imageSize};
    try {
        if (!r.InRange(source.payloadOffset, source.payloadLength))
            ChunkLoad_Fail("the chunk is outside the file");
        if (source.payloadLength < 4)
            ChunkLoad_Fail("the chunk has no object count");
        const uint32_t count = r.U32(source.payloadOffset, "object count");
        // The length test above keeps this subtraction from wrapping below zero, and the 64-bit
        // product keeps a large count from passing as a small one.
        if (static_cast<uint64_t>(count) * 4 > source.payloadLength - 4)
            ChunkLoad_Fail("%u object offsets do not fit in the chunk", count);
        g_ObjectCount = count;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t record = r.U32(source.payloadOffset + 4ull + 4ull * i, "object offsets");
            // A zero offset leaves a gap: the index still counts in g_ObjectCount, but no object
            // answers to it.
            if (record == 0)
                continue;
            // The object enters the table before its record is read, so if the reading fails
            // halfway the table already holds it when the catch block clears everything.
            CObject* o = new CObject(static_cast<int32_t>(i));
            ObjectTable_Insert(static_cast<int32_t>(i), o);
            ReadRecord(source, r, o, record, i);
        }
        CheckParentCycles(count);
    } catch (const ChunkLoadError& e) {
        ++g_EventTablesStamp;
        g_ObjectTable->Clear();
        g_ObjectCount = 0;
        if (error)
            *error = e.message;
        return false;
    }
    PrepareCollisionEvents();
    // Comes after PrepareCollisionEvents, so the internal object takes no part in that pass.
    g_InternalObjectIndex = Object_AddInternal();
    return true;
}

void Object_Prepare()
{
    NullConsole->Output("Preparing %d objects:\n", static_cast<int32_t>(g_ObjectCount));
}

int32_t ObjectTable_Count()
{
    return g_ObjectTable ? g_ObjectTable->Count() : 0;
}

// An index equal to the ancestor gives true without a look-up, even when no such object exists.
bool Object_IsOrDescends(int32_t index, int32_t ancestor)
{
    if (index == ancestor)
        return true;
    const CObject* o = ObjectTable_Find(index);
    return o && o->InheritsFrom(ancestor);
}

// Creates the table when needed, so objects can be added before a chunk is loaded.
void ObjectTable_Insert(int32_t index, CObject* object)
{
    ++g_EventTablesStamp;
    CreateTable();
    g_ObjectTable->Insert(index, object);
}

bool ObjectTable_Remove(int32_t index)
{
    ++g_EventTablesStamp;
    return g_ObjectTable && g_ObjectTable->Remove(index, 1);
}

bool Object_Exists(int32_t index)
{
    return ObjectTable_Find(index) != nullptr;
}

// The placeholder text stands for a missing object only; an object that has no name yet gives
// null.
const char* Object_GetName(int32_t index)
{
    const CObject* o = ObjectTable_Find(index);
    return o ? o->m_pName : "<undefined>";
}

// The comparison is case-sensitive. If several objects share a name, the first in bucket order is
// returned, which need not be the one with the lowest index.
int32_t Object_FindByName(const char* name)
{
    int32_t found = -1;
    if (!name)
        return found;
    ObjectTable_ForEach([&](CObject* o) {
        if (found < 0 && o->m_pName && std::strcmp(o->m_pName, name) == 0)
            found = o->m_index;
    });
    return found;
}

// Takes the first index past those in use. With 12 indices in use the object gets index 12 and a
// name ending in 12, and the count becomes 13.
int32_t Object_AddInternal()
{
    char name[64];
    std::snprintf(name, sizeof name, "__HVInternalObject__%u", g_ObjectCount);
    const int32_t index = static_cast<int32_t>(g_ObjectCount);
    CObject* o = new CObject(index);
    o->SetName(name);
    ObjectTable_Insert(index, o);
    ++g_ObjectCount;
    return index;
}

// Other objects may hold the deleted object as parent or child, and its
// events as inherited ones: those links are dropped first, so nothing is
// left pointing at the freed records. Its instances notice that their object
// is gone when they are freed.
bool Object_Delete(int32_t index)
{
    CObject* doomed = ObjectTable_Find(index);
    if (!doomed)
        return true;
    ObjectTable_ForEach([&](CObject* o) {
        if (o == doomed)
            return;
        if (o->m_pParent == doomed)
            o->m_pParent = nullptr;
        o->m_children->Remove(static_cast<uint32_t>(index));
        EventMap& map = *o->m_eventsMap;
        // The position stays put after a removal, so whatever entry then occupies that slot is
        // examined too.
        for (int32_t i = 0; map.slots && i < map.capacity;) {
            if (map.slots[i].hash != 0 && map.slots[i].value && map.slots[i].value->owner == index)
                map.Remove(map.slots[i].key);
            else
                ++i;
        }
    });
    // Removal waits until the walk is over, because the walk runs along the chains that this call
    // changes.
    ObjectTable_Remove(index);
    return true;
}

// Can be called with no table, for instance twice in a row: the walk and the look-up find nothing,
// and deleting a null table has no effect.
void Object_FreeAll()
{
    // Inherited events are records of their ancestors: each object lets go
    // of them while every object is still whole, so the objects can then be
    // freed in any order.
    ObjectTable_ForEach([](CObject* o) { o->RemoveInheritedEvents(); });
    Object_Delete(g_InternalObjectIndex);
    g_InternalObjectIndex = 0;
    g_ObjectCount = 0;
    g_ManagedObjectsPresent = false;
    g_SpriteMarkerWord = 0;
    ++g_EventTablesStamp;
    delete g_ObjectTable;
    g_ObjectTable = nullptr;
}

void Object_ClearInstanceLists()
{
    ObjectTable_ForEach([](CObject* o) {
        o->m_instances.Clear();
        o->m_instancesRecursive.Clear();
    });
}

// Works in three full passes: link all parents, inherit for all objects, then flatten all. Links
// must be complete first, since table order may bring a child up before its parent.
void PrepareCollisionEvents()
{
    ObjectTable_ForEach([](CObject* o) {
        // The unsigned cast lets one test refuse both ends: -1 turns into 4294967295 and fails the
        // same limit as 100000.
        const uint32_t p = static_cast<uint32_t>(o->m_parentIndex);
        if (p > 99999)
            return;
        CObject* parent = ObjectTable_Find(static_cast<int32_t>(p));
        if (!parent || parent == o)
            return;
        o->m_pParent = parent;
        parent->m_children->Insert(static_cast<uint32_t>(o->m_index), o);
    });
    const int64_t start = Timing_Time();
    ObjectTable_ForEach([](CObject* o) { o->InheritEvents(); });
    ObjectTable_ForEach([](CObject* o) { o->FlattenInheritance(); });
    NullConsole->Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Time() - start));
}
