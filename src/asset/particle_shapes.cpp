/*
 * Computes the built-in particle images from formulas, turns them into textures on demand, and
 * keeps the list of images in the game data that can replace them. ParticleShapes_Alpha samples
 * ShapeCoverage at pixel centres, RawImage packs the samples, and ParticleShapes_Texture keeps the
 * resulting texture id in its slot. On the embedded side, EMBI_Load fills the list and
 * ParticleShapes_FindEmbedded must run after it to pick one entry per shape. List and picks hold
 * pointers into the caller's image, not copies.
 */
#include "asset/particle_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/texture_page_entry.h"
#include "render/texture_table.h"

namespace {

constexpr const char* kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",      "pt_shape_square", "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring",     "pt_shape_sphere", "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke",  "pt_shape_snow"};

// The extra last slot is the opaque white image, which RawImage makes when given shape -1.
constexpr int32_t kTextureSlots = kParticleShapeCount + 1;
constexpr int32_t kRawHeader = 16;

struct EmbeddedImage {
    const char* name;     // null when the record has none
    const uint8_t* entry; // null when the record has none
};

std::vector<EmbeddedImage> g_Embedded;
const uint8_t* g_EmbeddedShapes[kParticleShapeCount] = {};
// A slot's texture id; made on the slot's first use.
constexpr int32_t kNotMade = -1;
// Remembers a failed creation, so later calls return null at once instead of building the image
// again. ParticleShapes_FreeTextures resets it, which permits another try.
constexpr int32_t kCannotMake = -2;
// Every slot needs its explicit kNotMade: an element left out would start as 0, which counts as a
// texture id here.
int32_t g_ShapeTextures[kTextureSlots] = {kNotMade, kNotMade, kNotMade, kNotMade, kNotMade,
                                         kNotMade, kNotMade, kNotMade, kNotMade, kNotMade,
                                         kNotMade, kNotMade, kNotMade, kNotMade, kNotMade};

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    // Copied rather than read through a cast pointer, because offsets in the game data need not be
    // aligned to 4 bytes.
    std::memcpy(&v, p, 4);
    return v;
}

float Saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Distance of a point from a segment through the centre at `angle` radians,
// `half` pixels to either side.
float DistanceToBar(float dx, float dy, float angle, float half)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // Projects the offset onto the bar and stops at its ends, so beyond an end the distance is
    // taken to the end point. With angle 0 and half 28, the offset (30, 0) gives along 28 and
    // distance 2.
    const float along = std::clamp(dx * c + dy * s, -half, half);
    return std::hypot(dx - along * c, dy - along * s);
}

// Whether an offset lies in [-half, half) on both axes: exactly 2 x half
// pixel centres across.
bool InBox(float dx, float dy, float halfX, float halfY) { return dx >= -halfX && dx < halfX && dy >= -halfY && dy < halfY; }

