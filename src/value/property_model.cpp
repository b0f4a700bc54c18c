/*
 * Carries out property reads, writes, definitions and deletions on script objects, and the calls
 * to accessors and methods that these lead to. Lookups go through the nearest hook on the
 * prototype chain, and VALUE_UNSET means that no property was found, as distinct from a property
 * holding undefined. JS_Put first asks JS_CanPut, then hands the value to an accessor's setter, to
 * element storage or to the define hook. CallMethod picks the code a method object carries; script
 * code goes to the runner from SetMethodScriptRunner, which must be installed before any script
 * method can run.
 */
#include "value/property_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/variable_names.h"

bool ScriptUnwindPending = false;

// While this is null, a method with script code returns 0 without running, and script getters and
// setters do nothing.
static MethodScriptRunner ScriptRunner = nullptr;

void SetMethodScriptRunner(MethodScriptRunner runner)
{
    ScriptRunner = runner;
}

namespace {

const char* StringText(const RValue* v)
{
    // Covers a missing string record as well as missing text, so strcmp in JS_SameValue never
    // receives a null pointer.
    if (v->pRefString == nullptr || v->pRefString->text == nullptr) return "";
    return v->pRefString->text;
}

} // namespace

bool JS_SameValue(const RValue* a, const RValue* b)
{
    const uint32_t k = KindOf(*a);
    // No conversion takes place: a real 1 and an int32 1 are different values here.
    if (k != KindOf(*b)) return false;
    switch (k) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // NaN is not the same as NaN here, which departs from the standard's SameValue. The
        // comparison of bits that follows also tells +0 from -0.
        if (std::isnan(a->val) || std::isnan(b->val)) return false;
        return a->v64 == b->v64;
    case VALUE_INT32:
    case VALUE_REF:
        return a->v32 == b->v32;
    case VALUE_INT64:
        return a->v64 == b->v64;
    case VALUE_STRING:
        return std::strcmp(StringText(a), StringText(b)) == 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_OBJECT:
        return a->pObj == b->pObj;
    default:
        return false;
    }
}

bool IsAccessorProperty(const RValue* v)
{
    return KindOf(*v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->objectKind == OBJECT_KIND_ACCESSOR;
}

namespace {

bool IsAbsent(const RValue& v)
{
    return KindOf(v) == VALUE_UNDEFINED || KindOf(v) == VALUE_UNSET;
}

// A non-empty text of decimal digits that fits an int32; its value in *index.
bool ParseIndexName(const char* name, int32_t* index)
{
    if (name == nullptr || *name == '\0') return false;
    int64_t value = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the name is:
        // "2147483647" passes and "2147483648" is refused. Leading zeros are accepted, so "007"
        // gives 7.
        if (value > 0x7FFFFFFF) return false;
    }
    *index = static_cast<int32_t>(value);
    return true;
}

bool HasClass(const ScriptObject* o, const char* name)
{
    return o->className != nullptr && std::strcmp(o->className, name) == 0;
}

// The element object of an "Array" or "Arguments" object (held in slot 1).
ScriptObject* ElementsOf(ScriptObject* o)
{
    const RValue* held = o->FindOwnProperty(1);
    if (held == nullptr || KindOf(*held) != VALUE_OBJECT) return nullptr;
    return held->pObj;
}

// The accessor's getter (slot 0) or setter (slot 1) when it is a method.
ScriptObject* AccessorPart(const RValue* accessor, int32_t slot)
{
    if (!IsAccessorProperty(accessor)) return nullptr;
    const RValue* part = accessor->pObj->FindOwnProperty(slot);
    if (part == nullptr) return nullptr;
    const uint32_t k = KindOf(*part);
    // Any non-null object is accepted, not just a method; the callers test objectKind before they
    // cast to MethodObject.
    if ((k == VALUE_OBJECT || k == VALUE_ACCESSOR) && part->pObj != nullptr) return part->pObj;
    return nullptr;
}

using NativeVariableAccessor = bool (*)(CInstance* self, int32_t index, RValue* value);

// The native variable accessor a function object without code may carry.
NativeVariableAccessor NativeBuiltinOf(ScriptObject* function)
{
    RValue pointer;
    // Reads the function's own property map directly, bypassing hooks and prototypes. The pointer
    // stored there must have exactly the NativeVariableAccessor signature, since the cast cannot
    // check it.
    JS_GetOwnProperty(function, &pointer, "[[Call_Cpp_Builtin]]");
    if (KindOf(pointer) != VALUE_PTR || pointer.ptr == nullptr) return nullptr;
    return reinterpret_cast<NativeVariableAccessor>(pointer.ptr);
}

GetOwnPropertyHook NearestGetOwn(ScriptObject* o)
{
    // Only the hook is taken from further up the chain. Callers still run it on the object they
    // started with, so an object without a hook borrows the behaviour of its prototype.
    for (; o != nullptr; o = o->prototype)
        if (const GetOwnPropertyHook hook = o->GetOwnHook()) return hook;
    return nullptr;
}

DefineOwnPropertyHook NearestDefine(ScriptObject* o)
{
    for (; o != nullptr; o = o->prototype)
        if (const DefineOwnPropertyHook hook = o->DefineHook()) return hook;
    return JS_DefineOwnProperty;
}

RValue* OwnSlot(ScriptObject* o, int32_t id)
{
    // An id within slotCount is a direct index into the slots; any other goes to the property map,
    // which gains an entry if it has none.
    if (o->slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < o->slotCount) return &o->slots[id];
    return o->GetOrCreateProperty(id);
}

} // namespace

