// The room table: every room of the game by room index (template rooms from
// the ROOM chunk and rooms added at run time; an entry may be empty), the
// room order of the game, and the live rooms (the played copy of each room
// index, kept while the room is persistent).
#pragma once

#include <cstdint>
#include <vector>

class CObject;
class CRoom;

extern std::vector<CRoom*> RoomTable;
extern std::vector<int32_t> RoomOrder;
extern std::vector<CRoom*> RoomStateTable;

// Deletes every room and empties the table and the order.
void Room_Init();
void Room_Append(CRoom* room);
int32_t Room_Count();
int32_t Room_CountPresent();
bool Room_Exists(int32_t index);
CRoom* Room_Get(int32_t index);
// "<undefined>" for an index without a room.
const char* Room_GetName(int32_t index);
int32_t Room_FindByName(const char* name);
int32_t Room_IndexOf(const CRoom* room);
void Room_SetOrder(const std::vector<int32_t>& order);
int32_t Room_First();
int32_t Room_Last();
int32_t Room_Previous(int32_t room);
int32_t Room_Next(int32_t room);
int32_t Room_Add();
int32_t Room_Duplicate(int32_t index);
bool Room_Assign(int32_t target, int32_t source);
int32_t Room_AddInstanceRecord(CRoom* room, float x, float y, int32_t objectIndex);
void Room_ClearInstanceRecords(CRoom* room);
// Whether an instance of the object lives in a played room (the current
// room or a kept persistent one), active or deactivated.
bool Room_HasInstanceOf(const CObject* object);
// Deletes the live rooms and then the template rooms.
void Room_Free();
