// Room copies: a room is played as a copy of its template (room start), and
// room_duplicate / room_assign make copies too. The copy takes the settings,
// backgrounds, views, layers and elements (keeping their ids), shares or
// copies the placed-instance and tile records, and with `create` builds the
// placed instances (their events run later, at room start, in the order of
// createdInstanceIds). Instances already running in the source are copied
// with their ids.
#pragma once

class CRoom;
class CInstance;
struct RoomInstanceRecord;

void Room_AssignCopy(CRoom* destination, const CRoom* source, bool create);
// Builds one placed instance of a record into room d (no events run).
CInstance* Room_CreateFromRecord(CRoom* destination, const RoomInstanceRecord& record);
