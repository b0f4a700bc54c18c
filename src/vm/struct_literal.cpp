#include "vm/struct_literal.h"

#include <cstdlib>
#include <cstring>

#include "value/gc_barrier.h"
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
    NewPlainObject(&result);
    ScriptObject* o = result.pObj;
    if (o->propertyMap == nullptr) {
        o->propertyMap = new PropertyMap();
        ScriptObject_Restamp(o);
    }
    RValue* nodes[StructLiteralSite::kMembers];
    if (!PropertyNode_AllocMany(nodes, members)) return false;
    for (int32_t m = 0; m < members; ++m) {
        RValue* node = nodes[m];
        *node = valueAt(m);
        node->flags = RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE;
        if (KindOf(*node) == VALUE_OBJECT && node->pObj != nullptr) GCWriteBarrier(o, node->pObj);
    }
    PropertyMap& map = *o->propertyMap;
    const auto* keys = reinterpret_cast<const uint32_t*>(site->ids);
    if (map.Count() == 0 && map.Capacity() != site->planCapacity)
        site->planCapacity = map.PlanEmpty(keys, members, site->at) ? map.Capacity() : 0;
    if (map.Count() == 0 && map.Capacity() == site->planCapacity) {
        map.FillEmpty(keys, nodes, site->at, members);
    } else {
        for (int32_t m = 0; m < members; ++m) map.InsertNew(keys[m], nodes[m]);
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
