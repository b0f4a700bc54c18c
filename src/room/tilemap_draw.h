// Tilemaps and single tiles drawn with the tiles of a tileset. A tileset on
// a texture of its own or on an uncropped page entry is drawn as textured
// quads straight into the vertex batch, culled to the view bounds; a tileset
// whose page entry was trimmed is drawn cell by cell through the general
// textured draw (no culling). Tile words: bits 0-18 the tile index (0 is
// empty), bit 28 mirror, bit 29 flip, bit 30 rotate a quarter clockwise; the
// drawn tile is the tileset's animation entry for the index at the frame.
#pragma once

#include <cstdint>

#include "render/view_state.h"

struct CBackground;
struct CLayer;
struct CLayerTilemapElement;

inline constexpr uint32_t kTileIndexBits = 0x7FFFF;
inline constexpr uint32_t kTileMirror = 0x10000000u;
inline constexpr uint32_t kTileFlip = 0x20000000u;
inline constexpr uint32_t kTileRotate = 0x40000000u;

// Where the tiles of a tileset lie on its texture (texture coordinates).
struct TileLayout {
    int32_t texture = -1;   // texture-table id; -1 when there is none
    float utile = 0, vtile = 0, uoff = 0, voff = 0, ustride = 0, vstride = 0;
    float sx = 1, sy = 1;
    bool uncropped = false;
    bool hasUVs = false;
};

// False when the tileset has no usable texture.
bool Tileset_GetTileUVs(const CBackground& tileset, TileLayout* out);
// The animation entry for tile index and frame (0 when outside the table).
uint32_t Tileset_FrameTile(const CBackground& tileset, uint32_t index, int32_t frame);

// With a layer, (x, y) is the element's position plus the layer offset and z
// the current drawing depth; without one the arguments are used as given.
void DrawTilemap(const ViewBounds& bounds, const CLayer* layer, const CLayerTilemapElement& map, float x, float y,
                 float z);
// Frame is taken modulo the tileset's frames per tile (keeping its sign).
void DrawTile(int32_t tileset, uint32_t word, int32_t frame, float x, float y, float z);
