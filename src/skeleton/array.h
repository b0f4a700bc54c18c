// The runtime's growable arrays: a record of size, capacity and an owned
// items block, one instance per element type. Adding to a full array grows
// it to max(8, size * 1.75); setSize grows the same way from the new size;
// ensureCapacity grows to exactly the asked capacity. Arrays of pointers do
// not own what they point to. contains answers -1 (true) or 0.
#pragma once

#include <cstdint>
#include <cstring>

#include "skeleton/extension.h"

template <typename T>
struct spArray {
    int size;
    int capacity;
    T* items;
};

template <typename T>
spArray<T>* spArray_create(int capacity)
{
    spArray<T>* array = SP_NEW(spArray<T>);
    array->capacity = capacity;
    array->items = SP_CALLOC(T, capacity);
    return array;
}

template <typename T>
void spArray_dispose(spArray<T>* array)
{
    SP_FREE(array->items);
    SP_FREE(array);
}

template <typename T>
void spArray_clear(spArray<T>* array)
{
    array->size = 0;
}

// The growth factor is applied in single precision and truncated.
inline int spArray_grownCapacity(int from)
{
    int grown = static_cast<int>(static_cast<float>(from) * 1.75f);
    return grown < 8 ? 8 : grown;
}

template <typename T>
spArray<T>* spArray_setSize(spArray<T>* array, int size)
{
    array->size = size;
    if (array->capacity < size) {
        array->capacity = spArray_grownCapacity(size);
        array->items = SP_REALLOC(array->items, T, array->capacity);
    }
    return array;
}

template <typename T>
void spArray_ensureCapacity(spArray<T>* array, int capacity)
{
    if (array->capacity >= capacity) return;
    array->capacity = capacity;
    array->items = SP_REALLOC(array->items, T, capacity);
}

template <typename T>
void spArray_add(spArray<T>* array, T value)
{
    if (array->size == array->capacity) {
        array->capacity = spArray_grownCapacity(array->size);
        array->items = SP_REALLOC(array->items, T, array->capacity);
    }
    array->items[array->size++] = value;
}

template <typename T>
void spArray_addAll(spArray<T>* array, const spArray<T>* other)
{
    for (int i = 0; i < other->size; ++i) spArray_add(array, other->items[i]);
}

template <typename T>
void spArray_addAllValues(spArray<T>* array, const T* values, int offset, int count)
{
    for (int i = offset; i < offset + count; ++i) spArray_add(array, values[i]);
}

template <typename T>
void spArray_removeAt(spArray<T>* array, int index)
{
    array->size--;
    memmove(array->items + index, array->items + index + 1, sizeof(T) * static_cast<size_t>(array->size - index));
}

template <typename T>
int spArray_contains(const spArray<T>* array, T value)
{
    for (int i = 0; i < array->size; ++i)
        if (array->items[i] == value) return -1;
    return 0;
}

template <typename T>
T spArray_pop(spArray<T>* array)
{
    return array->items[--array->size];
}

template <typename T>
T spArray_peek(const spArray<T>* array)
{
    return array->items[array->size - 1];
}

struct spBoneData;
struct spIkConstraintData;
struct spTransformConstraintData;
struct spPathConstraintData;

using spFloatArray = spArray<float>;
using spIntArray = spArray<int>;
using spBoneDataArray = spArray<spBoneData*>;
using spIkConstraintDataArray = spArray<spIkConstraintData*>;
using spTransformConstraintDataArray = spArray<spTransformConstraintData*>;
using spPathConstraintDataArray = spArray<spPathConstraintData*>;
