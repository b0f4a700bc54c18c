/*
 * Turns tile words into textured quads, for whole maps and for single tiles. Both draw functions
 * first ask for the tileset's layout, then translate the index in the word into the tile of the
 * current animation frame, where 0 means nothing to draw. If the tileset's image is stored whole
 * on its texture page, quads with precomputed texture coordinates go straight into the vertex
 * batch; if it was cropped, each tile goes through the general texture drawing call instead. A
 * layout must therefore be obtained before any tile is placed.
 */
#include "room/tilemap_draw.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "asset/background.h"
#include "render/draw_state.h"
#include "render/graphics_device.h"
#include "render/texture_draw.h"
#include "render/texture_page_entry.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "room/layer_manager.h"
#include "room/layer_records.h"

namespace {

// A quarter turn in radians, about -1.5708, for the general drawing call; WriteQuad rotates by
// reassigning texture corners instead.
constexpr float kQuarterTurn = -90.0f * 3.1415927f / 180.0f;
// 2730 quads of 6 vertices fill one batch of at most 0x4000 vertices.
constexpr int64_t kTileQuadsPerReservation = 2730;

// Copies the entry out of the tileset's raw data, so the source needs no particular alignment.
// False means the tileset has no page entry and uses its own texture directly.
bool PageEntry(const CBackground& tileset, TexturePageEntry* entry)
{
    if (!tileset.entryData) return false;
    std::memcpy(entry, tileset.entryData, sizeof(TexturePageEntry));
    return true;
}

// Returns a record only when it also holds a real texture, so callers may use its texel sizes.
const CTexture* LoadedTexture(int32_t id)
{
    const CTexture* t = GR_Texture_Get(id, false, false, false, false);
    return t && t->texture ? t : nullptr;
}

struct TileUV {
    float left, right, top, bottom;
};

// Finds the tile's column and row in the tileset and converts them to texture coordinates. With 8
// columns, tile 19 is column 3, row 2. Treating a column count below 1 as 1 avoids dividing by
// zero.
TileUV TileCoordinates(const TileLayout& l, const CBackground& tileset, uint32_t tile, uint32_t word)
{
    const uint32_t columns = static_cast<uint32_t>(std::max(tileset.tileColumns, 1));
    TileUV uv;
    uv.left = static_cast<float>(tile % columns) * l.ustride + l.uoff;
    uv.right = uv.left + l.utile;
    uv.top = static_cast<float>(tile / columns) * l.vstride + l.voff;
    uv.bottom = uv.top + l.vtile;
    // Mirror and flip swap opposite edges here, before WriteQuad applies the rotation, so a
    // rotated tile is mirrored first and turned afterwards.
    if (word & kTileMirror) std::swap(uv.left, uv.right);
    if (word & kTileFlip) std::swap(uv.top, uv.bottom);
    return uv;
}

// Two triangles: top-left, top-right, bottom-left; bottom-left, top-right,
// bottom-right.
void WriteQuad(SVertex* v, const TileUV& uv, bool rotate, float x, float y, float w, float h, float z, uint32_t colour)
{
    float tl[2] = {uv.left, uv.top}, tr[2] = {uv.right, uv.top};
    float bl[2] = {uv.left, uv.bottom}, br[2] = {uv.right, uv.bottom};
    // The left edge of the image, read from bottom to top, lands along the top of the quad: a
    // quarter turn clockwise. The quad itself keeps its width and height.
    if (rotate) {
        tl[0] = uv.left, tl[1] = uv.bottom;
        tr[0] = uv.left, tr[1] = uv.top;
        bl[0] = uv.right, bl[1] = uv.bottom;
        br[0] = uv.right, br[1] = uv.top;
    }
    v[0] = SVertex(x, y, z, colour, tl[0], tl[1]);
    v[1] = SVertex(x + w, y, z, colour, tr[0], tr[1]);
    v[2] = SVertex(x, y + h, z, colour, bl[0], bl[1]);
    v[3] = v[2];
    v[4] = v[1];
    v[5] = SVertex(x + w, y + h, z, colour, br[0], br[1]);
}

void DrawCroppedTile(const CBackground& tileset, const TileLayout& l, uint32_t tile, uint32_t word, float x, float y,
                     uint32_t colour, float alpha)
{
    const uint32_t columns = static_cast<uint32_t>(std::max(tileset.tileColumns, 1));
    const float bx = static_cast<float>(tileset.tileHSeparator), by = static_cast<float>(tileset.tileVSeparator);
    const float tw = static_cast<float>(tileset.tileWidth), th = static_cast<float>(tileset.tileHeight);
    // Each tile has a separator on both sides. With width 16, separator 2 and scale 1, the step is
    // 20 pixels and column 3 starts at 3 * 20 + 2 = 62.
    const float left = (2 * bx * l.sx + tw * l.sx) * static_cast<float>(tile % columns) + bx * l.sx;
    const float top = (2 * by * l.sy + th * l.sy) * static_cast<float>(tile / columns) + by * l.sy;
    const float m = (word & kTileMirror) ? 1.0f : 0.0f;
    const float f = (word & kTileFlip) ? -1.0f : 1.0f;
    const bool rotate = (word & kTileRotate) != 0;
    // Negative scales and the turn make the image extend backwards from its anchor, so the anchor
    // moves to keep the tile inside its cell. A mirrored tile 16 wide is anchored at x + 16; a
    // rotated one without flip is anchored at x + th.
    const float ox = rotate ? (th / 2) * (1 + f) : m * tw;
    const float oy = rotate ? m * tw : (th / 2) * (1 - f);
    // The source rectangle is measured in scaled page pixels, so dividing by the page scale brings
    // the tile back to its full size on screen.
    const float xscale = (1 - 2 * m) / l.sx, yscale = f / l.sy;
    const float angle = rotate ? kQuarterTurn : 0.0f;
    TexturePageEntry entry;
    if (PageEntry(tileset, &entry))
        GR_Texture_DrawEntryGeneral(&entry, left, top, tw * l.sx, th * l.sy, x + ox, y + oy, xscale, yscale, angle,
                                    colour, colour, colour, colour, alpha);
    else
        GR_Texture_DrawGeneral(tileset.texture, left, top, tw * l.sx, th * l.sy, x + ox, y + oy, xscale, yscale,
                               angle, colour, colour, colour, colour, alpha);
}

} // namespace

