// ScriptObject: the base of every garbage-collected script object (structs,
// instances, methods, "Property" objects, arrays, weak references, the object
// container and the engine's script-visible classes).
// Properties live either in a direct slot array (instances, objects made with
// slots) or in a PropertyMap of slot id -> pooled RValue node, whose header
// the object's own record holds once the map is made; lookups follow the
// prototype chain. An instance's property map, and that of a struct made by
// a struct literal, carries the shape of its members' layout
// (member_shapes.h). Objects are recycled
// through per-kind free lists and registered in the object slot table, whose
// index is the collector's handle.
#pragma once

#include <cstdint>

#include "core/hash_map.h"
#include "core/prefetch.h"
#include "value/rvalue.h"

struct GCDecrefList;

// A weak reference to an object: the weak reference's own object and the
// field through which it reads the object, emptied when the object is freed.
struct WeakLink {
    ScriptObject* weakRef;
    ScriptObject** target;
};

using PropertyMap = IntHashMap<RValue*>;

// Member stamps. A stamp names one incarnation of an object's own member
// slots: while an object's stamp is the one a reader saw, every member slot
// the reader found on it then is still that member's slot. Each stamp is
// drawn once; an object gets a new one when it is made or taken from a pool,
// when it gets its property map, and whenever members may lose their slots
// or move (a member removed, the direct slots or the property map replaced). Objects made outside the slot
// table start with kMemberStampNone, which a reader never keeps; 0 is never
// drawn either, so a reader's empty record matches no object.
constexpr uint64_t kMemberStampNone = ~uint64_t(0);

enum ObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_PROPERTY = 4,
    OBJECT_KIND_ARRAY = 5,
    OBJECT_KIND_WEAKREF = 6,
    OBJECT_KIND_CONTAINER = 7,
};
constexpr int OBJECT_KIND_COUNT = 26;

// Object flags.
constexpr uint32_t OBJ_EXTENSIBLE = 0x1;
constexpr uint32_t OBJ_DISPOSED = 0x2;
constexpr uint32_t OBJ_CONSTRUCTOR = 0x4;
constexpr uint32_t OBJ_QUEUED = 0x10;
// An older array whose marking a cycle has begun was given an object of the
// generations the cycle covers: it stays in the cycle's entry set, whatever
// its slices still to be marked hold.
constexpr uint32_t OBJ_STORED_YOUNG = 0x20;

using GetOwnPropertyHook = void (*)(ScriptObject* object, RValue* out, const char* name);
using DeletePropertyHook = void (*)(ScriptObject* object, RValue* out, const char* name, bool strict);
using DefineOwnPropertyHook = int (*)(ScriptObject* object, const char* name, RValue* value, bool throwFlag);

// The own-property hooks an object's property semantics run through (any
// may be null). Objects hold one of a fixed set of them, by its number.
struct PropertyHooks {
    GetOwnPropertyHook getOwnProperty;
    DeletePropertyHook deleteProperty;
    DefineOwnPropertyHook defineOwnProperty;
};
enum PropertyHookSet : uint8_t {
    HOOKS_NONE = 0,
    // The default own-property read alone (the shared prototypes).
    HOOKS_READ = 1,
    // The default read, deletion and definition.
    HOOKS_DEFAULT = 2,
    // An arguments object's read, with the default deletion and definition.
    HOOKS_ARGUMENTS = 3,
};
constexpr int PROPERTY_HOOK_SET_COUNT = 4;
// The sets, by number (defined with the property semantics).
extern const PropertyHooks PropertyHookSets[PROPERTY_HOOK_SET_COUNT];

