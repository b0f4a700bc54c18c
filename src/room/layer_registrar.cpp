// The layer system's registrar: every layer, element, tilemap, tile and
// sequence element built-in in its fixed order.
#include "room/layer_builtins.h"

#include "draw/draw_builtins.h"

void RegisterLayerFunctions()
{
    RegisterLayerCoreFunctions();
    RegisterLayerQueryFunctions();
    RegisterLayerBackgroundFunctions();
    RegisterLayerSpriteFunctions();
    RegisterTilemapElementFunctions();
    RegisterTilesetFunctions();
    RegisterTilemapPropertyFunctions();
    RegisterTileDrawingFunctions();
    RegisterTileDataFunctions();
    RegisterLayerTileFunctions();
    RegisterSequenceElementFunctions();
}
