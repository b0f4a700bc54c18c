// CSprite: a sprite resource of the game data, read in place from its SPRT
// record: frames of one size with an origin, a bounding box, the texture-page
// entries of its frames (file offsets of the 22-byte entries) and the packed
// collision masks of the record. Vector, skeleton, sequence and nine-slice
// blocks are read by their own loaders; a sprite built on a sequence keeps
// it (pinned for the collector) and takes its origin from it.
//
// Masks: `height` rows of (`width` + 7) / 8 bytes, the leftmost pixel of a
// byte in its highest bit; a set bit is solid. The precise tests walk only
// the pixels asked for, read mask bits directly and allocate nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/texture_page_entry.h"

inline constexpr int32_t SPRITE_BITMAP = 0;
inline constexpr int32_t SPRITE_VECTOR = 1;
inline constexpr int32_t SPRITE_SKELETON = 2;
// Frame count of skeleton sprites: every frame index is valid.
inline constexpr int32_t SKELETON_FRAME_COUNT = 0x7FFFFFFF;

// The game data file around a sprite record: every offset is from the start
// of the image. Records of the second major version carry frame speeds,
// sequences and nine-slices.
struct SpriteDataSource {
    const uint8_t* image = nullptr;
    uint32_t size = 0;
    bool version2 = false;
};

// A bad offset or length in a sprite record.
struct SpriteDataError {
    std::string message;
};

// The nine-slice block of a record: border widths, enabled flag and the tile
// modes of the left, top, right and bottom edges and the centre.
struct NineSliceBlock {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileModes[5] = {};
};

// The geometry of a nine-slice's last tiled draw: triangles of target
// positions (x, y) and texture coordinates (u, v), with the key they were
// built for. Any change of size, frame, sprite, border or tile mode builds
// it again.
struct NineSliceCache {
    bool built = false;
    float width = 0, height = 0;
    int32_t sprite = -1, frame = -1;
    int32_t borders[4] = {};
    int32_t tileModes[5] = {};
    float originX = 0, originY = 0;
    std::vector<float> positions;
    std::vector<float> uvs;
};

// The skeleton block of a record: its version and where the skeleton JSON
// and atlas texts lie (none for versions 4 and above); versions 2 and 3
// follow the texts with pageCount page records of 12 bytes.
struct SkeletonBlock {
    int32_t version = 0;
    uint32_t json = 0, jsonLength = 0;
    uint32_t atlas = 0, atlasLength = 0;
    uint32_t pageCount = 0;
};

class CSprite;
class CSkeletonSprite;
class ScriptObject;
struct SWFVectorData;
class CInstance;
struct TexturePageEntry;

// How an instance shows its sprite: image index, position, scale, angle in
// degrees, blend colour (0xBBGGRR) and alpha (0..1).
struct SpritePlacement {
    float image;
    float x, y;
    float xscale, yscale;
    float angle;
    uint32_t colour;
    float alpha;
};
// Builds the skeleton of a skeleton sprite record after the record is read;
// installed by the skeleton subsystem (none: skeleton sprites stay without
// skeleton data).
extern void (*SpriteSkeletonLoader)(CSprite& sprite, const SpriteDataSource& source);
// Makes the sprite a skeleton sprite from the skeleton files of a ".json"
// path (and the atlas beside it); false, with the sprite unchanged, when the
// skeleton cannot be read. Installed by the skeleton subsystem (none:
// ".json" files are read as images).
extern bool (*SpriteSkeletonFileLoader)(CSprite& sprite, const char* path);
// The frame count of a skeleton sprite: the length in frames of its
// skeleton's first animation. Installed by the skeleton subsystem (none: 1).
extern int32_t (*SpriteSkeletonFrameCount)(const CSprite& sprite);

// What scripts see of a sprite's sequence: its broadcast messages {frame,
// text}, each keyframe's first channel in keyframe order (listed only when
// it has message keyframes), and the keyframes of its frames track {frame,
// duration, image index} (listed only when it has one).
struct SpriteSequenceSummary {
    struct Message {
        float frame;
        std::string text;
    };
    struct Frame {
        float frame, duration;
        int32_t imageIndex;
    };
    bool hasMessages = false;
    std::vector<Message> messages;
    bool hasFramesTrack = false;
    std::vector<Frame> frames;
};

