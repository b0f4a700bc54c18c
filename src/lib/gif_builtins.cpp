/*
 * Lets scripts build an animated GIF from surfaces. gif_open creates a GifWriter with its own
 * output buffer and returns a table handle; gif_add_surface reads a surface back, reduces it to
 * 256 colours and appends a frame to that writer. Both save functions go through FinishGif, which
 * takes the writer out of the table, encodes it and fills the buffer, so a handle is used up by
 * saving. gif_save then stores the buffer as a file and deletes it, while gif_save_buffer hands
 * its index to the script.
 */
#include "lib/gif_builtins.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "lib/builtin_support.h"
#include "lib/gif_quantiser.h"
#include "lib/gif_writer.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

constexpr int32_t kOutputBufferSize = 16384;
// Limits the area, not the sides: 65535 x 4096 passes with 268431360 pixels, and 65535 x 4097 is
// refused.
constexpr int64_t kMaxFramePixels = int64_t(16384) * 16384;

// The sampling factor of a quality argument; 0 selects the colour cube.
int SamplingFactor(int32_t quality)
{
    // The factor divides the pixel count to give the number of samples, so a smaller one learns
    // from more pixels: quality 3 takes as many samples as there are pixels. Unknown qualities act
    // like 2.
    switch (quality) {
    case 0: return 0;
    case 1: return 30;
    case 2: return 10;
    case 3: return 1;
    default: return 10;
    }
}

void F_GifOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first, so that the early returns below report failure.
    SetResultReal(result, -1);
    if (argc < 2) {
        RaiseRuntimeError("gif_open: must specify dimensions for gif");
        return;
    }
    const int32_t width = HVGetInt32(args, 0);
    const int32_t height = HVGetInt32(args, 1);
    // The screen size is two 16-bit fields of the file, and no frame is
    // larger than the largest surface, so its raster always fits in memory.
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF ||
        static_cast<int64_t>(width) * height > kMaxFramePixels)
        return;
    auto writer = std::make_unique<GifWriter>();
    writer->width = width;
    writer->height = height;
    writer->bufferIndex = CreateBuffer(kOutputBufferSize, buffer_grow, 1);
    // The background is kept as an index into the colour cube, which Gif_Encode writes as the
    // global palette.
    if (argc >= 3) writer->background = Gif_CubeIndex(static_cast<uint32_t>(HVGetInt32(args, 2)));
    // The table takes over ownership of the writer.
    SetResultReal(result, GifTable_Add(writer.release()));
}

