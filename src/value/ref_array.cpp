/*
 * Creates, grows, copies and frees script arrays, and reads and writes their elements, running
 * native accessors when the value met is a "Property" object. A write through SetArrayElement
 * first settles sharing, copying an array that another scope owns and others hold, then claims an
 * unowned one and passes it to ArrayWriteElement, which grows the storage and stores the value.
 * ArrayOwnerToken, the owner field and refCount together decide whether a copy is made, so
 * claiming an array before that test changes the outcome. References stored by hand are reported
 * through GCWriteBarrier, and bad indices are left in ArrayIndexErrorState.
 */
#include "value/ref_array.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/memory_manager.h"
#include "value/element_ref.h"
#include "value/gc_barrier.h"
#include "value/runtime_error.h"

// When this is false, a write through one variable is seen by every other holder of the same
// array.
bool ArrayCopyOnWrite = true;
ArrayIndexError ArrayIndexErrorState = {false, 0, 0};

// A new array has refCount 1, which belongs to whoever stores it, and owner 0, meaning no scope
// has claimed it yet.
RefArray::RefArray() : ScriptObject(0, VALUE_UNSET)
{
    objectKind = OBJECT_KIND_ARRAY;
    RegisterNewObject(this);
}

RefArray::~RefArray()
{
    ReleaseElements();
    MemoryManager::Free(items);
    items = nullptr;
    length = 0;
}

void RefArray::ReleaseElements()
{
    for (int32_t i = 0; i < length; ++i) {
        FreeRValue(&items[i]);
        // Free releases the elements and then deletes the array, whose destructor releases them
        // again; the reset to unset keeps the second pass from releasing the same contents twice.
        InitUnset(items[i]);
    }
}

bool RefArray::Mark(uint32_t* bitset, int32_t bitCount)
{
    // A false from the base class is passed on, and the elements are then not queued.
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    GCQueueArrayElements(this, 0);
    return true;
}

void RefArray::Free(bool deferred)
{
    PreFree();
    ReleaseElements();
    FreeProperties(deferred, nullptr);
    delete this;
}

void RefArray::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    // Arrays among the elements are counted down on the main thread (strings
    // are released here, their counts being atomic); the emptied array is
    // deleted by the worker once that has happened.
    for (int32_t i = 0; i < length; ++i) {
        // Without a list nothing can be handed on, so every element is released here and the array
        // is deleted at the end of this call.
        if (decrefList != nullptr && KindOf(items[i]) == VALUE_ARRAY) {
            decrefList->AddValue(&items[i], 0);
        } else {
            FreeRValue(&items[i]);
            InitUnset(items[i]);
        }
    }
    FreeProperties(deferred, decrefList);
    // The array is added after its own elements, since the queued ones still lie in its storage.
    if (decrefList != nullptr) decrefList->AddArray(this);
    else delete this;
}

bool RefArray::Resize(int64_t n)
{
    // Shrinking keeps the storage and reserved as they are. A negative n, such as -1, gives kept =
    // 0 and empties the array.
    if (n <= length) {
        const int32_t kept = static_cast<int32_t>(std::max<int64_t>(n, 0));
        for (int32_t i = kept; i < length; ++i) FreeRValue(&items[i]);
        length = kept;
        return true;
    }
    // The limit of 2^28 elements is tested while n is still 64 bits wide, so the later casts to
    // int32_t cannot cut it off.
    if (n > ARRAY_MAX_LENGTH) {
        RaiseRuntimeError("Array size %lld is too large: an array holds at most %lld elements",
                          static_cast<long long>(n), static_cast<long long>(ARRAY_MAX_LENGTH));
        return false;
    }
    // `reserved` is the element capacity of `items` when growth made it;
    // arrays made whole hold exactly `length` elements.
    const int32_t capacity = std::max(reserved, length);
    // With capacity 10 and n = 11, wanted is max(11, 10 + 5 + 8) = 23, while n = 100 gives exactly
    // 100. The cap at ARRAY_MAX_LENGTH cannot take wanted below n, which has already passed that
    // limit.
    if (n > capacity) {
        // Geometric growth keeps repeated appends linear overall.
        const int64_t wanted = std::min(std::max<int64_t>(n, int64_t{capacity} + capacity / 2 + 8), ARRAY_MAX_LENGTH);
        auto* grown = static_cast<RValue*>(MemoryManager::Realloc(items, sizeof(RValue) * static_cast<size_t>(wanted)));
        // items, reserved and length change only after the reallocation succeeds, so a failure
        // leaves the array usable with its old contents.
        if (grown == nullptr) return false;
        items = grown;
        reserved = static_cast<int32_t>(wanted);
    }
    // Only the slots up to n are zeroed. Those between length and reserved may hold leftover
    // bytes, so any code that raises length must zero the slots it exposes, as GrowToHold does.
    std::memset(items + length, 0, sizeof(RValue) * static_cast<size_t>(n - length));
    length = static_cast<int32_t>(n);
    return true;
}

