/*
 * Script entry points for switching instances off and on: each fetches its arguments and hands the
 * work to a Run_ function. Scripts describe a region by corner and size, and it is turned into
 * edges here. RegisterActivationFunctions adds the table of names to the built-ins.
 */
#include "game/activation_builtins.h"

#include "room/instance_activation.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"

namespace {

void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // Everything goes first, the caller included; it is then brought back if argument 0 asks for
    // it. Without a calling instance the argument is not read.
    Run_DeactivateAll();
    if (self != nullptr && HVGetBool(args, 0))
        Run_ReactivateSelf(self);
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    Run_DeactivateObject(self, other, HVGetInt32(args, 0));
}

void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const bool inside = HVGetBool(args, 4);
    const float left = HVGetFloat(args, 0);
    const float top = HVGetFloat(args, 1);
    const float width = HVGetFloat(args, 2);
    const float height = HVGetFloat(args, 3);
    const bool notme = HVGetBool(args, 5);
    // Width and height become right and bottom edges: 10, 20, 30, 40 is passed as 10, 20, 40, 60.
    Run_DeactivateRegion(self, left, top, left + width, top + height, inside, notme);
}

void F_InstanceActivateAll(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Run_ActivateAll();
}

void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    Run_ActivateObject(self, other, HVGetInt32(args, 0));
}

void F_InstanceActivateRegion(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const bool inside = HVGetBool(args, 4);
    const float left = HVGetFloat(args, 0);
    const float top = HVGetFloat(args, 1);
    const float width = HVGetFloat(args, 2);
    const float height = HVGetFloat(args, 3);
    Run_ActivateRegion(left, top, left + width, top + height, inside);
}

// The last number of a row is the argument count and must cover the highest index its function
// reads: the deactivating region form reads 0 to 5, hence 6.
const BuiltinEntry kActivationBuiltins[] = {
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6},
    {"instance_activate_all", F_InstanceActivateAll, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1},
    {"instance_activate_region", F_InstanceActivateRegion, 5},
};

} // namespace

void RegisterActivationFunctions()
{
    AddBuiltinFunctions(kActivationBuiltins);
}
