// Tilemap built-ins: find, create and destroy tilemap elements, move them,
// change their tileset, size and mask, read and write cells by cell or by
// room pixel position, the global tile mask, and the tile data word helpers
// (bits 0-18 tile index, 28 mirror, 29 flip, 30 rotate).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "asset/background.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "room/layer_builtin_support.h"
#include "room/layer_builtins.h"
#include "room/layer_manager.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "render/view_state.h"
#include "room/room.h"
#include "room/tilemap_draw.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

using namespace LayerManager;

// Nineteen one bits cover indices 0 to 524287. Index 0 counts as "no tile" in tile_get_empty and
// when drawing, whatever the higher flag bits hold.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kMirrorBit = 0x10000000;
constexpr uint32_t kFlipBit = 0x20000000;
constexpr uint32_t kRotateBit = 0x40000000;
// Larger maps would ask the allocator for more than a gigabyte.
constexpr int64_t kMaxCells = int64_t{1} << 28;

// Resolves the element named by args[0] in the working room, or gives null, which each caller
// tests. The downcast relies on the lookup returning only elements of the kind asked for.
CLayerTilemapElement* Tilemap(RValue* args)
{
    return static_cast<CLayerTilemapElement*>(Layer_ElementFromArg(Layer_WorkingRoom(), args, 0, ELEMENT_TILEMAP));
}

// Looks the tileset up again on each call because the map stores only its index, so a change made
// through tilemap_tileset applies from the next call. A null result means the index names no
// tileset, and callers must handle it.
const CBackground* Tileset(const CLayerTilemapElement* map)
{
    return Background_Get(map->tilesetIndex);
}

// Cell storage of w x h zero words; null for no cells or a size too large.
uint32_t* AllocCells(int32_t width, int32_t height)
{
    // Multiplied in 64 bits, since 65536 x 65536 would already wrap in 32 and slip past the limit
    // below.
    const int64_t cells = static_cast<int64_t>(width) * height;
    // The sides are tested as well as the product, because two negative sizes such as -2 x -3
    // multiply to a plausible 6.
    if (width <= 0 || height <= 0 || cells > kMaxCells) return nullptr;
    return static_cast<uint32_t*>(MemoryManager::Alloc(static_cast<size_t>(cells) * 4, true));
}

// Changes the size while keeping the cells that both sizes share, anchored at the top left; new
// cells are zero, which is empty. Going from 4 x 3 to 6 x 2 copies two rows of four words, leaves
// two empty cells at the end of each row and drops the third row.
void Resize(CLayerTilemapElement* map, int32_t width, int32_t height)
{
    if (width == map->width && height == map->height) return;
    // A resized map has at least one cell each way, so setting the width of a 0 x 0 map to 5 makes
    // it 5 x 1.
    width = std::max(width, 1);
    height = std::max(height, 1);
    uint32_t* cells = AllocCells(width, height);
    // The new block is obtained before the old one is touched, so a size that is refused leaves
    // the map exactly as it was.
    if (!cells) return;
    if (map->tiles) {
        const int32_t rows = std::min(height, map->height);
        const int32_t columns = std::min(width, map->width);
        // Copied row by row because the two blocks have different strides: a row starts at y *
        // width in the new one and at y * map->width in the old one. One large copy would shift
        // each row after the first.
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(cells + static_cast<int64_t>(y) * width, map->tiles + static_cast<int64_t>(y) * map->width,
                        static_cast<size_t>(columns) * 4);
    }
    // The old block may go only after the copy. Pointer, width and height must then change
    // together, since cell addresses and bounds checks elsewhere depend on all three agreeing.
    MemoryManager::Free(map->tiles);
    map->tiles = cells;
    map->width = width;
    map->height = height;
}

// Finds a layer's tilemap by searching the layer for an element that carries the layer's own name.
// The result is -1 when there is no such element or when it is of another kind.
void F_TilemapGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The failure value is set before any check, so an early return leaves a valid result. The
    // other built-ins here follow the same pattern, and their later code may write result.val
    // alone.
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_tilemap_get_id() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) {
        OutputConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    if (!layer->name) return;
    const CLayerElement* element = Layer_FindNamedElement(layer, layer->name);
    if (element && element->kind == ELEMENT_TILEMAP) result.val = element->id;
}