void RefArray::Push(const RValue* value)
{
    // Asking for index length adds exactly one slot at the end; if that is refused, nothing is
    // appended.
    if (!GrowToHold(length)) return;
    RValue* last = &items[length - 1];
    InitUndefined(*last);
    // Makes this array the owner that references stored during the copy are recorded against.
    GCOwnerScope owner(this);
    CopyRValueWhole(last, value);
}

RefArray* CreateRefArray()
{
    return new RefArray();
}

// Takes over the reference the array was created with, without raising refCount, and overwrites
// value without releasing it, so the caller must free any old contents first.
void CreateArrayRValue(RValue* value, RefArray* array)
{
    value->pRefArray = array;
    value->flags = 0;
    value->kind = VALUE_ARRAY;
}

// Uses up one of the caller's references to source. A caller that wants to keep its own must add
// one beforehand, as DeepCopyRValue does.
RefArray* CopyRefArray(RefArray* source, int32_t start, int32_t count)
{
    if (source == nullptr) return nullptr;
    // ARRAY_COPY_ALL is the largest int32_t, so it has to be replaced by a real count before start
    // + count is formed.
    if (count == ARRAY_COPY_ALL) count = source->length - start;
    if (start < 0 || count < 0 || start + count > source->length) {
        // Never read outside the source: clamp the range to what it holds.
        if (start < 0) start = 0;
        // With 5 elements, start 3 and count 4 end up as count 2, and start 7 becomes 5 with count
        // 0. A negative start moves to 0 without reducing count, so -2 with count 3 copies
        // elements 0 to 2.
        if (start > source->length) start = source->length;
        if (count < 0 || start + count > source->length) count = source->length - start;
    }
    RefArray* copy = CreateRefArray();
    // The copy belongs to the current scope at once, so that scope's next write does not copy it
    // again.
    copy->owner = ArrayOwnerToken;
    if (count > 0) {
        copy->items = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * static_cast<size_t>(count), true));
        // If the allocation fails, the copy is a valid empty array.
        copy->length = copy->items != nullptr ? count : 0;
    }
    {
        GCOwnerScope owner(copy);
        for (int32_t i = 0; i < copy->length; ++i) CopyRValueWhole(&copy->items[i], &source->items[start + i]);
    }
    // The count is only lowered; reaching zero frees nothing here, because the collector reclaims
    // arrays.
    source->refCount.fetch_sub(1, std::memory_order_acq_rel);
    return copy;
}

// ---------------------------------------------------------------------------
// "Property" objects

bool IsPropertyObjectValue(const RValue* value)
{
    // The accessor code reads slots 0 to 2 without checks of its own, so a value with fewer than
    // three slots must not pass as a property.
    return KindOf(*value) == VALUE_OBJECT && value->pObj != nullptr &&
           value->pObj->objectKind == OBJECT_KIND_PROPERTY && value->pObj->slots != nullptr &&
           value->pObj->slotCount >= 3;
}

namespace {

// The accessor in a property's slot and, in target, the object it runs on
// (its owner, or self for a dynamically bound property); null (with the
// runtime error raised) when the accessor is missing or there is no self.
PropertyAccessorFn PropertyAccessor(ScriptObject* property, int32_t slot, CInstance* self, const char* missing,
                                    ScriptObject** target)
{
    const auto accessor = reinterpret_cast<PropertyAccessorFn>(property->slots[slot].ptr);
    if (accessor == nullptr) {
        RaiseRuntimeError("%s", missing);
        return nullptr;
    }
    // Slot 0 holds the owner. When it is null the property is bound dynamically and runs on the
    // self of the current access.
    auto* owner = static_cast<ScriptObject*>(property->slots[0].ptr);
    *target = owner != nullptr ? owner : AsObject(self);
    if (*target == nullptr) {
        RaiseRuntimeError("Dynamically bound property called with NULL self");
        return nullptr;
    }
    return accessor;
}

void RecordResultReference(const RValue* result)
{
    const uint32_t k = KindOf(*result);
    // The getter's result is moved into out by plain structure assignment, so the collector is
    // told of the reference here.
    if ((k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_ACCESSOR) && result->pObj != nullptr)
        GCWriteBarrier(GCOwnerTop(), result->pObj);
}

} // namespace