// Alpha 0..1 of a shape at an offset from the image centre. The angle is
// worked out only by the shapes that vary with it.
float ShapeCoverage(int32_t shape, float dx, float dy)
{
    const float d = std::hypot(dx, dy);
    switch (shape) {
    // Pixel centres sit at half-pixel offsets, so 2.5 takes in -2.5, -1.5, -0.5, 0.5 and 1.5 on
    // each axis: a block of 5 x 5 pixels.
    case 0: return InBox(dx, dy, 2.5f, 2.5f) ? 1.0f : 0.0f;
    case 1: return Saturate(31.0f - d);
    case 2: return InBox(dx, dy, 26.0f, 26.0f) ? 1.0f : 0.0f;
    case 3: return InBox(dx, dy, 28.0f, 5.5f) ? 1.0f : 0.0f;
    case 4: {
        const float theta = std::atan2(dy, dx);
        // The absolute cosine peaks every 72 degrees, which gives five points. The edge runs from
        // radius 10 between the points to 30 at a tip, and the quarter-turn shift puts one tip at
        // the top.
        const float edge = 10.0f + 20.0f * std::pow(std::fabs(std::cos(2.5f * (theta + 1.5707964f))), 3.0f);
        return Saturate(1.0f - d / edge);
    }
    // Full at radius 28 and fading to nothing 3 pixels to either side: at d = 26.5 the alpha is
    // 0.5.
    case 5: return Saturate(1.0f - std::fabs(d - 28.0f) / 3.0f);
    case 6: return Saturate(1.0f - std::fabs(d - 22.0f) / 8.0f);
    case 7: return d < 30.0f ? 1.0f - (d / 30.0f) * (d / 30.0f) : 0.0f;
    case 8: {
        const float core = std::exp(-d / 6.0f);
        const float rays = std::max(std::exp(-std::fabs(dy) / 1.5f) * Saturate(1.0f - std::fabs(dx) / 30.0f),
                                    std::exp(-std::fabs(dx) / 1.5f) * Saturate(1.0f - std::fabs(dy) / 30.0f));
        return std::max(core, rays);
    }
    case 9:
        // The smaller of the two offsets is the distance to the nearer axis, so the light gathers
        // along a cross.
        return Saturate(1.0f - d / 20.0f) * std::exp(-std::min(std::fabs(dx), std::fabs(dy)) / 1.5f);
    case 10: {
        const float theta = std::atan2(dy, dx);
        // Seven large and thirteen small waves make the outline ragged, within radius 13 to 31.
        // The alpha rises from 0 at the edge to 1 ten pixels inside it.
        const float edge = 22.0f + 6.0f * std::sin(7.0f * theta) + 3.0f * std::sin(13.0f * theta + 1.0f);
        return Saturate((edge - d) / 10.0f);
    }
    case 11:
        return 0.37f * Saturate(1.0f - d / 30.0f) * (0.75f + 0.25f * std::sin(dx / 5.0f) * std::cos(dy / 6.0f));
    case 12:
        return 0.8f * std::pow(Saturate(1.0f - d / 30.0f), 1.5f) * (0.7f + 0.3f * std::sin(dx / 4.0f + dy / 7.0f));
    case 13: {
        float bar = 1e9f;
        // Three bars 60 degrees apart through the centre make six arms; the disc of radius 6 below
        // fills the hub.
        for (int i = 0; i < 3; ++i) bar = std::min(bar, DistanceToBar(dx, dy, static_cast<float>(i) * 1.0471976f, 28.0f));
        return bar <= 2.5f || d <= 6.0f ? 1.0f : 0.0f;
    }
    default: return 0.0f;
    }
}

// A "RAW " image: header, then RGBA pixels, white with the given alphas
// (null: opaque).
std::vector<uint8_t> RawImage(int32_t shape)
{
    // Filling with 0xFF makes each pixel opaque white at once, so only the fourth byte of a pixel
    // has to be written for a shape.
    std::vector<uint8_t> bytes(kRawHeader + kParticleShapeSize * kParticleShapeSize * 4, 0xFF);
    const uint32_t header[4] = {0x20574152u /* "RAW " */, kParticleShapeSize, kParticleShapeSize, 0};
    std::memcpy(bytes.data(), header, sizeof header);
    if (shape >= 0) {
        for (int32_t y = 0; y < kParticleShapeSize; ++y)
            for (int32_t x = 0; x < kParticleShapeSize; ++x)
                bytes[kRawHeader + (static_cast<size_t>(y) * kParticleShapeSize + x) * 4 + 3] =
                    ParticleShapes_Alpha(shape, x, y);
    }
    return bytes;
}

} // namespace

const char* ParticleShape_Name(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapeCount ? kShapeNames[shape] : "";
}

