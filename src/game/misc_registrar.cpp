/*
 * Runs a fixed list of registration functions one after another, so that the miscellaneous
 * built-ins land in the function table.
 */
#include "game/misc_registrar.h"

#include "game/debug_event.h"
#include "game/game_speed.h"
#include "lib/date_builtins.h"
#include "lib/debug_output.h"
#include "lib/gc_builtins.h"
#include "lib/gif_builtins.h"
#include "object/alarm_builtins.h"
#include "object/event_builtins.h"
#include "object/variable_builtins.h"
#include "resource/platform_service_builtins.h"
#include "vm/external_builtins.h"
#include "vm/reserved_functions.h"

namespace {

// The unit's registrars in their table order.
void (*const kMiscRegistrars[])() = {
    RegisterEventFunctions,
    RegisterExternalFunctions,
    RegisterWindowHandleFunctions,
    RegisterDebugOutputFunctions,
    RegisterDebugEventFunction,
    RegisterDebugCallstackFunction,
    RegisterGifFunctions,
    RegisterAlarmFunctions,
    RegisterVariableFunctions,
    RegisterGcFunctions,
    RegisterClipboardFunctions,
    RegisterDateFunctions,
    RegisterGameSpeedFunctions,
    RegisterExtensionOptionFunctions,
};

} // namespace

void RegisterMiscFunctions()
{
    // Each registrar appends its own entries, so moving one within the array shifts the table
    // positions of the functions around it; a new registrar disturbs no earlier position when it
    // goes last.
    for (void (*registrar)() : kMiscRegistrars) registrar();
}
