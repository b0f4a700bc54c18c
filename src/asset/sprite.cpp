/*
 * Fills CSprite objects from records in the data file's image, and resets, copies and measures
 * them. Loading clears the sprite, reads a fixed header through bounds-checked reads, then
 * branches by sprite type into a bitmap, vector or skeleton body before taking up the optional
 * sequence and nine-slice blocks. A failed check travels up as an exception and leaves with the
 * sprite's name attached. Masks read from a record are pointers into the image, so the image must
 * outlive the sprites that use them. Skeleton and sequence work goes through hooks that start out
 * empty.
 */
#include "asset/sprite.h"

#include <cmath>

#include "asset/vector_data.h"
#include "core/file_view.h"

namespace {

// Stands where older records keep their frame count. Read as signed it is -1, which no valid count
// can be, so the two layouts cannot be confused.
constexpr uint32_t kNewLayout = 0xFFFFFFFFu;
// Ten 4-byte words: four borders, the enabled flag and five tile modes.
constexpr uint32_t kNineSliceBytes = 40;

// Bounded reads of the file image, with the checks sprite records add.
struct RecordReader : FileView {
    explicit RecordReader(const SpriteDataSource& source) : FileView{source.image, source.size} {}

    // Throws the exception type that LoadFromRecord catches in order to add the sprite's name.
    [[noreturn]] static void Fail(const std::string& what) { throw FileDataError{what}; }
    // A count that must not be negative.
    int32_t Count(uint64_t offset, const char* what) const
    {
        // Callers widen the count to unsigned types, where a negative number would turn into a
        // huge one.
        const int32_t n = I32(offset, what);
        if (n < 0)
            Fail(std::string(what) + " is negative (" + std::to_string(n) + ")");
        return n;
    }
    // `count` texture-page entry offsets at `at`, each 0 or a whole entry
    // inside the file; returns the offset past them.
    uint32_t Entries(uint32_t at, int32_t count, std::vector<uint32_t>& out) const
    {
        // The whole list is checked before the resize, so a damaged count fails here instead of
        // causing a huge allocation.
        Need(at, static_cast<uint64_t>(count) * 4, "the texture entry list");
        out.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t entry = U32(at + 4ull * static_cast<uint32_t>(i), "a texture entry offset");
            if (entry != 0)
                Need(entry, 22, "a texture page entry");
            out[static_cast<size_t>(i)] = entry;
        }
        return at + 4 * static_cast<uint32_t>(count);
    }
};

} // namespace

// While this is null, ReadRecord still stores a skeleton's block offsets but goes no further with
// it.
void (*SpriteSkeletonLoader)(CSprite& sprite, const SpriteDataSource& source) = nullptr;
bool (*SpriteSkeletonFileLoader)(CSprite& sprite, const char* path) = nullptr;
int32_t (*SpriteSkeletonFrameCount)(const CSprite& sprite) = nullptr;
SpriteSequenceHooks g_SpriteSequenceHooks;

// Returns the sprite to an empty 1 x 1 bitmap without frames. The name is dropped too, so a caller
// that wants to keep it must save it first, as ReadRecord does.
void CSprite::Clear()
{
    texture_entries.clear();
    bitmaps.clear();
    owned_entries.clear();
    owned_masks.clear();
    // May point into the file image, so it is forgotten rather than freed.
    mask_data = nullptr;
    mask_count = 0;
    name = nullptr;
    vector_block = 0;
    vector_data.reset();
    sequence.reset();
    skeleton = SkeletonBlock{};
    skeleton_sprite.reset();
    nineslice = NineSliceBlock{};
    has_nineslice = false;
    num_subimages = 0;
    bbox_left = bbox_top = bbox_right = bbox_bottom = 0;
    width = height = 1;
    xoffset = yoffset = 0;
    transparent = true;
    smooth = false;
    preload = true;
    bbox_mode = 0;
    use_mask = true;
    index = 0;
    type = SPRITE_BITMAP;
}

