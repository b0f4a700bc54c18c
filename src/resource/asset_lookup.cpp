/*
 * Translates between asset names and index and type pairs through one table of function pointers,
 * a row for each kind of asset. A name lookup walks the rows in order, while the reverse lookup
 * picks its row by type code. A new kind of asset needs a row here, and its position decides which
 * asset wins when names clash.
 */
#include "resource/asset_lookup.h"

#include "asset/background.h"
#include "asset/font_table.h"
#include "asset/sprite_table.h"
#include "audio/audio_sound.h"
#include "core/game_header_info.h"
#include "object/object_table.h"
#include "object/path_table.h"
#include "render/shader_table.h"
#include "room/room_table.h"
#include "sequence/animcurve.h"
#include "sequence/sequence.h"
#include "sequence/timeline.h"
#include "vm/script.h"

namespace {

// A sound counts as existing when it has a name. The wrapper gives that test the signature the
// table needs.
bool SoundExists(int32_t index)
{
    return Audio_SoundAssetName(index) != nullptr;
}

bool BackgroundExists(int32_t index)
{
    return Background_Get(index) != nullptr;
}

struct AssetTable {
    int32_t type;
    int32_t (*find)(const char* name);
    bool (*exists)(int32_t index);
    const char* (*name)(int32_t index);
};

// Backgrounds are tilesets in version-2 game data; their row answers with
// the type the data uses.
const AssetTable kSearchOrder[] = {
    {ASSET_OBJECT, Object_FindByName, Object_Exists, Object_GetName},
    {ASSET_SPRITE, Sprite_Find, Sprite_Exists, Sprite_GetName},
    {ASSET_SOUND, Audio_FindSoundByName, SoundExists, Audio_SoundAssetName},
    {ASSET_BACKGROUND, Background_Find, BackgroundExists, Background_GetName},
    {ASSET_PATH, Path_Find, Path_Exists, Path_GetName},
    {ASSET_FONT, Font_Find, Font_Exists, Font_GetName},
    {ASSET_TIMELINE, TimeLine_Find, TimeLine_Exists, TimeLine_GetName},
    {ASSET_SCRIPT, Script_FindId, Script_Exists, Script_GetName},
    {ASSET_ROOM, Room_FindByName, Room_Exists, Room_GetName},
    {ASSET_SHADER, Shader_Find, Shader_Exists, Shader_GetName},
    {ASSET_SEQUENCE, Sequence_FindIndex, Sequence_Exists, Sequence_GetName},
    {ASSET_ANIMCURVE, AnimationCurve_FindIndex, AnimationCurve_Exists, AnimationCurve_GetName},
};

} // namespace

int32_t Asset_FindByName(const char* name, int32_t* type)
{
    if (!name) return -1;
    for (const AssetTable& table : kSearchOrder) {
        const int32_t index = table.find(name);
        // Index 0 is a valid asset, so only a negative result moves on to the next table.
        if (index >= 0) {
            *type = table.type == ASSET_BACKGROUND && UseLayerModel ? ASSET_TILESET : table.type;
            return index;
        }
    }
    return -1;
}

const char* Asset_GetName(int32_t index, int32_t type)
{
    // No row carries the tileset code, so it is folded into the background row. A pair such as 3
    // and ASSET_TILESET from Asset_FindByName therefore resolves through Background_GetName(3).
    if (type == ASSET_TILESET) type = ASSET_BACKGROUND;
    for (const AssetTable& table : kSearchOrder)
        if (table.type == type) return table.exists(index) ? table.name(index) : nullptr;
    return nullptr;
}