bool EMBI_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
               std::string* error)
{
    EMBI_Clear();
    // The offset is compared first, so the subtraction after it cannot wrap around.
    if (payloadOffset > imageSize || imageSize - payloadOffset < payloadLength || payloadLength < 4) {
        *error = "EMBI chunk does not fit the file";
        return false;
    }
    const uint8_t* payload = image + payloadOffset;
    if (ReadU32(payload) != 1) return true;
    if (payloadLength < 8) {
        *error = "EMBI chunk is too short";
        return false;
    }
    const uint32_t count = ReadU32(payload + 4);
    // Dividing the room left avoids the overflow that count * 8 could have, and bounds the reserve
    // below. A payload of 24 bytes has room for (24 - 8) / 8 = 2 records.
    if (count > (payloadLength - 8) / 8) {
        *error = "EMBI chunk lists more images than it holds";
        return false;
    }
    // Records gather in a local list that replaces the global one only after the last has passed,
    // so a failed load leaves the list empty, not half filled.
    std::vector<EmbeddedImage> list;
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t name = ReadU32(payload + 8 + i * 8), entry = ReadU32(payload + 12 + i * 8);
        EmbeddedImage e{nullptr, nullptr};
        if (name != 0) {
            // Requires a terminating zero inside the image, so that strstr in EMBI_FindEntry
            // cannot run past its end.
            if (name >= imageSize || !std::memchr(image + name, 0, imageSize - name)) {
                *error = "EMBI image name lies outside the file";
                return false;
            }
            e.name = reinterpret_cast<const char*>(image + name);
        }
        if (entry != 0) {
            if (entry > imageSize || imageSize - entry < sizeof(TexturePageEntry)) {
                *error = "EMBI texture entry lies outside the file";
                return false;
            }
            e.entry = image + entry;
        }
        list.push_back(e);
    }
    g_Embedded = std::move(list);
    return true;
}

void EMBI_Clear()
{
    g_Embedded.clear();
    // The picks come from the list just emptied; keeping them would leave pointers into the
    // earlier image.
    std::fill(std::begin(g_EmbeddedShapes), std::end(g_EmbeddedShapes), nullptr);
}

int32_t EMBI_Count() { return static_cast<int32_t>(g_Embedded.size()); }

void ParticleShapes_FindEmbedded()
{
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
        g_EmbeddedShapes[shape] = EMBI_FindEntry(kShapeNames[shape]);
    }
}

const uint8_t* EMBI_FindEntry(const char* nameFragment)
{
    // The first matching name decides, even when its record has no entry; the result is then null.
    for (const EmbeddedImage& e : g_Embedded)
        if (e.name && std::strstr(e.name, nameFragment)) return e.entry;
    return nullptr;
}

const uint8_t* ParticleShapes_Embedded(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapeCount ? g_EmbeddedShapes[shape] : nullptr;
}

uint8_t ParticleShapes_Alpha(int32_t shape, int32_t x, int32_t y)
{
    const float half = kParticleShapeSize / 2.0f;
    // Adding half a pixel samples the centres: columns 0 and 63 lie at -31.5 and 31.5, equally far
    // from the middle.
    const float a = ShapeCoverage(shape, static_cast<float>(x) + 0.5f - half, static_cast<float>(y) + 0.5f - half);
    return static_cast<uint8_t>(std::lround(Saturate(a) * 255.0f));
}

void ParticleShapes_FreeTextures()
{
    for (int32_t& id : g_ShapeTextures) {
        if (id >= 0) GR_Texture_Free(id);
        id = kNotMade;
    }
}

D3DTexture* ParticleShapes_Texture(int32_t slot)
{
    if (slot < 0 || slot >= kTextureSlots || g_ShapeTextures[slot] == kCannotMake) return nullptr;
    if (g_ShapeTextures[slot] == kNotMade) {
        const std::vector<uint8_t> raw = RawImage(slot < kParticleShapeCount ? slot : -1);
        const int32_t id = GR_Texture_Create(kParticleShapeSize, kParticleShapeSize, raw.data(), raw.size());
        g_ShapeTextures[slot] = id >= 0 ? id : kCannotMake;
        if (id < 0) return nullptr;
    }
    return GR_Texture_GetD3DTexture(g_ShapeTextures[slot]);
}