// What sprites need of the sequence they may be built on, installed by the
// sequence subsystem (none: such sprites are read without their sequence).
struct SpriteSequenceHooks {
    // Reads the sequence block at `block` (a word that is not read, then a
    // sequence record) into the sprite's sequence and takes its origin;
    // false with a message when the block is damaged.
    bool (*load)(CSprite& sprite, const SpriteDataSource& source, uint32_t block, std::string* error) = nullptr;
    // The sequence's playback speed and speed type, read and written.
    void (*getSpeed)(const ScriptObject* sequence, float* speed, int32_t* type) = nullptr;
    void (*setSpeed)(ScriptObject* sequence, float speed, int32_t type) = nullptr;
    void (*describe)(const ScriptObject* sequence, SpriteSequenceSummary* out) = nullptr;
    // The head position that shows frame `index` of the frames track (the
    // index wrapped into its keyframes: the keyframe's key plus the index's
    // fraction of its length); false when the sequence has no frames track
    // with keyframes.
    bool (*framePosition)(const ScriptObject* sequence, float index, float* wrapped, float* position) = nullptr;
};
extern SpriteSequenceHooks g_SpriteSequenceHooks;

class CSprite {
public:
    // Fills the sprite from the record at `record`; throws SpriteDataError
    // when the record does not fit the file.
    void LoadFromRecord(const SpriteDataSource& source, uint32_t record);
    // Forgets everything the record gave and resets to the defaults.
    void Clear();
    // The largest distance from the origin to a frame corner, rounded up.
    void ComputeRadius();
    // For a sprite built on a sequence with a keyed frames track: image
    // `index` wrapped over the keyframes and the head position that shows
    // it (g_SpriteSequenceHooks.framePosition); false otherwise.
    bool SequenceFramePosition(float index, float* wrapped, float* position) const;
    // Recomputes the radius and, by the box mode, the box: a full-image box
    // in mode 1 or for an opaque sprite, an empty one without frames; a
    // manual box stays. In mode 0 a bitmap sprite's box is fitted to the
    // pixels with alpha of all its frames (read back from the texture pages
    // for a sprite of the game data, which owns no pixels).
    void ComputeBoundingBox();
    // The box enclosing every pixel with alpha in the frame bitmaps; a sprite
    // without such pixels gets the empty box (width - 1, height - 1, 0, 0).
    void FitBoxToPixels();
    // Reads every frame back from its texture page into a bitmap of the
    // sprite's size; false (and no bitmaps) when a page cannot be read.
    bool CreateBitmapsFromTextures();
    // sprite_collision_mask for a bitmap sprite made at run time (sprites of
    // the game data keep their box and masks): box mode 0 fits the box to
    // the pixels whose alpha is above `tolerance` (an alpha in the top byte)
    // and trims the frames' entries to their pixels, 1 takes the full image,
    // 2 the given box {left, top, right, bottom} held inside the image; then
    // masks of kind 0 (pixels with alpha), 2 (ellipse) or 3 (diamond) in the
    // box, none for kind 1 (the box is the shape), one per frame when
    // `separate`, else one for all (the union of the frames).
    void GenerateMasks(bool separate, int32_t mode, const float box[4], int32_t kind, uint32_t tolerance);
    // Makes this sprite a copy of a bitmap sprite: size, box, origin, flags,
    // frames (sharing the source's texture-page entries; frames made at run
    // time are copied with textures of their own), collision masks and
    // nine-slice. Copied run-time frames get masks built from their pixels;
    // frames of the game data share the source's masks from the game data.
    // The sequence, the frame speed and the rotated-box switch are not
    // copied, and a copy is always a bitmap sprite. Does nothing for a source
    // that is not a bitmap sprite or for the sprite itself.
    void Assign(const CSprite& source);
    // Precise masks of the run-time frames, one per frame, a pixel solid when
    // it has any alpha; none (the box is the shape) without `use_mask` or
    // without such frames.
    void CreateMasks();

    // The mask of a frame (wrapped into the masks), or null.
    const uint8_t* GetFrameMask(int32_t frame) const;
    int32_t MaskRowBytes() const { return (width + 7) / 8; }
    bool HasNineSlice() const { return has_nineslice && nineslice.enabled; }
    // The box relative to the origin after scaling {left, top, right, bottom}.
    void GetScaledBBox(float out[4], float xscale, float yscale) const;

