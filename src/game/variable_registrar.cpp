/*
 * Lists the registration functions of the subsystems in two ordered tables, one for instance
 * variables and one for global variables, and hands both to InitBuiltinVariables in a single call.
 * Registration order decides the variable ids, so the tables work as an ordered layout and not as
 * a loose collection.
 */
#include "game/variable_registrar.h"

#include "asset/font_variables.h"
#include "audio/audio_variables.h"
#include "data/async_event_variables.h"
#include "game/game_variables.h"
#include "input/input_variables.h"
#include "lib/clock_variables.h"
#include "object/event_variables.h"
#include "object/instance_variables.h"
#include "physics/physics_variables.h"
#include "resource/device_variables.h"
#include "resource/display_state_variables.h"
#include "rollback/rollback_variables.h"
#include "room/room_display_variables.h"
#include "room/room_variables.h"
#include "sequence/event_data_variable.h"
#include "vm/builtin_variables.h"
#include "vm/interpreter_variables.h"

namespace {

// An entry placed in the middle moves the ids of the variables registered by the entries after it,
// so anything that holds an id from before such a change has to be rebuilt with it.
const BuiltinVariableRegistrar kInstanceRegistrars[] = {
    RegisterInstanceVariables,
    RegisterAsyncLoadVariable,
    RegisterEventDataVariable,
    RegisterIapDataVariable,
    RegisterPhysicsVariables,
    RegisterDisplayStateVariables,
    RegisterInstanceLayerVariables,
};

// The argument block comes first: the interpreter finds the arguments by
// their offset from the first global id.
const BuiltinVariableRegistrar kGlobalRegistrars[] = {
    RegisterArgumentVariables,
    RegisterDebugModeVariable,
    RegisterConstantVariables,
    RegisterRoomOrderVariables,
    RegisterGameAndDirectoryVariables,
    RegisterRunningRoomVariables,
    RegisterRoomDisplayVariables,
    RegisterInputVariables,
    RegisterCursorSpriteVariable,
    RegisterScoreDisplayVariables,
    RegisterClockVariables,
    RegisterEventVariables,
    RegisterErrorVariables,
    RegisterApplicationSurfaceVariable,
    RegisterFontVariables,
    RegisterAudioVariables,
    RegisterDeviceVariables,
    RegisterRollbackVariables,
};

} // namespace

void RegisterAllVariables()
{
    InitBuiltinVariables(kInstanceRegistrars, kGlobalRegistrars);
}
