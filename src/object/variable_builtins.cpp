/*
 * Implements the script functions that reach variables by a name given at run time. A call turns
 * its target argument into an object and its name into a slot id, then reads or writes that slot;
 * built-in variables win over user variables of the same name. Look-ups use ExistingId, which
 * creates nothing, while setters use ids that are created on demand. Instance and struct functions
 * share handlers through kEntries, and unset values are treated as missing variables by the
 * getters and existence checks.
 */
#include "object/variable_builtins.h"

#include <cstring>

#include "lib/builtin_support.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "value/arg_fetchers.h"
#include "value/gc_barrier.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"
#include "vm/builtin_variables.h"
#include "vm/code.h"
#include "vm/script.h"
#include "vm/variable_access.h"

namespace {

// The slot id of an existing variable name: a built-in variable, else a user
// variable; -1 when the name is neither.
int32_t ExistingId(const char* name)
{
    // Tried first, so a user variable that shares a built-in's name is not reached through this
    // id.
    const int32_t builtin = FindBuiltinVariable(name);
    if (builtin >= 0) return builtin;
    VariableNameEntry entry{};
    return Variable_FindName(name, &entry) ? entry.id : -1;
}

// The slot id a setter writes: a built-in variable, else the user variable
// (created when new).
int32_t SetterId(const char* name)
{
    const int32_t builtin = FindBuiltinVariable(name);
    return builtin >= 0 ? builtin : Variable_GetSlotId(name);
}

bool IsBuiltinName(const char* name) { return FindBuiltinVariable(name) >= 0; }

// The object a target argument denotes: an object value itself, else the
// first instance of the target number.
ScriptObject* TargetObject(CInstance* self, CInstance* other, RValue* args)
{
    // May return null for an object value that holds none, so callers must check the result just
    // as for a number without an instance.
    if (KindOf(args[0]) == VALUE_OBJECT) return args[0].pObj;
    return Target_FirstObject(HVGetInt32(args, 0), self, other);
}

// A read of a variable that may be missing: the value, undefined when absent.
void ReadVariable(ScriptObject* object, int32_t id, RValue& result)
{
    // Set first, so every early return below already leaves a valid result.
    SetResultUndefined(result);
    if (!object || id < 0) return;
    RValue value;
    Variable_GetSlot(object, id, ARRAY_INDEX_WHOLE, &value, false, false);
    if (KindOf(value) == VALUE_UNSET) return;
    FreeRValue(&result);
    // Hands the value over instead of copying it, which is why value is not freed here as it is in
    // the existence checks.
    result = value;
}

// Internal names of the runtime cannot be set from scripts.
void CheckInternalName(const char* name)
{
    if (std::strncmp(name, "@@", 2) == 0)
        RaiseRuntimeError("illegal to use internal names (names that start with @@)");
}

// Needs a non-null object. Instances are read through Variable_GetSlot; other objects are searched
// directly, along their prototype chain.
bool HasVariableById(ScriptObject* object, int32_t id)
{
    if (id < 0) return false;
    if (object->objectKind == OBJECT_KIND_INSTANCE) {
        RValue value;
        const bool found = Variable_GetSlot(object, id, ARRAY_INDEX_WHOLE, &value, false, false);
        const bool set = found && KindOf(value) != VALUE_UNSET;
        FreeRValue(&value);
        return set;
    }
    // Reading a missing member leaves an unset entry behind; that is no variable.
    for (ScriptObject* o = object; o != nullptr; o = o->prototype) {
        const RValue* slot = o->FindOwnProperty(id);
        // An unset entry does not end the search: a prototype further along may still hold a set
        // value under the same id.
        if (slot && KindOf(*slot) != VALUE_UNSET) return true;
    }
    return false;
}

void F_VariableGlobalExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = ExistingId(HVGetString(args, 0));
    bool exists = false;
    // An unknown name, or no global object yet, leaves the answer false.
    if (id >= 0 && GlobalObject) {
        RValue value;
        exists = Variable_GetSlot(GlobalObject, id, ARRAY_INDEX_WHOLE, &value, false, false) &&
                 KindOf(value) != VALUE_UNSET;
        FreeRValue(&value);
    }
    SetResultBool(result, exists);
}

void F_VariableGlobalGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = HVGetString(args, 0);
    // Built-in names give undefined here, even though ExistingId would find an id for them.
    if (IsBuiltinName(name)) {
        SetResultUndefined(result);
        return;
    }
    ReadVariable(GlobalObject, ExistingId(name), result);
}

void F_VariableGlobalSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = HVGetString(args, 0);
    // Writes to built-in names are ignored, matching the getter above.
    if (IsBuiltinName(name)) return;
    const int32_t id = Variable_GetSlotId(name);
    if (id >= 0) Variable_SetGlobalSlot(id, ARRAY_INDEX_WHOLE, &args[1]);
}

