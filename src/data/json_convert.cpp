/*
 * Turns script values into trees of json_object nodes and builds script values, or new maps and
 * lists, from such trees. Writing recurses through RValueToJsonObject, and a per-thread stack of
 * open containers stops cycles and excessive depth by yielding a null pointer, which the tree
 * treats as JSON null. Reading has two separate routes that share the scalar conversion:
 * JsonToRValue makes structs and arrays, while JsonObjectToDsMap and JsonArrayToDsList fill table
 * structures and mark nested indices in their parents. The ds lock is taken again at inner levels,
 * so its holder must be able to re-enter it.
 */
#include "data/json_convert.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/memory_manager.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/json_tokener.h"
#include "value/gc_barrier.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"

namespace {

constexpr const char* kInt64Prefix = "@i64@";
constexpr const char* kInt64Suffix = "$i64$";
// Has to equal the length of both the prefix and the suffix, since the reader uses it to find the
// digits between them.
constexpr size_t kInt64MarkerLength = 5;
constexpr const char* kStructClassName = "___struct___";

// The containers (maps, lists, arrays, structs) whose contents are being
// converted, innermost last. Its size is the nesting depth.
struct OpenContainers {
    std::vector<const void*> items;
    // Keeps the depth message to one line until the outermost container closes, which clears it
    // again.
    bool depthReported = false;
};
// One stack per thread, so a container being converted on one thread does not look like a cycle to
// another.
thread_local OpenContainers openContainers;

// Enters a container for the scope's lifetime; entered() is false when the
// container is already being converted or the nesting is too deep.
class ContainerScope {
public:
    explicit ContainerScope(const void* container)
    {
        // Only containers still open count. A list that holds the same map twice side by side
        // writes it twice, because the first scope has closed before the second opens; a map
        // inside itself is refused.
        std::vector<const void*>& open = openContainers.items;
        for (const void* item : open)
            if (item == container) return;
        // With 1024 containers open, the next one is refused and becomes null.
        if (open.size() >= static_cast<size_t>(JsonMaxWriteDepth)) {
            if (!openContainers.depthReported) {
                DsConsole("JSON: nesting deeper than %d levels written as null\n", JsonMaxWriteDepth);
                openContainers.depthReported = true;
            }
            return;
        }
        open.push_back(container);
        entered_ = true;
    }
    ~ContainerScope()
    {
        // A refused scope must not pop: the top entry then belongs to an enclosing container. For
        // the same reason scopes have to close in the reverse order of their opening.
        if (!entered_) return;
        openContainers.items.pop_back();
        if (openContainers.items.empty()) openContainers.depthReported = false;
    }
    // A copied scope would pop the stack a second time.
    ContainerScope(const ContainerScope&) = delete;
    ContainerScope& operator=(const ContainerScope&) = delete;

    bool entered() const { return entered_; }

private:
    bool entered_ = false;
};

// Owned copies of values (counted payloads included), released with the
// holder: conversions work from copies because converting may run script
// code (getters) that changes the container being converted.
class ValueSnapshot {
public:
    ValueSnapshot() = default;
    ~ValueSnapshot()
    {
        for (auto& entry : entries_) {
            FreeRValue(&entry.first);
            FreeRValue(&entry.second);
        }
    }
    ValueSnapshot(const ValueSnapshot&) = delete;
    ValueSnapshot& operator=(const ValueSnapshot&) = delete;

