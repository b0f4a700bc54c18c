// What the layer built-ins share: the working room (the template of the
// room that layer_set_target_room chose, else the running room; fetched
// afresh by every call), layer references (a string names a layer, ignoring
// letter case; anything else is a layer id), element lookup by id and kind,
// and the argument-count check that raises the built-in's own message.
#pragma once

#include <cstdint>

#include "room/layer_records.h"
#include "value/rvalue.h"

class CRoom;

// The working room; null when there is neither a target room nor a running one.
CRoom* Layer_WorkingRoom();
// True when the working room is the running room (new elements are then
// instantiated at once).
bool Layer_IsRunningRoom(const CRoom* room);

// The layer named by args[index] in the room; null when not found or when
// room is null. The argument is always fetched.
CLayer* Layer_FromArg(CRoom* room, RValue* args, int index);

// The element whose id is args[index] when it is of the given kind; null
// otherwise. The id is fetched before the room is tested.
CLayerElement* Layer_ElementFromArg(CRoom* room, RValue* args, int index, int32_t kind);

// The first element of the layer with that id, or null.
CLayerElement* Layer_FindElementOnLayer(const CLayer* layer, int32_t id);
// The first element of the layer whose name equals text ignoring case, or null.
CLayerElement* Layer_FindNamedElement(const CLayer* layer, const char* text);

// False (after raising message as a script error) when argc is not expected.
bool Layer_CheckCount(int argc, int expected, const char* message);

// Releases what result holds and stores a real.
void Layer_SetReal(RValue& result, double value);

// Stores a new array of the ids (as reals) in result.
void Layer_SetIdArray(RValue& result, const int32_t* ids, int32_t count);