void F_TilemapExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, 0.0);
    if (!Layer_CheckCount(argc, 2, "layer_tilemap_exists() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) {
        OutputConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    // Only the given layer is searched, so the id of a tilemap that sits on another layer gives 0.
    // The kind is tested as well, because the id may belong to a different sort of element.
    const CLayerElement* element = Layer_FindElementOnLayer(layer, HVGetInt32(args, 1));
    result.val = element && element->kind == ELEMENT_TILEMAP ? 1.0 : 0.0;
}

// Arguments are layer, x, y, tileset, width and height. The tileset index is stored without a
// lookup; the functions that need the tileset resolve it when they run.
void F_TilemapCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 6, "layer_tilemap_create() - wrong number of arguments")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayer* layer = Layer_FromArg(room, args, 0);
    if (!layer) {
        RaiseRuntimeError("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    // Allocated only after the layer is known to exist, so the failure path above has no element
    // to release.
    auto* map = static_cast<CLayerTilemapElement*>(AllocElement(ELEMENT_TILEMAP));
    map->tilesetIndex = HVGetInt32(args, 3);
    map->x = HVGetFloat(args, 1);
    map->y = HVGetFloat(args, 2);
    // Negative sizes become 0. AllocCells then gives null, and the map exists without cells until
    // a resize provides some.
    map->width = std::max(HVGetInt32(args, 4), 0);
    map->height = std::max(HVGetInt32(args, 5), 0);
    map->tiles = AllocCells(map->width, map->height);
    // From here the element belongs to the room's layer, and the id returned is what scripts pass
    // to the other tilemap functions.
    result.val = AddNewElement(room, layer, map, Layer_IsRunningRoom(room));
}

void F_TilemapDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_tilemap_destroy() - wrong number of arguments")) return;
    // The result stays -1 whether or not an element was removed, so scripts cannot read success
    // from it.
    const int32_t id = HVGetInt32(args, 0);
    if (CRoom* room = Layer_WorkingRoom()) RemoveElement(room, id, true, false);
}

// Plain property accessors: the value is fetched only for a found tilemap.
struct TilemapSetter {
    const char* countMessage;
    int argc;
    // Called only after the argument count matched and the tilemap was found, so it may read
    // args[1] and use the map without checks of its own.
    void (*store)(CLayerTilemapElement* map, RValue* args);
};
struct TilemapGetter {
    const char* countMessage;
    double (*read)(const CLayerTilemapElement* map);
};

// Rows are picked by position through the enum below, so the two must keep the same order. The
// size setters pass the map's current other side to Resize, which therefore changes one dimension
// at a time.
const TilemapSetter kSetters[] = {
    {"tilemap_tileset() - wrong number of arguments", 2,
     [](CLayerTilemapElement* m, RValue* a) { m->tilesetIndex = HVGetInt32(a, 1); }},
    {"tilemap_x() - wrong number of arguments", 2, [](CLayerTilemapElement* m, RValue* a) { m->x = HVGetFloat(a, 1); }},
    {"tilemap_y() - wrong number of arguments", 2, [](CLayerTilemapElement* m, RValue* a) { m->y = HVGetFloat(a, 1); }},
    {"tilemap_set_width() - wrong number of arguments", 2,
     [](CLayerTilemapElement* m, RValue* a) { Resize(m, HVGetInt32(a, 1), m->height); }},
    {"tilemap_set_height() - wrong number of arguments", 2,
     [](CLayerTilemapElement* m, RValue* a) { Resize(m, m->width, HVGetInt32(a, 1)); }},
};
enum { kSetTileset, kSetX, kSetY, kSetWidth, kSetHeight };

