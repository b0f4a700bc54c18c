#include "vm/struct_literal.h"

#include <cstdlib>
#include <cstring>

#include "value/gc_barrier.h"
#include "value/member_shapes.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "value/property_model.h"
#include "value/variable_names.h"
#include "vm/vm_stack_items.h"

struct StructLiteralSite {
    static constexpr int32_t kMembers = kStructLiteralMostMembers;
    uint32_t epoch = 0;   // the names epoch the ids belong to
    int32_t members = 0;  // 0 while the site holds no form
    bool disposeMember = false;  // one of the ids is Variable_DisposeId()
    RefString* holders[kMembers];
    int32_t ids[kMembers];
    // Where the members go in an empty property map of planCapacity slots
    // (0 while no such plan is known).
    int32_t planCapacity = 0;
    int32_t at[kMembers];
    // The plan's entries, the slots they go to and the places word of a
    // compact map (PropertyMap::PlanEntries).
    PropertyMap::Slot entries[kMembers];
    int32_t index[kMembers];
    int32_t places = 0;
    // The shape of the structs made by the plan.
    uint32_t planShape = 0;
    // The shape of the structs made by inserting the members one by one
    // into an empty map of growFrom entries, which then has growTo (growFrom
    // 0 while none is known).
    int32_t growFrom = 0;
    int32_t growTo = 0;
    uint32_t growShape = 0;
};

namespace {

// Member values the literal moves into its struct as they lie on the stack:
// those whose copy and release cancel out, or leave only the new struct's
// write barrier (numbers, undefined, null, texts and structs).
constexpr uint32_t kMovableKinds = (1u << VALUE_REAL) | (1u << VALUE_INT32) | (1u << VALUE_INT64) |
                                   (1u << VALUE_BOOL) | (1u << VALUE_UNDEFINED) | (1u << VALUE_NULL) |
                                   (1u << VALUE_STRING) | (1u << VALUE_OBJECT);

bool MovableValue(const uint8_t* item)
{
    const uint32_t kind = Item_Kind(item);
    return kind < 32 && ((1u << kind) & kMovableKinds) != 0;
}

// True when the arguments at `args` are the site's form with values it moves.
bool Fits(const StructLiteralSite* site, const uint8_t* args, int32_t argc)
{
    if (site == nullptr || 2 * site->members != argc || site->epoch != Variable_NamesEpoch()) return false;
    for (int32_t m = 0; m < site->members; ++m) {
        const uint8_t* name = args + 32 * m;
        if (Item_Kind(name) != VALUE_STRING || Item_Load<RefString*>(name) != site->holders[m] ||
            !MovableValue(name + 16))
            return false;
    }
    return true;
}

// Makes the arguments at `args` the site's form when the site can build
// them: an even count of at most kMembers pairs, values it moves, and names
// that are shared constant texts with distinct ids. False (the site then
// holds no form) otherwise.
[[gnu::noinline]] bool Learn(StructLiteralSite*& site, const uint8_t* args, int32_t argc)
{
    const int32_t members = argc / 2;
    if (argc <= 0 || (argc & 1) != 0 || members > StructLiteralSite::kMembers) return false;
    for (int32_t m = 0; m < members; ++m)
        if (!MovableValue(args + 32 * m + 16)) return false;
    if (site == nullptr) {
        site = static_cast<StructLiteralSite*>(std::calloc(1, sizeof(StructLiteralSite)));
        if (site == nullptr) return false;
    }
    site->members = 0;
    for (int32_t m = 0; m < members; ++m) {
        const uint8_t* name = args + 32 * m;
        if (Item_Kind(name) != VALUE_STRING) return false;
        RefString* holder = Item_Load<RefString*>(name);
        if (holder == nullptr || holder->refCount.load(std::memory_order_relaxed) != RefString::kLastingCount)
            return false;
        const int32_t id = Variable_GetSlotId(holder->text != nullptr ? holder->text : "");
        if (id < 0) return false;
        for (int32_t k = 0; k < m; ++k)
            if (site->ids[k] == id) return false;
        site->holders[m] = holder;
        site->ids[m] = id;
    }
    site->disposeMember = false;
    for (int32_t m = 0; m < members; ++m) site->disposeMember |= site->ids[m] == Variable_DisposeId();
    site->epoch = Variable_NamesEpoch();
    site->members = members;
    site->planCapacity = 0;
    site->planShape = 0;
    site->growFrom = 0;
    return true;
}

} // namespace

