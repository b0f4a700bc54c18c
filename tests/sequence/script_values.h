// Script values for the sequence and curve tests: built-ins called directly,
// numbers and object references as values, and properties read or written
// through their accessors. Calls and accesses give the text of the script
// error they raised, or "".
#pragma once

#include <string>
#include <vector>

#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/variable_names.h"

using ScriptBuiltin = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

inline std::string Call(ScriptBuiltin f, RValue* result, std::vector<RValue> args)
{
    InitUndefined(*result);
    try {
        f(*result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}

inline RValue Num(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

inline RValue Obj(ScriptObject* o)
{
    RValue v;
    v.pObj = o;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

// The numbers of an array value (released).
inline std::vector<double> RealsOf(RValue v)
{
    std::vector<double> out;
    const auto* array = static_cast<const RefArray*>(v.pObj);
    for (int32_t i = 0; i < array->length; ++i) out.push_back(array->items[i].val);
    FreeRValue(&v);
    return out;
}

// The property slot of that name on the object's prototype; null when none.
inline RValue* PrototypeProperty(ScriptObject* o, const char* name)
{
    return o->prototype->FindOwnProperty(Variable_GetSlotId(name));
}

// Reads or writes a value through a property slot of the object.
inline std::string AccessProperty(RValue* slot, ScriptObject* o, RValue* value, bool write,
                                  int32_t index = ARRAY_INDEX_WHOLE)
{
    if (!slot) return "no property";
    try {
        if (write)
            PropertyAwareAssign(slot, value, AsInstance(o), index);
        else
            PropertyAwareRead(value, slot, AsInstance(o), index);
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}