// Fills the texture, scale and coordinate steps of a tileset. True does not promise coordinates:
// for a cropped tileset hasUVs is not set, so callers must test uncropped and hasUVs as well.
bool Tileset_GetTileUVs(const CBackground& tileset, TileLayout* out)
{
    *out = TileLayout{};
    const float tw = static_cast<float>(tileset.tileWidth), th = static_cast<float>(tileset.tileHeight);
    const float bx = static_cast<float>(tileset.tileHSeparator), by = static_cast<float>(tileset.tileVSeparator);
    TexturePageEntry entry;
    if (!PageEntry(tileset, &entry)) {
        const CTexture* t = tileset.texture >= 0 ? LoadedTexture(tileset.texture) : nullptr;
        if (!t) return false;
        out->texture = tileset.texture;
        out->utile = tw * t->texelWidth;
        out->vtile = th * t->texelHeight;
        out->uoff = bx * t->texelWidth;
        out->voff = by * t->texelHeight;
        out->ustride = 2 * out->uoff + out->utile;
        out->vstride = 2 * out->voff + out->vtile;
        out->uncropped = out->hasUVs = true;
        return true;
    }
    out->texture = entry.texture;
    const CTexture* t = LoadedTexture(entry.texture);
    if (!t) return out->texture >= 0 && GR_Texture_Get(entry.texture, false, false, false, false) != nullptr;
    // The page may hold the image at reduced size: 512 pixels stored for an original width of 1024
    // give a scale of 0.5. A width of 0 falls back to 1.
    out->sx = entry.original_width > 0 ? static_cast<float>(entry.w) / static_cast<float>(entry.original_width) : 1;
    out->sy = entry.original_height > 0 ? static_cast<float>(entry.h) / static_cast<float>(entry.original_height) : 1;
    // Trimmed borders would break the regular tile grid that the coordinate steps assume, so only
    // an image without offset or cropping gets them.
    out->uncropped = entry.x_offset == 0 && entry.y_offset == 0 && entry.original_width == entry.crop_width &&
                     entry.original_height == entry.crop_height;
    if (out->uncropped) {
        const float tx = t->texelWidth, ty = t->texelHeight;
        out->utile = tw * tx * out->sx;
        out->vtile = th * ty * out->sy;
        out->uoff = static_cast<float>(entry.x) * tx + bx * tx * out->sx;
        out->voff = static_cast<float>(entry.y) * ty + by * ty * out->sy;
        out->ustride = 2 * bx * tx * out->sx + out->utile;
        out->vstride = 2 * by * ty * out->sy + out->vtile;
        out->hasUVs = true;
    }
    return true;
}

// The table holds framesPerTile entries for each tile in turn, so with 4 frames, tile 3 at frame 2
// is slot 14. Anything outside the table gives 0, which callers treat as no tile. The frame is not
// wrapped here.
uint32_t Tileset_FrameTile(const CBackground& tileset, uint32_t index, int32_t frame)
{
    if (!tileset.frames || tileset.framesPerTile <= 0) return 0;
    const int64_t slot = static_cast<int64_t>(index) * tileset.framesPerTile + frame;
    const int64_t size = static_cast<int64_t>(tileset.tileCount) * tileset.framesPerTile;
    if (slot < 0 || slot >= size) return 0;
    return tileset.frames[slot];
}

