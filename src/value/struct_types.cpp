// Plain "Object" structs with their shared "[[Object]]" prototype, engine
// struct types with cached prototypes of native "Property" members, and the
// two struct printers that serve as their "toString".
#include <cstring>

#include "core/memory_manager.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"

namespace {

// Null until GetPlainObjectPrototype first builds it, and null again after
// StructTypes_ForgetPrototypes, so it must be fetched through that getter.
ScriptObject* plainPrototype = nullptr;

// The engine struct types' prototype caches that hold a prototype, so that
// they can be emptied when the roots keeping those prototypes are released.
ScriptObject*** filledCaches = nullptr;
int32_t filledCacheCount = 0;
int32_t filledCacheCapacity = 0;

// A growable text: starts at 4 bytes, grows to 1.5 x its capacity (or 1.5 x what is needed).
struct StringBuffer {
    // Stays null until the first Append; capacity counts the terminating zero, length does not.
    char* text = nullptr;
    size_t capacity = 0;
    size_t length = 0;

    void Append(const char* s)
    {
        const size_t n = std::strlen(s);
        if (text == nullptr || length + n + 1 > capacity) {
            // The first "{ " needs 3 bytes and gets 4. Appending "undefined" then needs 12, and as
            // 4 * 3 / 2 is only 6, the block grows to 12 * 3 / 2 = 18.
            size_t grown = capacity == 0 ? 4 : capacity * 3 / 2;
            if (grown < (length + n + 1) * 3 / 2) grown = (length + n + 1) * 3 / 2;
            char* fresh = static_cast<char*>(MemoryManager::Realloc(text, grown));
            // On a failed allocation this piece is dropped and the text so far stays in use.
            if (fresh == nullptr) return;
            text = fresh;
            capacity = grown;
        }
        // Copies the terminator too, so text is a complete C string after each append; the next
        // append overwrites that terminator.
        std::memcpy(text + length, s, n + 1);
        length += n;
    }
    ~StringBuffer() { MemoryManager::Free(text); }
};

void AppendMemberValue(StringBuffer& out, ScriptObject* owner, RValue* value)
{
    if (KindOf(*value) == VALUE_UNDEFINED) {
        out.Append("undefined");
        return;
    }
    // PrintObject keeps a struct in the recursion guard while its toString runs, so a struct s
    // with s.a = s prints { a : "Warning: recursive struct found" } instead of recursing. Property
    // objects skip this test because the value their getter yields is what gets printed.
    if (KindOf(*value) == VALUE_OBJECT && value->pObj != nullptr && !IsPropertyObjectValue(value) &&
        RecursionGuard_Contains(value->pObj)) {
        out.Append("\"Warning: recursive struct found\"");
        return;
    }
    RValue whole;
    InitUndefined(whole);
    GetArrayElement(&whole, value, AsInstance(owner), ARRAY_INDEX_WHOLE, false, false);
    // Frees the value read even when printing it raises an error that unwinds through here.
    struct Release {
        RValue* value;
        ~Release() { FreeRValue(value); }
    } release{&whole};
    // Inside an outer print, this nested one keeps the outer guard and nesting count, which is why
    // a string member comes out in quotes.
    ValueText text;
    out.Append(text.Append(&whole));
}

// Appends "name : value" for each set member of o's map, in slot order;
// property members are read with `receiver` (the object printed, o itself
// or one whose prototype chain holds o) as their self.
void AppendMembers(StringBuffer& out, ScriptObject* o, ScriptObject* receiver, bool& first)
{
    if (o->propertyMap == nullptr) return;
    int32_t cursor = 0;
    while (auto* slot = o->propertyMap->Next(cursor)) {
        // Unset slots are skipped before the separator is written, so they leave no stray comma.
        if (KindOf(*slot->value) == VALUE_UNSET) continue;
        // The flag belongs to the caller, so members of several objects in a prototype chain form
        // one comma-separated list.
        if (!first) out.Append(", ");
        first = false;
        const char* name = Variable_GetName(static_cast<int32_t>(slot->key));
        out.Append(name != nullptr ? name : "");
        out.Append(" : ");
        AppendMemberValue(out, receiver, slot->value);
    }
}

// Walks the whole prototype chain because the Property members of an engine type live in its
// cached prototype, not in the object itself.
void EngineTypeToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    StringBuffer out;
    out.Append("{ ");
    bool first = true;
    ScriptObject* receiver = AsObject(self);
    for (ScriptObject* o = receiver; o != nullptr; o = o->prototype) AppendMembers(out, o, receiver, first);
    out.Append(" }");
    SetStringRValue(&result, out.text);
}

} // namespace