void F_GifAddSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetResultReal(result, -1);
    const int32_t handle = HVGetInt32(args, 0);
    const int32_t surface = HVGetInt32(args, 1);
    const int32_t delay = HVGetInt32(args, 2);
    // The offset counts only when both x and y are given; with four arguments x is ignored.
    const int32_t x = argc >= 5 ? HVGetInt32(args, 3) : 0;
    const int32_t y = argc >= 5 ? HVGetInt32(args, 4) : 0;
    const int factor = SamplingFactor(argc >= 6 ? HVGetInt32(args, 5) : 2);
    GifWriter* writer = GifTable_Get(handle);
    if (!writer || !Buffer_SurfaceExists(surface)) return;

    int32_t surfaceWidth = 0, surfaceHeight = 0;
    std::vector<uint32_t> pixels;
    // When no pixels can be read, no frame is added and the result is 0.
    if (!Buffer_ReadSurface(surface, &surfaceWidth, &surfaceHeight, &pixels) || pixels.empty()) {
        SetResultReal(result, 0);
        return;
    }
    const int64_t pixelCount = static_cast<int64_t>(writer->width) * writer->height;
    // The quantiser needs at least 503 pixels, so a 20 x 25 frame (500) is refused here. The
    // colour cube has no such minimum and accepts it.
    if (factor > 0 && pixelCount < GifQuantiser::kMinPixels) {
        RaiseRuntimeError("Gif too small");
        return;
    }
    // The frame pixel (k, j) is the surface pixel (x + k, y + j); pixels
    // outside the surface are absent (none when the frame lies outside).
    const auto inside = [&](int64_t k, int64_t j) {
        // k and j are 64-bit, so adding a large script offset cannot overflow.
        const int64_t sx = x + k, sy = y + j;
        return sx >= 0 && sy >= 0 && sx < surfaceWidth && sy < surfaceHeight;
    };
    const auto at = [&](int64_t k, int64_t j) {
        // Must be called only after `inside` has accepted the same pixel, as it does no range
        // check itself.
        return pixels[static_cast<size_t>((y + j) * surfaceWidth + (x + k))];
    };

    GifFrame frame;
    frame.delay = static_cast<uint16_t>(delay & 0xFFFF);
    // In cube mode this fill is what remains where the surface does not cover the frame.
    frame.raster.assign(static_cast<size_t>(pixelCount), writer->background);
    if (factor == 0) {
        std::copy_n(Gif_CubePalette(), 256, frame.palette);
        for (int64_t j = 0; j < writer->height; ++j)
            for (int64_t k = 0; k < writer->width; ++k)
                if (inside(k, j)) frame.raster[static_cast<size_t>(j * writer->width + k)] = Gif_CubeIndex(at(k, j));
    } else {
        // Uncovered pixels stay 0, which is black. They take part in the learning like others, and
        // the writer's background is not used in this branch.
        std::vector<uint32_t> framePixels(static_cast<size_t>(pixelCount), 0);
        for (int64_t j = 0; j < writer->height; ++j)
            for (int64_t k = 0; k < writer->width; ++k)
                if (inside(k, j)) framePixels[static_cast<size_t>(j * writer->width + k)] = at(k, j);
        // Learns a palette for this frame alone, so the raster is meaningful only together with
        // the palette copied beside it.
        const GifQuantiser quantiser(framePixels, factor);
        std::copy_n(quantiser.Palette(), 256, frame.palette);
        for (size_t i = 0; i < framePixels.size(); ++i) frame.raster[i] = quantiser.Map(framePixels[i]);
    }
    writer->frames.push_back(std::move(frame));
    SetResultReal(result, 0);
}

// Encodes the writer of a handle into its buffer and releases the writer;
// returns the buffer index, or -1 when the handle names no writer.
int32_t FinishGif(int32_t handle)
{
    // Taking ownership first frees the writer on every return path and keeps the handle from being
    // finished twice.
    std::unique_ptr<GifWriter> writer(GifTable_Take(handle));
    if (!writer) return -1;
    const std::vector<uint8_t> bytes = Gif_Encode(*writer);
    IBuffer* buffer = GetBuffer(writer->bufferIndex);
    if (!buffer) {
        RaiseRuntimeError("Illegal Buffer Index %d", writer->bufferIndex);
        return writer->bufferIndex;
    }
    buffer->WriteArray(BUFFER_U8, bytes.data(), static_cast<int32_t>(bytes.size()));
    return writer->bufferIndex;
}

void F_GifSaveBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResultReal(result, FinishGif(HVGetInt32(args, 0)));
}

void F_GifSave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t handle = HVGetInt32(args, 0);
    const std::string name = HVGetString(args, 1);
    SetResultReal(result, -1);
    const int32_t index = FinishGif(handle);
    if (index < 0) return;
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) {
        RaiseRuntimeError("Illegal Buffer Index %d", index);
        return;
    }
    buffer->Save(name.c_str(), 0, buffer->usedSize);
    SetResultReal(result, 0);
    // A buffer that others still use must not be deleted, so it stays alive and an error is
    // raised. The result is already 0, because the save call has been made by then.
    if (buffer->asyncUseCount > 0) {
        RaiseRuntimeError("Cannot delete buffer, it's in use by %d others", buffer->asyncUseCount);
        return;
    }
    // For gif_save the buffer was just a carrier for the encoded bytes.
    DeleteBuffer(index);
}

} // namespace

void RegisterGifFunctions()
{
    // Counts the required arguments; the function finds the optional offset and quality through
    // argc.
    AddBuiltinFunction("gif_add_surface", F_GifAddSurface, 3);
    AddBuiltinFunction("gif_save", F_GifSave, 2);
    AddBuiltinFunction("gif_save_buffer", F_GifSaveBuffer, 1);
    AddBuiltinFunction("gif_open", F_GifOpen, -1);
}