// Same pairing as the setters: the position of a row is its value in the enum that follows, and a
// row inserted in only one of them would make the later names read the wrong property.
const TilemapGetter kGetters[] = {
    {"tilemap_get_tileset() - wrong number of arguments",
     [](const CLayerTilemapElement* m) { return static_cast<double>(m->tilesetIndex); }},
    {"tilemap_get_x() - wrong number of arguments", [](const CLayerTilemapElement* m) { return double{m->x}; }},
    {"tilemap_get_y() - wrong number of arguments", [](const CLayerTilemapElement* m) { return double{m->y}; }},
    {"tilemap_get_width() - wrong number of arguments",
     [](const CLayerTilemapElement* m) { return static_cast<double>(m->width); }},
    {"tilemap_get_height() - wrong number of arguments",
     [](const CLayerTilemapElement* m) { return static_cast<double>(m->height); }},
    {"tilemap_get_mask() - wrong number of arguments",
     [](const CLayerTilemapElement* m) { return static_cast<double>(m->tileMask); }},
};
enum { kGetTileset, kGetX, kGetY, kGetWidth, kGetHeight, kGetMask };

// One handler body serves all plain setters; N selects the row at compile time, which gives each
// registered name its own function pointer. The result stays -1 even when the store succeeds.
template <int N>
void F_TilemapSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, kSetters[N].argc, kSetters[N].countMessage)) return;
    if (CLayerTilemapElement* map = Tilemap(args)) kSetters[N].store(map, args);
}

template <int N>
void F_TilemapGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, kGetters[N].countMessage)) return;
    // An unknown tilemap leaves -1. Since x and y can really be -1, that value alone does not
    // prove failure for those two.
    if (CLayerTilemapElement* map = Tilemap(args)) result.val = kGetters[N].read(map);
}

// The tile width (or height) of the tilemap's tileset.
template <bool Width>
void F_TilemapGetTileSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    const char* name = Width ? "tilemap_get_tile_width" : "tilemap_get_tile_height";
    if (argc != 1) {
        RaiseRuntimeError("%s() - wrong number of arguments", name);
        return;
    }
    CLayerTilemapElement* map = Tilemap(args);
    if (!map) return;
    const CBackground* tileset = Tileset(map);
    // The tile size lives in the tileset, not in the map, so a map whose index names no tileset
    // cannot answer and raises an error.
    if (!tileset) {
        RaiseRuntimeError("%s() - could not find tileset for this map", name);
        return;
    }
    result.val = Width ? tileset->tileWidth : tileset->tileHeight;
}

void F_TilemapSetMask(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, "tilemap_set_mask() - wrong number of arguments")) return;
    CLayerTilemapElement* map = Tilemap(args);
    if (!map) {
        OutputConsole->Output("tilemap_set_mask() - couldn't find specified tilemap\n");
        return;
    }
    // The mask does not rewrite stored cells. It is applied when an index is validated and when
    // the map is drawn, so bits hidden by a narrow mask come back once the mask is widened.
    map->tileMask = HVGetUint32(args, 1);
}

void F_TilemapGetFrame(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "tilemap_get_frame() - wrong number of arguments")) return;
    CLayerTilemapElement* map = Tilemap(args);
    if (!map) {
        OutputConsole->Output("tilemap_get_frame() - couldn't find specified tilemap\n");
        return;
    }
    // This is the map's animation position as stored; DrawTilemap cuts it to a whole number before
    // choosing a frame.
    result.val = map->frame;
}

// Whether a word's tile index, masked by the map's and the global mask, lies
// inside the tileset (always true without a tileset).
bool IndexInTileset(const CLayerTilemapElement* map, const CBackground* tileset, uint32_t word)
{
    if (!tileset) return true;
    // Bits cleared by either mask do not count towards the limit. With a map mask of 0xFF, the
    // word 0x105 is tested as index 5 and passes in a tileset of 16 tiles, although the stored
    // word keeps all its bits.
    const uint32_t index = word & kTileIndexMask & map->tileMask & GetGlobalTileMask();
    return static_cast<int64_t>(index) < tileset->tileCount;
}