    // Either pointer may be null, and that half then stays undefined. Lists use the first half
    // alone, maps store key and value, and structs store the slot id and the value.
    void Add(const RValue* first, const RValue* second)
    {
        RValue a;
        RValue b;
        InitUndefined(a);
        InitUndefined(b);
        if (first != nullptr) CopyRValueWhole(&a, first);
        if (second != nullptr) CopyRValueWhole(&b, second);
        // The two locals are not freed here; the destructor releases what the entries hold.
        entries_.emplace_back(a, b);
    }
    std::vector<std::pair<RValue, RValue>>& entries() { return entries_; }

private:
    std::vector<std::pair<RValue, RValue>> entries_;
};

// A value released when it goes out of scope.
struct ScopedValue {
    RValue value;
    ScopedValue() { InitUndefined(value); }
    ~ScopedValue() { FreeRValue(&value); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
};

// The text form of a 64-bit integer that neither an int nor a double carries,
// and its reader (false when the text is not in that form).
void Int64ToJsonText(int64_t value, char* text, size_t size)
{
    // Negative values are written as their unsigned 64-bit pattern, and the reader's cast turns
    // that back. 9007199254740993, which is 2 to the 53rd plus 1, gives @i64@20000000000001$i64$.
    std::snprintf(text, size, "%s%llx%s", kInt64Prefix, static_cast<unsigned long long>(value), kInt64Suffix);
}

bool JsonTextToInt64(const char* text, int64_t* value)
{
    const size_t length = std::strlen(text);
    // At least one character must stand between the markers, so the bare ten characters of prefix
    // and suffix remain an ordinary string.
    if (length <= 2 * kInt64MarkerLength) return false;
    if (std::strncmp(text, kInt64Prefix, kInt64MarkerLength) != 0) return false;
    if (std::strcmp(text + length - kInt64MarkerLength, kInt64Suffix) != 0) return false;
    *value = static_cast<int64_t>(std::strtoull(text + kInt64MarkerLength, nullptr, 16));
    return true;
}

json_object* Int64ToJsonObject(int64_t v)
{
    // The two outermost int32 values are left out of this range and go on to the double test, so
    // 2147483647 is written as 2147483647.0.
    if (v >= -2147483647LL && v <= 2147483646LL) return json_object_new_int(static_cast<int32_t>(v));
    const double d = static_cast<double>(v);
    // A double is used only when it converts back to the same integer. 9007199254740993 rounds to
    // 9007199254740992 on the way, so it takes the text form instead.
    if (DoubleToInt64Trunc(d) == v) return json_object_new_double(d);
    char text[48];
    Int64ToJsonText(v, text, sizeof text);
    return json_object_new_string(text);
}

json_object* ListToJsonObject(DsList* list)
{
    ContainerScope scope(list);
    if (!scope.entered()) return nullptr;
    ValueSnapshot snapshot;
    // The whole list is copied before the first element is converted, so the loop below does not
    // depend on the list keeping its items in place.
    for (int32_t i = 0; i < list->Count(); ++i) snapshot.Add(&list->Items()[i], nullptr);
    JsonRef array(json_object_new_array());
    // An element that converts to a null pointer is appended all the same, which keeps the later
    // elements at their indices.
    for (auto& entry : snapshot.entries()) json_object_array_append(array.get(), RValueToJsonObject(&entry.first));
    return array.release();
}

json_object* ArrayToJsonObject(const RValue* value)
{
    RefArray* a = value->pRefArray;
    if (a == nullptr) return nullptr;
    ContainerScope scope(a);
    if (!scope.entered()) return nullptr;
    JsonRef array(json_object_new_array());
    // Elements are copied one at a time and the length is read again on each turn, so a getter
    // that shortens the array during the conversion ends the loop early instead of leaving it to
    // read past the end.
    for (int32_t i = 0; i < a->length; ++i) {
        ScopedValue element;
        CopyRValueWhole(&element.value, &a->items[i]);
        json_object_array_append(array.get(), RValueToJsonObject(&element.value));
    }
    return array.release();
}

bool IsMethodObjectValue(const RValue* v)
{
    return KindOf(*v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->objectKind == OBJECT_KIND_METHOD;
}

// A string value holding text that is the int64 text form.
void StringToRValue(RValue* result, const char* text)
{
    int64_t i64 = 0;
    if (JsonTextToInt64(text, &i64)) InitInt64(*result, i64);
    else CreateStringRValue(result, text);
}

// A list element or map value from a JSON value: nested containers become
// new structures named by a marked index.
void JsonToStructureValue(RValue* result, json_object* value)
{
    switch (json_object_get_type(value)) {
    case json_type_object:
        InitReal(*result, JsonObjectToDsMap(value));
        // The mark is added after InitReal has set up the value; without it the number would read
        // as a plain real and not as a nested map.
        result->kind |= DS_MARK_MAP;
        break;
    case json_type_array:
        InitReal(*result, JsonArrayToDsList(value));
        result->kind |= DS_MARK_LIST;
        break;
    default: JsonScalarToRValue(value, result); break;
    }
}

}  // namespace

json_object* RValueToJsonObject(const RValue* value)
{
    // Held for the whole recursion, so the pointers taken from the tables below stay valid against
    // other threads that honour the lock.
    DsLockGuard lock;
    const uint32_t kindWord = value->kind;
    // Marked values are settled before the switch, which compares the whole kind word: a real
    // carrying a mark no longer equals VALUE_REAL. If both marks are set, the map mark decides.
    if ((kindWord & DS_MARKS) != 0) {
        int32_t index = -1;
        if (!DsMarkedIndex(value, &index)) return nullptr;
        if ((kindWord & DS_MARK_MAP) != 0) {
            DsMap* map = DsMapTable.Get(index);
            return map != nullptr ? DsMapToJsonObject(map) : nullptr;
        }
        DsList* list = DsListTable.Get(index);
        return list != nullptr ? ListToJsonObject(list) : nullptr;
    }
    switch (kindWord) {
    case VALUE_INT32:
    case VALUE_REF: return json_object_new_int(value->v32);
    case VALUE_INT64: return Int64ToJsonObject(value->v64);
    case VALUE_BOOL: return json_object_new_boolean(value->val != 0.0 ? 1 : 0);
    case VALUE_REAL: return json_object_new_double(value->val);
    case VALUE_PTR: {
        if (value->ptr == nullptr) return json_object_new_null();
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        return json_object_new_string(text);
    }
    case VALUE_STRING: return json_object_new_string(GetStringOrEmpty(value));
    case VALUE_ARRAY: return ArrayToJsonObject(value);
    case VALUE_UNDEFINED: return json_object_new_null();
    case VALUE_OBJECT: {
        if (value->pObj == nullptr) return nullptr;
        // The scope is opened here and not in StructToJsonObject, so a direct call of that
        // function does not register its object as open.
        ContainerScope scope(value->pObj);
        if (!scope.entered()) return nullptr;
        return StructToJsonObject(value->pObj);
    }
    default: return nullptr;
    }
}

json_object* StructToJsonObject(ScriptObject* object)
{
    JsonRef result(json_object_new_object());
    std::vector<const ScriptObject*> visited;
    for (ScriptObject* o = object; o != nullptr; o = o->prototype) {
        // Ends the walk when the prototype chain leads back to an object already seen.
        if (std::find(visited.begin(), visited.end(), o) != visited.end()) break;
        visited.push_back(o);
        if (o->propertyMap == nullptr) continue;
        ValueSnapshot members;
        int32_t cursor = 0;
        while (auto* slot = o->propertyMap->Next(cursor)) {
            if (KindOf(*slot->value) == VALUE_UNSET || IsMethodObjectValue(slot->value)) continue;
            RValue id;
            // The slot id travels as a real to fit the pair; a double holds every int32 exactly,
            // so the cast back below loses nothing.
            InitReal(id, static_cast<double>(slot->key));
            members.Add(&id, slot->value);
        }
        for (auto& member : members.entries()) {
            ScopedValue whole;
            // The value is read on behalf of object, not o, so a getter found on a prototype works
            // with the struct being converted.
            GetArrayElement(&whole.value, &member.second, AsInstance(object), ARRAY_INDEX_WHOLE, false, false);
            const char* name = Variable_GetName(static_cast<int32_t>(member.first.val));
            json_object_add_member(result.get(), name != nullptr ? name : "", RValueToJsonObject(&whole.value));
        }
    }
    return result.release();
}

json_object* DsMapToJsonObject(DsMap* map)
{
    DsLockGuard lock;
    ContainerScope scope(map);
    if (!scope.entered()) return nullptr;
    ValueSnapshot entries;
    // Walking the nodes while converting would be unsafe, as a getter could remove the node the
    // walk stands on; the copies are complete before any conversion starts.
    for (const DsMapNode* node = map->First(); node != nullptr; node = map->Next(node))
        entries.Add(&node->key, &node->value);
    JsonRef object(json_object_new_object());
    for (auto& entry : entries.entries()) {
        const RValue* key = &entry.first;
        json_object* member = RValueToJsonObject(&entry.second);
        if (KindOf(*key) == VALUE_STRING && key->pRefString != nullptr && key->pRefString->text != nullptr) {
            json_object_add_member(object.get(), key->pRefString->text, member);
            continue;
        }
        // Owns the member while the key's text is being made, until the object takes it over. Two
        // keys that give the same text leave one member, that of the key visited later.
        JsonRef held(member);
        ValueText text;
        const char* name = text.Append(key);
        json_object_add_member(object.get(), name != nullptr ? name : "", held.release());
    }
    return object.release();
}

void DsMap_ToJsonString(int32_t index, char** text)
{
    DsLockGuard lock;
    DsMap* map = DsMapTable.Get(index);
    if (map == nullptr) return;
    JsonRef object(DsMapToJsonObject(map));
    // The object is null when this thread is already converting the same map, for example when a
    // getter encodes the map it is being written from. The caller then receives a null text.
    const char* written = object.get() != nullptr ? json_object_to_json_string(object.get()) : nullptr;
    // The old text must be null or come from this allocator. It is freed only after the
    // conversion.
    MemoryManager::Free(*text);
    *text = nullptr;
    if (written == nullptr) return;
    const size_t length = std::strlen(written);
    *text = static_cast<char*>(MemoryManager::Alloc(length + 1, false));
    // The written text lives in the object's print buffer and goes away with it, so the caller
    // gets a copy, terminator included.
    if (*text != nullptr) std::memcpy(*text, written, length + 1);
}

int32_t DsMap_FromJsonString(const char* text)
{
    const JsonParseResult parsed = json_tokener_parse(text);
    if (!parsed.ok()) return -1;
    JsonRef value(parsed.value);
    DsLockGuard lock;
    return JsonObjectToDsMap(value.get());
}

void JsonScalarToRValue(json_object* value, RValue* result)
{
    switch (json_object_get_type(value)) {
    case json_type_boolean: InitReal(*result, value->o.c_boolean != 0 ? 1.0 : 0.0); break;
    case json_type_double: InitReal(*result, value->o.c_double); break;
    case json_type_int: InitReal(*result, value->o.c_int); break;
    case json_type_string: StringToRValue(result, value->o.c_string); break;
    // JSON null ends here, both as a null pointer and as a node of null type. So would objects and
    // arrays, which is why callers sort those out first.
    default: InitPtr(*result, nullptr); break;
    }
}

void JsonToRValue(RValue* result, json_object* value)
{
    switch (json_object_get_type(value)) {
    case json_type_object: JsonObjectToStruct(result, value); break;
    case json_type_array: {
        CreateArrayRValue(result, CreateRefArray());
        // Counting down makes the first store the one with the highest index: three elements are
        // stored at 2, 1 and 0.
        for (int32_t i = json_object_array_length(value) - 1; i >= 0; --i) {
            ScopedValue element;
            JsonToRValue(&element.value, json_object_array_get(value, i));
            SetArrayElement(result, &element.value, nullptr, i);
        }
        break;
    }
    default: JsonScalarToRValue(value, result); break;
    }
}

void JsonObjectToStruct(RValue* result, json_object* object)
{
    ScriptObject* o = NewPlainStruct(result);
    o->className = kStructClassName;
    // Anything but an object leaves the new struct without members.
    if (json_object_get_type(object) != json_type_object) return;
    for (const lh_entry* e = object->o.c_object->head; e != nullptr; e = e->next) {
        ScopedValue member;
        // The nested value is built before the slot is looked up, so no slot address is held
        // across the recursion.
        JsonToRValue(&member.value, e->value);
        if (!o->IsExtensible()) continue;
        const int32_t id = Variable_GetSlotId(e->key);
        // An id within the slot array is written there directly; other ids go through the property
        // table, which makes the entry if needed.
        RValue* slot = (o->slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < o->slotCount)
                           ? &o->slots[id]
                           : o->GetOrCreateProperty(id);
        GCOwnerScope owner(o);
        FreeRValue(slot);
        *slot = member.value;
        CopyRValue(slot, &member.value);
        // Cleared last, because the assignment above also brought over the flags of the temporary.
        slot->flags = 0;
    }
}

int32_t JsonObjectToDsMap(json_object* object)
{
    DsLockGuard lock;
    auto* map = new DsMap();
    if (json_object_get_type(object) == json_type_object) {
        for (const lh_entry* e = object->o.c_object->head; e != nullptr; e = e->next) {
            ScopedValue key;
            ScopedValue value;
            CreateStringRValue(&key.value, e->key);
            JsonToStructureValue(&value.value, e->value);
            map->Add(&key.value, &value.value);
        }
    }
    // The map enters the table once it is filled, so nested structures get their indices before
    // their parent: for {"a":{"b":1}} the inner map is inserted first.
    return DsMapTable.Insert(map);
}

int32_t JsonArrayToDsList(json_object* array)
{
    DsLockGuard lock;
    auto* list = new DsList();
    for (int32_t i = 0; i < json_object_array_length(array); ++i) {
        json_object* element = json_object_array_get(array, i);
        ScopedValue value;
        // A null pointer element skips the conversion and is added as the undefined value that
        // ScopedValue starts with, so the elements after it keep their indices.
        if (element != nullptr) JsonToStructureValue(&value.value, element);
        list->Add(&value.value);
    }
    return DsListTable.Insert(list);
}