// Gives false without a sequence or an installed hook, and then leaves both outputs untouched.
bool CSprite::SequenceFramePosition(float index, float* wrapped, float* position) const
{
    return sequence && g_SpriteSequenceHooks.framePosition &&
           g_SpriteSequenceHooks.framePosition(sequence.get(), index, wrapped, position);
}

// Takes the distance from the origin to the farthest frame corner, rounded up, so a circle of that
// radius covers the frame at any angle. A 32 x 32 frame with its origin at (16, 16) gives
// sqrt(512), about 22.6, hence 23.
void CSprite::ComputeRadius()
{
    const int32_t x = xoffset, y = yoffset, w = width, h = height;
    auto corner = [](int64_t dx, int64_t dy) {
        const float d = std::ceil(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
        // Converting a float of 2^31 or more to int32 is undefined, hence the cap.
        return d < 2147483648.0f ? static_cast<int32_t>(d) : INT32_MAX;
    };
    const int32_t d[4] = {corner(x, y), corner(w - x, y), corner(x, h - y), corner(w - x, h - y)};
    radius = d[0];
    for (int32_t v : d)
        radius = v > radius ? v : radius;
}

// Mode 2 keeps the box as it stands, mode 1 takes the whole frame and mode 0 fits the box to the
// pixels of a bitmap sprite. The radius is refreshed in every mode.
void CSprite::ComputeBoundingBox()
{
    ComputeRadius();
    if (bbox_mode == 2)
        return;
    // The box's ends are inclusive, so a frame 64 wide ends at 63.
    if (!transparent || bbox_mode == 1) {
        bbox_left = bbox_top = 0;
        bbox_right = static_cast<float>(width - 1);
        bbox_bottom = static_cast<float>(height - 1);
    }
    if (num_subimages == 0)
        bbox_left = bbox_top = bbox_right = bbox_bottom = 0;
    if (bbox_mode != 0 || type != SPRITE_BITMAP || num_subimages == 0) return;
    if (!bitmaps.empty()) {
        FitBoxToPixels();
    } else if (CreateBitmapsFromTextures()) {
        FitBoxToPixels();
        // These bitmaps were made for the fit alone. Assign treats a sprite with bitmaps
        // differently when it decides on sharing masks, so they must not linger.
        bitmaps.clear();
    }
}

// A source that is not a bitmap sprite leaves the target unchanged. So does assigning a sprite to
// itself, where Clear would wipe the data about to be copied. Name and index are not copied.
void CSprite::Assign(const CSprite& source)
{
    if (source.type != SPRITE_BITMAP || &source == this)
        return;
    FreeTextures();
    Clear();
    width = source.width;
    height = source.height;
    bbox_left = source.bbox_left;
    bbox_top = source.bbox_top;
    bbox_right = source.bbox_right;
    bbox_bottom = source.bbox_bottom;
    transparent = source.transparent;
    smooth = source.smooth;
    preload = source.preload;
    bbox_mode = source.bbox_mode;
    use_mask = source.use_mask;
    xoffset = source.xoffset;
    yoffset = source.yoffset;
    num_subimages = source.num_subimages;
    radius = source.radius;
    texture_entries = source.texture_entries;
    bitmaps = source.bitmaps;
    InitTextures();
    CreateMasks();
    // Masks are shared by pointer only when the source does not own them, since a pointer into its
    // owned masks would dangle once the source is cleared.
    if (bitmaps.empty() && source.owned_masks.empty()) {
        mask_data = source.mask_data;
        mask_count = source.mask_count;
        masks_per_frame = source.masks_per_frame;
    }
    if (source.has_nineslice) {
        nineslice = source.nineslice;
        has_nineslice = true;
    }
}

// Expects width and height to be set already, because they determine the size of a mask. Reads the
// texture entry list, the mask count and the masks, and returns the offset just past them.
uint32_t CSprite::ReadBitmapBody(const SpriteDataSource& source, uint32_t at, int32_t frames)
{
    const RecordReader r(source);
    num_subimages = frames;
    at = r.Entries(at, frames, texture_entries);
    const int32_t masks = r.I32(at, "the mask count");
    at += 4;
    if (masks >= 1) {
        const uint64_t perMask = static_cast<uint64_t>(height) * static_cast<uint64_t>(MaskRowBytes());
        r.Need(at, 0, "the collision masks");
        // Dividing the remaining bytes avoids overflow from a large count: with 100 bytes left and
        // 32 per mask, 3 masks pass and 4 fail. The check before it keeps the subtraction from
        // wrapping.
        if (perMask != 0 && static_cast<uint64_t>(masks) > (source.size - at) / perMask)
            r.Fail("the collision masks lie outside the file (offset " + std::to_string(at) + ")");
        const uint64_t bytes = perMask * static_cast<uint64_t>(masks);
        mask_data = source.image + at;
        mask_count = masks;
        // A single mask for eight frames gives false.
        masks_per_frame = masks == frames;
        at += static_cast<uint32_t>(bytes);
    }
    ComputeRadius();
    return at;
}

// Set the name beforehand if errors should show it; otherwise they say '?'. After a throw the
// sprite may be only partly filled.
void CSprite::LoadFromRecord(const SpriteDataSource& source, uint32_t record)
{
    try {
        ReadRecord(source, record);
    } catch (const FileDataError& e) {
        throw SpriteDataError{"sprite '" + std::string(name ? name : "?") + "': " + e.message};
    }
}

void CSprite::ReadRecord(const SpriteDataSource& source, uint32_t record)
{
    const char* keptName = name;
    Clear();
    name = keptName;
    const RecordReader r(source);
    r.Need(record, 0x3C, "the record header");
    width = r.I32(record + 0x04, "width");
    height = r.I32(record + 0x08, "height");
    // Must precede the mask size calculation, which casts the height to unsigned.
    if (width < 0 || height < 0)
        r.Fail("negative frame size " + std::to_string(width) + " x " + std::to_string(height));
    // The record stores left, right, bottom, top, which is not the order of the box arrays
    // elsewhere.
    bbox_left = static_cast<float>(r.I32(record + 0x0C, "bbox"));
    bbox_right = static_cast<float>(r.I32(record + 0x10, "bbox"));
    bbox_bottom = static_cast<float>(r.I32(record + 0x14, "bbox"));
    bbox_top = static_cast<float>(r.I32(record + 0x18, "bbox"));
    transparent = r.U32(record + 0x1C, "flags") != 0;
    smooth = r.U32(record + 0x20, "flags") != 0;
    preload = r.U32(record + 0x24, "flags") != 0;
    bbox_mode = r.I32(record + 0x28, "bbox mode");
    const uint32_t maskKind = r.U32(record + 0x2C, "mask kind");
    use_mask = maskKind == 1;
    rotated_bbox = maskKind == 2;
    xoffset = r.I32(record + 0x30, "origin");
    yoffset = r.I32(record + 0x34, "origin");
    const uint32_t countOrLayout = r.U32(record + 0x38, "frame count");

    if (countOrLayout != kNewLayout) {
        type = SPRITE_BITMAP;
        int32_t frames = r.Count(record + 0x38, "frame count");
        uint32_t body = record + 0x3C;
        // Here a count of 0 means that the real one follows in the next word, which moves the body
        // on by 4 bytes.
        if (source.version2 && frames == 0) {
            frames = r.Count(body, "frame count");
            body += 4;
        }
        ReadBitmapBody(source, body, frames);
        return;
    }

    const int32_t recordVersion = r.I32(record + 0x3C, "record version");
    type = r.I32(record + 0x40, "sprite type");
    // From here on `at` is a running position, as the optional fields shift what follows. A
    // version2 source with record version 3 has its body at 0x54: 0x44 plus 8, 4 and 4.
    uint32_t at = record + 0x44;
    uint32_t sequenceBlock = 0, nineSliceBlock = 0;
    if (source.version2) {
        frame_speed = r.F32(at, "frame speed");
        frame_type = r.I32(at + 4, "frame speed type");
        at += 8;
        if (recordVersion >= 2) {
            sequenceBlock = r.U32(at, "sequence offset");
            at += 4;
        }
        if (recordVersion >= 3) {
            nineSliceBlock = r.U32(at, "nine-slice offset");
            at += 4;
        }
    }

    if (type == SPRITE_BITMAP) {
        if (source.version2) {
            const int32_t frames = r.Count(at, "frame count");
            ReadBitmapBody(source, at + 4, frames);
        }
    } else if (type == SPRITE_VECTOR) {
        const int32_t word = r.I32(at, "vector block version");
        at += 4;
        // Only blocks from version 8 on carry a texture entry list, which has to be stepped over
        // to reach the vector data.
        if (word >= 8) {
            const int32_t n = r.Count(at, "vector texture entry count");
            at = r.Entries(at + 4, n, texture_entries);
        }
        r.Need(at, 4, "the vector block");
        vector_from_data = true;
        vector_block = at;
        if (!VectorSprite_Load(*this, source.image + at, source.size - at, xoffset, yoffset))
            r.Fail("the vector block is damaged");
    } else if (type == SPRITE_SKELETON) {
        const int32_t n = r.Count(at, "atlas page count");
        at = r.Entries(at + 4, n, texture_entries);
        skeleton.version = r.I32(at, "skeleton block version");
        const uint32_t jsonLength = r.U32(at + 8, "skeleton JSON length");
        const uint32_t atlasLength = r.U32(at + 12, "skeleton atlas length");
        if (skeleton.version <= 3) {
            // The page count at +16 exists from version 2 on, with the texts right behind it at
            // +20; earlier versions start them at +28.
            const uint32_t texts = at + (skeleton.version <= 1 ? 28 : 20);
            uint64_t pageBytes = 0;
            if (skeleton.version >= 2) {
                skeleton.pageCount = r.U32(at + 16, "skeleton page count");
                pageBytes = 12ull * skeleton.pageCount;
            }
            // Also covers 12 bytes for each page. The sum is made in 64 bits, so large lengths
            // cannot wrap round and pass.
            r.Need(texts, static_cast<uint64_t>(jsonLength) + atlasLength + pageBytes, "the skeleton texts");
            skeleton.json = texts;
            skeleton.jsonLength = jsonLength;
            skeleton.atlas = texts + jsonLength;
            skeleton.atlasLength = atlasLength;
        }
        num_subimages = SKELETON_FRAME_COUNT;
        if (SpriteSkeletonLoader)
            SpriteSkeletonLoader(*this, source);
    }

    // An offset of 0 means no sequence, and without a hook the block is ignored. If the hook
    // reports failure, its message ends the load.
    if (sequenceBlock != 0 && g_SpriteSequenceHooks.load) {
        r.Need(sequenceBlock, 8, "the sequence block");
        std::string error;
        if (!g_SpriteSequenceHooks.load(*this, source, sequenceBlock, &error)) r.Fail(error);
    }
    if (nineSliceBlock != 0) {
        r.Need(nineSliceBlock, kNineSliceBytes, "the nine-slice block");
        nineslice.left = r.I32(nineSliceBlock, "nine-slice");
        nineslice.top = r.I32(nineSliceBlock + 4, "nine-slice");
        nineslice.right = r.I32(nineSliceBlock + 8, "nine-slice");
        nineslice.bottom = r.I32(nineSliceBlock + 12, "nine-slice");
        nineslice.enabled = r.U32(nineSliceBlock + 16, "nine-slice") != 0;
        for (uint32_t k = 0; k < 5; ++k)
            nineslice.tileModes[k] = r.I32(nineSliceBlock + 20 + 4 * k, "nine-slice");
        has_nineslice = true;
    }
}
