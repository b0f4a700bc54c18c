// Tile element built-ins: create, query, change and destroy tile elements
// (one rectangular part of frame 0 of a sprite placed on a layer), and turn
// an instance element into the instance it shows. The accessors act only on
// tile elements; any other id is silently ignored and the value argument is
// then never fetched.
#include "object/instance_ref.h"
#include "core/debug_console.h"
#include "room/layer_builtin_support.h"
#include "room/layer_builtins.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

using namespace LayerManager;

// Looks up argument 0 in the working room and gives null when it names no tile. The downcast is
// valid only because the lookup asks for ELEMENT_TILE, so the kind and the cast must change
// together.
CLayerTileElement* TileElement(RValue* args)
{
    return static_cast<CLayerTileElement*>(Layer_ElementFromArg(Layer_WorkingRoom(), args, 0, ELEMENT_TILE));
}

// One setter built-in. The store function fetches argument 1 itself, which is why a bad id leaves
// the value unread; the name is kept for the wrong-count error.
struct TileSetter {
    const char* name;
    void (*store)(CLayerTileElement* tile, RValue* args);
};
// One getter built-in. The missing value is the answer for a well-formed call whose id names no
// tile, as opposed to the -1 left by a wrong argument count.
struct TileGetter {
    const char* name;
    double missing;
    double (*read)(const CLayerTileElement* tile);
};

// F_TileSet<N> picks its row by position, so the order here must match the enum below.
const TileSetter kSetters[] = {
    {"layer_tile_change", [](CLayerTileElement* t, RValue* a) { t->spriteIndex = HVGetInt32(a, 1); }},
    {"layer_tile_xscale", [](CLayerTileElement* t, RValue* a) { t->xscale = HVGetFloat(a, 1); }},
    {"layer_tile_yscale", [](CLayerTileElement* t, RValue* a) { t->yscale = HVGetFloat(a, 1); }},
    {"layer_tile_blend", [](CLayerTileElement* t, RValue* a) { t->blend = static_cast<uint32_t>(HVGetInt32(a, 1)); }},
    {"layer_tile_alpha", [](CLayerTileElement* t, RValue* a) { t->alpha = HVGetFloat(a, 1); }},
    {"layer_tile_x", [](CLayerTileElement* t, RValue* a) { t->x = HVGetFloat(a, 1); }},
    {"layer_tile_y", [](CLayerTileElement* t, RValue* a) { t->y = HVGetFloat(a, 1); }},
    {"layer_tile_visible", [](CLayerTileElement* t, RValue* a) { t->visible = HVGetFloat(a, 1) != 0.0f; }},
};
// Indexes both kSetters and kGetters. A new property needs a row at the same position in each:
// kBlend is 3, which selects layer_tile_blend in one table and layer_tile_get_blend in the other.
enum { kSprite, kXScale, kYScale, kBlend, kAlpha, kX, kY, kVisible };

// Same order as kSetters. The missing values differ by property: -1 for the sprite, 1 for the
// scales and 0 for the rest, alpha and visibility included.
const TileGetter kGetters[] = {
    {"layer_tile_get_sprite", -1.0, [](const CLayerTileElement* t) { return static_cast<double>(t->spriteIndex); }},
    {"layer_tile_get_xscale", 1.0, [](const CLayerTileElement* t) { return double{t->xscale}; }},
    {"layer_tile_get_yscale", 1.0, [](const CLayerTileElement* t) { return double{t->yscale}; }},
    {"layer_tile_get_blend", 0.0, [](const CLayerTileElement* t) { return static_cast<double>(t->blend); }},
    {"layer_tile_get_alpha", 0.0, [](const CLayerTileElement* t) { return double{t->alpha}; }},
    {"layer_tile_get_x", 0.0, [](const CLayerTileElement* t) { return double{t->x}; }},
    {"layer_tile_get_y", 0.0, [](const CLayerTileElement* t) { return double{t->y}; }},
    {"layer_tile_get_visible", 0.0, [](const CLayerTileElement* t) { return t->visible ? 1.0 : 0.0; }},
};

// Puts the built-in's name in the error text so that one check serves both templates. Callers
// return on false, before any argument is read.
bool CheckQuotedCount(int argc, int expected, const char* name)
{
    if (argc == expected) return true;
    RaiseRuntimeError("\"%s\"() - wrong number of arguments", name);
    return false;
}

// The built-in signature has no room for a table row, so the row is a template argument and each
// property gets a function pointer of its own. The result is -1 even when the store succeeds.
template <int N>
void F_TileSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!CheckQuotedCount(argc, 2, kSetters[N].name)) return;
    if (CLayerTileElement* tile = TileElement(args)) kSetters[N].store(tile, args);
}

template <int N>
void F_TileGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!CheckQuotedCount(argc, 1, kGetters[N].name)) return;
    // Replaces the -1 before the lookup, so a failed lookup needs no branch of its own.
    result.val = kGetters[N].missing;
    if (CLayerTileElement* tile = TileElement(args)) result.val = kGetters[N].read(tile);
}

