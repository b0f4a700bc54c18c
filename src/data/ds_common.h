// Common ground of the data structures (maps, lists, stacks, queues, grids,
// priority queues): the one value comparison they all use with its epsilon,
// the cell combination of the grid built-ins, the process-wide data-structure
// lock, the kind codes, and the store protocol by which a structure keeps a
// value and tells the collector about it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/recursive_lock.h"
#include "value/rvalue.h"

class DsGcProxy;

// Data-structure kind codes (ds_exists, collector proxies).
enum DsKind : int32_t {
    DS_KIND_NONE = -1,
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

// Marks on the kind word of a value held in a map or list: the value is the
// owning reference to a nested map (bit 31) or list (bit 30) by index.
constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_LIST = 0x40000000u;
constexpr uint32_t DS_MARKS = DS_MARK_MAP | DS_MARK_LIST;

extern const char* const DsErrorNoStructure;  // "Data structure with index does not exist."

// Tolerance of every data-structure comparison; set by ds_set_precision, never negative.
extern double DsEpsilon;

// The re-entrant data-structure lock guarding the map and list tables and
// every map and list.
extern RecursiveLock DsMutex;

class DsLockGuard {
public:
    DsLockGuard() : lock_(DsMutex) {}

private:
    RecursiveLockScope lock_;
};

// 0 when a equals b, negative when a orders before b, positive after; -2 for
// undefined against a scalar or object. Not a consistent order for every mix
// of kinds: sort with SortedOrder (core/sorted_order.h), which stays safe.
int CompareRValues(const RValue* a, const RValue* b, double epsilon);

// Sorts count values in place by CompareRValues with the epsilon, ascending
// or descending; whole values move (marks included), none is copied or
// released. An error the comparison raises leaves the values as they were.
void DsSortValues(RValue* values, int32_t count, bool ascending, double epsilon);

// Combines operand into target: 1 set, 2 add, 3 multiply; other codes do nothing.
void CombineRValues(int operation, RValue* target, const RValue* operand);

// Arrays, structs/methods and accessors: values the collector must see.
inline bool DsIsCollectable(const RValue* v)
{
    const uint32_t k = v->kind & KIND_MASK;
    return k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_ACCESSOR;
}

// An entry with no mark and no payload that releasing would have to free
// (counted kinds, and pointers that may own their pointee).
inline bool DsIsPlainEntry(uint32_t kindWord)
{
    return !(kindWord & DS_MARKS) && !((1u << (kindWord & 31)) & (COUNTED_KINDS_MASK | 0x8u));
}

// The collector owner a structure stores through: its proxy, created on the
// first collectable store.
struct DsProxyRef {
    DsGcProxy* proxy = nullptr;
    DsKind kind;
    void* structure;

    DsProxyRef(DsKind k, void* s) : kind(k), structure(s) {}
    // Creates the proxy when value needs one and there is none yet.
    void Need(const RValue* value);
    void Ensure();
    void Release();
};

// Pushes a structure's proxy (or nothing) as the collector owner for the
// lifetime of the guard; with `push` false it leaves the owner stack alone
// (stores of values that are not collectable never read it).
class DsOwnerScope {
public:
    explicit DsOwnerScope(DsGcProxy* proxy, bool push = true);
    ~DsOwnerScope();
    DsOwnerScope(const DsOwnerScope&) = delete;
    DsOwnerScope& operator=(const DsOwnerScope&) = delete;

private:
    bool pushed_;
};

// The store protocol: the slot's old value released and the new one copied
// in whole (kind word with its marks, flags, counted payload). Arrays and
// objects, the values that record a reference against the collector owner,
// get the structure's proxy (created when needed) pushed as that owner.
void DsStoreCollectable(DsProxyRef& owner, RValue* slot, const RValue* value);

inline void DsStore(DsProxyRef& owner, RValue* slot, const RValue* value)
{
    if (DsIsCollectable(value)) {
        DsStoreCollectable(owner, slot, value);
        return;
    }
    RValue copy;
    CopyRValueWhole(&copy, value);
    FreeRValue(slot);
    *slot = copy;
}

// The store protocol into a slot that holds nothing counted (a slot past a
// structure's entries).
inline void DsStoreNew(DsProxyRef& owner, RValue* slot, const RValue* value)
{
    if (DsIsCollectable(value)) {
        DsStoreCollectable(owner, slot, value);
        return;
    }
    CopyRValueWhole(slot, value);
}

// Makes slot the value, taking over the payload of value without counting
// (value is left holding nothing).
inline void DsMoveInto(RValue* slot, RValue* value)
{
    FreeRValue(slot);
    *slot = *value;
    InitUndefined(*value);
}

// Releases a value and leaves it undefined.
inline void DsReleaseValue(RValue* v)
{
    FreeRValue(v);
    InitUndefined(*v);
}

// A copy of v with the marks stripped from the kind word.
inline void DsCopyPlain(RValue* out, const RValue* v)
{
    FreeRValue(out);
    CopyRValueWhole(out, v);
    out->kind &= KIND_MASK;
}

// Truncation of a double toward zero, saturating; NaN gives 0.
int64_t DsTruncToInt64(double d);
int32_t DsTruncToInt32(double d);

// A line on the debug console (printf-style).
[[gnu::format(printf, 1, 2)]] void DsConsole(const char* fmt, ...);

// The next value of the engine's one random generator.
uint32_t DsRandomNext();

// A guard that keeps a flag set for its lifetime (structures being cleared or
// destroyed are skipped by nested destruction).
class DsBusyScope {
public:
    explicit DsBusyScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~DsBusyScope() { flag_ = was_; }
    DsBusyScope(const DsBusyScope&) = delete;
    DsBusyScope& operator=(const DsBusyScope&) = delete;

private:
    bool& flag_;
    bool was_;
};

// Moves a value read from outside into a structure's slot: the proxy is
// created when the value needs one and the reference is recorded against it.
void DsAdopt(DsProxyRef& owner, RValue* slot, RValue* value);

// Resizes a structure's slot storage to n slots (new slots are the number 0),
// reserving geometrically so that growth in small steps stays amortised.
inline void DsResizeSlots(std::vector<RValue>& slots, size_t n)
{
    if (n > slots.capacity()) slots.reserve(std::max(n, slots.capacity() * 2));
    slots.resize(n);
}