void JS_GetOwnProperty(ScriptObject* o, RValue* out, const char* name)
{
    // The output is initialised without being released first, so it must not hold a value that
    // still needs freeing.
    InitUnset(*out);
    // Tested before the name is looked up, because Variable_GetSlotId gives an unknown name an id
    // on first use.
    if (o->propertyMap == nullptr) return;
    const int32_t id = Variable_GetSlotId(name);
    if (id < 0) return;
    auto* slot = o->propertyMap->Find(static_cast<uint32_t>(id));
    if (slot != nullptr) *out = *slot->value;
}

void CallGetOwnProperty(ScriptObject* o, RValue* out, const char* name)
{
    GetOwnPropertyHook hook = NearestGetOwn(o);
    if (hook == nullptr) {
        InitUnset(*out);
        return;
    }
    hook(o, out, name);
}

uint32_t JS_GetProperty(ScriptObject* o, RValue* out, const char* name)
{
    for (ScriptObject* r = o; r != nullptr; r = r->prototype) {
        GetOwnPropertyHook hook = NearestGetOwn(r);
        // NearestGetOwn has already searched from r to the end of the chain, so no later object
        // can have a hook either.
        if (hook == nullptr) break;
        hook(r, out, name);
        // A property that holds undefined ends the search and hides one of the same name further
        // up; only VALUE_UNSET moves on to the prototype.
        if (KindOf(*out) != VALUE_UNSET) return KindOf(*out);
    }
    InitUnset(*out);
    return VALUE_UNSET;
}

void JS_Get(ScriptObject* self, RValue* out, const char* name)
{
    RValue found;
    JS_GetProperty(self, &found, name);
    const uint32_t k = KindOf(found);
    // A missing property stays VALUE_UNSET in out, so the caller can still tell it from one that
    // holds undefined.
    if (k == VALUE_UNDEFINED || k == VALUE_UNSET) {
        *out = found;
        return;
    }
    if (IsAccessorProperty(&found)) {
        // Set beforehand because a getter may write nothing, for example when no script runner is
        // installed. The getter runs on self even when the accessor was found on a prototype.
        InitUndefined(*out);
        CallAccessorGetter(self, out, &found);
        return;
    }
    CopyRValueWhole(out, &found);
}

