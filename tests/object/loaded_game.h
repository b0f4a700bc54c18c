// Tear-down shared by the fixtures that load a game with its objects.
#pragma once

#include "game/game_data.h"
#include "object/event_dispatch.h"
#include "object/event_lists.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "value/builtin_function_table.h"
#include "vm/vm_services.h"

// Frees the loaded game's objects, event lists, data and built-ins, and
// clears the services and the event depth the tests installed.
inline void FreeLoadedGame()
{
    FreeEventObjectLists();
    Object_FreeAll();
    FreeGameData();
    ClearBuiltinFunctions();
    ObjectServices_Set(ObjectServices{});
    VM_SetServices(VMServices{});
    Event_Depth = 0;
}