void PropertyAwareRead(RValue* out, RValue* value, CInstance* self, int32_t index)
{
    if (!IsPropertyObjectValue(value)) {
        AssignRValue(out, value);
        return;
    }
    ScriptObject* target = nullptr;
    const PropertyAccessorFn getter = PropertyAccessor(value->pObj, 1, self, "Unable to get property", &target);
    // When no accessor can be run, out keeps its old value.
    if (getter == nullptr) return;
    RValue indexValue;
    InitInt64(indexValue, index);
    RValue* args[1] = {&indexValue};
    RValue result;
    InitUndefined(result);
    getter(target, target, &result, 1, args);
    RecordResultReference(&result);
    // out is released only after the getter has returned, because out and value may be the same
    // variable and the property must survive its own call.
    FreeRValue(out);
    *out = result;
}

void PropertyAwareAssign(RValue* destination, RValue* value, CInstance* self, int32_t index)
{
    if (IsPropertyObjectValue(destination)) {
        ScriptObject* target = nullptr;
        const PropertyAccessorFn setter =
            PropertyAccessor(destination->pObj, 2, self, "Unable to set property", &target);
        if (setter == nullptr) return;
        RValue indexValue;
        InitInt64(indexValue, index);
        RValue* args[2] = {value, &indexValue};
        RValue scratch;
        InitUndefined(scratch);
        setter(target, target, &scratch, 1, args);
        FreeRValue(&scratch);
        return;
    }
    // This test follows the property case, so assigning a Property object to itself still runs its
    // setter.
    if (destination == value) return;
    AssignRValue(destination, value);
}

// ---------------------------------------------------------------------------
// Element access

namespace {

void SetIndexError(int32_t index, int32_t length)
{
    // Only records the failure and raises nothing; reporting it is left to the caller.
    ArrayIndexErrorState.raised = true;
    ArrayIndexErrorState.index = index;
    ArrayIndexErrorState.length = length;
}

void MakeEmptyArray(RValue* variable, ScriptObject* recordAgainst)
{
    // Whatever the variable held is lost. The new array is unclaimed, and the variable holds its
    // only reference.
    FreeRValue(variable);
    RefArray* array = CreateRefArray();
    CreateArrayRValue(variable, array);
    GCWriteBarrier(recordAgainst, array);
}

// Copy-on-write copy of the array a variable holds, for a write through it.
void CopyForWrite(RValue* variable)
{
    RefArray* old = variable->pRefArray;
    RefArray* copy = CreateRefArray();
    copy->owner = ArrayOwnerToken;
    if (old->length > 0) {
        copy->items = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * static_cast<size_t>(old->length), true));
        copy->length = copy->items != nullptr ? old->length : 0;
    }
    {
        GCOwnerScope owner(copy);
        for (int32_t i = 0; i < copy->length; ++i) CopyRValueWhole(&copy->items[i], &old->items[i]);
    }
    // The variable's reference moves from the old array to the copy, so an old count of 3 becomes
    // 2 and the other holders keep their contents.
    old->refCount.fetch_sub(1, std::memory_order_acq_rel);
    variable->pRefArray = copy;
    ScriptObject* top = GCOwnerTop();
    // With no owner scope active, the copy is recorded against the global object.
    GCWriteBarrier(top != nullptr ? top : GlobalObject, copy);
}

bool NeedsCopyForWrite(const RefArray* a)
{
    // With token 9, an array of owner 7 is copied when its count is 2 but written in place when it
    // is 1, as nobody else could see the change.
    return ArrayCopyOnWrite && a->owner != ArrayOwnerToken && a->refCount.load(std::memory_order_relaxed) != 1;
}

} // namespace

