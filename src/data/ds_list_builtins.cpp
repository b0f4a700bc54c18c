// Script built-ins of lists.
#include <initializer_list>

#include "data/ds_builtin_util.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"

namespace {

// Gives null when args[0] names no list, so each caller tests the pointer before using it.
DsList* FetchList(RValue* args) { return DsFetch(DsListTable, args, 0); }

// The table reuses the lowest empty slot: with lists 0, 1 and 2 made and 1 destroyed, the next
// list gets handle 1 again. A handle kept after destruction can therefore come to name another
// list.
void ds_list_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    DsLockGuard lock;
    DsResultReal(result, DsListTable.Insert(new DsList()));
}

void ds_list_destroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    const int32_t index = HVGetInt32(args, 0);
    // Tests only the range of the handle. An index inside the table whose slot is already empty
    // raises no error here and goes on to DsList_Destroy.
    if (!DsListTable.InRange(index)) {
        RaiseRuntimeError("%s", DsErrorNoStructure);
        return;
    }
    DsList_Destroy(index);
}

void ds_list_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsList* list = FetchList(args)) list->Clear();
}

void ds_list_copy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    DsCopyArgs(DsListTable, args);
}

void ds_list_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    // Stored ahead of the fetch so that a handle without a list still yields 0; ds_list_empty
    // writes its result only when the list exists.
    DsResultReal(result, 0);
    if (DsList* list = FetchList(args)) DsResultReal(result, list->Count());
}

void ds_list_empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsList* list = FetchList(args)) DsResultReal(result, list->Count() == 0 ? 1 : 0);
}

void ds_list_add(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DsLockGuard lock;
    DsList* list = FetchList(args);
    if (list == nullptr) return;
    // The built-in is registered without a fixed argument count, so a call with the handle alone
    // has to be caught here. Otherwise the values are appended in argument order.
    if (argc < 2) {
        RaiseRuntimeError("%s", DsErrorNoStructure);
        return;
    }
    for (int i = 1; i < argc; ++i) list->Add(&args[i]);
}

// The position may equal the size, which appends. DsList::Insert ignores anything beyond that or
// below 0.
void ds_list_insert(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsList* list = FetchList(args)) list->Insert(HVGetInt32(args, 1), &args[2]);
}

// Unlike ds_list_set, this never lengthens the list: a position outside the entries changes
// nothing.
void ds_list_replace(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsList* list = FetchList(args)) list->Replace(HVGetInt32(args, 1), &args[2]);
}

void ds_list_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsList* list = FetchList(args)) list->Delete(HVGetInt32(args, 1));
}

// Gives the position of the first entry equal within DsEpsilon, or -1 when there is none.
void ds_list_find_index(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsList* list = FetchList(args)) DsResultReal(result, list->FindIndex(&args[1]));
}

void ds_list_find_value(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    // Get hands out a writable entry and so clears plainOnly_. Even this read makes the destructor
    // go through the entries later, unless the flag is set again first.
    if (DsList* list = FetchList(args)) DsResultCopy(result, list->Get(HVGetInt32(args, 1)));
}

// Tells three cases apart: undefined for a position outside the list, true when the entry carries
// the mark, false when it does not.
void IsMarked(RValue& result, RValue* args, uint32_t mark)
{
    DsLockGuard lock;
    DsList* list = FetchList(args);
    if (list == nullptr) return;
    const RValue* entry = list->Get(HVGetInt32(args, 1));
    if (entry == nullptr) DsResultUndefined(result);
    else DsResultBool(result, (entry->kind & mark) != 0);
}

void ds_list_is_map(RValue& result, CInstance*, CInstance*, int, RValue* args) { IsMarked(result, args, DS_MARK_MAP); }
void ds_list_is_list(RValue& result, CInstance*, CInstance*, int, RValue* args) { IsMarked(result, args, DS_MARK_LIST); }

// Turns an entry into the owning reference to the structure whose index it holds, after which
// clearing the list destroys that structure too. The result is the marked entry, or -1 when the
// position is outside the list.
void Mark(RValue& result, RValue* args, uint32_t mark)
{
    DsLockGuard lock;
    DsList* list = FetchList(args);
    if (list == nullptr) return;
    DsResultReal(result, -1);
    RValue* entry = list->Get(HVGetInt32(args, 1));
    if (entry == nullptr) return;
    // Written straight into the entry, past the list's own store methods. This relies on Get
    // having cleared plainOnly_; otherwise the destructor would skip the entry and leave the
    // nested structure alive.
    entry->kind |= mark;
    DsResultCopy(result, entry);
}

