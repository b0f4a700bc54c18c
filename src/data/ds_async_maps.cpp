/*
 * Lets code outside the interpreter build and change maps and lists, naming each by its table
 * index. The usual path runs a body inside Guarded, takes the data-structure lock, looks the index
 * up and then changes the structure, so the lookup and the change count as one step for other
 * holders of that lock. Adding a list to a map goes through the registered built-in instead.
 */
#include "data/ds_async_maps.h"

#include <cstdarg>

#include "data/ds_builtin_util.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"

namespace {

// Runs f; a script error it raises is written to the console rather than
// thrown into the extension's frames.
template <typename F>
void Guarded(F f)
{
    try {
        f();
    } catch (const HVQESException& e) {
        DsConsole("%s\n", e.message);
    }
}

// A bad index is reported straight on the console: these services may run
// on an extension's own thread, where the script error presenter (which reads
// the game thread's interpreter state) must not run.
void NoStructure() { DsConsole("%s\n", DsErrorNoStructure); }

}  // namespace

int32_t DsMap_CreateFromTriples(int32_t count, ...)
{
    // The map is filled before it has an index, so the lock is needed just for picking the slot
    // and storing the map. Both happen under one hold; otherwise two threads could pick the same
    // slot.
    DsMap* map = new DsMap();
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i) {
        const char* key = va_arg(args, const char*);
        // The argument is read as a double, so a caller must pass 1.0 and not 1.
        const double number = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        map->AddByName(key, number, text);
    }
    va_end(args);
    DsLockGuard lock;
    const int32_t index = DsMap_AllocIndex();
    DsMapTable.Put(index, map);
    return index;
}

bool DsMap_AddString(int32_t index, const char* key, const char* value)
{
    // Stays false when the index is bad or an error ends the body before Add returns.
    bool added = false;
    Guarded([&] {
        DsLockGuard lock;
        DsMap* map = DsMapTable.Get(index);
        if (map == nullptr) return NoStructure();
        RValue k, v;
        CreateStringRValue(&k, key);
        CreateStringRValue(&v, value);
        added = map->Add(&k, &v);
        FreeRValue(&k);
        FreeRValue(&v);
    });
    return added;
}

bool Ext_DsMapAddReal(int32_t index, const char* key, double value)
{
    bool added = false;
    Guarded([&] {
        DsLockGuard lock;
        DsMap* map = DsMapTable.Get(index);
        if (map == nullptr) return NoStructure();
        added = map->AddByName(key, value, nullptr);
    });
    return added;
}

int32_t Ext_DsListCreate()
{
    DsLockGuard lock;
    return DsListTable.Insert(new DsList());
}

void Ext_DsMapAddList(int32_t map, const char* key, int32_t list)
{
    Guarded([&] {
        int32_t id;
        // When no built-in has this name, the call ends without adding anything.
        if (!FindFunctionIndex("ds_map_add_list", &id)) return;
        TRoutine function;
        const char* name;
        int32_t argCount;
        GetBuiltinFunction(id, &name, &function, &argCount);
        RValue args[3], result;
        InitReal(args[0], map);
        CreateStringRValue(&args[1], key);
        InitReal(args[2], list);
        InitUndefined(result);
        // Frees the key string and the result on the way out, even when the built-in throws. The
        // other two arguments are plain numbers and own nothing.
        struct Release {
            RValue* a;
            RValue* r;
            ~Release()
            {
                FreeRValue(&a[1]);
                FreeRValue(r);
            }
        } release{args, &result};
        function(result, nullptr, nullptr, 3, args);
    });
}

void Ext_DsListAddMap(int32_t index, int32_t map)
{
    Guarded([&] {
        DsLockGuard lock;
        DsList* list = DsListTable.Get(index);
        if (list == nullptr) return NoStructure();
        RValue value;
        InitReal(value, map);
        list->Add(&value);
        // The mark goes on the stored entry, the last one after the add, and makes it the owning
        // reference to the map. The lock must still be held here, or another thread's add could
        // make a different entry the last.
        list->Get(list->Count() - 1)->kind |= DS_MARK_MAP;
    });
}

void Ext_DsMapClear(int32_t index)
{
    Guarded([&] {
        DsLockGuard lock;
        DsMap* map = DsMapTable.Get(index);
        if (map == nullptr) return NoStructure();
        map->Clear();
    });
}

void Ext_DsListClear(int32_t index)
{
    Guarded([&] {
        DsLockGuard lock;
        DsList* list = DsListTable.Get(index);
        if (list == nullptr) return NoStructure();
        list->Clear();
    });
}

void Ext_DsListAddInt64(int32_t index, int64_t value)
{
    Guarded([&] {
        DsList* list = DsListTable.Get(index);
        if (list == nullptr) return NoStructure();
        RValue v;
        InitInt64(v, value);
        list->Add(&v);
    });
}
