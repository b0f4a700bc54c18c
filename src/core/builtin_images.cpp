/*
 * Generates a fixed set of images in memory and serves them by index from one byte buffer. Small
 * functions compute the opacity of each white particle shape, RawImage and WhitePng turn pixels
 * into encoded images, and Table packs the results behind a directory of sizes and offsets. The
 * table is built on the first query and not changed afterwards, so the pointers handed out stay
 * valid while the program runs.
 */
#include "core/builtin_images.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The shape functions and ShapeImage have the half size 32 written in, so this cannot be changed
// alone.
constexpr int kShape = 64;

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// PNG stores its numbers high byte first, unlike the raw images and the directory, which use
// PutLE32.
void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Deterministic value noise in [0, 1) for the soft shapes.
float Noise(int x, int y, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so the same x, y and seed give the same value
    // everywhere.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}

// Blends the noise of the four surrounding grid points, first along x and then along y. At whole
// coordinates it equals Noise; the divisor a caller applies to its coordinates sets the grain size
// in pixels.
float SmoothNoise(float x, float y, uint32_t seed) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const float a = Noise(x0, y0, seed), b = Noise(x0 + 1, y0, seed);
    const float c = Noise(x0, y0 + 1, seed), d = Noise(x0 + 1, y0 + 1, seed);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Alpha of the particle shape at pixel centre (dx, dy) from the image centre.
using ShapeFn = std::function<float(float dx, float dy, float r, float angle)>;

// The order fixes the image index: shape i becomes image i + 1, after the solid square. The array
// is filled during static initialization, so the table must not be requested from another unit's
// static initializers.
const ShapeFn Shapes[14] = {
    // pixel: a dot of about 5 x 5
    [](float dx, float dy, float, float) { return (std::fabs(dx) < 2.6f && std::fabs(dy) < 2.6f) ? 1.0f : 0.0f; },
    // disk
    [](float, float, float r, float) { return Clamp01(30.0f - r); },
    // square
    [](float dx, float dy, float, float) { return (std::fabs(dx) < 28.0f && std::fabs(dy) < 28.0f) ? 1.0f : 0.0f; },
    // line: a bar about 56 long and 11 high
    [](float dx, float dy, float, float) { return (std::fabs(dx) < 28.0f && std::fabs(dy) < 5.6f) ? 1.0f : 0.0f; },
    // star: five soft points
    [](float, float, float r, float a) {
        // |cos(2.5a)| peaks every 72 degrees, which makes five points. The reach runs from 12
        // between points to 30 at a tip, so at r = 15 the alpha is 0.5 towards a tip and 0 between
        // two.
        const float reach = 12.0f + 18.0f * std::pow(std::fabs(std::cos(a * 2.5f)), 3.0f);
        return Clamp01(1.0f - r / reach);
    },
    // circle: a soft outline
    [](float, float, float r, float) { return Clamp01(1.0f - std::fabs(r - 27.0f) / 3.0f); },
    // ring: a wide graded band
    [](float, float, float r, float) { return Clamp01(1.0f - std::fabs(r - 22.0f) / 9.0f); },
    // sphere: radial fall-off
    [](float, float, float r, float) { return Clamp01(1.0f - r / 31.0f); },
    // flare: bright core with a long glow
    [](float, float, float r, float) { return Clamp01(std::pow(Clamp01(1.0f - r / 31.0f), 3.0f) * 1.5f); },
    // spark: thin crossing rays
    [](float dx, float dy, float r, float) {
        // The larger of a vertical and a horizontal bar, each fading out 2 pixels from its axis.
        const float ray = std::max(Clamp01(1.0f - std::fabs(dx) / 2.0f), Clamp01(1.0f - std::fabs(dy) / 2.0f));
        return Clamp01(ray * (1.0f - r / 31.0f) + Clamp01(1.0f - r / 6.0f));
    },
    // explosion: ragged radial burst
    [](float dx, float dy, float r, float) {
        // One noise cell spans 6 pixels, so the ragged edge has lumps of about that size.
        const float n = SmoothNoise((dx + 32.0f) / 6.0f, (dy + 32.0f) / 6.0f, 10);
        // The noise factor lies between 0.5 and 1.5 and can lift the centre above 1, hence the
        // clamp.
        return Clamp01((1.0f - r / 30.0f) * (0.5f + n));
    },
    // cloud: faint soft noise, alpha below 100 of 255
    [](float dx, float dy, float r, float) {
        const float n = SmoothNoise((dx + 32.0f) / 10.0f, (dy + 32.0f) / 10.0f, 11);
        // The noise stays below 1, so alpha stays below 0.38 * 255 = 96.9.
        return Clamp01(1.0f - r / 31.0f) * n * 0.38f;
    },
    // smoke: soft noise puff
    [](float dx, float dy, float r, float) {
        const float n = SmoothNoise((dx + 32.0f) / 8.0f, (dy + 32.0f) / 8.0f, 12);
        // The floor of 0.3 keeps the puff from getting holes where the noise is near 0.
        return Clamp01(1.0f - r / 31.0f) * (0.3f + 0.7f * n);
    },
    // snow: a six-armed flake
    [](float, float, float r, float a) {
        // |sin(3a)| is zero every 60 degrees, giving six arms. Close to an arm the value is about
        // three times the distance from its axis, so the limit 2.5 leaves roughly 0.8 pixel on
        // each side.
        const float arm = std::fabs(std::sin(a * 3.0f)) * r;
        const bool onArm = arm < 2.5f && r < 28.0f;
        return (onArm || r < 6.0f) ? 1.0f : 0.0f;
    },
};

// Writes a 16-byte header (tag, width, height, zero) and then white pixels whose fourth byte is
// the alpha, row by row. A 64 x 64 image takes 16 + 64 * 64 * 4 = 16400 bytes.
std::vector<uint8_t> RawImage(int width, int height, const std::function<uint8_t(int x, int y)>& alpha) {
    std::vector<uint8_t> out;
    out.reserve(16 + static_cast<size_t>(width) * height * 4);
    out.insert(out.end(), {'R', 'A', 'W', ' '});
    PutLE32(out, static_cast<uint32_t>(width));
    PutLE32(out, static_cast<uint32_t>(height));
    PutLE32(out, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.insert(out.end(), {0xFF, 0xFF, 0xFF, alpha(x, y)});
    return out;
}

std::vector<uint8_t> ShapeImage(const ShapeFn& shape) {
    return RawImage(kShape, kShape, [&](int x, int y) {
        // Measures from pixel centres, so x = 0 to 63 gives -31.5 to 31.5 and the shapes come out
        // symmetric about the middle.
        const float dx = static_cast<float>(x) + 0.5f - 32.0f, dy = static_cast<float>(y) + 0.5f - 32.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        // Rounds to the nearest step, so 0.5 becomes 128; the clamp keeps the product within a
        // byte.
        return static_cast<uint8_t>(std::lround(Clamp01(shape(dx, dy, r, std::atan2(dy, dx))) * 255.0f));
    });
}

void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& payload) {
    PutBE32(out, static_cast<uint32_t>(payload.size()));
    // Taken after the length field, because a chunk's CRC covers its type and payload but not its
    // length.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    PutBE32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// An opaque white 64 x 64 RGBA PNG.
std::vector<uint8_t> WhitePng() {
    std::vector<uint8_t> rows;
    for (int y = 0; y < kShape; ++y) {
        rows.push_back(0);  // filter: none
        rows.insert(rows.end(), kShape * 4, 0xFF);
    }
    // compressBound gives the worst-case size for the 64 * 257 = 16448 input bytes. compress2 then
    // replaces packedSize with the size really used, and the buffer is cut to it.
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 9);
    packed.resize(packedSize);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBE32(header, kShape);
    PutBE32(header, kShape);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", packed);
    PngChunk(out, "IEND", {});
    return out;
}

// The buffer holds the image count, then a size and an offset for each image, then the images
// themselves. Offsets count from the start of the buffer; total covers the images without the
// directory.
struct Table {
    std::vector<uint8_t> bytes;
    uint32_t total = 0;

    Table() {
        std::vector<std::vector<uint8_t>> images;
        images.push_back(RawImage(kShape, kShape, [](int, int) { return uint8_t{0xFF}; }));
        for (const ShapeFn& shape : Shapes) images.push_back(ShapeImage(shape));
        images.push_back(RawImage(256, 128, [](int, int) { return uint8_t{0xFF}; }));
        images.push_back(WhitePng());

        // The list above holds 1 + 14 + 1 + 1 = 17 images. kBuiltinImageCount must agree with it,
        // since the first offset is derived from the constant and not from the list.
        const uint32_t directory = 4 + 8 * kBuiltinImageCount;
        PutLE32(bytes, kBuiltinImageCount);
        uint32_t offset = directory;
        for (const auto& image : images) {
            PutLE32(bytes, static_cast<uint32_t>(image.size()));
            PutLE32(bytes, offset);
            offset += static_cast<uint32_t>(image.size());
            total += static_cast<uint32_t>(image.size());
        }
        for (const auto& image : images) bytes.insert(bytes.end(), image.begin(), image.end());
    }

    // Reads the size for which = 0 and the offset for which = 1. The index is not checked here;
    // the public functions do that first.
    uint32_t Field(int32_t index, int which) const {
        const uint8_t* p = bytes.data() + 4 + 8 * index + 4 * which;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }
};

const Table& GetTable() {
    // A function-local static is built once, even when several threads make the first call
    // together.
    static const Table table;
    return table;
}

}  // namespace

const uint8_t* BuiltinImages_GetData(int32_t index) {
    if (index < 0 || index >= kBuiltinImageCount) return nullptr;
    const Table& t = GetTable();
    return t.bytes.data() + t.Field(index, 1);
}

uint32_t BuiltinImages_GetSize(int32_t index) {
    if (index < 0 || index >= kBuiltinImageCount) return 0;
    return GetTable().Field(index, 0);
}

uint32_t BuiltinImages_TotalSize() { return GetTable().total; }

// Compares integers, since ordering pointers into unrelated objects is unspecified. The lower
// bound is tested first so that the subtraction cannot wrap. Null gives false, and addresses in
// the directory count as inside.
bool BuiltinImages_Contains(const void* p) {
    const Table& t = GetTable();
    const auto address = reinterpret_cast<uintptr_t>(p);
    const auto start = reinterpret_cast<uintptr_t>(t.bytes.data());
    return address >= start && address - start < t.bytes.size();
}
