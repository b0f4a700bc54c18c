/*
 * Turns the arguments of the layer built-ins into rooms, layers and elements, and turns their
 * answers into script values. A built-in usually checks its argument count, takes the room from
 * Layer_WorkingRoom and hands it to Layer_FromArg. A null room comes out of that as a null layer,
 * so callers can cover both cases with one test.
 */
#include "room/layer_builtin_support.h"

#include <strings.h>

#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_table.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

CRoom* Layer_WorkingRoom()
{
    // A target index outside 0..Room_Count()-1, or one for which Room_Get gives null, falls
    // through to the running room.
    const int32_t target = LayerManager::GetTargetRoomIndex();
    if (target >= 0 && target < Room_Count())
        if (CRoom* room = Room_Get(target)) return room;
    return CurrentRoom;
}

bool Layer_IsRunningRoom(const CRoom* room)
{
    return room != nullptr && room == CurrentRoom;
}

CLayer* Layer_FromArg(CRoom* room, RValue* args, int index)
{
    // The kind of the value decides, not its text: the string "12" is looked up as a name, the
    // number 12 as an id.
    if (KindOf(args[index]) == VALUE_STRING) {
        const char* text = HVGetString(args, index);
        if (!text || !room) return nullptr;
        return LayerManager::GetLayerFromName(room, text);
    }
    const int32_t id = HVGetInt32(args, index);
    return room ? LayerManager::GetLayerFromID(room, id) : nullptr;
}

CLayerElement* Layer_ElementFromArg(CRoom* room, RValue* args, int index, int32_t kind)
{
    const int32_t id = HVGetInt32(args, index);
    if (!room) return nullptr;
    CLayerElement* element = LayerManager::GetElementFromID(room, id);
    return element && element->kind == kind ? element : nullptr;
}

CLayerElement* Layer_FindElementOnLayer(const CLayer* layer, int32_t id)
{
    for (CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

CLayerElement* Layer_FindNamedElement(const CLayer* layer, const char* text)
{
    if (!text) return nullptr;
    for (CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->name && strcasecmp(e->name, text) == 0) return e;
    return nullptr;
}

// Callers must return on false themselves; the check does not touch their result.
bool Layer_CheckCount(int argc, int expected, const char* message)
{
    if (argc == expected) return true;
    RaiseRuntimeError("%s", message);
    return false;
}

void Layer_SetReal(RValue& result, double value)
{
    FreeRValue(&result);
    InitReal(result, value);
}

void Layer_SetIdArray(RValue& result, const int32_t* ids, int32_t count)
{
    // The array is filled before result is released; ids {4, 9} become [4.0, 9.0].
    RefArray* array = CreateRefArray();
    array->Resize(count);
    for (int32_t i = 0; i < count; ++i) InitReal(array->items[i], ids[i]);
    FreeRValue(&result);
    CreateArrayRValue(&result, array);
}
