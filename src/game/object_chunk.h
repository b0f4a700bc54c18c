// Reads the objects of the loaded game data (the OBJT chunk the loader kept)
// into the object table, and releases them with the game data.
#pragma once

// True also when the file has no objects. A damaged chunk ends the load with
// "Error in the game data, chunk OBJT: ..." (GameData_LastError) and false.
bool ObjectChunk_Load();
// Releases the objects, the event object lists and the collision pairs.
void ObjectChunk_Free();
