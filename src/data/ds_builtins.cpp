// ds_set_precision, ds_exists and the registrar of every data-structure built-in.
#include "data/ds_builtins.h"

#include <cmath>

#include "data/ds_builtin_util.h"
#include "data/ds_tables.h"

namespace {

// The sign is dropped, so -0.01 sets 0.01. A negative tolerance would make even equal numbers fail
// the "within epsilon" test.
void ds_set_precision(RValue&, CInstance*, CInstance*, int, RValue* args) { DsEpsilon = std::fabs(HVGetReal(args, 0)); }

void ds_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsLockGuard lock;
    // The answer starts as 1 and is lowered to 0 at the end if the lookup found nothing.
    DsResultReal(result, 1);
    const int32_t index = HVGetInt32(args, 0);
    bool exists = false;
    switch (HVGetInt32(args, 1)) {
    case DS_KIND_MAP: exists = DsMapTable.Get(index) != nullptr; break;
    case DS_KIND_LIST: exists = DsListTable.Get(index) != nullptr; break;
    case DS_KIND_STACK: exists = DsStackTable.Get(index) != nullptr; break;
    case DS_KIND_QUEUE: exists = DsQueueTable.Get(index) != nullptr; break;
    case DS_KIND_GRID: exists = DsGridTable.Get(index) != nullptr; break;
    case DS_KIND_PRIORITY: exists = DsPriorityTable.Get(index) != nullptr; break;
    // An unknown kind code is not an error: it leaves exists false, so the answer is 0.
    default: break;
    }
    if (!exists) DsResultReal(result, 0);
}

}  // namespace

// The order of these calls is part of the contract, so a new registrar must not disturb the
// existing sequence.
void RegisterDataStructureFunctions()
{
    AddBuiltinFunction("ds_set_precision", ds_set_precision, 1);
    AddBuiltinFunction("ds_exists", ds_exists, 2);
    RegisterDsStackQueueFunctions();
    RegisterDsListFunctions();
    RegisterDsMapFunctions();
    RegisterDsMapSecureFunctions();
    RegisterDsPriorityFunctions();
    RegisterDsGridFunctions();
}
