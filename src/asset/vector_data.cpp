/*
 * Parses a block of vector data into a fresh record tree and hands it to a sprite once the whole
 * block has been read. VectorSprite_Load walks the block front to back: shared tables, item
 * dictionary, timeline frames, then mask codes. One BlockReader, held in the LoadContext, is
 * passed to the Read functions, so they must consume words in exactly the stored order. Its failed
 * flag is sticky, which lets runs of reads go unchecked until the next test. An early return drops
 * the new records together with the textures they own, and the sprite is written after the last
 * check.
 */
#include "asset/vector_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "asset/sprite.h"
#include "asset/vector_bitmap.h"
#include "render/texture_table.h"

namespace {

constexpr float kTwipsToPixels = 0.05f;
// Bit 31 of the block's first word says that a version word follows; the other 31 bits are the
// byte length of the shared tables.
constexpr uint32_t kVersionFollows = 0x80000000u;
// Masks are as large as the sprite's frames: sides beyond the largest
// texture, or masks beyond this many bytes together, mark a damaged block.
constexpr int32_t kMaxMaskSide = 16384;
// Masks of 2048 x 2048 take 256 x 2048 = 524288 bytes, so 512 of them reach this limit exactly and
// are accepted, while 513 are refused.
constexpr uint64_t kMaxMaskBytes = 256ull << 20;
// Timeline bounds (pixels) beyond this, or not finite, mark a damaged block:
// the size and radius are integers made from them.
constexpr float kMaxBound = 1.0e7f;

// A bounded forward cursor over the block; any read past its end marks the
// block damaged and gives zeros from then on.
struct BlockReader {
    const uint8_t* data;
    size_t length;
    size_t at = 0;
    bool failed = false;

