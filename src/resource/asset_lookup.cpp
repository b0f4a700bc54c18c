#include "resource/asset_lookup.h"

#include <cstring>

#include "asset/sprite_table.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object/path_table.h"
#include "room/room_table.h"
#include "sequence/timeline.h"
#include "vm/script.h"

namespace {

// The first object in table order named `name`; a match with a negative
// index ends the search.
int32_t FindObject(const char* name)
{
    int32_t found = -1;
    bool done = false;
    ObjectTable_ForEach([&](CObject* o) {
        if (done || !o->m_pName || std::strcmp(o->m_pName, name) != 0) return;
        done = true;
        found = o->m_index >= 0 ? o->m_index : -1;
    });
    return found;
}

struct AssetTable {
    int32_t type;
    int32_t (*find)(const char* name);
};

const AssetTable kSearchOrder[] = {
    {ASSET_OBJECT, FindObject},
    {ASSET_SPRITE, Sprite_Find},
    {ASSET_PATH, Path_Find},
    {ASSET_TIMELINE, TimeLine_Find},
    {ASSET_SCRIPT, Script_FindId},
    {ASSET_ROOM, Room_FindByName},
};

} // namespace

int32_t Asset_FindByName(const char* name, int32_t* type)
{
    if (!name) return -1;
    for (const AssetTable& table : kSearchOrder) {
        const int32_t index = table.find(name);
        if (index >= 0) {
            *type = table.type;
            return index;
        }
    }
    return -1;
}