bool GetArrayElement(RValue* out, RValue* value, CInstance* self, int32_t index, bool referenceMode, bool grow)
{
    if (KindOf(*value) == VALUE_ARRAY) {
        RefArray* a = value->pRefArray;
        if (index == ARRAY_INDEX_WHOLE) {
            if (a != nullptr && a->owner == 0) a->owner = ArrayOwnerToken;
            AssignRValue(out, value);
            return true;
        }
        // Claiming comes before the owner comparison below; an unclaimed array would otherwise
        // differ from the token and be copied for nothing.
        if (a != nullptr && a->owner == 0) a->owner = ArrayOwnerToken;
        // An element reference holds indices below its limit.
        int32_t reach = 0;
        if (index >= 0 && a != nullptr) {
            if (referenceMode && grow) {
                // Unlike NeedsCopyForWrite, this ignores the count: an array of another scope is
                // copied even when this value is its only holder.
                if (ArrayCopyOnWrite && a->owner != ArrayOwnerToken) {
                    a = CopyRefArray(a, 0, ARRAY_COPY_ALL);
                    value->pRefArray = a;
                    GCWriteBarrier(GCOwnerTop(), a);
                }
                a->GrowToHold(index);
            }
            // In reference mode an element at or beyond ARRAY_ELEMENT_REF_LIMIT fails as out of
            // range even if it exists, and the limit is then reported as the length.
            reach = referenceMode ? std::min(a->length, ARRAY_ELEMENT_REF_LIMIT) : a->length;
            if (index < reach) {
                RValue* element = &a->items[index];
                if (!referenceMode) {
                    PropertyAwareRead(out, element, self, index);
                } else {
                    // A reference is taken to index further into the element, so a number found
                    // there is replaced: after growth, a[3] reads as 0 and becomes an empty array
                    // before a[3][1] can be reached.
                    if (KindOf(*element) != VALUE_ARRAY) MakeEmptyArray(element, a);
                    FreeRValue(out);
                    InitElementRef(*out, a, index);
                }
                return true;
            }
        } else if (a != nullptr) {
            reach = a->length;
        }
        // Index 5 in an array of 3 records index 5 and length 3, and out becomes the real 0. A
        // null array reports length 0.
        SetIndexError(index, reach);
        FreeRValue(out);
        InitReal(*out, 0.0);
        return false;
    }
    if (IsPropertyObjectValue(value)) {
        PropertyAwareRead(out, value, self, index);
        return true;
    }
    if (index != ARRAY_INDEX_WHOLE) {
        if (referenceMode) {
            // The value becomes an empty array and the lookup starts over. That array is
            // unclaimed, so the second pass claims it and makes no copy.
            MakeEmptyArray(value, GCOwnerTop());
            return GetArrayElement(out, value, self, index, referenceMode, grow);
        }
        RaiseRuntimeError("trying to index a variable which is not an array");
        FreeRValue(out);
        InitReal(*out, 0.0);
        return false;
    }
    AssignRValue(out, value);
    return true;
}

int32_t ArrayWriteElement(RValue* variable, RValue* value, CInstance* self, int32_t index)
{
    // The variable must already hold a non-null array. Sharing is not checked here; callers that
    // want copy-on-write settle it first.
    RefArray* a = variable->pRefArray;
    if ((a->arrayFlags & ARRAY_IMMUTABLE) != 0) RaiseRuntimeError("Unable to write to immutable array");
    if (index < 0) {
        SetIndexError(index, a->length);
        return a->length;
    }
    if (index >= a->length) {
        // A value that points into the old storage is followed to the new one.
        const bool inside = a->items != nullptr && value >= a->items && value < a->items + a->length;
        // The offset is taken before growing because the reallocation may move the block. Storing
        // a[2] into a[20] of a 5-element array keeps offset 2 and reads the value from the new
        // storage.
        const ptrdiff_t offset = inside ? value - a->items : 0;
        if (!a->GrowToHold(index)) return a->length;
        if (inside) value = a->items + offset;
    }
    GCOwnerScope owner(a);
    // The element may itself hold a Property object, in which case its setter runs and the element
    // stays in place.
    PropertyAwareAssign(&a->items[index], value, self, index);
    return 0;
}

void SetArrayElement(RValue* variable, RValue* value, CInstance* self, int32_t index)
{
    const bool isArray = KindOf(*variable) == VALUE_ARRAY && variable->pRefArray != nullptr;
    // Replacing a whole value that is not an array is a plain assignment, while a Property object
    // gets its setter called whatever the index.
    if ((!isArray && index == ARRAY_INDEX_WHOLE) || IsPropertyObjectValue(variable)) {
        PropertyAwareAssign(variable, value, self, index);
        return;
    }
    if (!isArray) MakeEmptyArray(variable, GCOwnerTop());
    if (index == ARRAY_INDEX_WHOLE) {
        if (KindOf(*value) == VALUE_ARRAY && value->pRefArray != nullptr && value->pRefArray->owner == 0)
            value->pRefArray->owner = ArrayOwnerToken;
        AssignRValue(variable, value);
        return;
    }
    // The sharing test must precede the claim on the next line. Claiming first would make the
    // owner equal the token, and an unclaimed array with several holders would be changed for all
    // of them.
    if (NeedsCopyForWrite(variable->pRefArray)) CopyForWrite(variable);
    if (variable->pRefArray->owner == 0) variable->pRefArray->owner = ArrayOwnerToken;
    ArrayWriteElement(variable, value, self, index);
}

