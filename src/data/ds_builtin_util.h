// Helpers shared by the data-structure built-in units: handle fetching with
// the common error, and result setters.
#pragma once

#include <string>

#include "data/ds_common.h"
#include "data/ds_handle_table.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

// The structure named by argument index (fetched with HVGetInt32); null after
// raising "Data structure with index does not exist." when there is none.
template <typename T>
T* DsFetch(DsHandleTable<T>& table, RValue* args, int index)
{
    T* structure = table.Get(HVGetInt32(args, index));
    if (structure == nullptr) RaiseRuntimeError("%s", DsErrorNoStructure);
    return structure;
}

// The destroy built-in of a kind whose handle table owns its structures:
// deletes the structure named by argument 0, or raises the common error.
template <typename T>
void DsDestroyArg(DsHandleTable<T>& table, RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    if (table.Get(index) == nullptr) {
        RaiseRuntimeError("%s", DsErrorNoStructure);
        return;
    }
    delete table.Take(index);
}

// The copy built-in: the structure named by argument 1 is copied into the one
// named by argument 0.
template <typename T>
void DsCopyArgs(DsHandleTable<T>& table, RValue* args)
{
    T* destination = DsFetch(table, args, 0);
    if (destination == nullptr) return;
    T* source = DsFetch(table, args, 1);
    if (source == nullptr) return;
    destination->CopyFrom(*source);
}

inline void DsResultReal(RValue& result, double d)
{
    FreeRValue(&result);
    InitReal(result, d);
}

inline void DsResultBool(RValue& result, bool b)
{
    FreeRValue(&result);
    InitBool(result, b);
}

inline void DsResultUndefined(RValue& result)
{
    FreeRValue(&result);
    InitUndefined(result);
}

// A copy of a value (marks stripped), or undefined for none.
inline void DsResultCopy(RValue& result, const RValue* value)
{
    if (value == nullptr) DsResultUndefined(result);
    else DsCopyPlain(&result, value);
}

inline void DsResultString(RValue& result, const std::string& text) { SetStringRValue(&result, text.c_str()); }

// The legacy flag of the read built-ins: argument 2, taken only when exactly
// three arguments are given.
inline bool DsLegacyArg(int argc, RValue* args) { return argc == 3 && HVGetInt32(args, 2) > 0; }

// Built-in registrars of the data-structure units, in registration order.
void RegisterDsStackQueueFunctions();
void RegisterDsListFunctions();
void RegisterDsMapFunctions();
void RegisterDsMapSecureFunctions();
void RegisterDsPriorityFunctions();
void RegisterDsGridFunctions();