int JS_DefineOwnProperty(ScriptObject* o, const char* name, RValue* v, bool throwFlag)
{
    GCOwnerScope owner(o);
    RValue current;
    CallGetOwnProperty(o, &current, name);
    const uint32_t ck = KindOf(current);
    // A refusal returns 2 when throwFlag is set and 0 otherwise; raising the error is left to the
    // caller. Success returns 1.
    const int reject = throwFlag ? 2 : 0;
    // An existing property that holds undefined is handled as a new one: its attributes are not
    // checked, but the object has to be extensible.
    if (ck == VALUE_UNDEFINED || ck == VALUE_UNSET) {
        if (!o->IsExtensible()) return reject;
        const int32_t id = Variable_GetSlotId(name);
        if (id < 0) return reject;
        AssignRValue(OwnSlot(o, id), v);
        return 1;
    }
    // An unset value carries nothing to store, so on an existing property it counts as success and
    // changes nothing.
    if (KindOf(*v) == VALUE_UNSET) return 1;
    if (JS_SameValue(v, &current) && (v->flags & 7) == (current.flags & 7)) return 1;
    uint32_t storeFlags = v->flags;
    const bool currentConfigurable = (current.flags & RVF_CONFIGURABLE) != 0;
    // A property that is not configurable can be made neither configurable nor, if it was hidden
    // from enumeration, enumerable.
    if (!currentConfigurable) {
        if ((v->flags & RVF_CONFIGURABLE) != 0) return reject;
        if ((v->flags & RVF_ENUMERABLE) != 0 && (current.flags & RVF_ENUMERABLE) == 0) return reject;
    }
    const bool currentAccessor = IsAccessorProperty(&current);
    const bool newAccessor = IsAccessorProperty(v);
    if (currentAccessor != newAccessor) {
        if (!currentConfigurable) return reject;
        // Of these two bits, each survives only where both the new value and the current property
        // have it. If the current property is configurable but not enumerable, a new value with
        // both bits is stored as configurable only.
        storeFlags &= ~(RVF_ENUMERABLE | RVF_CONFIGURABLE) | (current.flags & (RVF_ENUMERABLE | RVF_CONFIGURABLE));
    } else if (currentAccessor && newAccessor) {
        RaiseRuntimeError("these are both accessors i guess??");
    } else if (!currentConfigurable && (current.flags & RVF_WRITABLE) == 0) {
        // A read-only, non-configurable property accepts only the value it already has, and only
        // without asking to become writable.
        if ((v->flags & RVF_WRITABLE) != 0 || !JS_SameValue(v, &current)) return reject;
    }
    VariableNameEntry entry;
    if (Variable_FindName(name, &entry)) {
        RValue* slot = OwnSlot(o, entry.id);
        AssignRValue(slot, v);
        // Written after the assignment so that the flags worked out above are the ones that remain
        // on the slot.
        slot->flags = storeFlags;
    } else {
        o->AddRValue(name, v, storeFlags);
    }
    return 1;
}

int CallDefineOwnProperty(ScriptObject* o, const char* name, RValue* v, bool throwFlag)
{
    return NearestDefine(o)(o, name, v, throwFlag);
}

void JS_DeleteProperty(ScriptObject* o, RValue* out, const char* name, bool strict)
{
    // Deletion counts as successful unless shown otherwise, so an unknown or already missing name
    // reports true.
    InitBool(*out, true);
    int32_t index = 0;
    if ((HasClass(o, "Array") || HasClass(o, "Arguments")) && ParseIndexName(name, &index)) {
        ScriptObject* elements = ElementsOf(o);
        if (elements == nullptr || elements->slots == nullptr || static_cast<uint32_t>(index) >= elements->slotCount) {
            InitBool(*out, false);
            return;
        }
        RValue* element = &elements->slots[index];
        // The element becomes undefined and slotCount stays the same, so the elements after it
        // keep their indexes.
        FreeRValue(element);
        InitUndefined(*element);
        return;
    }
    VariableNameEntry entry;
    int32_t id = -1;
    if (Variable_FindName(name, &entry)) id = entry.id;
    else id = Variable_FindId(name, 0);
    if (id < 0) return;
    RValue* slot = OwnSlot(o, id);
    if (KindOf(*slot) == VALUE_UNSET) return;
    if ((slot->flags & RVF_CONFIGURABLE) == 0) {
        // Strict mode only adds the error; the property survives and the result is false in both
        // modes.
        if (strict) RaiseRuntimeError("Trying to delete a non-configurable variable in a strict mode script.");
        InitBool(*out, false);
        return;
    }
    FreeRValue(slot);
    // The entry stays in place holding VALUE_UNSET, which lookups read as missing, so the same
    // name can be defined again later.
    InitUnset(*slot);
}

