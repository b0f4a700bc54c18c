/*
 * Implements script built-ins that test a value's kind, make and call method values, name an
 * object's type and handle weak references. Functions are referred to by an integer whose low 24
 * bits hold a built-in position or a script index; method, is_instanceof and
 * GetMethodFunctionIndex must agree on that encoding. Prototypes tie methods to type tests: method
 * gives a script method a constructor prototype, which carries the script's name when it is made
 * here, and is_instanceof compares names along a struct's prototype chain.
 */
#include "lib/type_builtins.h"

#include "lib/builtin_support.h"
#include "value/arg_fetchers.h"
#include "value/gc_barrier.h"
#include "value/gc_held_values.h"
#include "value/js_conversions.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "vm/code.h"
#include "vm/instance_access.h"
#include "vm/script.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Bit 24, just above the 24 bits kept by the 0xFFFFFF mask: an index that carries it and is not in
// the built-in range is refused.
constexpr int32_t kUnresolvedIndexBit = 1 << 24;

void SetResultObject(RValue& result, ScriptObject* object, uint32_t flags)
{
    FreeRValue(&result);
    result.pObj = object;
    result.flags = flags;
    result.kind = VALUE_OBJECT;
}

void SetPredicate(RValue& result, bool truth) { SetResultReal(result, truth ? 1.0 : 0.0); }

// Tests kind, null and objectKind in that order, so the pointer is read only for a non-null object
// and the downcast happens only for a method object.
MethodObject* MethodOf(const RValue& v)
{
    if (KindOf(v) != VALUE_OBJECT || v.pObj == nullptr || v.pObj->objectKind != OBJECT_KIND_METHOD) return nullptr;
    return static_cast<MethodObject*>(v.pObj);
}

// Prototypes made for scripts without compiled code, shared by every method value of the
// same script.
std::unordered_map<const CScript*, ScriptObject*>& ScriptPrototypes()
{
    static std::unordered_map<const CScript*, ScriptObject*> prototypes;
    return prototypes;
}

// The prototype of the structs a script's methods construct: its code's static struct.
ScriptObject* ScriptPrototypeOf(const CScript* script)
{
    if (script->code != nullptr) return Code_PrototypeOf(script->code, script->name);
    // The reference aliases the map slot, so assigning proto stores the new prototype; a first
    // lookup creates the slot as null.
    ScriptObject*& proto = ScriptPrototypes()[script];
    // A record reloaded at the address of an earlier one names another script: new prototype.
    if (proto == nullptr || proto->className != script->name) {
        proto = CreatePrototypeObject();
        proto->className = script->name;
    }
    return proto;
}

// The script a function index names: from 100000 a script position, below it a compiled
// code index; null for none.
CScript* ScriptOfIndex(int32_t b)
{
    // For example, 100002 is script position 2, and a position at or past Script_Main_number gives
    // null without calling Script_Get.
    if (b >= 100000) return b - 100000 < Script_Main_number ? Script_Get(b - 100000) : nullptr;
    return Script_FindByCodeIndex(b);
}

// The instance (or global object) a target number denotes for method's self; null when none.
ScriptObject* ResolveTarget(int32_t id, CInstance* self, CInstance* other)
{
    // Some negative numbers are keywords: -1 is self, -2 is other and -5 the global object. Values
    // from 100000 are looked up as instance ids; -3 and 0 to 99999 can match several instances, of
    // which the first collected is used. Any other negative number gives null.
    switch (id) {
    case -1: return AsObject(self);
    case -2: return AsObject(other);
    case -5: return GlobalObject;
    default: break;
    }
    if (id >= 100000) return Instances_FindById(id);
    if (id == -3 || id >= 0) {
        std::vector<ScriptObject*> found;
        Instances_Collect(id, found);
        return found.empty() ? nullptr : found.front();
    }
    return nullptr;
}

// A null self leaves boundSelf as it was, which is how an unbound method arises. Otherwise the
// barrier follows the store to tell the collector that the method now refers to self.
void BindSelf(MethodObject* method, ScriptObject* self)
{
    if (self == nullptr) return;
    FreeRValue(&method->boundSelf);
    method->boundSelf.pObj = self;
    method->boundSelf.flags = 0;
    method->boundSelf.kind = VALUE_OBJECT;
    GCWriteBarrier(method, self);
}

} // namespace