// Arguments are tilemap, tile word, cell x and cell y. The result is true only when the word was
// really written.
void F_TilemapSetCell(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitBool(result, false);
    if (!Layer_CheckCount(argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
    CLayerTilemapElement* map = Tilemap(args);
    if (!map) {
        OutputConsole->Output("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    if (!map->tiles) {
        OutputConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const int32_t cx = HVGetInt32(args, 2);
    const int32_t cy = HVGetInt32(args, 3);
    // A position outside the map gives false without a message, and is rejected before the tile
    // word is even fetched.
    if (cx < 0 || cx >= map->width || cy < 0 || cy >= map->height) return;
    // The word travels as a signed number and is reinterpreted, so all 32 bits survive: -1 becomes
    // 0xFFFFFFFF.
    const uint32_t word = static_cast<uint32_t>(HVGetInt32(args, 1));
    if (!IndexInTileset(map, Tileset(map), word)) {
        OutputConsole->Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    // Cells are stored row after row, so in a map 10 wide, cell (3, 2) is word 23. The row offset
    // is computed in 64 bits so that large maps do not wrap.
    map->tiles[cx + static_cast<int64_t>(cy) * map->width] = word;
    InitBool(result, true);
}

void F_TilemapGetCell(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 3, "tilemap_get() - wrong number of arguments")) return;
    CLayerTilemapElement* map = Tilemap(args);
    if (!map) {
        OutputConsole->Output("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    if (!map->tiles) {
        RaiseRuntimeError("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int32_t cx = HVGetInt32(args, 1);
    const int32_t cy = HVGetInt32(args, 2);
    // The unsigned word becomes a non-negative number, so -1 here can only mean that no cell was
    // read. The flags are included; tile_get_index extracts the index.
    if (cx >= 0 && cx < map->width && cy >= 0 && cy < map->height)
        result.val = map->tiles[cx + static_cast<int64_t>(cy) * map->width];
}

// The cell under a room pixel: the checks every pixel built-in makes (a
// missing tilemap or layer is logged, missing cells and a missing tileset
// raise errors ending in errorEnd), then the position (x, y fetched from
// args[firstCoordinate] on). False when a check failed or the pixel lies
// outside the map.
struct PixelCell {
    // CellAtPixel fills these only on success, so after a false result they still hold null and
    // -1.
    CLayerTilemapElement* map = nullptr;
    const CBackground* tileset = nullptr;
    int32_t cx = -1, cy = -1;
};

bool CellAtPixel(const char* name, const char* errorEnd, RValue* args, int firstCoordinate, PixelCell* out)
{
    CLayerTilemapElement* map = Tilemap(args);
    if (!map || !map->layer) {
        OutputConsole->Output("%s() - couldn't find specified tilemap\n", name);
        return false;
    }
    if (!map->tiles) {
        RaiseRuntimeError("%s() - tilemap element corrupted%s", name, errorEnd);
        return false;
    }
    const CBackground* tileset = Tileset(map);
    if (!tileset) {
        RaiseRuntimeError("%s() - could not find tileset for this map%s", name, errorEnd);
        return false;
    }
    // The coordinates start at args[2] for the setter, where args[1] is the tile word, and at
    // args[1] for the getters.
    const float x = HVGetFloat(args, firstCoordinate);
    const float y = HVGetFloat(args, firstCoordinate + 1);
    // The map's position is relative to its layer, so both offsets come off to reach map space.
    // With the map at 32, its layer at 8 and tiles 16 wide, room x 75 gives dx 35 and column 2.
    const float dx = x - (map->x + map->layer->x);
    const float dy = y - (map->y + map->layer->y);
    const int64_t pixelWidth = static_cast<int64_t>(tileset->tileWidth) * map->width;
    const int64_t pixelHeight = static_cast<int64_t>(tileset->tileHeight) * map->height;
    // The negated comparison also rejects NaN, which would pass a plain dx < 0 test. A tile size
    // or map size of 0 makes the pixel size 0 and rejects every position, so the divisions below
    // never see a zero tile size.
    if (!(dx >= 0.0f) || dx >= static_cast<float>(pixelWidth) || !(dy >= 0.0f) || dy >= static_cast<float>(pixelHeight))
        return false;
    out->map = map;
    out->tileset = tileset;
    out->cx = static_cast<int32_t>(std::floor(dx * (1.0f / static_cast<float>(tileset->tileWidth))));
    out->cy = static_cast<int32_t>(std::floor(dy * (1.0f / static_cast<float>(tileset->tileHeight))));
    return true;
}

// Gives the address of the cell, for reading or writing. Call it only after CellAtPixel succeeded,
// which guarantees a map with cells. The clamp catches float rounding near the right or bottom
// edge, where the computed cell could come out equal to the width or height. The pointer lasts
// until the map is resized.
uint32_t* CellWord(const PixelCell& cell)
{
    const int32_t cx = std::clamp(cell.cx, 0, cell.map->width - 1);
    const int32_t cy = std::clamp(cell.cy, 0, cell.map->height - 1);
    return &cell.map->tiles[cx + static_cast<int64_t>(cy) * cell.map->width];
}

void F_TilemapSetAtPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitBool(result, false);
    if (!Layer_CheckCount(argc, 4, "tilemap_set_at_pixel() - wrong number of arguments")) return;
    PixelCell cell;
    if (!CellAtPixel("tilemap_set_at_pixel", "\n", args, 2, &cell)) return;
    const uint32_t word = static_cast<uint32_t>(HVGetInt32(args, 1));
    // Same index test as tilemap_set, with the tileset that CellAtPixel already looked up.
    if (!IndexInTileset(cell.map, cell.tileset, word)) {
        OutputConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    *CellWord(cell) = word;
    InitBool(result, true);
}

void F_TilemapGetAtPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 3, "tilemap_get_at_pixel() - wrong number of arguments")) return;
    PixelCell cell;
    if (CellAtPixel("tilemap_get_at_pixel", "", args, 1, &cell)) result.val = *CellWord(cell);
}

// One body for both axes: Column chooses cx or cy and the name used in messages. A pixel outside
// the map leaves -1 without any message.
template <bool Column>
void F_TilemapGetCellAtPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    const char* name = Column ? "tilemap_get_cell_x_at_pixel" : "tilemap_get_cell_y_at_pixel";
    if (argc != 3) {
        RaiseRuntimeError("%s() - wrong number of arguments", name);
        return;
    }
    PixelCell cell;
    if (CellAtPixel(name, "", args, 1, &cell)) result.val = Column ? cell.cx : cell.cy;
}

void F_TilemapClear(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, "tilemap_clear() - wrong number of arguments")) return;
    CLayerTilemapElement* map = Tilemap(args);
    if (!map || !map->layer) return;
    if (!map->tiles) {
        RaiseRuntimeError("tilemap_clear() - tilemap element corrupted");
        return;
    }
    const uint32_t word = static_cast<uint32_t>(HVGetInt32(args, 1));
    // Each cell gets the complete word, flags included. Clearing with 0 makes the map draw
    // nothing, because DrawTilemap skips index 0. The count is taken in 64 bits, like the cell
    // offsets elsewhere.
    std::fill(map->tiles, map->tiles + static_cast<int64_t>(map->width) * map->height, word);
}

