// Script built-ins of maps. Every one holds the DsMutex for its whole run.
#include <initializer_list>

#include "data/ds_builtin_util.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "value/ref_array.h"
#include "value/value_conversions.h"

namespace {

// Looks up the map named by args[0] through DsFetch. Callers test for null and then leave, so
// result keeps whatever was put in it before the fetch.
DsMap* FetchMap(RValue* args) { return DsFetch(DsMapTable, args, 0); }

void ds_map_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    DsLockGuard lock;
    int32_t buckets = DsMap::kDefaultBuckets;
    if (argc >= 1) {
        buckets = HVGetInt32(args, 0);
        // Both ends are allowed: 1 and kMaxBuckets pass, 0 raises the error. The test comes before
        // DsMap_AllocIndex so that a refused count takes no index.
        if (buckets < 1 || buckets > DsMap::kMaxBuckets) {
            RaiseRuntimeError("ds_map_create :: bucket count %d must be from 1 to %d", buckets, DsMap::kMaxBuckets);
            return;
        }
    }
    const int32_t index = DsMap_AllocIndex();
    // The map is known by its table slot from here on: the script gets only the index, and no
    // pointer is kept.
    DsMapTable.Put(index, new DsMap(buckets));
    DsResultReal(result, index);
}

void ds_map_destroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    // Passes the index straight on without FetchMap, so whether a map exists there is left to
    // DsMap_Destroy.
    DsMap_Destroy(HVGetInt32(args, 0));
}

void ds_map_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsMap* map = FetchMap(args)) map->Clear();
}

void ds_map_copy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    DsCopyArgs(DsMapTable, args);
}

void ds_map_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsMap* map = FetchMap(args)) DsResultReal(result, map->Count());
}

void ds_map_empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    // Gives the number 1 or 0, not a bool as IsNested does.
    if (DsMap* map = FetchMap(args)) DsResultReal(result, map->Count() == 0 ? 1 : 0);
}

void ds_map_add(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    // The 0 goes in first, so a missing map and an Add that returns false both leave 0; only a
    // true return turns it into 1.
    DsResultReal(result, 0);
    if (DsMap* map = FetchMap(args)) DsResultReal(result, map->Add(&args[1], &args[2]) ? 1 : 0);
}

void ds_map_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsMap* map = FetchMap(args)) map->Set(&args[1], &args[2], nullptr);
}

// Sets the key and gives back the new value. The index is converted first, then result takes
// args[2], and only then is the map looked up, so result already holds the value on the branch
// where there is no map.
void ds_map_set_pre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    const int32_t index = HVGetInt32(args, 0);
    AssignRValue(&result, &args[2]);
    DsMap* map = DsMapTable.Get(index);
    if (map == nullptr) {
        RaiseRuntimeError("%s", DsErrorNoStructure);
        return;
    }
    map->Set(&args[1], &args[2], nullptr);
}

void ds_map_set_post(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    // Hands result to Set as its third argument, where the other two setters pass null. Nothing
    // else here writes result, so its content after the call is up to Set.
    if (DsMap* map = FetchMap(args)) map->Set(&args[1], &args[2], &result);
}

// Whether value names a structure of table by a plain number.
template <typename T>
bool NamesStructure(const DsHandleTable<T>& table, int64_t index)
{
    return table.Get(index) != nullptr;
}

// Shared body of ds_map_add_list and ds_map_add_map. The nested structure is not copied: the map
// stores its index as a number whose kind carries the mark, which IsNested tests later.
void AddNested(RValue& result, RValue* args, uint32_t mark)
{
    DsLockGuard lock;
    DsResultReal(result, 0);
    DsMap* map = FetchMap(args);
    if (map == nullptr) return;
    const RValue* value = &args[2];
    // The -1 only fills the variable when the value is not a number; the kind test in valid then
    // stops before any lookup.
    const int64_t index = value->kind == VALUE_REAL ? DsTruncToInt64(value->val) : -1;
    const bool isMap = mark == DS_MARK_MAP;
    // Maps and lists live in separate tables, so index 5 may exist in one and not in the other.
    // The mark decides which table has to hold it.
    const bool valid = value->kind == VALUE_REAL &&
                       (isMap ? NamesStructure(DsMapTable, index) : NamesStructure(DsListTable, index));
    if (!valid) {
        RaiseRuntimeError(isMap ? "Invalid map index for value" : "Invalid list index for value");
        return;
    }
    // The mark goes on a local copy, so the script's own argument keeps its kind.
    RValue marked = *value;
    marked.kind = mark;
    DsResultReal(result, map->Add(&args[1], &marked) ? 1 : 0);
}

void ds_map_add_list(RValue& result, CInstance*, CInstance*, int, RValue* args) { AddNested(result, args, DS_MARK_LIST); }
void ds_map_add_map(RValue& result, CInstance*, CInstance*, int, RValue* args) { AddNested(result, args, DS_MARK_MAP); }