    // The cursor stays at or below length, so the subtraction cannot wrap. The 64-bit parameter
    // lets callers pass sums of 32-bit counts unreduced.
    bool Has(uint64_t bytes) const { return !failed && bytes <= length - at; }
    uint32_t U32()
    {
        if (!Has(4)) {
            failed = true;
            return 0;
        }
        uint32_t v;
        // Copied rather than read through a cast pointer, because the block need not be aligned
        // for 32-bit access.
        std::memcpy(&v, data + at, 4);
        at += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // The next `bytes` bytes (skipped with padding to 4), or null when they
    // are not all there.
    const uint8_t* Bytes(uint64_t bytes)
    {
        // A run of 5 bytes moves the cursor by 8, a run of 8 by 8. A run of 0 gives a non-null
        // pointer, so null means failure and not emptiness.
        const uint64_t padded = (bytes + 3) & ~uint64_t{3};
        if (!Has(padded)) {
            failed = true;
            return nullptr;
        }
        const uint8_t* p = data + at;
        at += static_cast<size_t>(padded);
        return p;
    }
    // A count of records of at least `minBytes` each; a count the rest of
    // the block cannot hold marks the block damaged (and gives 0), so no
    // array is sized from a count the data does not back.
    uint32_t Count(uint64_t minBytes)
    {
        const uint32_t n = U32();
        // Dividing what is left avoids an overflowing product: with 40 bytes left and 12 per
        // record, 3 records pass and 4 fail. Words read between the count and its records are not
        // allowed for, so callers with such words test again.
        if (failed || (minBytes > 0 && n > (length - at) / minBytes)) {
            failed = true;
            return 0;
        }
        return n;
    }
    // The vector is sized before anything is read, so the caller must have checked that 8 bytes
    // per point are there. The same holds for Indices, which takes 4 bytes per index.
    void Points(std::vector<SWFPoint>& out, uint32_t n)
    {
        out.resize(n);
        for (SWFPoint& p : out) {
            p.x = F32();
            p.y = F32();
        }
    }
    void Indices(std::vector<uint16_t>& out, uint64_t n)
    {
        out.resize(static_cast<size_t>(n));
        for (uint16_t& i : out)
            i = static_cast<uint16_t>(U32() & 0xFFFF);
    }
    // Six stored values a, b, tx, c, d, ty as a row-vector matrix.
    Matrix44 Matrix6()
    {
        Matrix44 m{};
        // The reads must stay in this order, since each one moves the cursor: the first three fill
        // column 0 and the next three column 1.
        m.m[0][0] = F32();
        m.m[1][0] = F32();
        m.m[3][0] = F32();
        m.m[0][1] = F32();
        m.m[1][1] = F32();
        m.m[3][1] = F32();
        m.m[2][2] = 1;
        m.m[3][3] = 1;
        return m;
    }
    // Nine stored floats of which the first two rows make the matrix.
    Matrix44 Matrix9()
    {
        const Matrix44 m = Matrix6();
        // The last three floats are dropped but still have to be read, or the cursor would stop 12
        // bytes short of the next field.
        U32();
        U32();
        U32();
        return m;
    }
};

struct LoadContext {
    BlockReader r;
    // Stands when the block has no version word; the readers compare it to decide which optional
    // fields are present.
    int32_t version = 4;
    SWFDataPart tables;
    // Borrowed from VectorSprite_Load, which owns the records; bitmap fills search the items
    // finished so far through it.
    SWFVectorData* data = nullptr;
};

// Gives null for an unknown kind after consuming its kind word alone. The caller keeps the null in
// the list, so the style indices of the sub-shapes still match.
std::unique_ptr<SWFFillStyle> ReadFillStyle(LoadContext& c, size_t currentItem)
{
    BlockReader& r = c.r;
    const int32_t kind = r.I32();
    auto fill = std::make_unique<SWFFillStyle>();
    fill->kind = kind;
    switch (kind) {
    case SWF_FILL_SOLID:
        fill->colour = r.U32();
        return fill;
    case SWF_FILL_GRADIENT: {
        fill->gradient_kind = r.I32();
        fill->texture_page = c.version >= 8 ? r.I32() : -1;
        fill->matrix = r.Matrix9();
        const uint32_t n = r.Count(8);
        fill->entries.resize(n);
        for (SWFGradientEntry& e : fill->entries) {
            e.ratio = static_cast<int32_t>(r.U32());
            e.colour = r.U32();
        }
        // Entries read past the end of the block are zeros, so no texture is made from them. A
        // texture made here belongs to the fill and goes with it if the block is refused later.
        if (!r.failed)
            VectorSprite_BuildGradientTexture(fill.get());
        return fill;
    }
    case SWF_FILL_BITMAP:
        fill->mode = r.I32();
        fill->bitmap_id = r.I32();
        fill->matrix = r.Matrix9();
        // The search covers the slots before the shape being read, so a bitmap has to precede the
        // shapes that use it. With duplicate ids the lowest slot wins; without a match item_index
        // stays -1 and the fill draws nothing.
        for (size_t i = 0; i < currentItem; ++i) {
            const SWFItem* item = c.data->vector_items[i].get();
            if (item && item->id == fill->bitmap_id) {
                fill->item_index = static_cast<int32_t>(i);
                break;
            }
        }
        return fill;
    default:
        return nullptr;
    }
}

void ReadSubShape(LoadContext& c, SWFSubShape& s)
{
    BlockReader& r = c.r;
    s.tag = r.I32();
    s.fill_style = r.I32();
    s.line_style = r.I32();
    // Read without Count because the arrays follow all the counts; their sizes are tested together
    // below.
    const uint32_t fillVerts = r.U32(), edges = r.U32(), fillTris = r.U32();
    const uint32_t lineVerts = r.U32(), lineTris = r.U32();
    uint32_t fillFringeEdges = 0, fillFringeVectors = 0, lineFringeEdges = 0, lineFringeVectors = 0;
    if (c.version >= 5) {
        fillFringeEdges = r.U32();
        fillFringeVectors = r.U32();
    }
    if (c.version >= 6) {
        lineFringeEdges = r.U32();
        lineFringeVectors = r.U32();
    }
    // Words the arrays take together; checked before anything is sized.
    const uint64_t words = 2ull * fillVerts + 2ull * edges + 3ull * fillTris + 2ull * lineVerts + 3ull * lineTris +
                           2ull * fillFringeEdges + 2ull * fillFringeVectors + 2ull * lineFringeEdges +
                           2ull * lineFringeVectors;
    // A part with 4 fill vertices, 4 edges and 2 triangles and nothing else needs 8 + 8 + 6 = 22
    // words, or 88 bytes. The sum is taken in 64 bits, where even the largest counts cannot
    // overflow it.
    if (!r.Has(words * 4)) {
        r.failed = true;
        return;
    }
    r.Points(s.fill_vertices, fillVerts);
    r.Indices(s.edges, 2ull * edges);
    r.Indices(s.fill_triangles, 3ull * fillTris);
    r.Points(s.line_vertices, lineVerts);
    r.Indices(s.line_triangles, 3ull * lineTris);
    r.Indices(s.fill_fringe_edges, 2ull * fillFringeEdges);
    r.Points(s.fill_fringe_vectors, fillFringeVectors);
    r.Indices(s.line_fringe_edges, 2ull * lineFringeEdges);
    r.Points(s.line_fringe_vectors, lineFringeVectors);
    // Drawing looks vertices up by these indices: one past its vertices
    // marks the block damaged.
    auto inside = [](const std::vector<uint16_t>& indices, size_t vertices) {
        return std::all_of(indices.begin(), indices.end(), [&](uint16_t i) { return i < vertices; });
    };
    // Fringe vectors may be fewer than the vertices; drawing gives a vertex without one a fringe
    // of no width, so that is not damage.
    if (!inside(s.fill_triangles, fillVerts) || !inside(s.fill_fringe_edges, fillVerts) ||
        !inside(s.line_triangles, lineVerts) || !inside(s.line_fringe_edges, lineVerts))
        r.failed = true;
}

// On damage the shape comes back partly filled, and the caller has to look at the reader's failed
// flag before using it.
std::unique_ptr<SWFItem> ReadShape(LoadContext& c, size_t currentItem)
{
    BlockReader& r = c.r;
    auto shape = std::make_unique<SWFShape>();
    shape->kind = SWF_ITEM_SHAPE;
    for (uint32_t& w : shape->stored)
        w = r.U32();
    // A group takes at least its three counts, 12 bytes.
    shape->groups.resize(r.Count(12));
    for (SWFStyleGroup& g : shape->groups) {
        const uint32_t fills = r.Count(4);
        const uint32_t lines = r.Count(4);
        // The smallest sub-shape is eight words: tag, two style indices and five counts.
        const uint32_t subs = r.Count(32);
        if (r.failed)
            break;
        g.fill_styles.resize(fills);
        for (auto& fill : g.fill_styles) {
            fill = ReadFillStyle(c, currentItem);
            if (r.failed)
                return shape;
        }
        g.line_colours.resize(lines);
        for (uint32_t& colour : g.line_colours)
            colour = r.U32();
        g.sub_shapes.resize(subs);
        for (SWFSubShape& s : g.sub_shapes) {
            ReadSubShape(c, s);
            if (r.failed)
                return shape;
        }
    }
    return shape;
}

std::unique_ptr<SWFItem> ReadBitmap(LoadContext& c)
{
    BlockReader& r = c.r;
    auto bitmap = std::make_unique<SWFBitmap>();
    bitmap->kind = SWF_ITEM_BITMAP;
    const int32_t format = r.I32();
    bitmap->width = r.I32();
    bitmap->height = r.I32();
    // From version 8 on the record ends with a page entry index in place of the embedded data.
    if (c.version >= 8) {
        bitmap->texture_page = r.I32();
        return bitmap;
    }
    int32_t lengths[3];
    for (int32_t& l : lengths)
        l = std::max(r.I32(), 0);
    // The first cast makes the whole sum 64-bit, so three large lengths cannot wrap to a small
    // one. Negative lengths have already become 0.
    const uint64_t total = static_cast<uint64_t>(lengths[0]) + lengths[1] + lengths[2];
    // The three parts are stored back to back and padded once as a whole: lengths 5, 2 and 0 take
    // 8 bytes.
    const uint8_t* bytes = r.Bytes(total);
    if (!bytes)
        return bitmap;
    SWFDataPart parts[3];
    for (int i = 0; i < 3; ++i) {
        if (lengths[i] > 0)
            parts[i] = SWFDataPart{bytes, static_cast<size_t>(lengths[i])};
        bytes += lengths[i];
    }
    // The parts point into the caller's block and are not copied here.
    VectorSprite_DecodeBitmap(bitmap.get(), format, bitmap->width, bitmap->height, parts[0], parts[1], parts[2],
                              c.tables);
    return bitmap;
}

// Runs of one code byte each (bit 7 the value, bits 0..6 the length minus
// one) over height rows of width pixels; runs carry on across rows and stop
// at the mask's last pixel.
void DecodeMask(const uint8_t* code, size_t codeLength, int32_t width, int32_t height, uint8_t* out)
{
    const int64_t rowBytes = (width + 7) / 8;
    const int64_t total = static_cast<int64_t>(width) * height;
    int64_t pixel = 0;
    for (size_t i = 0; i < codeLength && pixel < total; ++i) {
        const bool solid = (code[i] & 0x80) != 0;
        // Code 0x83 is four set pixels and 0x03 four clear ones. The last run is cut to the pixels
        // left, so it cannot write past the mask.
        const int64_t run = std::min<int64_t>((code[i] & 0x7F) + 1, total - pixel);
        if (solid) {
            for (int64_t p = pixel; p < pixel + run; ++p) {
                const int64_t row = p / width, column = p % width;
                // At width 10 a row takes 2 bytes, and pixel 11 is row 1, column 1: bit 0x40 of
                // byte 2.
                out[row * rowBytes + column / 8] |= static_cast<uint8_t>(0x80u >> (column % 8));
            }
        }
        pixel += run;
    }
}

} // namespace

bool VectorSprite_Load(CSprite& sprite, const uint8_t* block, size_t length, int32_t originX, int32_t originY)
{
    if (!block)
        return false;
    auto data = std::make_shared<SWFVectorData>();
    LoadContext c{BlockReader{block, length}, 4, SWFDataPart{}, data.get()};
    BlockReader& r = c.r;

    uint32_t tablesWord = r.U32();
    if (tablesWord & kVersionFollows) {
        tablesWord &= ~kVersionFollows;
        c.version = r.I32();
    }
    if (tablesWord != 0) {
        c.tables.bytes = r.Bytes(tablesWord);
        c.tables.length = c.tables.bytes ? tablesWord : 0;
    }

    // An item takes at least its kind and id, 8 bytes.
    data->vector_items.resize(r.Count(8));
    for (size_t i = 0; i < data->vector_items.size() && !r.failed; ++i) {
        const int32_t kind = r.I32();
        const int32_t id = r.I32();
        std::unique_ptr<SWFItem> item;
        if (kind == SWF_ITEM_SHAPE)
            item = ReadShape(c, i);
        else if (kind == SWF_ITEM_BITMAP)
            item = ReadBitmap(c);
        else
            item = std::make_unique<SWFItem>();
        // An unknown kind still fills its slot with a plain item, because frame objects and bitmap
        // fills refer to items by slot.
        item->id = id;
        data->vector_items[i] = std::move(item);
    }

    auto timeline = std::make_unique<SWFTimeline>();
    timeline->stored = r.U32();
    // A frame takes at least an object count and four bounds, 20 bytes.
    const uint32_t frameCount = r.Count(20);
    timeline->xmin = r.F32() * kTwipsToPixels;
    timeline->xmax = r.F32() * kTwipsToPixels;
    timeline->ymin = r.F32() * kTwipsToPixels;
    timeline->ymax = r.F32() * kTwipsToPixels;
    const uint32_t maskCount = r.U32();
    const int32_t maskWidth = r.I32();
    const int32_t maskHeight = r.I32();
    // Seven header words were read since Count tested the frames, so the count is compared again
    // with what is left before the frames are sized.
    if (r.failed || frameCount > (length - r.at) / 20)
        return false;
    for (float bound : {timeline->xmin, timeline->xmax, timeline->ymin, timeline->ymax}) {
        // Written as a negated comparison so that NaN is refused too.
        if (!(std::fabs(bound) <= kMaxBound))
            return false;
    }

    timeline->frames.resize(frameCount);
    for (SWFFrame& f : timeline->frames) {
        // An object is exactly 25 words: four integers, eight colour values, four bounds and nine
        // matrix floats.
        const uint32_t objects = r.Count(100);
        f.xmin = r.F32() * kTwipsToPixels;
        f.xmax = r.F32() * kTwipsToPixels;
        f.ymin = r.F32() * kTwipsToPixels;
        f.ymax = r.F32() * kTwipsToPixels;
        if (r.failed || objects > (length - r.at) / 100)
            return false;
        f.objects.resize(objects);
        for (SWFFrameObject& o : f.objects) {
            o.present = r.I32();
            o.item_index = r.I32();
            o.depth = r.I32();
            o.clip_depth = r.I32();
            // Stored words 10, 20, 30, 40 end up as channels {30, 20, 10, 40}, so blue comes first
            // in the block.
            static constexpr int kChannelOfWord[4] = {2, 1, 0, 3};
            for (int k : kChannelOfWord)
                o.colour_mult[k] = r.I32();
            for (int k : kChannelOfWord)
                o.colour_add[k] = r.I32();
            // The outer edge of a fringe carries the same offsets as the
            // inside, so an offset colour does not shift across the fringe.
            std::copy(std::begin(o.colour_add), std::end(o.colour_add), o.fringe_add);
            o.xmin = r.F32() * kTwipsToPixels;
            o.xmax = r.F32() * kTwipsToPixels;
            o.ymin = r.F32() * kTwipsToPixels;
            o.ymax = r.F32() * kTwipsToPixels;
            o.matrix = r.Matrix9();
        }
    }

    std::vector<SWFDataPart> masks;
    if (maskCount != 0) {
        // The side limits are tested before the product, which keeps it well inside 64 bits even
        // for the largest mask count. A mask takes at least its length word.
        if (maskCount > (length - r.at) / 4 || maskWidth <= 0 || maskHeight <= 0 || maskWidth > kMaxMaskSide ||
            maskHeight > kMaxMaskSide ||
            static_cast<uint64_t>((maskWidth + 7) / 8) * static_cast<uint64_t>(maskHeight) * maskCount > kMaxMaskBytes)
            return false;
        masks.resize(maskCount);
        for (SWFDataPart& m : masks) {
            m.length = r.U32();
            m.bytes = r.Bytes(m.length);
        }
    }
    if (r.failed)
        return false;

    // A sprite added at run time takes its mask use and bounds from the block; one from the game
    // data keeps its own use_mask setting.
    const bool runTime = !sprite.vector_from_data;
    bool useMask = sprite.use_mask;
    int32_t width, height;
    if (maskCount != 0) {
        width = maskWidth;
        height = maskHeight;
        if (runTime)
            useMask = true;
        if (useMask) {
            const size_t maskBytes = static_cast<size_t>((maskWidth + 7) / 8) * static_cast<size_t>(maskHeight);
            // The zero fill is what DecodeMask relies on. Without mask use the codes have been
            // read and bounds-checked but are not expanded.
            data->run_masks.assign(maskBytes * maskCount, 0);
            for (uint32_t i = 0; i < maskCount; ++i)
                DecodeMask(masks[i].bytes, masks[i].length, maskWidth, maskHeight,
                           data->run_masks.data() + maskBytes * i);
        }
    } else {
        // Truncates, so an xmax of 99.8 gives a width of 99; the kMaxBound test keeps the
        // conversion in range.
        width = static_cast<int32_t>(timeline->xmax);
        height = static_cast<int32_t>(timeline->ymax);
        if (runTime)
            useMask = false;
    }

    // Everything read: the sprite takes the records.
    sprite.width = width;
    sprite.height = height;
    sprite.use_mask = useMask;
    if (!data->run_masks.empty()) {
        // Points into the records' own buffer, so it is valid as long as the sprite holds this
        // vector_data. Moving the shared pointer below does not move the buffer.
        sprite.mask_data = data->run_masks.data();
        sprite.mask_count = static_cast<int32_t>(maskCount);
    } else {
        sprite.mask_data = nullptr;
        sprite.mask_count = 0;
    }
    // A game-data sprite without mask use keeps the bounds and origin it already has.
    if (runTime || useMask) {
        if (runTime) {
            sprite.bbox_mode = 0;
            sprite.preload = true;
        }
        sprite.bbox_left = timeline->xmin;
        sprite.bbox_top = timeline->ymin;
        sprite.bbox_right = timeline->xmax;
        sprite.bbox_bottom = timeline->ymax;
        sprite.xoffset = originX;
        sprite.yoffset = originY;
    }
    sprite.num_subimages = static_cast<int32_t>(frameCount);
    sprite.transparent = true;

    // The distance from the origin to the farthest corner of the box, so it must follow the
    // assignments above. An origin at (0, 0) and a box to (30, 40) give 50.
    float radius = 0;
    const float corners[4][2] = {{sprite.bbox_left, sprite.bbox_top},
                                 {sprite.bbox_right, sprite.bbox_top},
                                 {sprite.bbox_left, sprite.bbox_bottom},
                                 {sprite.bbox_right, sprite.bbox_bottom}};
    for (const auto& corner : corners) {
        const float dx = corner[0] - static_cast<float>(sprite.xoffset);
        const float dy = corner[1] - static_cast<float>(sprite.yoffset);
        radius = std::max(radius, std::sqrt(dx * dx + dy * dy));
    }
    sprite.radius = static_cast<int32_t>(radius);

    data->vector_timeline = std::move(timeline);
    sprite.vector_data = std::move(data);
    return true;
}

// An id of -1 means no texture was made, so there is nothing to release.
SWFFillStyle::~SWFFillStyle()
{
    if (texture_id >= 0)
        GR_Texture_Free(texture_id);
}

SWFBitmap::~SWFBitmap()
{
    if (texture_id >= 0)
        GR_Texture_Free(texture_id);
}
