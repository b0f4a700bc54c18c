/*
 * Encodes RGBA pixels as a PNG in memory, then hands the bytes to the save system in a single
 * write. write_png_file checks its arguments, creates libpng's two structs and a table of row
 * pointers, and Encode drives libpng through header, rows and end. The output comes back through
 * AppendBytes into a vector that write_png_file owns. Both structs are destroyed before the file
 * is stored.
 */
#include "render/png_write.h"

#include <png.h>

#include <climits>
#include <csetjmp>
#include <vector>

#include "core/debug_console.h"
#include "core/load_save_file.h"

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    // The io pointer is the one Encode registers with png_set_write_fn, so this cast must match
    // the type passed there.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

// The stages of the encoding; libpng's errors jump back to the stage that
// failed so that its message can be logged. Nothing with a destructor lives
// in this frame across a jump.
bool Encode(png_structp png, png_infop info, std::vector<uint8_t>* out, png_bytepp rows, int32_t width,
            int32_t height)
{
    if (setjmp(png_jmpbuf(png))) {
        OutputConsole->Output("[write_png_file] Error during init_io\n");
        return false;
    }
    png_set_write_fn(png, out, AppendBytes, FlushNothing);
    // A new setjmp replaces the previous jump target, so an error in the calls below is logged
    // under this stage.
    if (setjmp(png_jmpbuf(png))) {
        OutputConsole->Output("[write_png_file] Error during writing header\n");
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (setjmp(png_jmpbuf(png))) {
        OutputConsole->Output("[write_png_file] Error during writing bytes");
        return false;
    }
    png_write_image(png, rows);
    if (setjmp(png_jmpbuf(png))) {
        OutputConsole->Output("[write_png_file] Error during end of write");
        return false;
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool write_png_file(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height)
{
    if (!fileName || !pixels || width <= 0 || height <= 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        OutputConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        OutputConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // The rows point into the caller's pixels without a copy: at width 3 the stride is 12, so row
    // 2 starts at byte 24.
    const size_t stride = static_cast<size_t>(width) * 4;
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = const_cast<png_bytep>(pixels + i * stride);
    std::vector<uint8_t> encoded;
    const bool written = Encode(png, info, &encoded, rows.data(), width, height);
    png_destroy_write_struct(&png, &info);
    // LoadSave_WriteFile takes a signed 32-bit size, so a longer encoding is refused before the
    // cast.
    if (encoded.size() > static_cast<size_t>(INT32_MAX)) return false;
    const bool stored = LoadSave_WriteFile(fileName, encoded.data(), static_cast<int32_t>(encoded.size()));
    return written && stored;
}
