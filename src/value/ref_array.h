// Script arrays: RefArray objects (object kind 5) held by kind 2 values.
// The reference count only serves copy-on-write: a write through a variable
// into an array owned by another script scope (ArrayOwnerToken) copies the
// array first unless nobody else holds it. Arrays are reclaimed by the
// collector, never by their count. Element storage grows by exactly what a
// write needs, zero-filled, so new elements read as the number 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "value/script_object.h"

constexpr uint32_t ARRAY_IMMUTABLE = 0x1;
constexpr int32_t ARRAY_INDEX_WHOLE = static_cast<int32_t>(0x80000000u);
constexpr int32_t ARRAY_COPY_ALL = 0x7FFFFFFF;
// The most elements an array holds (4 GiB of values).
constexpr int64_t ARRAY_MAX_LENGTH = int64_t{1} << 28;

struct RefArray : public ScriptObject {
    RefArray();
    ~RefArray() override;
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;

    // Appends a copy of value.
    void Push(const RValue* value);
    // The one growth routine of every array write: resizes element storage
    // to n elements (less than 0 empties the array), new elements being the
    // number 0. A length above ARRAY_MAX_LENGTH is refused with a script
    // error and false, leaving the array as it was.
    bool Resize(int64_t n);
    // Grows the array so that element index exists (Resize to index + 1 when
    // it is at or beyond the length); false when it cannot. An append within
    // the reserved capacity is done here, as Resize would do it.
    bool GrowToHold(int32_t index)
    {
        if (index < length) return true;
        if (index == length && index < reserved) {
            std::memset(static_cast<void*>(items + index), 0, sizeof(RValue));
            length = index + 1;
            return true;
        }
        return Resize(int64_t{index} + 1);
    }
    void ReleaseElements();

    std::atomic<int32_t> refCount{1};
    uint32_t arrayFlags = 0;
    RValue* items = nullptr;
    int64_t owner = 0;
    int32_t reserved = 0; // element capacity of items after growth
    int32_t length = 0;
};

// The copy-on-write switch (option flag bit 29 of the game data).
extern bool ArrayCopyOnWrite;

// Where the last failed element access left its index error (the caller reports it).
struct ArrayIndexError {
    bool raised;
    int32_t index;
    int32_t length;
};
extern ArrayIndexError ArrayIndexErrorState;

RefArray* CreateRefArray();
RefArray* CopyRefArray(RefArray* source, int32_t start, int32_t count);
void CreateArrayRValue(RValue* value, RefArray* array);

bool GetArrayElement(RValue* out, RValue* value, CInstance* self, int32_t index, bool referenceMode, bool grow);
void SetArrayElement(RValue* variable, RValue* value, CInstance* self, int32_t index);
int32_t ArrayWriteElement(RValue* variable, RValue* value, CInstance* self, int32_t index);
// SetArrayElement through a value that is no variable (a keyed target on the
// value stack): a copy-on-write copy would be dropped with the value, so the
// array it refers to is written in place whoever owns it, as the accessor
// built-ins write. A value without an array is given one as SetArrayElement
// gives it. The index names an element, never the whole value.
void SetArrayElementInPlace(RValue* holder, RValue* value, CInstance* self, int32_t index);
void PropertyAwareAssign(RValue* destination, RValue* value, CInstance* self, int32_t index);
void PropertyAwareRead(RValue* out, RValue* value, CInstance* self, int32_t index);

bool IsPropertyObjectValue(const RValue* value);

void CreateArrayOfReals(RValue* result, int32_t n, ...);
const RValue* ArrayElementForRead(const RValue* value, int32_t index);
RValue* ArrayElementForWrite(RValue* variable, int32_t index);
void DeepCopyRValue(RValue* dest, const RValue* src);

// Native getter and setter of "Property" objects (the built-in signature
// with an array of value pointers).
using PropertyAccessorFn = void (*)(ScriptObject* self, ScriptObject* other, RValue* result, int32_t argc, RValue** args);