// Lists own members only, without the prototype chain; a null self or a struct with no members
// prints as "{  }", with two spaces.
void DefaultStructToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    StringBuffer out;
    out.Append("{ ");
    bool first = true;
    if (self != nullptr) AppendMembers(out, AsObject(self), AsObject(self), first);
    out.Append(" }");
    SetStringRValue(&result, out.text);
}

ScriptObject* GetPlainObjectPrototype()
{
    if (plainPrototype != nullptr) return plainPrototype;
    ScriptObject* p = AllocScriptObject(VariSlotCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
    p->prototype = nullptr;
    p->flags = OBJ_EXTENSIBLE;
    p->className = "[[Object]]";
    p->propertyHooks = HOOKS_READ;
    p->AddObject("toString", CreateFunctionObject(DefaultStructToString, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
    AddToObjectContainer(p);
    // Stored last, once the prototype is complete.
    plainPrototype = p;
    return p;
}

// Keeps the address of the cache variable, not the prototype in it, so that variable must still
// exist when StructTypes_ForgetPrototypes writes null through it.
void StructTypes_RememberPrototypeCache(ScriptObject** cache)
{
    if (filledCacheCount >= filledCacheCapacity) {
        filledCacheCapacity = filledCacheCapacity == 0 ? 16 : filledCacheCapacity * 2;
        filledCaches = static_cast<ScriptObject***>(
            MemoryManager::Realloc(filledCaches, sizeof(ScriptObject**) * static_cast<size_t>(filledCacheCapacity)));
    }
    filledCaches[filledCacheCount++] = cache;
}

// Only clears pointers and frees no prototype itself. The next use of each type builds a new
// prototype and registers its cache again; the list's block is kept for that.
void StructTypes_ForgetPrototypes()
{
    plainPrototype = nullptr;
    for (int32_t i = 0; i < filledCacheCount; ++i) *filledCaches[i] = nullptr;
    filledCacheCount = 0;
}

// The value must already hold its object pointer. Flags are added to, not replaced, so bits set at
// allocation survive.
void InitPlainObject(RValue* value)
{
    ScriptObject* o = value->pObj;
    if (o == nullptr) return;
    o->flags |= OBJ_EXTENSIBLE;
    o->className = "Object";
    o->propertyHooks = HOOKS_DEFAULT;
    o->prototype = GetPlainObjectPrototype();
    // Tells the collector about the new reference from the object to its prototype.
    GCWriteBarrier(o, o->prototype);
}

// Overwrites out without releasing what it held, so out must hold nothing counted on entry.
ScriptObject* NewPlainStruct(RValue* out)
{
    out->pObj = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    out->flags = 0;
    out->kind = VALUE_OBJECT;
    InitPlainObject(out);
    return out->pObj;
}

// Objects given the same cache share one prototype, built by the first call. The property list and
// prototypeClassName are used only in that call; later calls with a filled cache ignore them.
void InitStructType(ScriptObject* object, ScriptObject** prototypeCache, const char* className,
                    const char* prototypeClassName, const StructTypeProperty* properties, int32_t count)
{
    object->flags |= OBJ_EXTENSIBLE;
    object->propertyHooks = HOOKS_DEFAULT;
    object->className = className;
    // A type without a cache gets its flags, hooks and class name but no prototype from here.
    if (prototypeCache == nullptr) return;
    if (*prototypeCache == nullptr) {
        ScriptObject* p = AllocScriptObject(VariSlotCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
        p->flags = OBJ_EXTENSIBLE;
        p->prototype = nullptr;
        p->className = prototypeClassName;
        p->AddObject("toString", CreateFunctionObject(EngineTypeToString, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
        p->propertyHooks = HOOKS_READ;
        // Attribute 0 leaves out the configurable and writable bits that toString has above. The
        // property objects have no self of their own, as one set serves all objects of the type.
        for (int32_t i = 0; i < count; ++i)
            p->AddObject(properties[i].name,
                         CreatePropertyObject(nullptr, properties[i].getter, properties[i].setter), 0);
        AddToObjectContainer(p);
        *prototypeCache = p;
        StructTypes_RememberPrototypeCache(prototypeCache);
    }
    object->prototype = *prototypeCache;
    GCWriteBarrier(object, object->prototype);
}
