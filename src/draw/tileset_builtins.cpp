// Tile-set built-ins registered with the layer built-ins: the texture and
// UVs (with the other resource information built-ins), the name, and the
// information struct with the animated tiles.
#include "draw/draw_builtins.h"

#include <cstring>
#include <string>
#include <vector>

#include "asset/background.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/script_object.h"

namespace {

// Row t of the animation table (the words need not be aligned).
std::vector<uint32_t> FrameRow(const CBackground& tileset, int32_t t)
{
    std::vector<uint32_t> row(static_cast<size_t>(tileset.framesPerTile));
    std::memcpy(row.data(), tileset.frames + static_cast<size_t>(t) * row.size(), row.size() * sizeof(uint32_t));
    return row;
}

// The animated tiles: a member per tile whose row leaves its own index
// before the first 0, holding the row up to that 0.
void AddFrames(ScriptObject* owner, const CBackground& tileset)
{
    RValue frames;
    ScriptObject* f = NewPlainStruct(&frames);
    if (tileset.frames && tileset.framesPerTile > 0) {
        for (int32_t t = 0; t < tileset.tileCount; ++t) {
            const std::vector<uint32_t> row = FrameRow(tileset, t);
            if (row[0] == 0) continue;
            size_t length = 0;
            bool animated = false;
            while (length < row.size() && row[length] != 0) {
                if (row[length] != static_cast<uint32_t>(t)) animated = true;
                ++length;
            }
            if (!animated) continue;
            RefArray* a = CreateRefArray();
            a->Resize(static_cast<int32_t>(length));
            for (size_t i = 0; i < length; ++i) InitReal(a->items[i], row[i]);
            RValue list;
            CreateArrayRValue(&list, a);
            f->AddRValue(std::to_string(t).c_str(), &list, 0);
            FreeRValue(&list);
        }
    }
    owner->AddRValue("frames", &frames, 0);
    FreeRValue(&frames);
}

} // namespace

void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CreateStringRValue(&result, Background_GetName(HVGetInt32(args, 0)));
}

void F_TilesetGetInfo(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CBackground* tileset = Background_Get(HVGetInt32(args, 0));
    if (!tileset) return;
    ScriptObject* s = NewPlainStruct(&result);
    s->AddReal("width", tileset->width);
    s->AddReal("height", tileset->height);
    int16_t entryTexture = -1;
    if (tileset->entryData) std::memcpy(&entryTexture, tileset->entryData + 20, sizeof entryTexture);
    s->AddReal("texture", tileset->entryData ? entryTexture : tileset->texture);
    s->AddReal("tile_width", tileset->tileWidth);
    s->AddReal("tile_height", tileset->tileHeight);
    s->AddReal("tile_horizontal_separator", tileset->tileHSeparator);
    s->AddReal("tile_vertical_separator", tileset->tileVSeparator);
    s->AddReal("tile_columns", tileset->tileColumns);
    s->AddReal("tile_count", tileset->tileCount);
    s->AddReal("frame_count", tileset->framesPerTile);
    s->AddReal("frame_length_ms", static_cast<double>(tileset->frameLength) / 1000.0);
    AddFrames(s, *tileset);
}

namespace {

const BuiltinEntry kTilesetEntries[] = {
    {"tileset_get_texture", F_TilesetGetTexture, 1},
    {"tileset_get_uvs", F_TilesetGetUVs, 1},
    {"tileset_get_name", F_TilesetGetName, 1},
    {"tileset_get_info", F_TilesetGetInfo, 1},
};

} // namespace

void RegisterTilesetFunctions()
{
    AddBuiltinFunctions(kTilesetEntries);
}
