// The asset lookup: an asset's name to its index and asset type code across
// the resource tables. Names compare byte for byte; the first table in the
// search order that holds the name wins: objects, sprites, sounds,
// backgrounds (tilesets in version-2 game data), paths, fonts, timelines,
// scripts (their function id, index + 100000), rooms, shaders, sequences,
// animation curves.
#pragma once

#include <cstdint>

enum AssetType : int32_t {
    ASSET_NONE = -1,
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_BACKGROUND = 4,
    ASSET_PATH = 5,
    ASSET_SCRIPT = 6,
    ASSET_FONT = 7,
    ASSET_TIMELINE = 8,
    ASSET_TILESET = 9,
    ASSET_SHADER = 10,
    ASSET_SEQUENCE = 11,
    ASSET_ANIMCURVE = 12,
};

// The index (a script's function id) of the named asset with its type in
// *type; -1 with *type unchanged when no asset has the name.
int32_t Asset_FindByName(const char* name, int32_t* type);
// The name of the asset (index, type) among the tables the lookup searches;
// null when there is no such asset.
const char* Asset_GetName(int32_t index, int32_t type);