// The two forms ask different questions. With one argument the test is whether the id names an
// element of the room; with two, the element must be on the given layer and be a tile.
void F_TileExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, 0.0);
    if (argc != 1 && argc != 2) {
        RaiseRuntimeError("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoom* room = Layer_WorkingRoom();
    if (argc == 1) {
        const int32_t id = HVGetInt32(args, 0);
        result.val = room && GetElementFromID(room, id) ? 1.0 : 0.0;
        return;
    }
    CLayer* layer = Layer_FromArg(room, args, 0);
    // An unknown layer answers 0, and the element id is not fetched.
    if (!layer) return;
    const CLayerElement* element = Layer_FindElementOnLayer(layer, HVGetInt32(args, 1));
    result.val = element && element->kind == ELEMENT_TILE ? 1.0 : 0.0;
}

// Arguments are layer, x, y, sprite, left, top, width, height. The result is what AddNewElement
// returns, or -1 when the layer is not found.
void F_TileCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 8, "layer_tile_create() - wrong number of arguments")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayer* layer = Layer_FromArg(room, args, 0);
    // Must come before the allocation, so that this early return has no element to release.
    if (!layer) {
        OutputConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    // Scale, blend and alpha are not arguments here; they keep whatever AllocElement gives them.
    auto* tile = static_cast<CLayerTileElement*>(AllocElement(ELEMENT_TILE));
    tile->spriteIndex = HVGetInt32(args, 3);
    tile->x = HVGetFloat(args, 1);
    tile->y = HVGetFloat(args, 2);
    tile->left = HVGetInt32(args, 4);
    tile->top = HVGetInt32(args, 5);
    tile->width = HVGetInt32(args, 6);
    tile->height = HVGetInt32(args, 7);
    tile->visible = true;
    result.val = AddNewElement(room, layer, tile, Layer_IsRunningRoom(room));
}

// Passes the id straight to RemoveElement instead of resolving it through TileElement. The result
// stays -1 whether or not something was removed.
void F_TileDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_tile_destroy() - wrong number of arguments")) return;
    const int32_t id = HVGetInt32(args, 0);
    if (CRoom* room = Layer_WorkingRoom()) RemoveElement(room, id, true, false);
}

// Replaces the whole source rectangle at once; position, scale and sprite keep their values. The
// result is -1 on success too.
void F_TileRegion(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 5, "layer_tile_region() - wrong number of arguments")) return;
    CLayerTileElement* tile = TileElement(args);
    if (!tile) return;
    tile->left = HVGetInt32(args, 1);
    tile->top = HVGetInt32(args, 2);
    tile->width = HVGetInt32(args, 3);
    tile->height = HVGetInt32(args, 4);
}

// Gives the array [left, top, width, height], the order layer_tile_region takes them in. Without a
// tile the result stays the plain number -1, so a script has to tell the two apart.
void F_TileGetRegion(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_tile_get_region() - wrong number of arguments")) return;
    if (CLayerTileElement* tile = TileElement(args))
        CreateArrayOfReals(&result, 4, static_cast<double>(tile->left), static_cast<double>(tile->top),
                           static_cast<double>(tile->width), static_cast<double>(tile->height));
}

// The fallback is -4 here, not the -1 of the tile functions, and it also covers an id that names
// another kind of element.
void F_InstanceGetInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -4.0);
    if (!Layer_CheckCount(argc, 1, "layer_instance_get_instance() - wrong number of arguments")) return;
    auto* element = static_cast<CLayerInstanceElement*>(Layer_ElementFromArg(Layer_WorkingRoom(), args, 0, ELEMENT_INSTANCE));
    if (element) InitInstanceRef(result, element->instanceId);
}

// The last value of a row equals the argument count the function checks for, the larger of the two
// for layer_tile_exists. The template argument must fit the name beside it, because errors take
// their text from kSetters or kGetters, not from this table.
const BuiltinEntry kTileFunctions[] = {
    {"layer_tile_exists", F_TileExists, 2},
    {"layer_tile_create", F_TileCreate, 8},
    {"layer_tile_destroy", F_TileDestroy, 1},
    {"layer_tile_change", F_TileSet<kSprite>, 2},
    {"layer_tile_xscale", F_TileSet<kXScale>, 2},
    {"layer_tile_yscale", F_TileSet<kYScale>, 2},
    {"layer_tile_blend", F_TileSet<kBlend>, 2},
    {"layer_tile_alpha", F_TileSet<kAlpha>, 2},
    {"layer_tile_x", F_TileSet<kX>, 2},
    {"layer_tile_y", F_TileSet<kY>, 2},
    {"layer_tile_region", F_TileRegion, 5},
    {"layer_tile_visible", F_TileSet<kVisible>, 2},
    {"layer_tile_get_sprite", F_TileGet<kSprite>, 1},
    {"layer_tile_get_xscale", F_TileGet<kXScale>, 1},
    {"layer_tile_get_yscale", F_TileGet<kYScale>, 1},
    {"layer_tile_get_blend", F_TileGet<kBlend>, 1},
    {"layer_tile_get_alpha", F_TileGet<kAlpha>, 1},
    {"layer_tile_get_x", F_TileGet<kX>, 1},
    {"layer_tile_get_y", F_TileGet<kY>, 1},
    {"layer_tile_get_region", F_TileGetRegion, 1},
    {"layer_tile_get_visible", F_TileGet<kVisible>, 1},
    {"layer_instance_get_instance", F_InstanceGetInstance, 1},
};

} // namespace

// The built-ins have internal linkage, so scripts reach them only after this call has handed the
// table over.
void RegisterLayerTileFunctions()
{
    AddBuiltinFunctions(kTileFunctions);
}