class ScriptObject {
public:
    ScriptObject(int32_t slotCount, int32_t newSlotKind);
    ScriptObject() : ScriptObject(0, VALUE_UNSET) {}
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // Virtual operations, in the engine's slot order.
    virtual ~ScriptObject();
    virtual RValue* FindPropertyInChain(int32_t slotId);
    virtual RValue* GetOrCreatePropertySlot(int32_t slotId);
    virtual bool Mark(uint32_t* bitset, int32_t bitCount);
    virtual void MarkInBitset(uint32_t* bitset, int32_t bitCount);
    virtual void MarkReferencesInBitset(uint32_t* bitset, int32_t bitCount);
    virtual void Free(bool deferred);
    virtual void ThreadFree(bool deferred, GCDecrefList* decrefList);
    virtual void PreFree();
    // The object's own "@@Dispose@@" member (id `disposeId`) when it holds an
    // object, else null.
    virtual RValue* GetDisposeMethod(int32_t disposeId);

    void FreeProperties(bool deferred, GCDecrefList* decrefList);
    RValue* GetOrCreateProperty(int32_t slotId) { return ScriptObject::GetOrCreatePropertySlot(slotId); }
    // Slot of a property the caller knows the object does not have yet,
    // made without looking for it first.
    RValue* AddNewProperty(int32_t slotId);
    // AddNewProperty for `count` distinct ids at once, in the order given
    // (a struct being built): their slots go to `out` (all null when node
    // memory runs out).
    void AddNewProperties(const int32_t* ids, int32_t count, RValue** out);
    RValue* FindOwnProperty(int32_t slotId) const;
    // FindOwnProperty that tries the property-map entry `hint` first (see
    // HashMap::FindHinted) and updates it.
    [[gnu::always_inline]] RValue* FindOwnProperty(int32_t slotId, int32_t& hint) const
    {
        if (slots != nullptr && slotId >= 0 && static_cast<uint32_t>(slotId) < slotCount) return &slots[slotId];
        if (propertyMap == nullptr) return nullptr;
        auto* slot = propertyMap->FindHinted(static_cast<uint32_t>(slotId), hint);
        return slot != nullptr ? slot->value : nullptr;
    }
    // Slot of a named property (created in the map when absent); null when
    // the name has no id. The second form gives an unknown name an id first.
    RValue* GetPropertyByName(const char* name);
    RValue* GetPropertyByNameAdd(const char* name);
    bool HasOwnPropertyByName(const char* name) const;
    void CopyPropertiesFrom(const ScriptObject* source);

    void AddObject(const char* name, ScriptObject* object, uint32_t flags);
    void AddBool(const char* name, bool value);
    void AddInt(const char* name, int64_t value, uint32_t flags);
    void AddReal(const char* name, double value);
    void AddInt64(const char* name, int64_t value);
    void AddString(const char* name, const char* text);
    void AddPtr(const char* name, void* ptr);
    void AddRValue(const char* name, const RValue* value, uint32_t flags);
    void AddNull(const char* name, uint32_t flags);

    void AddWeakRef(ScriptObject* weakRef, ScriptObject** target);
    void RemoveWeakRef(ScriptObject* weakRef);
    void ClearWeakRefs();

    bool IsExtensible() const { return (flags & OBJ_EXTENSIBLE) != 0; }
    // Gives the object count direct slots of the given kind (replacing any it had).
    void AllocSlots(int32_t count, int32_t kind);

    GetOwnPropertyHook GetOwnHook() const { return PropertyHookSets[propertyHooks].getOwnProperty; }
    DeletePropertyHook DeleteHook() const { return PropertyHookSets[propertyHooks].deleteProperty; }
    DefineOwnPropertyHook DefineHook() const { return PropertyHookSets[propertyHooks].defineOwnProperty; }

    // Gives the object an empty compact property map with room for
    // `entries` (the map of an instance, an ordinary one instead).
    void MakePropertyMap(int32_t entries = 1);

