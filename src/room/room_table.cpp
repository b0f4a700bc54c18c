/*
 * Holds the rooms of the game and answers lookups by index, name or pointer, with null or -1 for
 * what is not found. RoomTable owns its rooms; they are appended or replaced in place, so an index
 * stays good until Room_Free. RoomOrder holds indexes and is set separately, so a room from
 * Room_Add or Room_Duplicate has no neighbours in it. RoomStateTable holds the live rooms, which
 * are searched and freed here but not added.
 */
#include "room/room_table.h"

#include <cstdio>
#include <cstring>

#include "object/instance.h"
#include "room/camera.h"
#include "room/camera_manager.h"
#include "room/room.h"
#include "room/room_copy.h"

std::vector<CRoom*> RoomTable;
std::vector<int32_t> RoomOrder;
std::vector<CRoom*> RoomStateTable;

void Room_Init()
{
    Room_Free();
}

// The table takes ownership: Room_Free deletes the room. A null keeps an empty entry, so later
// rooms retain their index.
void Room_Append(CRoom* room)
{
    RoomTable.push_back(room);
}

int32_t Room_Count()
{
    return static_cast<int32_t>(RoomTable.size());
}

// Not a bound for indexes: with rooms at 0 and 2 and an empty entry at 1 this gives 2, while
// Room_Count gives 3.
int32_t Room_CountPresent()
{
    int32_t n = 0;
    for (CRoom* r : RoomTable)
        if (r) ++n;
    return n;
}

bool Room_Exists(int32_t index)
{
    return Room_Get(index) != nullptr;
}

CRoom* Room_Get(int32_t index)
{
    if (index < 0 || index >= Room_Count()) return nullptr;
    return RoomTable[static_cast<size_t>(index)];
}

const char* Room_GetName(int32_t index)
{
    const CRoom* room = Room_Get(index);
    return room && room->name ? room->name : "<undefined>";
}

// Upper and lower case differ, and the first of several rooms with the same name wins.
int32_t Room_FindByName(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < Room_Count(); ++i) {
        const CRoom* room = RoomTable[static_cast<size_t>(i)];
        if (room && room->name && std::strcmp(room->name, name) == 0) return i;
    }
    return -1;
}

// A null pointer matches the first empty entry.
int32_t Room_IndexOf(const CRoom* room)
{
    for (int32_t i = 0; i < Room_Count(); ++i)
        if (RoomTable[static_cast<size_t>(i)] == room) return i;
    return -1;
}

void Room_SetOrder(const std::vector<int32_t>& order)
{
    RoomOrder = order;
}

int32_t Room_First()
{
    return RoomOrder.empty() ? -1 : RoomOrder.front();
}

int32_t Room_Last()
{
    return RoomOrder.empty() ? -1 : RoomOrder.back();
}

// With the order 4, 2, 9, room 2 gives 4, while room 4 and a room outside the order give -1. The
// size test comes first because front() needs an entry.
int32_t Room_Previous(int32_t room)
{
    if (RoomOrder.size() < 2 || RoomOrder.front() == room) return -1;
    for (size_t i = 1; i < RoomOrder.size(); ++i)
        if (RoomOrder[i] == room) return RoomOrder[i - 1];
    return -1;
}

// Searches from the back, so for a room listed twice its later place counts: in 3, 5, 3, 7 the
// room after 3 is 7.
int32_t Room_Next(int32_t room)
{
    if (RoomOrder.size() < 2 || RoomOrder.back() == room) return -1;
    for (size_t i = RoomOrder.size() - 1; i-- > 0;)
        if (RoomOrder[i] == room) return RoomOrder[i + 1];
    return -1;
}

namespace {

// Index 12 gives "__newroom12". The buffer ends with this function, so the room has to keep its
// own copy.
void NameNewRoom(CRoom* room, int32_t index)
{
    char name[128];
    std::snprintf(name, sizeof name, "__newroom%d", index);
    room->SetName(name);
}

} // namespace

int32_t Room_Add()
{
    const int32_t n = Room_Count();
    CRoom* room = new CRoom;
    NameNewRoom(room, n);
    room->speed = 30;
    room->hasRecord = true;
    RoomTable.push_back(room);
    return n;
}

int32_t Room_Duplicate(int32_t index)
{
    const CRoom* source = Room_Get(index);
    if (!source) return -1;
    const int32_t n = Room_Count();
    CRoom* room = new CRoom;
    room->ownsRecordCopy = true;
    // Growing the table may move its entries, but `source` points to the room itself and stays
    // valid.
    RoomTable.push_back(room);
    Room_AssignCopy(room, source, false);
    // A duplicate is a room of its own: its view cameras are not released
    // when a room ends.
    for (const RoomView& view : room->views)
        if (CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) camera->isRoomClone = false;
    NameNewRoom(room, n);
    return n;
}

// The old room is deleted last: its name is still needed, and with equal indexes it is also what
// the copy reads. The index stays good, but pointers to the old room do not.
bool Room_Assign(int32_t target, int32_t source)
{
    if (!Room_Exists(target) || !Room_Exists(source)) return false;
    // The slot holds a room to be entered later: it takes the source's
    // settings, layers and placed-instance records, and its instances are
    // made from those records when the room starts, not now (instances made
    // now would be live in no room and run their events).
    CRoom* room = new CRoom;
    Room_AssignCopy(room, RoomTable[static_cast<size_t>(source)], false);
    CRoom* old = RoomTable[static_cast<size_t>(target)];
    room->SetName(old->name);
    RoomTable[static_cast<size_t>(target)] = room;
    delete old;
    return true;
}

// Positions are cut toward zero, so -3.7 is stored as -3. The id comes from the global counter,
// and only a record is made, no instance.
int32_t Room_AddInstanceRecord(CRoom* room, float x, float y, int32_t objectIndex)
{
    if (!room) return -1;
    RoomInstanceRecord rec;
    rec.x = static_cast<int32_t>(x);
    rec.y = static_cast<int32_t>(y);
    rec.objectIndex = objectIndex;
    rec.id = ++LastInstanceId;
    room->fileInstances.push_back(rec);
    room->hasRecord = true;
    return rec.id;
}

void Room_ClearInstanceRecords(CRoom* room)
{
    if (room) room->fileInstances.clear();
}

namespace {

bool ListHolds(const CInstance* first, const CObject* object)
{
    for (const CInstance* i = first; i; i = i->i_roomnext)
        if (i->i_object == object) return true;
    return false;
}

bool RoomHolds(const CRoom* room, const CObject* object)
{
    return room && (ListHolds(room->activeInstances.first, object) ||
                    ListHolds(room->deactivatedInstances.first, object));
}

} // namespace

// Compares the exact object, so an instance of a child object does not count. Empty entries are
// passed over by RoomHolds.
bool Room_HasInstanceOf(const CObject* object)
{
    if (RoomHolds(CurrentRoom, object)) return true;
    for (const CRoom* room : RoomStateTable)
        if (RoomHolds(room, object)) return true;
    return false;
}

void Room_Free()
{
    // Cleared first, so no code run by the deletions below finds a current room that is already
    // gone.
    CurrentRoom = nullptr;
    for (CRoom*& room : RoomStateTable) {
        delete room;
        room = nullptr;
    }
    RoomStateTable.clear();
    for (CRoom*& room : RoomTable) {
        delete room;
        room = nullptr;
    }
    RoomTable.clear();
    RoomOrder.clear();
}
