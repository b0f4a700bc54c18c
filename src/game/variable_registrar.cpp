#include "game/variable_registrar.h"

#include "object/instance_variables.h"
#include "physics/physics_variables.h"
#include "room/room_display_variables.h"
#include "vm/builtin_var_internal.h"
#include "vm/builtin_variables.h"

namespace {

const BuiltinVariableRegistrar kInstanceRegistrars[] = {
    RegisterInstanceVariables,     RegisterAsyncDataVariables,     RegisterPhysicsVariables,
    RegisterDisplayStateVariables, RegisterInstanceLayerVariables,
};

const BuiltinVariableRegistrar kGlobalRegistrars[] = {
    RegisterGlobalVariables,
    RegisterRoomDisplayVariables,
    RegisterInputAndGameVariables,
};

} // namespace

void RegisterAllVariables()
{
    InitBuiltinVariables(kInstanceRegistrars, kGlobalRegistrars);
}