// The depth these built-ins draw at: the forced depth when forcing is on,
// else self's depth when self is an instance,
// else the current drawing depth, within -16000..16000.
float ScriptDrawDepth(CInstance* self)
{
    // A forced depth is returned as it is; the clamp applies only to the instance depth or the
    // current depth. An instance at depth 20000 draws at 16000.
    if (IsDrawDepthForced()) return GetForcedDrawDepth();
    const CInstance* instance = Instance_Of(self);
    return std::clamp(instance ? instance->i_depth : g_CurrentDepth, -16000.0f, 16000.0f);
}

void F_DrawTilemap(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 3, "draw_tilemap() - wrong number of arguments")) return;
    const CLayerTilemapElement* map = Tilemap(args);
    if (!map) {
        OutputConsole->Output("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (!map->tiles) {
        RaiseRuntimeError("draw_tilemap() - tilemap element corrupted");
        return;
    }
    const float x = HVGetFloat(args, 1);
    const float y = HVGetFloat(args, 2);
    // The position comes from the arguments alone: the map's own x and y and its layer's offset
    // are not added, so a script can draw the same map anywhere.
    DrawTilemap(g_ViewBounds, nullptr, *map, x, y, ScriptDrawDepth(self));
}

void F_DrawTile(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 5, "draw_tile() - wrong number of arguments")) return;
    // Unlike draw_tilemap, the first argument is a tileset index and not a tilemap, so no map or
    // cell storage is involved.
    const int32_t tilesetIndex = HVGetInt32(args, 0);
    const CBackground* tileset = Background_Get(tilesetIndex);
    if (!tileset) {
        OutputConsole->Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t word = static_cast<uint32_t>(HVGetInt32(args, 1));
    if (static_cast<int64_t>(word & kTileIndexMask) >= tileset->tileCount) {
        OutputConsole->Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    // Any frame number may be passed, since DrawTile reduces it modulo the tileset's frames per
    // tile.
    const int32_t frame = HVGetInt32(args, 2);
    const float x = HVGetFloat(args, 3);
    const float y = HVGetFloat(args, 4);
    DrawTile(tilesetIndex, word, frame, x, y, ScriptDrawDepth(self));
}

void F_TilemapSetGlobalMask(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "tilemap_set_global_mask() - wrong number of arguments")) return;
    // Shared by all tilemaps: it combines with each map's own mask when indices are checked and
    // when maps are drawn, and it leaves stored cells alone.
    SetGlobalTileMask(HVGetUint32(args, 0));
}