void ds_map_replace(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    DsResultReal(result, 0);
    if (DsMap* map = FetchMap(args)) DsResultReal(result, map->Replace(&args[1], &args[2]) ? 1 : 0);
}

// Shared body of the two nested replaces. Unlike AddNested it takes the index through HVGetInt32
// instead of insisting on VALUE_REAL, and it keeps the map's own index for the comparison below.
void ReplaceNested(RValue& result, RValue* args, uint32_t mark)
{
    DsLockGuard lock;
    DsResultReal(result, 0);
    const int32_t mapIndex = HVGetInt32(args, 0);
    DsMap* map = DsMapTable.Get(mapIndex);
    if (map == nullptr) {
        RaiseRuntimeError("%s", DsErrorNoStructure);
        return;
    }
    const int32_t index = HVGetInt32(args, 2);
    const bool isMap = mark == DS_MARK_MAP;
    // Stops a map from becoming its own value. The test is limited to maps because equal numbers
    // mean nothing across tables: list 4 may be stored in map 4.
    if (isMap && index == mapIndex) {
        RaiseRuntimeError("Unable to use same map for replace");
        return;
    }
    if (isMap ? !NamesStructure(DsMapTable, index) : !NamesStructure(DsListTable, index)) {
        RaiseRuntimeError(isMap ? "Invalid map index for value" : "Invalid list index for value");
        return;
    }
    RValue marked = args[2];
    // Clears the top four bits before setting the mark, so a mark already in them does not remain
    // beside the new one. The low 28 bits stay as they were.
    marked.kind = (marked.kind & 0x0FFFFFFFu) | mark;
    DsResultReal(result, map->Replace(&args[1], &marked) ? 1 : 0);
}

void ds_map_replace_list(RValue& result, CInstance*, CInstance*, int, RValue* args) { ReplaceNested(result, args, DS_MARK_LIST); }
void ds_map_replace_map(RValue& result, CInstance*, CInstance*, int, RValue* args) { ReplaceNested(result, args, DS_MARK_MAP); }

void ds_map_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    // Gives no result, so a script cannot tell from this call whether the key was present.
    if (DsMap* map = FetchMap(args)) map->Remove(&args[1]);
}

void ds_map_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    // Tests the node and not its value, so a key stored with an undefined value still counts as
    // existing.
    if (DsMap* map = FetchMap(args)) DsResultReal(result, map->Find(&args[1]) != nullptr ? 1 : 0);
}

// Shared body of the keys and values forms. Both walk the nodes in the same order, so for an
// unchanged map and arrays of equal starting length, key and value at the same position belong
// together.
void ToArray(RValue& result, int argc, RValue* args, bool keys)
{
    DsLockGuard lock;
    // Stays the result when the map is missing. With no array argument it is also what
    // SetArrayElement starts from, so an empty map then gives undefined.
    DsResultUndefined(result);
    DsMap* map = FetchMap(args);
    if (map == nullptr) return;
    int32_t next = 0;
    if (argc >= 2) {
        // The mask is needed because kind can carry further bits beside the base kind.
        if ((args[1].kind & KIND_MASK) != VALUE_ARRAY) {
            RaiseRuntimeError("expected array got %s\n", ValueKindName(&args[1]));
            return;
        }
        AssignRValue(&result, &args[1]);
        // Elements are appended after the existing ones: with an array of length 3, two entries go
        // to positions 3 and 4. A null array pointer counts as length 0.
        next = result.pRefArray != nullptr ? result.pRefArray->length : 0;
    }
    for (const DsMapNode* node = map->First(); node != nullptr; node = map->Next(node)) {
        RValue element;
        // The element is a temporary with its own content, freed once it has been stored, so each
        // pass must start with a fresh one.
        CopyRValueWhole(&element, keys ? &node->key : &node->value);
        // Bits outside KIND_MASK are dropped here, so the array receives the base kind only; the
        // node in the map is not changed.
        element.kind &= KIND_MASK;
        SetArrayElement(&result, &element, nullptr, next++);
        FreeRValue(&element);
    }
}

