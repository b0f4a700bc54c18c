#include "resource/asset_lookup.h"

#include "asset/sprite_table.h"
#include "object/object_table.h"
#include "object/path_table.h"
#include "room/room_table.h"
#include "sequence/animcurve.h"
#include "sequence/timeline.h"
#include "vm/script.h"

namespace {

struct AssetTable {
    int32_t type;
    int32_t (*find)(const char* name);
    bool (*exists)(int32_t index);
    const char* (*name)(int32_t index);
};

const AssetTable kSearchOrder[] = {
    {ASSET_OBJECT, Object_FindByName, Object_Exists, Object_GetName},
    {ASSET_SPRITE, Sprite_Find, Sprite_Exists, Sprite_GetName},
    {ASSET_PATH, Path_Find, Path_Exists, Path_GetName},
    {ASSET_TIMELINE, TimeLine_Find, TimeLine_Exists, TimeLine_GetName},
    {ASSET_SCRIPT, Script_FindId, Script_Exists, Script_GetName},
    {ASSET_ROOM, Room_FindByName, Room_Exists, Room_GetName},
    {ASSET_ANIMCURVE, AnimationCurve_FindIndex, AnimationCurve_Exists, AnimationCurve_GetName},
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

const char* Asset_GetName(int32_t index, int32_t type)
{
    for (const AssetTable& table : kSearchOrder)
        if (table.type == type) return table.exists(index) ? table.name(index) : nullptr;
    return nullptr;
}
