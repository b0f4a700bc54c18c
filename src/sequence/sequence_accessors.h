// Helpers shared by the accessors of the sequence classes' script
// properties: the array index of an access (the whole-value marker or an
// element), the refusal of an index by a non-array property, object results
// (-1 for none), and list reads as a new array or one element.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/builtin_support.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

inline int64_t GetterIndex(RValue** args)
{
    return args[0]->v64;
}

inline int64_t SetterIndex(RValue** args)
{
    return args[1]->v64;
}

// Raises the non-array error for an indexed access; true when refused.
inline bool RefuseIndex(int64_t index)
{
    if (index == ARRAY_INDEX_WHOLE) return false;
    RaiseRuntimeError("trying to index a property which is not an array");
    return true;
}

inline void SetObject(RValue* result, ScriptObject* object)
{
    if (!object) {
        SetResultReal(*result, -1);
        return;
    }
    FreeRValue(result);
    result->pObj = object;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

template <typename T>
inline void SetObjectArray(RValue* result, const std::vector<T*>& list)
{
    RefArray* array = CreateRefArray();
    for (T* item : list) {
        RValue v;
        v.pObj = item;
        v.flags = 0;
        v.kind = VALUE_OBJECT;
        array->Push(&v);
    }
    FreeRValue(result);
    CreateArrayRValue(result, array);
}

// A list property read: the whole list, or the entry at the index.
template <typename T>
inline void GetList(RValue* result, const std::vector<T*>& list, int64_t index)
{
    if (index == ARRAY_INDEX_WHOLE) {
        SetObjectArray(result, list);
        return;
    }
    if (index < 0 || index >= static_cast<int64_t>(list.size())) {
        RaiseRuntimeError("trying to access index %d from an array with %d elements", static_cast<int32_t>(index),
                          static_cast<int32_t>(list.size()));
        return;
    }
    SetObject(result, list[static_cast<size_t>(index)]);
}

// The array a list setter was given, or null when the value is ignored.
inline const RefArray* ArrayOf(const RValue* value)
{
    if (KindOf(*value) != VALUE_ARRAY || value->pObj == nullptr) return nullptr;
    return static_cast<const RefArray*>(value->pObj);
}

template <typename F>
void* Fn(F f)
{
    return reinterpret_cast<void*>(f);
}

// Accessors are plain functions of (self, other, result, argc, args).
#define GETTER(name) void name([[maybe_unused]] ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
#define SETTER(name) void name(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)