namespace {

// Makes the struct of the site's form into `result`, its member values
// (valueAt(m) for the site's m-th name) moved in as they are. False when
// node memory ran out: the struct then has no members and the values are
// still the caller's.
template <typename ValueAt>
bool Make(RValue& result, StructLiteralSite* site, ValueAt valueAt)
{
    const int32_t members = site->members;
    ScriptObject* o = AllocPlainObjectOfShape(site->planShape);
    result.pObj = o;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
    const auto store = [o, &valueAt](RValue* node, int32_t m) {
        *node = valueAt(m);
        node->flags = RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE;
        if (KindOf(*node) == VALUE_OBJECT && node->pObj != nullptr) GCWriteBarrier(o, node->pObj);
    };
    if (o->propertyMap != nullptr && o->propertyMap->Count() != 0) {
        // A struct of the plan's shape that kept its member nodes: each
        // member's node is where the plan puts it.
        const PropertyMap::Slot* slots = o->propertyMap->Slots();
        for (int32_t m = 0; m < members; ++m) store(slots[site->index[m]].value, m);
        if (site->disposeMember) ObjectSlotTable_NoteDisposeMember(o);
        return true;
    }
    if (o->propertyMap == nullptr) o->MakePropertyMap(members);
    RValue* nodes[StructLiteralSite::kMembers];
    if (!PropertyNode_AllocMany(nodes, members)) return false;
    for (int32_t m = 0; m < members; ++m) store(nodes[m], m);
    PropertyMap& map = *o->propertyMap;
    const auto* keys = reinterpret_cast<const uint32_t*>(site->ids);
    if (map.Count() == 0 && map.Capacity() != site->planCapacity) {
        site->planCapacity = map.PlanEmpty(keys, members, site->at) ? map.Capacity() : 0;
        site->planShape = MemberShape_Filled(site->planCapacity, keys, members);
        if (site->planCapacity != 0)
            site->places = map.PlanEntries(keys, site->at, members, site->entries, site->index);
    }
    if (map.Count() == 0 && map.Capacity() == site->planCapacity) {
        map.FillPlanned(site->entries, site->index, nodes, members, site->places);
        // Structs made by the plan are alike: a new plain object has no
        // direct slots, its members live in its map alone.
        map.SetShape(site->planShape);
    } else {
        const int32_t from = map.Count() == 0 ? map.Capacity() : 0;
        for (int32_t m = 0; m < members; ++m) map.InsertNew(keys[m], nodes[m]);
        if (from != 0) {
            if (from != site->growFrom) {
                site->growFrom = from;
                site->growTo = map.Capacity();
                site->growShape = MemberShape_Grown(from, keys, members, map);
            }
            if (map.Capacity() == site->growTo && map.Count() == members) map.SetShape(site->growShape);
        }
    }
    if (site->disposeMember) ObjectSlotTable_NoteDisposeMember(o);
    return true;
}

} // namespace

uint8_t* StructLiteral_Build(uint8_t* sp, int32_t argc, StructLiteralSite*& site)
{
    if (!Fits(site, sp, argc) && !Learn(site, sp, argc)) return nullptr;
    RValue result;
    if (!Make(result, site, [sp](int32_t m) { return Item_LoadRV(sp + 32 * m + 16); })) {
        // No node memory: the struct has no members, and the values are
        // released as the call's arguments.
        for (int32_t m = 0; m < site->members; ++m) {
            RValue v = Item_LoadRV(sp + 32 * m + 16);
            FreeRValue(&v);
        }
    }
    uint8_t* out = sp + 16 * argc - 16;
    Item_StoreRV(out, result);
    return out;
}

