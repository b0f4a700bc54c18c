// The layer system's built-ins. RegisterLayerFunctions binds them all in
// their fixed order; the other functions append one group each and are
// called only by it.
#pragma once

void RegisterLayerFunctions();

void RegisterLayerCoreFunctions();
void RegisterLayerQueryFunctions();
void RegisterLayerBackgroundFunctions();
void RegisterLayerSpriteFunctions();
void RegisterTilemapElementFunctions();
void RegisterTilemapPropertyFunctions();
void RegisterTileDrawingFunctions();
void RegisterTileDataFunctions();
void RegisterLayerTileFunctions();
void RegisterSequenceElementFunctions();

// The registrar of the tile-set built-ins, which belong to the drawing
// built-ins and take their fixed place after the tile-map element entries;
// installed by the runner's start-up (none: they are left out).
extern void (*TilesetFunctionsRegistrar)();