void SetArrayElementInPlace(RValue* holder, RValue* value, CInstance* self, int32_t index)
{
    RefArray* a = KindOf(*holder) == VALUE_ARRAY ? holder->pRefArray : nullptr;
    // SetArrayElement then gives the holder a new array, or runs the setter if it holds a Property
    // object.
    if (a == nullptr) {
        SetArrayElement(holder, value, self, index);
        return;
    }
    if (a->owner == 0) a->owner = ArrayOwnerToken;
    ArrayWriteElement(holder, value, self, index);
}

void CreateArrayOfReals(RValue* result, int32_t n, ...)
{
    RefArray* a = CreateRefArray();
    if (n > 0) {
        a->items = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * static_cast<size_t>(n), true));
        a->length = a->items != nullptr ? n : 0;
    }
    va_list args;
    va_start(args, n);
    for (int32_t i = 0; i < n; ++i) {
        // Each argument is read as a double, so callers must pass doubles and not integers. The
        // loop runs to n even if the allocation failed, and then stores nothing.
        const double d = va_arg(args, double);
        if (i < a->length) InitReal(a->items[i], d);
    }
    va_end(args);
    CreateArrayRValue(result, a);
}

const RValue* ArrayElementForRead(const RValue* value, int32_t index)
{
    const uint32_t k = KindOf(*value);
    // Only an unset value raises an error; other non-arrays and indices out of range give a quiet
    // null that the caller must check.
    if (k == VALUE_UNSET) {
        RaiseRuntimeError("ARRAY argument is unset");
        return nullptr;
    }
    if (k != VALUE_ARRAY || value->pRefArray == nullptr) return nullptr;
    if (index < 0 || index >= value->pRefArray->length) return nullptr;
    return &value->pRefArray->items[index];
}

RValue* ArrayElementForWrite(RValue* variable, int32_t index)
{
    if (KindOf(*variable) != VALUE_ARRAY || variable->pRefArray == nullptr) {
        MakeEmptyArray(variable, GCOwnerTop());
        variable->pRefArray->owner = ArrayOwnerToken;
    }
    if (NeedsCopyForWrite(variable->pRefArray)) CopyForWrite(variable);
    RefArray* a = variable->pRefArray;
    if ((a->arrayFlags & ARRAY_IMMUTABLE) != 0) RaiseRuntimeError("Unable to write to immutable array");
    // A negative index or failed growth gives null without recording an index error.
    if (index < 0 || !a->GrowToHold(index)) return nullptr;
    // The pointer leads into the element storage, so a later growth of the array can leave it
    // dangling.
    return &a->items[index];
}

void DeepCopyRValue(RValue* dest, const RValue* src)
{
    // dest is overwritten without being released, so it must not hold anything that needs freeing.
    dest->kind = src->kind;
    dest->flags = src->flags;
    switch (KindOf(*src)) {
    case VALUE_STRING:
        dest->pRefString = src->pRefString;
        if (dest->pRefString != nullptr) dest->pRefString->AddRef();
        break;
    case VALUE_ARRAY:
        if (src->pRefArray != nullptr) {
            // CopyRefArray hands over one reference of the source; take it first.
            src->pRefArray->refCount.fetch_add(1, std::memory_order_relaxed);
            // The added reference is the one CopyRefArray drops, so the source's count ends where
            // it began.
            dest->pRefArray = CopyRefArray(src->pRefArray, 0, ARRAY_COPY_ALL);
        } else {
            dest->pRefArray = nullptr;
        }
        break;
    case VALUE_INT32:
        // Clears the full 64-bit payload first, so no old bits remain beside the 32-bit number.
        dest->v64 = 0;
        dest->v32 = src->v32;
        break;
    default:
        // Other kinds are copied as raw bits, so an object value in dest refers to the same object
        // as src.
        dest->v64 = src->v64;
        break;
    }
}