void ds_list_mark_as_list(RValue& result, CInstance*, CInstance*, int, RValue* args) { Mark(result, args, DS_MARK_LIST); }
void ds_list_mark_as_map(RValue& result, CInstance*, CInstance*, int, RValue* args) { Mark(result, args, DS_MARK_MAP); }

void ds_list_sort(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsList* list = FetchList(args)) list->Sort(HVGetBool(args, 1));
}

void ds_list_shuffle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsList* list = FetchList(args)) list->Shuffle();
}

void ds_list_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsList* list = FetchList(args)) DsResultString(result, list->Write());
}

void ds_list_read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DsLockGuard lock;
    DsList* list = FetchList(args);
    if (list == nullptr) return;
    const char* text = HVGetString(args, 1);
    // The return value is not used: a text whose header is not a list's leaves the list unchanged
    // with no result for the script to test.
    list->Read(text, DsLegacyArg(argc, args), "ds_list_read");
}

void ds_list_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    const int32_t index = HVGetInt32(args, 0);
    DsList* list = FetchList(args);
    if (list == nullptr) return;
    const int32_t position = HVGetInt32(args, 1);
    // A negative position is reported on the console and ends the call here, before DsList::Set
    // would raise a script error for it. A position that is too large still reaches that error.
    if (position < 0) {
        DsConsole("LIST %d index is negative (%d)\n", index, position);
        return;
    }
    list->Set(position, &args[2], nullptr);
}

void ds_list_set_pre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    DsList* list = FetchList(args);
    if (list == nullptr) return;
    // Returns the new value, and only if it was stored; after a failed Set the result is left
    // alone.
    if (list->Set(HVGetInt32(args, 1), &args[2], nullptr)) AssignRValue(&result, &args[2]);
}

void ds_list_set_post(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    DsList* list = FetchList(args);
    if (list == nullptr) return;
    // Returns the value the entry held before, which Set copies into result ahead of the store. A
    // slot that was never used gives 0.
    list->Set(HVGetInt32(args, 1), &args[2], &result);
}

}  // namespace

// The number is the argument count, with -1 for ds_list_add, which takes any number of values and
// checks argc itself.
void RegisterDsListFunctions()
{
    AddBuiltinFunction("ds_list_create", ds_list_create, 0);
    AddBuiltinFunction("ds_list_destroy", ds_list_destroy, 1);
    AddBuiltinFunction("ds_list_clear", ds_list_clear, 1);
    AddBuiltinFunction("ds_list_copy", ds_list_copy, 2);
    AddBuiltinFunction("ds_list_size", ds_list_size, 1);
    AddBuiltinFunction("ds_list_empty", ds_list_empty, 1);
    AddBuiltinFunction("ds_list_add", ds_list_add, -1);
    AddBuiltinFunction("ds_list_insert", ds_list_insert, 3);
    AddBuiltinFunction("ds_list_replace", ds_list_replace, 3);
    AddBuiltinFunction("ds_list_delete", ds_list_delete, 2);
    AddBuiltinFunction("ds_list_find_index", ds_list_find_index, 2);
    AddBuiltinFunction("ds_list_find_value", ds_list_find_value, 2);
    AddBuiltinFunction("ds_list_is_map", ds_list_is_map, 2);
    AddBuiltinFunction("ds_list_is_list", ds_list_is_list, 2);
    AddBuiltinFunction("ds_list_mark_as_list", ds_list_mark_as_list, 2);
    AddBuiltinFunction("ds_list_mark_as_map", ds_list_mark_as_map, 2);
    AddBuiltinFunction("ds_list_sort", ds_list_sort, 2);
    AddBuiltinFunction("ds_list_shuffle", ds_list_shuffle, 1);
    AddBuiltinFunction("ds_list_write", ds_list_write, 1);
    AddBuiltinFunction("ds_list_read", ds_list_read, 2);
    AddBuiltinFunction("ds_list_set", ds_list_set, 3);
    AddBuiltinFunction("ds_list_set_post", ds_list_set_post, 3);
    AddBuiltinFunction("ds_list_set_pre", ds_list_set_pre, 3);
    // SetBuiltinPlain is given the routine, not its script name, so each entry must be the same
    // function that was registered above.
    for (TRoutine plain : {ds_list_size, ds_list_empty, ds_list_add, ds_list_insert, ds_list_replace, ds_list_delete,
                           ds_list_find_index, ds_list_find_value, ds_list_set})
        SetBuiltinPlain(plain);
}