bool JS_HasProperty(ScriptObject* o, const char* name)
{
    RValue v;
    CallGetOwnProperty(o, &v, name);
    // A property that holds undefined counts as present here, whereas JS_CanPut treats it as
    // absent.
    if (KindOf(v) != VALUE_UNSET) return true;
    if (o->prototype == nullptr) return false;
    return JS_GetProperty(o->prototype, &v, name) != VALUE_UNSET;
}

bool JS_CanPut(ScriptObject* o, const char* name)
{
    RValue own;
    CallGetOwnProperty(o, &own, name);
    if (IsAccessorProperty(&own)) return AccessorPart(&own, 1) != nullptr;
    if (!IsAbsent(own)) return (own.flags & RVF_WRITABLE) != 0;
    if (o->prototype == nullptr) return o->IsExtensible();
    RValue inherited;
    JS_GetProperty(o->prototype, &inherited, name);
    // An inherited accessor is not asked for its setter here. JS_Put finds it again through the
    // chain and runs the setter, or silently does nothing if there is none.
    if (IsAbsent(inherited) || IsAccessorProperty(&inherited)) return o->IsExtensible();
    // A read-only data property on a prototype also prevents the object from gaining its own
    // property of that name.
    return (inherited.flags & RVF_WRITABLE) != 0;
}

namespace {

// Stores element `index` of an "Array" object, growing its element storage.
void ArrayPut(ScriptObject* o, RValue* v, int32_t index)
{
    ScriptObject* elements = ElementsOf(o);
    if (elements == nullptr) return;
    const uint32_t length = elements->slots != nullptr ? elements->slotCount : 0;
    const uint32_t needed = static_cast<uint32_t>(index) + 1;
    if (needed > length) {
        // Grows by half, or straight to the needed size if that is larger. With 10 elements,
        // writing index 10 needs 11 and allocates 15: entry 10 becomes undefined, 11 to 14 stay
        // unset, and slotCount becomes 11. Writing index 40 allocates 41.
        const uint32_t grown = std::max(length + length / 2, needed);
        RValue* old = elements->slots;
        auto* fresh = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * grown));
        for (uint32_t i = 0; i < grown; ++i) {
            if (i < length) fresh[i] = old[i];
            else if (i < needed) InitUndefined(fresh[i]);
            else InitUnset(fresh[i]);
        }
        elements->slots = fresh;
        elements->slotCapacity = grown;
        ScriptObject_Restamp(elements);
        // The slots now come before the map: its shape no longer tells where members are.
        if (elements->propertyMap != nullptr) elements->propertyMap->SetShape(0);
        ObjectSlotTable_NoteDisposeMember(elements);
        // The elements were moved over as they were, so only the old block is released; freeing
        // its values too would destroy what the new block now holds.
        MemoryManager::Free(old);
    }
    for (uint32_t i = length; i < needed; ++i)
        if (KindOf(elements->slots[i]) == VALUE_UNSET) InitUndefined(elements->slots[i]);
    elements->slotCount = std::max(elements->slotCount, needed);
    GCOwnerScope owner(elements);
    AssignRValue(&elements->slots[index], v);
    // Stored elements get these fixed attributes whatever flags the incoming value carried.
    elements->slots[index].flags = RVF_CONFIGURABLE | RVF_WRITABLE;
}

// Replaces element `index` of an "Arguments" object.
void ArgumentsPut(ScriptObject* o, RValue* v, int32_t index)
{
    ScriptObject* elements = ElementsOf(o);
    // Unlike an array, an arguments object never grows: a write past its end is dropped without an
    // error.
    if (elements == nullptr || elements->slots == nullptr || static_cast<uint32_t>(index) >= elements->slotCount) return;
    GCOwnerScope owner(elements);
    const uint32_t keep = elements->slots[index].flags;
    AssignRValue(&elements->slots[index], v);
    elements->slots[index].flags = keep;
}

