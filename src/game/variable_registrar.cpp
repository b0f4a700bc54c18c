#include "game/variable_registrar.h"

#include "audio/audio_variables.h"
#include "data/async_event_variables.h"
#include "input/input_variables.h"
#include "object/instance_variables.h"
#include "physics/physics_variables.h"
#include "resource/device_variables.h"
#include "resource/display_state_variables.h"
#include "rollback/rollback_variables.h"
#include "room/room_display_variables.h"
#include "room/room_variables.h"
#include "vm/builtin_var_internal.h"
#include "vm/builtin_variables.h"

namespace {

const BuiltinVariableRegistrar kInstanceRegistrars[] = {
    RegisterInstanceVariables,
    RegisterAsyncEventVariables,
    RegisterPhysicsVariables,
    RegisterDisplayStateVariables,
    RegisterInstanceLayerVariables,
};

const BuiltinVariableRegistrar kGlobalRegistrars[] = {
    RegisterGlobalVariables,
    RegisterRoomOrderVariables,
    RegisterGameAndDirectoryVariables,
    RegisterRunningRoomVariables,
    RegisterRoomDisplayVariables,
    RegisterInputVariables,
    RegisterGameVariables,
    RegisterAudioVariables,
    RegisterDeviceVariables,
    RegisterRollbackVariables,
};

} // namespace

void RegisterAllVariables()
{
    InitBuiltinVariables(kInstanceRegistrars, kGlobalRegistrars);
}