void F_TilemapGetGlobalMask(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Layer_SetReal(result, GetGlobalTileMask());
}

// Tile data words: the result is the word as a signed 32-bit number.
void SetWord(RValue& result, uint32_t word)
{
    result.val = static_cast<int32_t>(word);
}

template <uint32_t Bit>
void F_TileSetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    // Bit is a template argument, so each flag has its own function and this choice of name is
    // fixed for it.
    const char* name = Bit == kMirrorBit ? "tile_set_mirror" : Bit == kFlipBit ? "tile_set_flip" : "tile_set_rotate";
    if (argc != 2) {
        RaiseRuntimeError("%s() - wrong number of arguments", name);
        return;
    }
    // Flags arrive as numbers and count as on only above one half: 1 is on, while 0 and 0.5 are
    // off.
    const bool on = HVGetFloat(args, 1) > 0.5f;
    const uint32_t word = static_cast<uint32_t>(HVGetInt32(args, 0));
    // Only the one bit changes. Mirroring tile 5 turns 0x00000005 into 0x10000005, and switching
    // it off restores 0x00000005.
    SetWord(result, on ? word | Bit : word & ~Bit);
}

template <uint32_t Bit>
void F_TileGetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    const char* name = Bit == kMirrorBit ? "tilemap_tile_get_mirror"
                       : Bit == kFlipBit ? "tilemap_tile_get_flip"
                                         : "tilemap_tile_get_rotate";
    if (argc != 1) {
        RaiseRuntimeError("%s() - wrong number of arguments", name);
        return;
    }
    result.val = (static_cast<uint32_t>(HVGetInt32(args, 0)) & Bit) != 0 ? 1.0 : 0.0;
}

void F_TileSetEmpty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "tile_set_empty() - wrong number of arguments")) return;
    // Only the index bits are cleared, so flags survive: 0x10000005 becomes 0x10000000, which
    // tile_get_empty still reports as empty.
    SetWord(result, static_cast<uint32_t>(HVGetInt32(args, 0)) & ~kTileIndexMask);
}

void F_TileSetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, "tile_set_index() - wrong number of arguments")) return;
    const uint32_t word = static_cast<uint32_t>(HVGetInt32(args, 0));
    // The old index has to be cleared before the new one is merged in; otherwise changing 5 to 2
    // would leave 7. The flags of the old word are kept.
    SetWord(result, (word & ~kTileIndexMask) | static_cast<uint32_t>(HVGetInt32(args, 1)));
}

void F_TileGetEmpty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "tilemap_tile_get_empty() - wrong number of arguments")) return;
    result.val = (static_cast<uint32_t>(HVGetInt32(args, 0)) & kTileIndexMask) == 0 ? 1.0 : 0.0;
}