// Looks a name up through the whole chain (own first).
void LookupChain(ScriptObject* o, RValue* out, const char* name)
{
    CallGetOwnProperty(o, out, name);
    if (KindOf(*out) == VALUE_UNSET && o->prototype != nullptr) JS_GetProperty(o->prototype, out, name);
}

} // namespace

void JS_Put(ScriptObject* o, RValue* v, const char* name)
{
    // A refused write is silent; the caller gets no sign that nothing was stored.
    if (!JS_CanPut(o, name)) return;
    RValue own;
    CallGetOwnProperty(o, &own, name);
    if (KindOf(own) == VALUE_UNSET || IsAccessorProperty(&own)) {
        RValue found;
        // Starts at the object itself, so its own accessor takes precedence over an inherited one.
        LookupChain(o, &found, name);
        if (IsAccessorProperty(&found)) {
            CallAccessorSetter(o, v, &found);
            return;
        }
        // Works on a local copy so that the caller's value keeps its flags. A property created by
        // assignment gets all three attributes.
        RValue stored = *v;
        stored.flags = RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE;
        CallDefineOwnProperty(o, name, &stored, false);
        return;
    }
    int32_t index = 0;
    if (HasClass(o, "Array") && ParseIndexName(name, &index)) {
        ArrayPut(o, v, index);
        return;
    }
    if (HasClass(o, "Arguments") && ParseIndexName(name, &index)) {
        ArgumentsPut(o, v, index);
        return;
    }
    RValue stored = *v;
    // Assignment changes the value only; the existing property's attributes are carried over.
    stored.flags = own.flags;
    CallDefineOwnProperty(o, name, &stored, false);
}

void CallAccessorGetter(ScriptObject* self, RValue* out, const RValue* accessor)
{
    if (!IsAccessorProperty(accessor)) return;
    ScriptObject* getter = AccessorPart(accessor, 0);
    if (getter == nullptr) {
        FreeRValue(out);
        InitUndefined(*out);
        return;
    }
    GCOwnerScope owner(self);
    auto* m = getter->objectKind == OBJECT_KIND_METHOD ? static_cast<MethodObject*>(getter) : nullptr;
    // Script getters go straight to the runner, so a bound self is not applied here; native
    // getters pass through CallMethod, which does apply it.
    if (m != nullptr && m->script != nullptr) {
        if (ScriptRunner != nullptr)
            ScriptRunner(AsInstance(self), AsInstance(self), out, m, 0, nullptr, MethodCallKind::Accessor);
        return;
    }
    if (m != nullptr && (m->nativeFunction != nullptr || m->pointerArgFunction != nullptr)) {
        CallMethod(AsInstance(self), AsInstance(self), out, m, 0, nullptr);
        return;
    }
    // Last resort for a getter without code of its own. The accessor's bool result is ignored, so
    // a failure shows only in what it left in out.
    if (NativeVariableAccessor native = NativeBuiltinOf(getter)) native(AsInstance(self), 0, out);
}

void CallAccessorSetter(ScriptObject* self, RValue* value, const RValue* accessor)
{
    ScriptObject* setter = AccessorPart(accessor, 1);
    if (setter == nullptr) return;
    GCOwnerScope owner(self);
    auto* m = setter->objectKind == OBJECT_KIND_METHOD ? static_cast<MethodObject*>(setter) : nullptr;
    if (m != nullptr && (m->script != nullptr || m->nativeFunction != nullptr || m->pointerArgFunction != nullptr)) {
        // A setter's return value has no receiver, so it is collected here and freed after the
        // call.
        RValue discarded;
        InitUndefined(discarded);
        if (m->script == nullptr)
            CallMethod(AsInstance(self), AsInstance(self), &discarded, m, 1, value);
        else if (ScriptRunner != nullptr)
            ScriptRunner(AsInstance(self), AsInstance(self), &discarded, m, 1, value, MethodCallKind::Accessor);
        FreeRValue(&discarded);
        return;
    }
    if (NativeVariableAccessor native = NativeBuiltinOf(setter)) native(AsInstance(self), 0, value);
}