void DrawTilemap(const ViewBounds& bounds, const CLayer*, const CLayerTilemapElement& map, float x, float y, float z)
{
    const CBackground* tileset = Background_Get(map.tilesetIndex);
    if (!tileset || !map.tiles || map.width <= 0 || map.height <= 0) return;
    TileLayout layout;
    if (!Tileset_GetTileUVs(*tileset, &layout) || (layout.uncropped && !layout.hasUVs)) return;
    // Applied to the whole word, so the masks can remove the mirror, flip and rotate bits as well
    // as index bits.
    const uint32_t mask = map.tileMask & LayerManager::GetGlobalTileMask();
    const int32_t frame = static_cast<int32_t>(map.frame);
    const float tw = static_cast<float>(tileset->tileWidth), th = static_cast<float>(tileset->tileHeight);
    if (tw <= 0 || th <= 0) return;
    // The drawn tile of a cell (0 for none) and its word under the masks.
    auto cellTile = [&](int32_t row, int32_t col, uint32_t* word) {
        *word = map.tiles[static_cast<size_t>(row) * map.width + col] & mask;
        const uint32_t index = *word & kTileIndexBits;
        return index == 0 ? 0u : Tileset_FrameTile(*tileset, index, frame);
    };
    // This branch visits every cell of the map; bounds and z play no part in it.
    if (!layout.uncropped) {
        for (int32_t row = 0; row < map.height; ++row) {
            for (int32_t col = 0; col < map.width; ++col) {
                uint32_t word = 0;
                if (const uint32_t tile = cellTile(row, col, &word))
                    DrawCroppedTile(*tileset, layout, tile, word, x + static_cast<float>(col) * tw,
                                    y + static_cast<float>(row) * th, 0xFFFFFF, 1.0f);
            }
        }
        return;
    }
    const float xi = static_cast<float>(static_cast<int32_t>(x)), yi = static_cast<float>(static_cast<int32_t>(y));
    // Limits the loops to cells in view. With tiles 16 high, the map at 0 and a view from 40 to
    // 100, rows 2 to 6 are drawn: adding one tile height makes row1 the row after the last visible
    // one.
    const int32_t row0 = std::max(0, static_cast<int32_t>((bounds.top - yi) / th));
    const int32_t row1 = std::min(map.height, static_cast<int32_t>((bounds.bottom - yi + th) / th));
    const int32_t col0 = std::max(0, static_cast<int32_t>((bounds.left - xi) / tw));
    const int32_t col1 = std::min(map.width, static_cast<int32_t>((bounds.right - xi + tw) / tw));
    // Quads are reserved for many cells at once, never more than one batch
    // holds; those not drawn are given back at the end.
    const int64_t cells = static_cast<int64_t>(std::max(row1 - row0, 0)) * std::max(col1 - col0, 0);
    int64_t visited = 0;
    SVertex* v = nullptr;
    int32_t spare = 0;
    for (int32_t row = row0; row < row1; ++row) {
        for (int32_t col = col0; col < col1; ++col, ++visited) {
            uint32_t word = 0;
            const uint32_t tile = cellTile(row, col, &word);
            if (tile == 0) continue;
            if (spare == 0) {
                // The current cell is not yet in visited, so the difference counts it and all
                // cells still to come. Skipped cells are counted too, which keeps the reservation
                // from exceeding what is left.
                spare = static_cast<int32_t>(std::min<int64_t>(cells - visited, kTileQuadsPerReservation));
                v = BatchAllocVertices(kPrimitiveTriangleList, layout.texture, spare * 6);
                if (!v) return;
            }
            WriteQuad(v, TileCoordinates(layout, *tileset, tile, word), (word & kTileRotate) != 0,
                      x + static_cast<float>(col) * tw, y + static_cast<float>(row) * th, tw, th, z, 0xFFFFFFFFu);
            v += 6;
            --spare;
        }
    }
    // A new block is taken only when the previous one is used up, so whatever is spare lies at the
    // end of the last block. Leaving it out would keep unwritten vertices in the batch.
    BatchReturnVertices(spare * 6);
}

void DrawTile(int32_t tilesetIndex, uint32_t word, int32_t frame, float x, float y, float z)
{
    const CBackground* tileset = Background_Get(tilesetIndex);
    if (!tileset) return;
    TileLayout layout;
    if (!Tileset_GetTileUVs(*tileset, &layout) || (layout.uncropped && !layout.hasUVs)) return;
    if (!layout.uncropped) word &= LayerManager::GetGlobalTileMask();
    const uint32_t index = word & kTileIndexBits;
    if (index == 0) return;
    const int32_t perTile = std::max(tileset->framesPerTile, 1);
    // Wraps the frame, so with 4 frames per tile, frame 6 shows frame 2. A negative remainder can
    // still reach the lookup, where the slot is range checked.
    const uint32_t tile = Tileset_FrameTile(*tileset, index, frame % perTile);
    if (tile == 0) return;
    if (!layout.uncropped) {
        DrawCroppedTile(*tileset, layout, tile, word, x, y, GR_GetColour(), static_cast<float>(GR_GetAlpha()));
        return;
    }
    SVertex* v = BatchAllocVertices(kPrimitiveTriangleList, layout.texture, 6);
    if (!v) return;
    // A single tile takes its colour from the current drawing colour, while the cells of a map are
    // drawn in plain white.
    WriteQuad(v, TileCoordinates(layout, *tileset, tile, word), (word & kTileRotate) != 0, x, y,
              static_cast<float>(tileset->tileWidth), static_cast<float>(tileset->tileHeight), z, g_DrawColour);
}