void F_TileGetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "tilemap_tile_get_index() - wrong number of arguments")) return;
    // Drops the flags, so 0x10000005 gives 5. The neighbouring empty test is the same mask
    // compared with zero.
    result.val = static_cast<uint32_t>(HVGetInt32(args, 0)) & kTileIndexMask;
}

// Pairs the names scripts use with their handlers. Templated handlers appear once per name, and
// their template argument decides which property, axis or flag that name works on.
const BuiltinEntry kElementFunctions[] = {
    {"layer_tilemap_get_id", F_TilemapGetId, 1},
    {"layer_tilemap_exists", F_TilemapExists, 2},
    {"layer_tilemap_create", F_TilemapCreate, 6},
    {"layer_tilemap_destroy", F_TilemapDestroy, 1},
    {"tilemap_tileset", F_TilemapSet<kSetTileset>, 2},
    {"tilemap_x", F_TilemapSet<kSetX>, 2},
    {"tilemap_y", F_TilemapSet<kSetY>, 2},
    {"tilemap_set", F_TilemapSetCell, 4},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4},
};

const BuiltinEntry kPropertyFunctions[] = {
    {"tilemap_get_tileset", F_TilemapGet<kGetTileset>, 1},
    {"tilemap_get_tile_width", F_TilemapGetTileSize<true>, 1},
    {"tilemap_get_tile_height", F_TilemapGetTileSize<false>, 1},
    {"tilemap_get_width", F_TilemapGet<kGetWidth>, 1},
    {"tilemap_get_height", F_TilemapGet<kGetHeight>, 1},
    {"tilemap_set_width", F_TilemapSet<kSetWidth>, 1},
    {"tilemap_set_height", F_TilemapSet<kSetHeight>, 1},
    {"tilemap_get_x", F_TilemapGet<kGetX>, 1},
    {"tilemap_get_y", F_TilemapGet<kGetY>, 1},
    {"tilemap_get", F_TilemapGetCell, 3},
    {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3},
    {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellAtPixel<true>, 3},
    {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellAtPixel<false>, 3},
    {"tilemap_clear", F_TilemapClear, 2},
};

const BuiltinEntry kDrawingFunctions[] = {
    {"draw_tilemap", F_DrawTilemap, 3},
    {"draw_tile", F_DrawTile, 5},
    {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1},
    {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0},
};

const BuiltinEntry kTileDataFunctions[] = {
    {"tilemap_set_mask", F_TilemapSetMask, 2},
    {"tilemap_get_mask", F_TilemapGet<kGetMask>, 1},
    {"tilemap_get_frame", F_TilemapGetFrame, 1},
    {"tile_set_empty", F_TileSetEmpty, 1},
    {"tile_set_index", F_TileSetIndex, 2},
    {"tile_set_flip", F_TileSetFlag<kFlipBit>, 2},
    {"tile_set_mirror", F_TileSetFlag<kMirrorBit>, 2},
    {"tile_set_rotate", F_TileSetFlag<kRotateBit>, 2},
    {"tile_get_empty", F_TileGetEmpty, 1},
    {"tile_get_index", F_TileGetIndex, 1},
    {"tile_get_flip", F_TileGetFlag<kFlipBit>, 1},
    {"tile_get_mirror", F_TileGetFlag<kMirrorBit>, 1},
    {"tile_get_rotate", F_TileGetFlag<kRotateBit>, 1},
};

} // namespace

// The handlers and tables have internal linkage, so these four functions are how the rest of the
// program reaches them. Each registers one table, and a name missing from its table is not
// registered here.
void RegisterTilemapElementFunctions()
{
    AddBuiltinFunctions(kElementFunctions);
}

void RegisterTilemapPropertyFunctions()
{
    AddBuiltinFunctions(kPropertyFunctions);
}

void RegisterTileDrawingFunctions()
{
    AddBuiltinFunctions(kDrawingFunctions);
}

void RegisterTileDataFunctions()
{
    AddBuiltinFunctions(kTileDataFunctions);
}