ScriptObject* GetMethodPrototype()
{
    if (FunctionPrototype != nullptr) return FunctionPrototype;
    ScriptObject* p = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    p->prototype = nullptr;
    p->className = "[[Method]]";
    p->flags |= OBJ_EXTENSIBLE;
    p->AddObject("toString", CreateFunctionObject(MethodToString, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
    AddToObjectContainer(p);
    FunctionPrototype = p;
    return p;
}

int32_t GetMethodFunctionIndex(const RValue* value)
{
    const MethodObject* m = MethodOf(*value);
    if (m == nullptr) return -1;
    // Scripts are tried before native functions, and both searches run from the end, so when two
    // entries hold the same pointer the higher position is returned. Script position 7 is reported
    // as 100007, a form ScriptOfIndex maps back to the same script.
    if (m->script != nullptr) {
        for (int32_t i = Script_Main_number - 1; i >= 0; --i)
            if (Script_Get(i) == m->script) return 100000 + i;
    }
    if (m->nativeFunction != nullptr) {
        for (int32_t i = BuiltinFunctionCount - 1; i >= 0; --i)
            if (BuiltinFunctions[i].function == m->nativeFunction) return i;
    }
    return -1;
}

// Type predicates.

bool ValueIsNumeric(const RValue& x, double& r)
{
    // Booleans and VALUE_REF values count as numeric here, which is wider than the single kind
    // is_real tests. The answer goes into r; the return value is true for every input.
    const uint32_t k = KindOf(x);
    r = k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL || k == VALUE_REF;
    return true;
}

bool ValueIsStruct(const RValue& x, double& r)
{
    // Every non-null object other than an instance passes, so methods and weak references count as
    // structs too.
    r = x.kind == VALUE_OBJECT && x.pObj != nullptr && x.pObj->objectKind != OBJECT_KIND_INSTANCE;
    return true;
}

ZK_BUILTIN(is_real) { SetValueFormResult(result, ValueIsKind<VALUE_REAL>, args); }
ZK_BUILTIN(is_bool) { SetValueFormResult(result, ValueIsKind<VALUE_BOOL>, args); }
ZK_BUILTIN(is_string) { SetValueFormResult(result, ValueIsKind<VALUE_STRING>, args); }
ZK_BUILTIN(is_array) { SetValueFormResult(result, ValueIsKind<VALUE_ARRAY>, args); }
ZK_BUILTIN(is_ptr) { SetValueFormResult(result, ValueIsKind<VALUE_PTR>, args); }
ZK_BUILTIN(is_vec3) { SetValueFormResult(result, ValueIsKind<VALUE_VEC3>, args); }
ZK_BUILTIN(is_undefined) { SetValueFormResult(result, ValueIsKind<VALUE_UNDEFINED>, args); }
ZK_BUILTIN(is_int32) { SetValueFormResult(result, ValueIsKind<VALUE_INT32>, args); }
ZK_BUILTIN(is_vec4) { SetValueFormResult(result, ValueIsKind<VALUE_VEC4>, args); }
ZK_BUILTIN(is_int64) { SetValueFormResult(result, ValueIsKind<VALUE_INT64>, args); }
ZK_BUILTIN(is_numeric) { SetValueFormResult(result, ValueIsNumeric, args); }

// Accepts a VALUE_VEC44 or an array of exactly 16 numbers. Elements must be real, int32 or int64,
// so one boolean among them makes the answer false, and the loop ends at the first such element.
ZK_BUILTIN(is_matrix)
{
    const uint32_t k = KindOf(args[0]);
    bool truth = k == VALUE_VEC44;
    if (k == VALUE_ARRAY && args[0].pRefArray != nullptr && args[0].pRefArray->length == 16) {
        truth = true;
        for (int32_t i = 0; i < 16 && truth; ++i) {
            const uint32_t e = KindOf(args[0].pRefArray->items[i]);
            truth = e == VALUE_REAL || e == VALUE_INT32 || e == VALUE_INT64;
        }
    }
    SetPredicate(result, truth);
}

ZK_BUILTIN(is_struct) { SetValueFormResult(result, ValueIsStruct, args); }

ZK_BUILTIN(is_method) { SetPredicate(result, args[0].kind == VALUE_OBJECT && JS_IsCallable(&args[0])); }

namespace {
// The argument as HVGetReal reads it, with runtime errors suppressed for the fetch.
double QuietReal(RValue* args)
{
    // Both flags are saved and put back, so an outer suppression survives and a failed fetch
    // leaves no raised error behind for the caller.
    const bool suppressed = RuntimeErrorsSuppressed, raised = RuntimeErrorRaised;
    RuntimeErrorsSuppressed = true;
    const double v = HVGetReal(args, 0);
    RuntimeErrorsSuppressed = suppressed;
    RuntimeErrorRaised = raised;
    return v;
}
} // namespace

ZK_BUILTIN(is_nan) { SetPredicate(result, std::isnan(QuietReal(args))); }
ZK_BUILTIN(is_infinity) { SetPredicate(result, std::isinf(QuietReal(args))); }

ZK_BUILTIN(hvAsm) { HVGetString(args, 0); }

// Methods.

ZK_BUILTIN(method)
{
    if (argc < 2) return;
    // Function objects made below take the shared method prototype at construction.
    GetMethodPrototype();
    ScriptObject* boundSelf = nullptr;
    const uint32_t targetKind = args[0].kind;
    // An object is bound directly and undefined leaves the method unbound. Any other value is read
    // as a number: -16 also means unbound, and the rest must resolve to a target or an error is
    // raised.
    if (targetKind == VALUE_OBJECT) {
        boundSelf = args[0].pObj;
    } else if (targetKind != VALUE_UNDEFINED) {
        const int32_t id = HVGetInt32(args, 0);
        if (id != -16) {
            boundSelf = ResolveTarget(id, self, other);
            if (boundSelf == nullptr) {
                RaiseRuntimeError("Unable to find instance for id %d", id);
                return;
            }
        }
    }

    CScript* script = nullptr;
    // Only the script is taken from a given method; its bound self is dropped in favour of the new
    // target. A method object without a script ends the call with result untouched.
    if (args[1].kind == VALUE_OBJECT) {
        const MethodObject* given = MethodOf(args[1]);
        if (given == nullptr || given->script == nullptr) return;
        script = static_cast<CScript*>(given->script);
    } else {
        const int32_t i = HVGetInt32(args, 1);
        if (i == -1) return;
        // The built-in test comes before the unresolved-bit test, so that bit matters only for
        // script indexes. With a BuiltinFunctionCount of 3000, index 2999 is a built-in and 3000
        // goes on to ScriptOfIndex as a compiled code index.
        const int32_t b = i & 0xFFFFFF;
        if (b < BuiltinFunctionCount) {
            MethodObject* f = CreateFunctionObject(BuiltinFunctions[b].function, BuiltinFunctions[b].argCount);
            BindSelf(f, boundSelf);
            SetResultObject(result, f, 1);
            return;
        }
        if (i & kUnresolvedIndexBit) return;
        script = ScriptOfIndex(b);
        if (script == nullptr) return;
    }

    auto* m = new MethodObject();
    m->className = "method";
    m->prototype = GetMethodPrototype();
    GCWriteBarrier(m, m->prototype);
    m->constructorPrototype = ScriptPrototypeOf(script);
    GCWriteBarrier(m, m->constructorPrototype);
    m->name = script->name;
    // The top bit of codeIndex marks a script as a constructor, and the mark is carried over to
    // the method's flags.
    if (script->codeIndex & 0x80000000u) m->flags |= OBJ_CONSTRUCTOR;
    BindSelf(m, boundSelf);
    m->script = script;
    SetResultObject(result, m, 0);
}

ZK_BUILTIN(method_get_index)
{
    // Undefined marks something not callable, while a callable that matches no script or built-in
    // position gives -1.
    SetResultUndefined(result);
    if (JS_IsCallable(&args[0])) SetResultReal(result, GetMethodFunctionIndex(&args[0]));
}

ZK_BUILTIN(method_get_self)
{
    SetResultUndefined(result);
    if (!JS_IsCallable(&args[0])) return;
    const MethodObject* m = MethodOf(args[0]);
    if (m == nullptr || KindOf(m->boundSelf) != VALUE_OBJECT || m->boundSelf.pObj == nullptr) return;
    ScriptObject* s = m->boundSelf.pObj;
    // A bound instance is returned as its id rather than as an object reference, and only if
    // InstanceIdOf is set; otherwise the undefined stored at the top stays.
    if (s->objectKind == OBJECT_KIND_INSTANCE) {
        if (InstanceIdOf != nullptr) SetResultReal(result, InstanceIdOf(s));
        return;
    }
    SetResultObject(result, s, 0);
}

ZK_BUILTIN(method_call)
{
    if (argc < 2) return;
    if (args[1].kind != VALUE_ARRAY) {
        RaiseRuntimeError("method_call : argument 1 must be an array");
        return;
    }
    RefArray* list = args[1].pRefArray;
    const int32_t L = list ? list->length : 0;
    const int32_t offset = argc > 2 ? HVGetInt32(args, 2) : 0;
    int64_t count = argc > 3 ? HVGetInt32(args, 3) : L;
    // A negative offset counts from the end: with L = 5, -2 starts at position 3. The 64-bit type
    // keeps the additions below from overflowing for extreme 32-bit arguments.
    int64_t start = offset < 0 ? static_cast<int64_t>(offset) + L : offset;
    if (start >= L) start = L;
    int64_t direction = 1;
    // The sign of count chooses the direction. With L = 5 and start 3, a count of 4 is cut to 2
    // and passes positions 3 and 4; a count of -2 passes 3 then 2; a count of -10 is cut to 4 and
    // passes 3, 2, 1 and 0.
    if (count >= 0) {
        if (start + count > L) count = L - start;
    } else {
        direction = -1;
        count = start + count >= 0 ? -count : start + 1;
    }
    // Positions outside the array (an offset below -L, or a backward walk from the end) are
    // left out rather than read.
    GCHeldValues passed;
    for (int64_t k = 0; k < count; ++k) {
        const int64_t i = start + k * direction;
        if (i < 0 || i >= L) continue;
        passed.AddCopy(list->items[i]);
    }
    const RValue callee = args[0];
    CallCallback(self, other, result, callee, static_cast<int>(passed.values.size()), passed.values.data());
}

// Type inspection.

ZK_BUILTIN(typeof)
{
    if (KindOf(args[0]) == VALUE_UNSET) {
        RaiseRuntimeError("typeof : argument is unset");
        return;
    }
    SetResultString(result, ValueKindName(&args[0]));
}

ZK_BUILTIN(instanceof)
{
    SetResultUndefined(result);
    if (argc != 1) {
        RaiseRuntimeError("too many arguments to instanceof");
        return;
    }
    if (KindOf(args[0]) != VALUE_OBJECT || args[0].pObj == nullptr) return;
    const ScriptObject* o = args[0].pObj;
    switch (o->objectKind) {
    case OBJECT_KIND_STRUCT: {
        if (o->className == nullptr) {
            SetResultString(result, o == GlobalObject ? "global" : "<unknown>");
            return;
        }
        // The first prefix is cut off, then a remaining name that starts with the second is
        // reported as plain struct. So qes_Script_Vec2 gives Vec2, and qes_Script____struct___5
        // gives struct.
        const char* name = o->className;
        if (std::strncmp(name, "qes_Script_", 11) == 0) name += 11;
        SetResultString(result, std::strncmp(name, "___struct___", 12) == 0 ? "struct" : name);
        return;
    }
    case OBJECT_KIND_INSTANCE: SetResultString(result, "instance"); return;
    case OBJECT_KIND_ACCESSOR: SetResultString(result, "accessor"); return;
    case OBJECT_KIND_METHOD: SetResultString(result, "function"); return;
    case OBJECT_KIND_WEAKREF: SetResultString(result, "weakref"); return;
    default: return;
    }
}

ZK_BUILTIN(is_instanceof)
{
    // The early returns below therefore mean false: too few arguments, an index that names
    // nothing, or a value that is not an object.
    SetResultBool(result, false);
    if (argc < 2) return;
    const char* name = nullptr;
    if (KindOf(args[1]) == VALUE_OBJECT) {
        const MethodObject* m = MethodOf(args[1]);
        if (m == nullptr || m->script == nullptr) return;
        name = static_cast<const CScript*>(m->script)->name;
    } else {
        const int32_t i = HVGetInt32(args, 1);
        if (i == -1) return;
        const int32_t b = i & 0xFFFFFF;
        if (b < BuiltinFunctionCount) {
            name = BuiltinFunctions[b].name;
        } else {
            if (i & kUnresolvedIndexBit) return;
            const CScript* s = ScriptOfIndex(b);
            if (s == nullptr) return;
            name = s->name;
        }
    }
    if (name == nullptr || KindOf(args[0]) != VALUE_OBJECT || args[0].pObj == nullptr) return;
    const ScriptObject* o = args[0].pObj;
    switch (o->objectKind) {
    // The walk starts at the prototype, so the object's own className is not compared. A struct
    // matches the name of its nearest prototype and of every one further up the chain.
    case OBJECT_KIND_STRUCT:
        for (const ScriptObject* p = o->prototype; p != nullptr; p = p->prototype) {
            if (p->className != nullptr && std::strcmp(p->className, name) == 0) {
                SetResultBool(result, true);
                return;
            }
        }
        return;
    case OBJECT_KIND_INSTANCE: {
        // The instance's object definition by name; its parents are not looked at.
        const char* objectName = Instances_ObjectNameOf(const_cast<ScriptObject*>(o));
        SetResultBool(result, objectName != nullptr && std::strcmp(objectName, name) == 0);
        return;
    }
    case OBJECT_KIND_ACCESSOR: SetResultBool(result, std::strcmp(name, "accessor") == 0); return;
    case OBJECT_KIND_METHOD: SetResultBool(result, std::strcmp(name, "function") == 0); return;
    case OBJECT_KIND_WEAKREF: SetResultBool(result, std::strcmp(name, "weakref") == 0); return;
    default: return;
    }
}

// Weak references.

ZK_BUILTIN(weak_ref_create)
{
    SetResultUndefined(result);
    if (argc != 1) {
        RaiseRuntimeError("incorrect number of arguments to weak_ref_create");
        return;
    }
    if (KindOf(args[0]) != VALUE_OBJECT || args[0].pObj == nullptr) {
        RaiseRuntimeError("invalid argument passed to weak_ref_create");
        return;
    }
    auto* w = new WeakRef();
    w->SetTarget(args[0].pObj);
    SetResultObject(result, w, 0);
}

ZK_BUILTIN(weak_ref_alive)
{
    SetResultUndefined(result);
    if (argc != 1) {
        RaiseRuntimeError("incorrect number of arguments to weak_ref_alive");
        return;
    }
    // Something other than a weak reference gives undefined, so false is reserved for a weak
    // reference whose target is null.
    if (KindOf(args[0]) != VALUE_OBJECT || args[0].pObj == nullptr || args[0].pObj->objectKind != OBJECT_KIND_WEAKREF)
        return;
    SetResultBool(result, static_cast<WeakRef*>(args[0].pObj)->target != nullptr);
}

ZK_BUILTIN(weak_ref_any_alive)
{
    SetResultUndefined(result);
    if (argc < 1 || argc > 3) {
        RaiseRuntimeError("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (KindOf(args[0]) != VALUE_ARRAY) {
        RaiseRuntimeError("first argument to weak_ref_any_alive is not an array");
        return;
    }
    RefArray* a = args[0].pRefArray;
    if (a == nullptr || a->items == nullptr || a->length == 0) {
        RaiseRuntimeError("array passed to weak_ref_any_alive is invalid");
        return;
    }
    const int64_t L = a->length;
    const int64_t offset = argc > 1 ? HVGetInt32(args, 1) : 0;
    const int64_t count = argc > 2 ? HVGetInt32(args, 2) : L;
    // A negative offset does not count from the end as in method_call: the range starts at 0 and
    // the count shrinks by the part before the array. On five elements, offset -2 with count 4
    // checks positions 0 and 1, and offset 2 with the default count checks 2 to 4. An empty range
    // leaves undefined.
    const int64_t start = offset > 0 ? offset : 0;
    if (start >= L) return;
    int64_t n = offset < 0 ? count + offset : count;
    if (start + n >= L) n = L - start;
    if (n <= 0) return;
    SetResultBool(result, false);
    bool anyAlive = false, onlyWeakRefs = true;
    // The loop does not stop at the first live target, because a later element that is not a weak
    // reference turns the whole answer into undefined.
    for (int64_t i = start; i < start + n; ++i) {
        const RValue& e = a->items[i];
        if (KindOf(e) == VALUE_OBJECT && e.pObj != nullptr && e.pObj->objectKind == OBJECT_KIND_WEAKREF) {
            anyAlive |= static_cast<WeakRef*>(e.pObj)->target != nullptr;
        } else {
            onlyWeakRefs = false;
        }
    }
    if (!onlyWeakRefs)
        SetResultUndefined(result);
    else
        SetResultBool(result, anyAlive);
}