// An object value is tested alone. A number is tested alone when Target_Single resolves it;
// otherwise the instances it covers are walked until one has the variable.
void F_VariableExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    if (KindOf(args[0]) == VALUE_OBJECT) {
        SetResultBool(result, args[0].pObj && ScriptObject_HasVariable(args[0].pObj, HVGetString(args, 1)));
        return;
    }
    const int32_t target = HVGetInt32(args, 0);
    const int32_t id = ExistingId(HVGetString(args, 1));
    if (ScriptObject* single = Target_Single(target, self, other)) {
        // Instances with a flag of INSTANCE_SKIP_MASK count as not having the variable. Where
        // Instance_Of gives null, the flag test is skipped and HasVariableById alone decides.
        const CInstance* instance = Instance_Of(AsInstance(single));
        SetResultBool(result, !(instance && (instance->m_Instflags & INSTANCE_SKIP_MASK)) && HasVariableById(single, id));
        return;
    }
    bool exists = false;
    InstanceIterator it;
    for (it.Init(target, self, other, false); CInstance* instance = it.Get(); it.Next()) {
        if (instance->m_Instflags & INSTANCE_SKIP_MASK)
            continue;
        if (HasVariableById(AsObject(instance), id)) {
            exists = true;
            break;
        }
    }
    SetResultBool(result, exists);
}

// Reads one object only, while F_VariableExists may look at several. If just the second of two
// instances has the variable, exists can be true while this gives undefined.
void F_VariableGet(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    ScriptObject* object = TargetObject(self, other, args);
    ReadVariable(object, ExistingId(HVGetString(args, 1)), result);
}

void F_VariableSet(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const char* name = HVGetString(args, 1);
    CheckInternalName(name);
    ScriptObject* object = TargetObject(self, other, args);
    // Runs before the object check, so a new name gets its id even when the target denotes
    // nothing.
    const int32_t id = SetterId(name);
    if (object && id >= 0) Variable_SetSlot(object, id, ARRAY_INDEX_WHOLE, &args[2]);
}

// The set that also reports a value: the stored one (pre) or the previous one (post).
void SetWithResult(RValue& result, CInstance* self, CInstance* other, RValue* args, bool post)
{
    // If a variable holds 5 and is set to 8, the pre form reports 8 and the post form reports 5.
    const char* name = HVGetString(args, 1);
    CheckInternalName(name);
    ScriptObject* object = TargetObject(self, other, args);
    const int32_t id = SetterId(name);
    // Returns without touching result, so it keeps what the caller put there.
    if (!object || id < 0) return;
    // Globals and built-in variables are written through Variable_SetSlot; other variables are
    // written straight into their cell below.
    if (object == GlobalObject || id <= BuiltinVariableCount()) {
        if (post) {
            RValue previous;
            // Must come before the write, which replaces the value to be reported.
            Variable_GetSlot(object, id, ARRAY_INDEX_WHOLE, &previous, false, false);
            FreeRValue(&result);
            result = previous;
        }
        Variable_SetSlot(object, id, ARRAY_INDEX_WHOLE, &args[2]);
    } else {
        // Declared ahead of the cell look-up so that it covers both a possible creation and the
        // store.
        GCOwnerScope owner(object);
        // Ids below slotCount index the slot array directly; an id equal to slotCount or above
        // goes to the property look-up, which creates the entry if needed.
        RValue* slot = object->slots && static_cast<uint32_t>(id) < object->slotCount ? &object->slots[id]
                                                                                     : object->GetOrCreateProperty(id);
        if (post) {
            FreeRValue(&result);
            // Copied rather than handed over, because the cell still owns the old value until
            // SetArrayElement replaces it.
            CopyRValueWhole(&result, slot);
        }
        SetArrayElement(slot, &args[2], AsInstance(object), ARRAY_INDEX_WHOLE);
    }
    // Reports the argument itself; the variable is not read back after the write.
    if (!post) SetResultCopy(result, args[2]);
}

void F_VariableStructSetPre(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetWithResult(result, self, other, args, false);
}

void F_VariableStructSetPost(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetWithResult(result, self, other, args, true);
}

void F_VariableGetNames(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    ScriptObject* object = TargetObject(self, other, args);
    // Created before the check below, so a target without an object or without properties still
    // yields an empty array.
    RefArray* names = SetResultNewArray(result);
    if (!object || !object->propertyMap) return;
    int32_t cursor = 0;
    // Lists only the object's own property map; names held by prototypes do not appear.
    while (auto* slot = object->propertyMap->Next(cursor)) {
        RValue name;
        CreateStringRValue(&name, Variable_GetName(static_cast<int32_t>(slot->key)));
        names->Push(&name);
        FreeRValue(&name);
    }
}

void F_VariableNamesCount(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    ScriptObject* object = TargetObject(self, other, args);
    if (!object) {
        SetResultReal(result, -1);
        return;
    }
    // Counts the object's own entries only: 0 for an object without a property map, against -1 for
    // no object at all.
    SetResultReal(result, object->propertyMap ? object->propertyMap->Count() : 0);
}