    // The fields a struct's member reads and writes need lie in the
    // record's second 64 bytes, with its property map.
    ScriptObject* linkB = nullptr;
    ScriptObject* prototype = nullptr;
    const char* className = nullptr;
    WeakLink* weakRefs = nullptr;
    uint32_t weakRefCount = 0;
    uint32_t flags = OBJ_EXTENSIBLE;
    uint32_t markEpoch = 0;
    uint32_t creationEpoch = 0;
    uint32_t slotCount = 0;
    uint32_t slotCapacity = 0;
    RValue* slots = nullptr;
    // Null, or the map the record holds in mapStore.
    PropertyMap* propertyMap = nullptr;
    int32_t handle = -1;
    int32_t newSlotKind = VALUE_UNSET;
    int8_t objectKind = OBJECT_KIND_STRUCT;
    uint8_t propertyHooks = HOOKS_NONE;
    int16_t generation = 0;
    // The stamp of the object's own member slots (ScriptObject_Restamp).
    uint64_t memberStamp = kMemberStampNone;

private:
    alignas(PropertyMap) unsigned char mapStore[sizeof(PropertyMap)];

protected:
    // Ends the property map (its entries must have been dealt with).
    void DropPropertyMap();
    // Enters a new node under an id the map does not hold, keeping its shape.
    void InsertNewProperty(int32_t slotId, RValue* node);
    // Destruction of the base record, the body every derived destructor ends with.
    void DestroyBase();
    // Frees the slot values and the slot array; the object is left with none.
    void FreeSlots();
    // Slot for a named property, without creating the map slot when absent.
    RValue* SlotForAdd(const char* name);

public:
    // Queues the object referenced by a value when it is an array, object or accessor.
    static void QueueValue(const RValue* value);
};

// Fetches ahead, in stages, what reading an object's properties will need:
// `far`'s own memory (its property map with it) and `near`'s map slots, the
// second stage reading what an earlier call fetched for the same object. Callers
// walking a list of objects pass ones some places ahead, farthest first,
// spaced by how far away the memory is likely to be (any may be null).
inline void ScriptObject_FetchAhead(const ScriptObject* far, const ScriptObject* near)
{
    if (far != nullptr) {
        Prefetch_ForWrite(far);
        Prefetch_ForWrite(reinterpret_cast<const char*>(far) + 64);
    }
    if (near != nullptr && near->propertyMap != nullptr) {
        const char* slots = reinterpret_cast<const char*>(near->propertyMap->Slots());
        Prefetch_ForWrite(slots);
        Prefetch_ForWrite(slots + 64);
    }
}

// Gives the object a new member stamp (main thread).
void ScriptObject_Restamp(ScriptObject* object);

