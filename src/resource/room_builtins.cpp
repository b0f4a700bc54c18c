// Room built-ins: queries and setters of a room's settings and views,
// run-time rooms (added, duplicated, assigned) and their placed instances,
// and the asset lookup by name. Setters on an index without a room do
// nothing; only room_assign raises an error.
#include <algorithm>
#include <cmath>

#include "core/memory_manager.h"
#include "lib/builtin_support.h"
#include "object/instance_ref.h"
#include "resource/asset_lookup.h"
#include "resource/resource_builtins.h"
#include "room/room.h"
#include "room/room_table.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

// Views are numbered 0 to 7; ViewArg tests against this bound before it takes the address of an
// element of the room's view array.
constexpr int32_t kViewCount = 8;

// A coordinate as the placed-instance record can hold it once truncated:
// not-a-number becomes 0, and values beyond the 32-bit range the nearest end.
float RecordCoordinate(float v)
{
    // This test has to come before the clamp: every comparison with not-a-number is false, so
    // std::clamp would hand the value back unchanged.
    if (std::isnan(v)) return 0.0f;
    // The upper end is the largest float below 2 to the power 31. 2147483647 has no float of its
    // own and would round up to 2147483648, which no longer fits 32 bits; an input of 3e9
    // therefore ends as 2147483520.
    return std::clamp(v, -2147483648.0f, 2147483520.0f);
}

CRoom* RoomArg(RValue* args)
{
    return Room_Get(HVGetInt32(args, 0));
}

// The view addressed by (room, view index) arguments, or null.
RoomView* ViewArg(RValue* args)
{
    CRoom* room = RoomArg(args);
    const int32_t view = HVGetInt32(args, 1);
    // The room is tested first, so a missing room never reaches the member access. View indices
    // such as -1 or 8 give null, which the callers treat like a missing room.
    return room && view >= 0 && view < kViewCount ? &room->views[view] : nullptr;
}

} // namespace

ZK_RESOURCE_BUILTIN(room_exists)
{
    SetResultReal(result, RoomArg(args) ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(room_get_name)
{
    SetResultString(result, Room_GetName(HVGetInt32(args, 0)));
}

ZK_RESOURCE_BUILTIN(room_set_width)
{
    if (CRoom* room = RoomArg(args)) room->width = HVGetInt32(args, 1);
}

ZK_RESOURCE_BUILTIN(room_set_height)
{
    if (CRoom* room = RoomArg(args)) room->height = HVGetInt32(args, 1);
}

ZK_RESOURCE_BUILTIN(room_set_caption)
{
    CRoom* room = RoomArg(args);
    const char* caption = HVGetString(args, 1);
    if (!room) return;
    // The room owns its caption, so the old text is released here and a fresh copy is stored; a
    // null argument is stored as an empty string.
    MemoryManager::Free(room->caption);
    room->caption = StrDup(caption ? caption : "");
}

ZK_RESOURCE_BUILTIN(room_set_persistent)
{
    if (CRoom* room = RoomArg(args)) room->persistent = HVGetBool(args, 1);
}

ZK_RESOURCE_BUILTIN(room_set_background_color)
{
    if (CRoom* room = RoomArg(args)) {
        room->colour = HVGetUint32(args, 1);
        room->showColour = HVGetBool(args, 2);
    }
}

ZK_RESOURCE_BUILTIN(room_set_view_enabled)
{
    if (CRoom* room = RoomArg(args)) room->viewsEnabled = HVGetBool(args, 1);
}

ZK_RESOURCE_BUILTIN(room_set_viewport)
{
    if (RoomView* view = ViewArg(args)) {
        view->visible = HVGetBool(args, 2);
        view->portX = HVGetInt32(args, 3);
        view->portY = HVGetInt32(args, 4);
        view->portWidth = HVGetInt32(args, 5);
        view->portHeight = HVGetInt32(args, 6);
    }
}

ZK_RESOURCE_BUILTIN(room_get_viewport)
{
    const RoomView* view = ViewArg(args);
    // The old result is released before the array is written over it. Both branches give five
    // numbers (visible, x, y, width, height), so a script can index the array without a check;
    // view 8, for instance, gives five zeros.
    FreeRValue(&result);
    if (view)
        CreateArrayOfReals(&result, 5, view->visible ? 1.0 : 0.0, static_cast<double>(view->portX),
                           static_cast<double>(view->portY), static_cast<double>(view->portWidth),
                           static_cast<double>(view->portHeight));
    else
        CreateArrayOfReals(&result, 5, 0.0, 0.0, 0.0, 0.0, 0.0);
}

ZK_RESOURCE_BUILTIN(room_get_camera)
{
    const RoomView* view = ViewArg(args);
    SetResultReal(result, view ? view->cameraId : -1);
}

ZK_RESOURCE_BUILTIN(room_set_camera)
{
    if (RoomView* view = ViewArg(args)) view->cameraId = HVGetInt32(args, 2);
}

ZK_RESOURCE_BUILTIN(room_add)
{
    SetResultReal(result, Room_Add());
}

ZK_RESOURCE_BUILTIN(room_duplicate)
{
    SetResultReal(result, Room_Duplicate(HVGetInt32(args, 0)));
}

ZK_RESOURCE_BUILTIN(room_assign)
{
    // The error is raised only when Room_Assign returns false.
    if (!Room_Assign(HVGetInt32(args, 0), HVGetInt32(args, 1))) RaiseRuntimeError("Error assigning a room.");
}

ZK_RESOURCE_BUILTIN(room_instance_add)
{
    CRoom* room = RoomArg(args);
    // Both coordinates are brought into range before the record is made, so what
    // Room_AddInstanceRecord receives can be truncated to 32 bits.
    const float x = RecordCoordinate(HVGetFloat(args, 1));
    const float y = RecordCoordinate(HVGetFloat(args, 2));
    const int32_t object = HVGetInt32(args, 3);
    FreeRValue(&result);
    if (!room) {
        // No room: a reference whose whole payload is set.
        result.v64 = -1;
        result.flags = 0;
        result.kind = VALUE_REF;
        return;
    }
    InitInstanceRef(result, Room_AddInstanceRecord(room, x, y, object));
}

ZK_RESOURCE_BUILTIN(room_instance_clear)
{
    Room_ClearInstanceRecords(RoomArg(args));
}

ZK_RESOURCE_BUILTIN(asset_get_index)
{
    int32_t type = ASSET_NONE;
    SetResultReal(result, Asset_FindByName(HVGetString(args, 0), &type));
}

ZK_RESOURCE_BUILTIN(asset_get_type)
{
    int32_t type = ASSET_NONE;
    // The index found is dropped and only the type is used. It starts as ASSET_NONE, so that is
    // the answer whenever the lookup leaves it untouched.
    Asset_FindByName(HVGetString(args, 0), &type);
    SetResultReal(result, type);
}
