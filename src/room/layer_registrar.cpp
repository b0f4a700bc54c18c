// The layer system's registrar: every layer, element, tilemap, tile and
// sequence element built-in in its fixed order.
#include "room/layer_builtins.h"

void (*TilesetFunctionsRegistrar)() = nullptr;

void RegisterLayerFunctions()
{
    RegisterLayerCoreFunctions();
    RegisterLayerQueryFunctions();
    RegisterLayerBackgroundFunctions();
    RegisterLayerSpriteFunctions();
    RegisterTilemapElementFunctions();
    if (TilesetFunctionsRegistrar) TilesetFunctionsRegistrar();
    RegisterTilemapPropertyFunctions();
    RegisterTileDrawingFunctions();
    RegisterTileDataFunctions();
    RegisterLayerTileFunctions();
    RegisterSequenceElementFunctions();
}