// Object pools and the object slot table.
// A recycled or new object of the kind, with its handle and the current
// allocation generation, no prototype and flags OBJ_EXTENSIBLE.
ScriptObject* AllocScriptObject(int32_t slotCount, int32_t newSlotKind, int32_t objectKind);
// AllocScriptObject(VariSlotCount, VALUE_UNSET, OBJECT_KIND_STRUCT) with the
// class name "Object" and the default property hooks: a plain struct.
ScriptObject* AllocPlainObject();
// AllocPlainObject for a struct literal of member shape `shape`: a pooled
// struct that kept the member nodes of a struct of that shape comes with
// them, its map holding them as that shape does, each node unset, for the
// caller to write every one; any other has an empty map or none.
ScriptObject* AllocPlainObjectOfShape(uint32_t shape);
int32_t ObjectSlotTable_Add(ScriptObject* object);
void ObjectSlotTable_Release(ScriptObject* object);
// Gives a freshly constructed object its handle and the current allocation generation.
void RegisterNewObject(ScriptObject* object);
ScriptObject* ObjectSlotTable_Get(int32_t handle);
// Compaction by the collector: moves the object at `from` into the empty slot
// `to` (updating its handle), and empties the free-index stack afterwards
// (the slots the table last grew by that are still free with it).
void ObjectSlotTable_Move(int32_t from, int32_t to);
void ObjectSlotTable_ClearFreeStack();
int32_t ObjectSlotTable_Capacity();
int32_t ObjectSlotTable_Used();
// Empties slot `handle` without reading the object in it; additions find it
// as the lowest free slot once the free-index stack is spent.
void ObjectSlotTable_EmptyHandle(int32_t handle);
// For a sweep that empties many slots itself, through the view (object
// null, record 0): `count` slots were emptied, the lowest of them `lowest`.
void ObjectSlotTable_NoteEmptied(int32_t count, int32_t lowest);
// Gives the system pages of the table's arrays all of whose slots are empty
// back to the system, with the part of the free-index stack above its top;
// they read as empty slots and are backed again when a handle in them is
// handed out. Main thread. Returns the bytes given back.
size_t ObjectSlotTable_ReleaseEmptyPages();
// What the table records of the object in each slot, so that the collector's
// sweep can decide without touching the object: its generation (kept equal
// to the object's own field by ObjectSlotTable_SetGeneration), whether it
// is plain, a pooled kind of the base class without weak references, whose
// finalising concerns nothing but its own properties, and whether it may
// hold a dispose method (SLOT_DISPOSE: it has had a member under
// Variable_DisposeId() added, or has direct slots, which may reach that id);
// an object without that bit has no "@@Dispose@@" member.
constexpr uint8_t SLOT_GENERATION = 0x07;
constexpr uint8_t SLOT_PLAIN = 0x08;
constexpr uint8_t SLOT_DISPOSE = 0x40;
constexpr uint8_t SLOT_OCCUPIED = 0x80;
struct ObjectSlotView {
    ScriptObject** objects;
    uint8_t* meta;
    int32_t capacity;
};
ObjectSlotView ObjectSlotTable_View();
void ObjectSlotTable_SetGeneration(ScriptObject* object, int32_t generation);
void ObjectSlotTable_SetPlain(ScriptObject* object, bool plain);
// Sets SLOT_DISPOSE for the object (nothing while it has no slot). Code
// that adds a member under Variable_DisposeId() to an object, or gives it
// direct slots, other than through the object's own functions calls it.
void ObjectSlotTable_NoteDisposeMember(const ScriptObject* object);
// The value nodes of a plain pooled object's map, read once before the
// object is released for reuse; count is -1 for an object that cannot be
// (it has direct slots, or a map too large to keep in the pool). `kinds`
// is 0 until the caller reads the nodes' values (PlainNodes_Kinds), which
// finalising then need not read again.
constexpr int32_t kPooledMapCapacity = 8;
struct PlainNodes {
    int32_t count;
    uint32_t kinds;
    RValue* nodes[kPooledMapCapacity];
};
void ScriptObject_GatherPlainNodes(const ScriptObject* object, PlainNodes* out);
// A bit (1 << (kind & 31)) for each kind of value the nodes hold.
inline uint32_t PlainNodes_Kinds(const PlainNodes& plain)
{
    uint32_t kinds = 0;
    for (int32_t i = 0, n = plain.count; i < n; ++i) kinds |= 1u << (plain.nodes[i]->kind & 31);
    return kinds;
}
// Finalising a plain pooled object whose nodes were gathered (count >= 0):
// releases its members' values, gives their nodes back and empties its map,
// writing nothing in the object itself or in the nodes, which whoever reuses
// them writes anyway. On the collector's worker (`decref` given) texts are
// released at once, arrays through `decref`, and the nodes wait on the
// decref list: the main thread need not take the object or the nodes back
// from the worker's processor first. On the main thread (`decref` null)
// every value is released and every node returned to the pool at once.
// A struct whose map has a literal's shape (and, on the worker, no array
// member) keeps its map and nodes instead, each node's value released and
// the node left unset: the next literal of that shape to take it writes
// them in place, and any other taker returns them to the pool.
void ScriptObject_ReleaseForReuse(ScriptObject* object, const PlainNodes& plain, GCDecrefList* decref);
// The kinds whose objects go back to the object pools when freed.
inline bool IsPooledKind(int32_t kind)
{
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}
// Puts an object finalised on the main thread on its kind's free list: the
// next object of its kind handed out.
void ObjectPool_AddFreed(ScriptObject* object);
// ObjectPool_AddFreed for `count` objects at once, in order (the last of
// them handed out first).
void ObjectPool_AddFreedMany(ScriptObject* const* objects, int32_t count);
// Puts `count` objects finalised by the collector's worker in their kinds'
// worker-freed lists (worker thread), in order, without writing them.
void ObjectPool_AddWorkerFreedMany(ScriptObject* const* objects, int32_t count);
// Publishes the worker-freed lists: the main thread may take those objects
// from now on (worker thread, a batch at a time during a pass).
void ObjectPool_PublishWorkerFreed();
// Moves the published worker-freed objects onto the free lists, where they
// are handed out before the rest, the last freed first (main thread;
// nothing while the worker is publishing). Allocation does it when a kind
// runs out.
void ObjectPool_SpliceWorkerFreed();
// A source of recycled objects for allocation to call when a pooled kind's
// free list is empty and the worker has published none: true when it put
// objects on the free lists (main thread). Null uninstalls it.
using ObjectPoolRefill = bool (*)();
void ObjectPool_SetRefill(ObjectPoolRefill refill);
// Spends idle frame time deleting pooled objects, reading the clock after
// every 8th object of a list; once they are all deleted, gives back the
// property node blocks all of whose nodes are free, the allocator's empty
// pool pages and, when due, the slot table's empty pages; then, when due,
// moves the member nodes and map slot arrays of plain structs (pooled,
// without direct slots) to lower free addresses, a budget at a time, giving
// each struct whose storage moved a new member stamp: between frames no one
// may keep a plain struct's member slot but by its stamp. Returns the part
// of the budget (microseconds) left over, never negative.
int64_t TrimFreeObjectPools(int64_t budget);