bool StructLiteral_BuildKnown(RValue* out, const RValue* const* values, RefString* const* names, int32_t members,
                              StructLiteralSite* site)
{
    if (site == nullptr || site->members != members || site->epoch != Variable_NamesEpoch()) return false;
    for (int32_t m = 0; m < members; ++m)
        if (names[m] != site->holders[m]) return false;
    Make(*out, site, [values](int32_t m) { return *values[m]; });
    return true;
}

void StructLiteral_FreeSite(StructLiteralSite* site)
{
    std::free(site);
}

namespace {

// The slot ids of the member names struct literals pass, by the name's
// string holder: a literal's names are the game's shared constant strings,
// so the same holders come back on every construction. An entry keeps a
// reference to its holder, so the holder (whose text never changes) cannot
// be freed and its address reused for another name while it is cached.
struct MemberNameIds {
    static constexpr uint32_t kEntries = 256;
    struct Entry {
        RefString* holder = nullptr;
        int32_t id = -1;
        uint32_t epoch = 0;
    };
    Entry entries[kEntries];
};
MemberNameIds g_MemberNameIds;

// MemberNameId for a name its entry does not hold (yet, or any more).
[[gnu::noinline]] int32_t MemberNameIdMissed(const RValue& name, MemberNameIds::Entry& e)
{
    RefString* holder = name.pRefString;
    const int32_t id = Variable_GetSlotId(GetStringOrEmpty(&name));
    if (e.holder != holder) {
        holder->AddRef();
        if (e.holder != nullptr) RefString::Release(e.holder);
        e.holder = holder;
    }
    e.id = id;
    e.epoch = Variable_NamesEpoch();
    return id;
}

inline int32_t MemberNameId(const RValue& name)
{
    RefString* holder = name.pRefString;
    if (holder == nullptr) return Variable_GetSlotId("");
    auto& e = g_MemberNameIds.entries[(reinterpret_cast<uintptr_t>(holder) >> 4) % MemberNameIds::kEntries];
    if (e.holder == holder && e.epoch == Variable_NamesEpoch()) [[likely]] return e.id;
    return MemberNameIdMissed(name, e);
}

// Stores a member value into a slot made for it.
void StoreNewMember(RValue* slot, const RValue& value)
{
    AssignRValue(slot, &value);
    slot->flags = RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE;
}

void NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NewPlainObject(&result);
    ScriptObject* o = result.pObj;
    GCOwnerScope owner(o);
    // A literal the compiler makes names each member once: up to kBatch of
    // them are added together, without looking for them first.
    constexpr int kBatch = 16;
    const int members = argc / 2;
    if (members <= kBatch) {
        int32_t ids[kBatch];
        int named = 0;
        for (; named < members; ++named) {
            const RValue& name = args[2 * named];
            if (KindOf(name) != VALUE_STRING) break;
            const int32_t id = MemberNameId(name);
            int k = 0;
            while (k < named && ids[k] != id) ++k;
            if (id < 0 || k < named) break;
            ids[named] = id;
        }
        if (named == members) {
            RValue* slots[kBatch];
            o->AddNewProperties(ids, members, slots);
            for (int m = 0; m < members; ++m)
                if (slots[m] != nullptr) StoreNewMember(slots[m], args[2 * m + 1]);
            return;
        }
    }
    // Otherwise name by name: a name met again stores into its first slot,
    // as a lookup would find it, and a pair whose name is no text or has no
    // id is skipped.
    for (int i = 0; i + 1 < argc; i += 2) {
        if (KindOf(args[i]) != VALUE_STRING) continue;
        const int32_t id = MemberNameId(args[i]);
        if (id >= 0) StoreNewMember(o->GetOrCreateProperty(id), args[i + 1]);
    }
}

} // namespace

TRoutine StructLiteral_Routine()
{
    return NewObject;
}
