// Vector sprites: the records built from a block of pre-triangulated vector
// data (a dictionary of shapes and bitmaps, a timeline of frames of placed
// objects, optional run-length coded collision masks) and the loader that
// reads such a block into a sprite.
//
// Block conventions: little-endian 32-bit words; counts unsigned, indices
// signed (-1 none), coordinates floats in twips (1/20 pixel); index words
// keep their low 16 bits; byte runs padded to 4. Every read is bounded by the
// length of the block: a block that does not hold what its counts say is
// refused and the sprite keeps what it had.
//
// Matrices are 4 x 4 row-vector matrices (x' = x m00 + y m10 + m30,
// y' = x m01 + y m11 + m31); a stored a, b, tx, c, d, ty becomes m00 = a,
// m10 = b, m30 = tx, m01 = c, m11 = d, m31 = ty, m22 = m33 = 1.
// Textures made for gradients and bitmaps belong to the records and are
// released with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math3d.h"

class CSprite;
struct D3DTexture;

enum : int32_t { SWF_ITEM_NONE = 0, SWF_ITEM_SHAPE = 1, SWF_ITEM_BITMAP = 2 };
enum : int32_t { SWF_FILL_SOLID = 1, SWF_FILL_GRADIENT = 2, SWF_FILL_BITMAP = 3 };
enum : int32_t { SWF_GRADIENT_LINEAR = 0, SWF_GRADIENT_RADIAL = 1 };

struct SWFPoint {
    float x, y;
};

struct SWFGradientEntry {
    int32_t ratio;
    uint32_t colour; // 0xAABBGGRR
};

// One fill style; the fields used depend on the kind.
struct SWFFillStyle {
    SWFFillStyle() = default;
    SWFFillStyle(const SWFFillStyle&) = delete;
    SWFFillStyle& operator=(const SWFFillStyle&) = delete;
    ~SWFFillStyle();

    int32_t kind = 0;
    uint32_t colour = 0;                     // solid
    int32_t gradient_kind = 0;               // gradient
    int32_t texture_page = -1;               // gradient: texture-page entry index, -1 none
    Matrix44 matrix{};                       // gradient and bitmap: shape space to fill space
    std::vector<SWFGradientEntry> entries;   // gradient
    int32_t texture_id = -1;                 // gradient: its own texture
    D3DTexture* texture = nullptr;
    int32_t mode = 0;                        // bitmap: 0 repeats, otherwise clamps (bit 1 ignored)
    int32_t bitmap_id = 0;                   // bitmap
    int32_t item_index = -1;                 // bitmap: item slot of the bitmap, -1 unresolved
};

struct SWFSubShape {
    std::vector<SWFPoint> fill_vertices;
    std::vector<uint16_t> edges;             // pairs
    std::vector<uint16_t> fill_triangles;    // triples
    std::vector<SWFPoint> line_vertices;
    std::vector<uint16_t> line_triangles;    // triples
    std::vector<uint16_t> fill_fringe_edges; // pairs
    std::vector<SWFPoint> fill_fringe_vectors;
    std::vector<uint16_t> line_fringe_edges; // pairs
    std::vector<SWFPoint> line_fringe_vectors;
    int32_t tag = 0;
    int32_t fill_style = -1;
    int32_t line_style = -1;
};

struct SWFStyleGroup {
    std::vector<SWFSubShape> sub_shapes;
    std::vector<std::unique_ptr<SWFFillStyle>> fill_styles; // null for unknown kinds
    std::vector<uint32_t> line_colours;
};

struct SWFItem {
    SWFItem() = default;
    SWFItem(const SWFItem&) = delete;
    SWFItem& operator=(const SWFItem&) = delete;
    virtual ~SWFItem() = default;

    int32_t kind = SWF_ITEM_NONE;
    int32_t id = 0;
};

struct SWFShape : SWFItem {
    std::vector<SWFStyleGroup> groups;
    uint32_t stored[4] = {};
};

struct SWFBitmap : SWFItem {
    ~SWFBitmap() override;

    int32_t texture_id = -1;
    D3DTexture* texture = nullptr;
    int32_t texture_page = -1;
    int32_t width = 0;
    int32_t height = 0;
};

struct SWFFrameObject {
    int32_t present = 0;
    int32_t item_index = 0;
    int32_t depth = 0;
    int32_t clip_depth = 0;
    int32_t colour_mult[4] = {};   // channels 0..3 (red, green, blue, alpha)
    int32_t colour_add[4] = {};
    int32_t fringe_add[4] = {};    // offsets of the outer edge of fringes
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0; // pixels
    Matrix44 matrix{};
};

struct SWFFrame {
    std::vector<SWFFrameObject> objects;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0; // pixels
};

struct SWFTimeline {
    std::vector<SWFFrame> frames;
    uint32_t stored = 0;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0; // pixels
};

// Everything a vector sprite owns: the item table, the timeline and the
// collision masks decoded from the block (height rows of (width + 7) / 8
// bytes per mask, leftmost pixel in bit 7).
struct SWFVectorData {
    std::vector<std::unique_ptr<SWFItem>> vector_items;
    std::unique_ptr<SWFTimeline> vector_timeline;
    std::vector<uint8_t> run_masks;

    int32_t vector_item_count() const { return static_cast<int32_t>(vector_items.size()); }
};

// Reads a vector block of `length` bytes into the sprite with the origin
// (originX, originY). The caller sets `vector_from_data` first (true for a
// record of the game data, false for a file added at run time); the caller
// sets the sprite's type on success. False, with the sprite unchanged, for a
// null or damaged block.
bool VectorSprite_Load(CSprite& sprite, const uint8_t* block, size_t length, int32_t originX, int32_t originY);