// Whether trims may move plain structs' storage (off at first): the main
// loop allows it around its frame's end and wait, when no script runs; a
// trim in a present that a script's modal dialog makes moves nothing.
void ObjectPool_AllowMoves(bool allowed);

// Pooled property value nodes.
RValue* PropertyNode_Alloc();
// PropertyNode_Alloc for `count` nodes at once, into `out`; false (with
// none kept) when node memory runs out.
bool PropertyNode_AllocMany(RValue** out, int32_t count);
void PropertyNode_Free(RValue* node);
// Marks the calling thread as the one that trims the pools: the stack of
// free nodes it keeps may grow (a thread's first trim marks it too), and
// each trim gives the excess back to the pool.
void PropertyNode_SetTrimmingThread();
// Returns many nodes under one lock (the collector's worker): they wait in a
// set of their own, which the pool takes whole once its own is empty.
void PropertyNode_FreeMany(RValue* const* nodes, int32_t count);
// Bytes of free and not yet carved nodes, those threads keep at hand
// included (reported as free memory).
uint64_t PropertyNode_FreeBytes();

// The global object (the loader creates it); the owner of stores made outside any container.
extern ScriptObject* GlobalObject;

// The slot count new structs, prototypes and methods receive (the VARI chunk's count).
extern int32_t VariSlotCount;

// Plain structs and engine struct types.
struct StructTypeProperty {
    const char* name;
    void* getter;
    void* setter;
};
void InitPlainObject(RValue* value);
// Makes `out` a new plain struct (class "Object" with the shared plain
// prototype, so it prints as "{ ... }") without releasing what it held.
ScriptObject* NewPlainStruct(RValue* out);
ScriptObject* GetPlainObjectPrototype();
void InitStructType(ScriptObject* object, ScriptObject** prototypeCache, const char* className,
                    const char* prototypeClassName, const StructTypeProperty* properties, int32_t count);
// Notes an engine type's prototype cache that has just been filled (with a
// prototype the object container keeps), for StructTypes_ForgetPrototypes.
void StructTypes_RememberPrototypeCache(ScriptObject** cache);
// Empties the plain prototype and every remembered prototype cache: once the
// object container that keeps them is released, a collection frees them, and
// the next object of each kind makes its prototype anew.
void StructTypes_ForgetPrototypes();
