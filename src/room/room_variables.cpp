// The running room as global built-in variables. Writing `room` asks for a
// room change. Without a room, room reads -1, instance_count -1, instance_id
// -4, room_width and room_height 0, room_caption "", room_persistent 0 and
// room_speed the frame rate in use, and writes change nothing. With layers
// and cameras the room's speed is the frame rate in use, and writing it sets
// the target frame rate as well.
#include "room/room_variables.h"

#include "core/main_loop_state.h"
#include "object/instance.h"
#include "room/room.h"
#include "room/room_table.h"
#include "room/run_commands.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

namespace {

// Also the answer for a negative index and for one past the last active instance.
constexpr int32_t kNoInstance = -4;

bool GV_Room(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, CurrentRoom ? CurrentRoomIndex : -1);
}

// The number is rounded but not checked against the room table here; Run_RoomGoto receives
// whatever index results.
bool SV_Room(CInstance*, int32_t, RValue* value)
{
    Run_RoomGoto(VarRoundInt(VarNumber(value)));
    return true;
}

bool GV_RoomFirst(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Room_First());
}

bool GV_RoomLast(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Room_Last());
}

// Counts active instances only. GV_InstanceId walks the same list, so its useful indexes run from
// 0 to this number less one.
bool GV_InstanceCount(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, CurrentRoom ? CurrentRoom->activeInstances.count : -1);
}

// Each read walks the list from its start: index 2 passes two instances and returns the third. A
// loop over all indexes therefore takes quadratic time, and creating or removing instances on the
// way shifts the later indexes.
bool GV_InstanceId(CInstance*, int32_t arrayIndex, RValue* result)
{
    if (!CurrentRoom || arrayIndex < 0) return VarSetReal(result, kNoInstance);
    int32_t n = arrayIndex;
    for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->i_roomnext)
        if (n-- == 0) return VarSetReal(result, i->i_id);
    return VarSetReal(result, kNoInstance);
}

bool GV_RoomWidth(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, CurrentRoom ? CurrentRoom->width : 0);
}

bool SV_RoomWidth(CInstance*, int32_t, RValue* value)
{
    // Converted before the room is looked at, so a value that is not a number is treated the same
    // with and without a room. The other setters here do likewise.
    const int32_t v = VarRoundInt(VarNumber(value));
    if (CurrentRoom) CurrentRoom->width = v;
    return true;
}

bool GV_RoomHeight(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, CurrentRoom ? CurrentRoom->height : 0);
}

bool SV_RoomHeight(CInstance*, int32_t, RValue* value)
{
    const int32_t v = VarRoundInt(VarNumber(value));
    if (CurrentRoom) CurrentRoom->height = v;
    return true;
}

bool GV_RoomCaption(CInstance*, int32_t, RValue* result)
{
    // A room whose caption is null also reads as an empty text.
    CreateStringRValue(result, CurrentRoom && CurrentRoom->caption ? CurrentRoom->caption : "");
    return true;
}

bool GV_RoomSpeed(CInstance*, int32_t, RValue* result)
{
    // Only without layers and cameras does the room's own field count; otherwise it is passed over
    // even when a room runs.
    if (!UseLayersAndCameras && CurrentRoom) return VarSetReal(result, CurrentRoom->speed);
    return VarSetReal(result, GetCurrentFrameRate());
}

bool SV_RoomSpeed(CInstance*, int32_t, RValue* value)
{
    const int32_t v = VarRoundInt(VarNumber(value));
    // The field is written even with layers, where GV_RoomSpeed does not read it: Room_Serialise
    // takes the speed from here.
    if (CurrentRoom) CurrentRoom->speed = v;
    if (UseLayersAndCameras) SetTargetFrameRate(v);
    return true;
}

bool GV_RoomPersistent(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, CurrentRoom && CurrentRoom->persistent ? 1.0 : 0.0);
}

bool SV_RoomPersistent(CInstance*, int32_t, RValue* value)
{
    const bool v = VarFlag(VarNumber(value));
    if (CurrentRoom) CurrentRoom->persistent = v;
    return true;
}

} // namespace

void RegisterRoomOrderVariables()
{
    // Of these three only `room` can be given a setter; the first and last room follow from
    // RoomOrder.
    AddBuiltinVariable("room", GV_Room, SV_Room);
    AddBuiltinVariable("room_first", GV_RoomFirst, nullptr);
    AddBuiltinVariable("room_last", GV_RoomLast, nullptr);
}

// A null in the last place means that no setter is registered, as for the count, the ids and the
// caption.
void RegisterRunningRoomVariables()
{
    AddBuiltinVariable("instance_count", GV_InstanceCount, nullptr);
    AddBuiltinVariable("instance_id", GV_InstanceId, nullptr);
    AddBuiltinVariable("room_width", GV_RoomWidth, SV_RoomWidth);
    AddBuiltinVariable("room_height", GV_RoomHeight, SV_RoomHeight);
    AddBuiltinVariable("room_caption", GV_RoomCaption, nullptr);
    AddBuiltinVariable("room_speed", GV_RoomSpeed, SV_RoomSpeed);
    AddBuiltinVariable("room_persistent", GV_RoomPersistent, SV_RoomPersistent);
}