bool IsMethodValue(const RValue* v)
{
    return KindOf(*v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->objectKind == OBJECT_KIND_METHOD;
}

int CallMethod(CInstance* self, CInstance* other, RValue* result, ScriptObject* methodObject, int argc, RValue* args)
{
    if (methodObject == nullptr || methodObject->objectKind != OBJECT_KIND_METHOD) return 0;
    auto* m = static_cast<MethodObject*>(methodObject);
    // A bound self replaces the caller's self, while other is passed on unchanged.
    if (KindOf(m->boundSelf) == VALUE_OBJECT && m->boundSelf.pObj != nullptr) self = AsInstance(m->boundSelf.pObj);
    if (m->script != nullptr) {
        if (ScriptRunner == nullptr) return 0;
        return ScriptRunner(self, other, result, m, argc, args, MethodCallKind::Method);
    }
    if (m->nativeFunction != nullptr) {
        GCOwnerScope owner(AsObject(self));
        m->nativeFunction(*result, self, other, argc, args);
    } else if (m->pointerArgFunction != nullptr) {
        GCOwnerScope owner(AsObject(self));
        RValue* small[16];
        // Up to 16 arguments use the stack array and more are allocated. The pointers refer to the
        // caller's own args, so the routine can modify them in place.
        RValue** pointers = argc <= 16 ? small : new RValue*[static_cast<size_t>(argc)];
        for (int i = 0; i < argc; ++i) pointers[i] = &args[i];
        m->pointerArgFunction(self, other, result, argc, pointers);
        if (pointers != small) delete[] pointers;
    }
    // 2 reports that a script exception is pending after native code. 0 does not prove that
    // anything ran: an object that is not a method, or a method without code, gives 0 too.
    return ScriptUnwindPending ? 2 : 0;
}

int CallMethodValue(ScriptObject* self, RValue* result, const RValue* value, int argc, RValue* args)
{
    // Returns 1 for a value that cannot be called, where CallMethod itself would return 0.
    if (!IsMethodValue(value)) return 1;
    return CallMethod(AsInstance(self), AsInstance(self), result, value->pObj, argc, args);
}

ScriptObject* CreatePropertyObject(ScriptObject* owner, void* getter, void* setter)
{
    ScriptObject* o = AllocScriptObject(3, VALUE_UNSET, OBJECT_KIND_PROPERTY);
    o->prototype = nullptr;
    o->flags = OBJ_EXTENSIBLE;
    o->className = "Property";
    o->propertyHooks = HOOKS_DEFAULT;
    o->AllocSlots(3, VALUE_UNSET);
    // The order is owner, getter, setter, so the getter is in slot 1 here, whereas AccessorPart
    // expects it in slot 0 of an accessor object.
    InitPtr(o->slots[0], owner);
    InitPtr(o->slots[1], getter);
    InitPtr(o->slots[2], setter);
    return o;
}

void CreatePropertyObjectValue(RValue* value, ScriptObject* owner, void* getter, void* setter)
{
    value->pObj = CreatePropertyObject(owner, getter, setter);
    value->flags = 0;
    value->kind = VALUE_OBJECT;
}

MethodObject* CreateFunctionObject(TRoutine function, int32_t argCount)
{
    auto* m = new MethodObject();
    m->className = "Function";
    m->flags |= OBJ_EXTENSIBLE;
    m->propertyHooks = HOOKS_DEFAULT;
    m->nativeFunction = function;
    m->hasInstance = JS_HasInstance;
    RValue length;
    InitReal(length, static_cast<double>(argCount));
    // No attribute flags are given, so scripts cannot overwrite or delete "length". It only
    // informs: CallMethod does not compare it with argc.
    m->AddRValue("length", &length, 0);
    return m;
}