void F_VariableStructRemove(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    ScriptObject* object = TargetObject(self, other, args);
    const char* name = HVGetString(args, 1);
    // A name that is neither built-in nor a known user variable gives -1, and the removal ends
    // below.
    const int32_t id = ExistingId(name);
    if (!object || !object->propertyMap || id < 0) return;
    auto* entry = object->propertyMap->Find(static_cast<uint32_t>(id));
    // ExistingId prefers the built-in id, but a struct may hold a member of that name under its
    // user id, so that id is tried too.
    if (!entry) {
        const int32_t userId = Variable_FindUserId(name);
        if (userId >= 0) entry = object->propertyMap->Find(static_cast<uint32_t>(userId));
    }
    if (!entry) return;
    // Key and cell are saved first, because entry belongs to the map and must not be used after
    // Remove.
    const uint32_t key = entry->key;
    RValue* cell = entry->value;
    FreeRValue(cell);
    InitUndefined(*cell);
    object->propertyMap->Remove(key);
    // Freed only once the map no longer refers to the cell.
    PropertyNode_Free(cell);
    ScriptObject_Restamp(object);
}

// Excludes instances and null objects, so callers may use pObj directly after a true result.
bool IsStructObject(const RValue& v)
{
    return KindOf(v) == VALUE_OBJECT && v.pObj && v.pObj->objectKind != OBJECT_KIND_INSTANCE;
}

void F_StaticGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A struct gives its prototype. Any other value is converted to a number and looked up as a
    // script's static object; if nothing is found the result is undefined.
    ScriptObject* found = IsStructObject(args[0]) ? args[0].pObj->prototype
                                                  : Script_GetStaticObject(HVGetInt32(args, 0));
    FreeRValue(&result);
    if (found) {
        result.pObj = found;
        result.flags = 0;
        result.kind = VALUE_OBJECT;
    } else {
        InitUndefined(result);
    }
}

// Whether the static chain starting at `from` contains `target`.
bool StaticChainReaches(const ScriptObject* from, const ScriptObject* target)
{
    // The start counts as well, so a struct cannot become its own static. If A leads to B and B to
    // C, setting A as the static of C is refused, because the walk from A reaches C.
    for (const ScriptObject* o = from; o != nullptr; o = o->prototype)
        if (o == target) return true;
    return false;
}

void F_StaticSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Both arguments are checked before the function gives up, so each one has its own error
    // message with its position.
    const bool targetValid = IsStructObject(args[0]);
    if (!targetValid)
        RaiseRuntimeError("%s argument %d incorrect type (%s) needs to be a struct", "static_set", 1,
                          ValueKindName(&args[0]));
    const bool staticValid = IsStructObject(args[1]);
    if (!staticValid)
        RaiseRuntimeError("%s argument %d incorrect type (%s) needs to be a struct", "static_set", 2,
                          ValueKindName(&args[1]));
    if (!targetValid) return;
    ScriptObject* target = args[0].pObj;
    if (staticValid && StaticChainReaches(args[1].pObj, target)) {
        // Every member look-up walks the chain; one that comes back round would never end.
        RaiseRuntimeError("static_set :: the static struct leads back to the struct it would be set on");
        return;
    }
    target->prototype = staticValid ? args[1].pObj : nullptr;
    // The collector has to learn of the new reference from target to its prototype; a null
    // prototype adds none.
    if (target->prototype) GCWriteBarrier(target, target->prototype);
}

// The number is the count of arguments the handler reads from args, which the handlers do not
// check themselves. Keep it in step with the highest index used.
const BuiltinEntry kEntries[] = {
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_set", F_VariableGlobalSet, 2},
    {"variable_instance_exists", F_VariableExists, 2},
    {"variable_instance_get", F_VariableGet, 2},
    {"variable_instance_set", F_VariableSet, 3},
    {"variable_instance_get_names", F_VariableGetNames, 1},
    {"variable_instance_names_count", F_VariableNamesCount, 1},
    {"variable_struct_exists", F_VariableExists, 2},
    {"variable_struct_get", F_VariableGet, 2},
    {"variable_struct_set", F_VariableSet, 3},
    {"variable_struct_set_pre", F_VariableStructSetPre, 3},
    {"variable_struct_set_post", F_VariableStructSetPost, 3},
    {"variable_struct_get_names", F_VariableGetNames, 1},
    {"variable_struct_names_count", F_VariableNamesCount, 1},
    {"variable_struct_remove", F_VariableStructRemove, 2},
    {"static_get", F_StaticGet, 1},
    {"static_set", F_StaticSet, 2},
};

} // namespace

bool ScriptObject_HasVariable(ScriptObject* object, const char* name)
{
    // Checks for null here because HasVariableById dereferences the object at once.
    return object && HasVariableById(object, ExistingId(name));
}

void RegisterVariableFunctions()
{
    AddBuiltinFunctions(kEntries);
}