void ds_map_keys_to_array(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { ToArray(result, argc, args, true); }
void ds_map_values_to_array(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { ToArray(result, argc, args, false); }

void ds_map_find_value(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    DsMap* map = FetchMap(args);
    if (map == nullptr) return;
    const DsMapNode* node = map->Find(&args[1]);
    // A missing key goes on as null, so DsResultCopy decides what the script sees in that case.
    DsResultCopy(result, node != nullptr ? &node->value : nullptr);
}

// Has three outcomes for an existing map: undefined when the key is missing, true when the value's
// kind has the mark, false otherwise. A plain number that happens to equal a map's index gives
// false.
void IsNested(RValue& result, RValue* args, uint32_t mark)
{
    DsLockGuard lock;
    DsMap* map = FetchMap(args);
    if (map == nullptr) return;
    const DsMapNode* node = map->Find(&args[1]);
    if (node == nullptr) DsResultUndefined(result);
    else DsResultBool(result, (node->value.kind & mark) != 0);
}

void ds_map_is_map(RValue& result, CInstance*, CInstance*, int, RValue* args) { IsNested(result, args, DS_MARK_MAP); }
void ds_map_is_list(RValue& result, CInstance*, CInstance*, int, RValue* args) { IsNested(result, args, DS_MARK_LIST); }

// Shared by the four key-walking built-ins. A null node means there is no such key, as with the
// first key of an empty map, and is passed on as null.
void KeyResult(RValue& result, const DsMapNode* node) { DsResultCopy(result, node != nullptr ? &node->key : nullptr); }

void ds_map_find_previous(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsMap* map = FetchMap(args)) KeyResult(result, map->FindPreviousKey(&args[1]));
}

void ds_map_find_next(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsMap* map = FetchMap(args)) KeyResult(result, map->FindNextKey(&args[1]));
}

void ds_map_find_first(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsMap* map = FetchMap(args)) KeyResult(result, map->First());
}

void ds_map_find_last(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsMap* map = FetchMap(args)) KeyResult(result, map->Last());
}

void ds_map_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    if (DsMap* map = FetchMap(args)) DsResultString(result, map->Write());
}

void ds_map_read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DsLockGuard lock;
    // Both arguments are converted before the map is looked up, so a conversion problem comes up
    // ahead of the missing-map error.
    const int32_t index = HVGetInt32(args, 0);
    const char* text = HVGetString(args, 1);
    if (argc == 3) HVGetInt32(args, 2);
    DsMap* map = DsMapTable.Get(index);
    if (map == nullptr) {
        RaiseRuntimeError("%s", DsErrorNoStructure);
        return;
    }
    map->Read(text, "ds_map_read");
}

}  // namespace

// Ties each script name to its routine. The two to-array routines are registered with -1 and look
// at argc themselves for the optional array.
void RegisterDsMapFunctions()
{
    AddBuiltinFunction("ds_map_create", ds_map_create, 0);
    AddBuiltinFunction("ds_map_destroy", ds_map_destroy, 1);
    AddBuiltinFunction("ds_map_clear", ds_map_clear, 1);
    AddBuiltinFunction("ds_map_copy", ds_map_copy, 2);
    AddBuiltinFunction("ds_map_size", ds_map_size, 1);
    AddBuiltinFunction("ds_map_empty", ds_map_empty, 1);
    AddBuiltinFunction("ds_map_add", ds_map_add, 3);
    AddBuiltinFunction("ds_map_set", ds_map_set, 3);
    AddBuiltinFunction("ds_map_set_pre", ds_map_set_pre, 3);
    AddBuiltinFunction("ds_map_set_post", ds_map_set_post, 3);
    AddBuiltinFunction("ds_map_add_list", ds_map_add_list, 3);
    AddBuiltinFunction("ds_map_add_map", ds_map_add_map, 3);
    AddBuiltinFunction("ds_map_replace", ds_map_replace, 3);
    AddBuiltinFunction("ds_map_replace_list", ds_map_replace_list, 3);
    AddBuiltinFunction("ds_map_replace_map", ds_map_replace_map, 3);
    AddBuiltinFunction("ds_map_delete", ds_map_delete, 2);
    AddBuiltinFunction("ds_map_exists", ds_map_exists, 2);
    AddBuiltinFunction("ds_map_keys_to_array", ds_map_keys_to_array, -1);
    AddBuiltinFunction("ds_map_values_to_array", ds_map_values_to_array, -1);
    AddBuiltinFunction("ds_map_find_value", ds_map_find_value, 2);
    AddBuiltinFunction("ds_map_is_map", ds_map_is_map, 2);
    AddBuiltinFunction("ds_map_is_list", ds_map_is_list, 2);
    AddBuiltinFunction("ds_map_find_previous", ds_map_find_previous, 2);
    AddBuiltinFunction("ds_map_find_next", ds_map_find_next, 2);
    AddBuiltinFunction("ds_map_find_first", ds_map_find_first, 1);
    AddBuiltinFunction("ds_map_find_last", ds_map_find_last, 1);
    AddBuiltinFunction("ds_map_write", ds_map_write, 1);
    AddBuiltinFunction("ds_map_read", ds_map_read, 2);
    // SetBuiltinPlain takes the routine and not its script name, so an entry here must be the same
    // function that was registered above.
    for (TRoutine plain : {ds_map_size, ds_map_empty, ds_map_add, ds_map_set, ds_map_replace, ds_map_delete,
                           ds_map_exists, ds_map_find_value, ds_map_find_previous, ds_map_find_next,
                           ds_map_find_first, ds_map_find_last})
        SetBuiltinPlain(plain);
}