    // Drawing (colours 0xBBGGRR, -1 white; alpha 0..1; angles in degrees).
    // Frame indices wrap into the frames; a failed texture draw writes
    // "Error attempting to draw sprite ..." to the output console and the
    // frame is missing. The bitmap-only forms draw nothing for vector and
    // skeleton sprites and raise a script error for an enabled nine-slice.
    void Draw(float subimg, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // An instance's own sprite where the instance shows it; the instance is
    // handed to skeleton drawing. The simple form draws unscaled, unrotated
    // and untinted.
    void DrawInstance(CInstance* instance, const SpritePlacement& at);
    void DrawSimple(float subimg, float x, float y);
    void DrawInstanceSimple(CInstance* instance, const SpritePlacement& at);
    void DrawPos(int32_t subimg, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 float alpha);
    void DrawStretched(int32_t subimg, float x, float y, float w, float h, uint32_t colour, float alpha);
    void DrawPart(int32_t subimg, float left, float top, float w, float h, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(int32_t subimg, float left, float top, float w, float h, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawTiled(int32_t subimg, float x, float y, float xscale, float yscale, bool htile, bool vtile,
                   float regionLeft, float regionTop, float regionWidth, float regionHeight, uint32_t colour,
                   float alpha);
    // Frames made at run time (pixels R, G, B, A; rows top to bottom). Each
    // returns false, changing nothing, for pixels it cannot use.
    // Reads a skeleton (a ".json" path whose skeleton loads) or a PNG, JPEG
    // or GIF file (full path) and cuts it into frames.
    bool LoadFromFile(const char* path, int32_t frames, bool precise, bool removeBackground, bool smooth,
                      int32_t xorigin, int32_t yorigin);
    // Decodes a PNG, JPEG or GIF file held in memory (by its first bytes) and
    // cuts it into frames.
    bool LoadFromMemory(const uint8_t* data, size_t size, int32_t frames, bool precise, bool removeBackground,
                        bool smooth, int32_t xorigin, int32_t yorigin);
    // Cuts a horizontal strip into `frames` frames (below 1 counts as 1).
    bool LoadFromImage(const uint8_t* pixels, int32_t w, int32_t h, int32_t frames, bool precise,
                       bool removeBackground, bool smooth, int32_t xorigin, int32_t yorigin);
    // One frame of the image's size; the sprite keeps its name.
    bool CreateFromBitmap(const uint8_t* pixels, int32_t w, int32_t h, bool removeBackground, bool smooth,
                          int32_t xorigin, int32_t yorigin);
    // Appends a frame, resized (nearest pixel) to the sprite's size.
    bool AddFrameFromBitmap(const uint8_t* pixels, int32_t w, int32_t h, bool removeBackground, bool smooth);
    // Appends copies of the source's frames resized to this sprite's size; a
    // sprite without frames takes the source's size. Null, or the fault
    // (nothing changed) when either sprite has no frame pixels.
    const char* Merge(const CSprite& source);
    // Each frame's alpha becomes at most the brightness ((R + G + B) / 3) of
    // the source frame of the same index (wrapped); colours stay. Null, or the
    // fault (nothing changed) when either sprite has no frame pixels.
    const char* SetAlphaFromSprite(const CSprite& source);
    // Makes a texture and page entry of every run-time frame.
    void InitTextures();
    // Frees the textures of the run-time frames.
    void FreeTextures();
    // Trims each run-time frame's entry to the frame's pixels with alpha.
    void TrimEntries();

    // The page entry of a frame (frame already wrapped): the sprite's own for
    // frames made at run time, else the game data's (not necessarily aligned
    // there: read it through a copy); null without one.
    const TexturePageEntry* Entry(int32_t frame) const;
    // A copy of a frame's page entry (frame already wrapped); false without
    // one or without a texture.
    bool FrameEntry(int32_t frame, TexturePageEntry* entry) const;

    // Whether a rectangle, an ellipse (given by its rectangle) or a segment
    // (x1 <= x2) touches a solid pixel of a frame drawn at (x, y) with the
    // given scale and angle; `box` is the instance's bounding box. A sprite
    // without a mask counts as solid, one without frames as empty.
    bool RectangleCollision(int32_t frame, const float box[4], int32_t x, int32_t y, float xscale, float yscale,
                            float angle, const float rect[4]) const;
    bool EllipseCollision(int32_t frame, const float box[4], int32_t x, int32_t y, float xscale, float yscale,
                          float angle, const float rect[4]) const;
    bool LineCollision(int32_t frame, const float box[4], int32_t x, int32_t y, float xscale, float yscale,
                       float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;

    // Pixels of the frames made at run time, width x height x 4 bytes each,
    // and the page entries of their own textures; empty for game data.
    std::vector<std::vector<uint8_t>> bitmaps;
    std::vector<TexturePageEntry> owned_entries;
    // Collision masks built from those pixels (mask_data points into it).
    std::vector<uint8_t> owned_masks;
    // File offsets of the frames' texture-page entries (0: none).
    std::vector<uint32_t> texture_entries;
    const uint8_t* mask_data = nullptr;
    const char* name = nullptr;
    // Offset of the vector block of a vector sprite, 0 when none.
    uint32_t vector_block = 0;
    // The records of a vector sprite (items, timeline, its masks), null when none.
    std::shared_ptr<SWFVectorData> vector_data;
    // The sequence of a sprite built on one, pinned while the sprite holds
    // it; null when none.
    std::shared_ptr<ScriptObject> sequence;
    SkeletonBlock skeleton;
    // The parsed skeleton of a skeleton sprite, null when none was built.
    std::shared_ptr<CSkeletonSprite> skeleton_sprite;
    NineSliceBlock nineslice;
    bool has_nineslice = false;
    NineSliceCache nineslice_cache;

    int32_t bbox_mode = 0;
    float bbox_left = 0, bbox_top = 0, bbox_right = 0, bbox_bottom = 0;
    int32_t num_subimages = 0;
    int32_t width = 1, height = 1;
    int32_t xoffset = 0, yoffset = 0;
    int32_t radius = 0;
    int32_t index = 0;
    int32_t mask_count = 0;
    float frame_speed = 30.0f;
    int32_t frame_type = 0;
    int32_t type = SPRITE_BITMAP;
    bool vector_from_data = false;
    bool use_mask = true;
    bool rotated_bbox = false;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool masks_per_frame = true;

    // Whether pixel (u, v) of a frame's mask is solid; false outside the frame.
    bool MaskSolid(const uint8_t* mask, int32_t u, int32_t v) const
    {
        if (u < 0 || v < 0 || u >= width || v >= height)
            return false;
        return (mask[static_cast<size_t>(v) * MaskRowBytes() + static_cast<size_t>(u) / 8] >> (7 - u % 8)) & 1;
    }

private:
    // The scaled and rotated test of one point against a mask.
    bool RotatedPointSolid(const uint8_t* mask, float px, float py, float x, float y, float xscale, float yscale,
                           float sinA, float cosA) const;
    // LoadFromRecord's reading; throws FileDataError for a bad offset or length.
    void ReadRecord(const SpriteDataSource& source, uint32_t record);
    uint32_t ReadBitmapBody(const SpriteDataSource& source, uint32_t at, int32_t frames);
};

// The instance being drawn (its skeleton pose is the one skeleton sprites
// show), or null.
extern CInstance* g_DrawingInstance;

// How a skeleton sprite's frame value reaches the skeleton drawing:
// wrapped by the animation of g_DrawingInstance's skeleton (or of the
// data's first animation without one), wrapped by the drawn instance's own
// animation, or handed on unchanged.
enum class SkeletonFrameRule { DrawingInstance, OwnInstance, Unchanged };
// Skeleton sprites draw through this hook, installed by the skeleton
// subsystem (none: skeleton sprites draw nothing).
extern void (*SpriteSkeletonDraw)(CSprite& sprite, SkeletonFrameRule rule, float frame, float x, float y,
                                  float xscale, float yscale, float angle, uint32_t colour, float alpha);
// Vector sprites draw through these hooks, installed by the vector sprite
// renderer (none: vector sprites draw nothing).
extern void (*SpriteVectorDrawFrame)(CSprite& sprite, int32_t frame, float xorigin, float yorigin, float x, float y,
                                     float xscale, float yscale, float angle, uint32_t colour, float alpha);
extern void (*SpriteVectorDrawTiled)(CSprite& sprite, int32_t frame, float x, float y, float xscale, float yscale,
                                     bool htile, bool vtile, float regionLeft, float regionTop, float regionWidth,
                                     float regionHeight, uint32_t colour, float alpha);

// Sprite against sprite, each with its frame, instance box, position, scale
// and angle (degrees): whether solid pixels meet. The integer variant walks
// the whole pixels of the boxes' overlap; the pixel-centre variant samples
// the centres of the pixels of the overlap.
bool PreciseCollision(const CSprite* a, int32_t frameA, const float boxA[4], float xA, float yA, float xscaleA,
                      float yscaleA, float angleA, const CSprite* b, int32_t frameB, const float boxB[4], float xB,
                      float yB, float xscaleB, float yscaleB, float angleB);
bool PreciseCollisionCentred(const CSprite* a, int32_t frameA, const float boxA[4], float xA, float yA, float xscaleA,
                             float yscaleA, float angleA, const CSprite* b, int32_t frameB, const float boxB[4],
                             float xB, float yB, float xscaleB, float yscaleB, float angleB);
