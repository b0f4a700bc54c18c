/*
 * Turns pages, JPEGs and GIFs held in memory into newly allocated RGBA blocks, and shrinks such
 * blocks in place. DecodeQOI first unpacks a bzip2 body into a temporary string when the magic
 * calls for it, checks the stated size against the stream length, and then runs the chunk decoder.
 * JPEG errors come back by longjmp and GIF bytes are pulled through a read callback, so each
 * reader releases what it holds on its own failure paths. Reported sizes start at -1 and are set
 * only on success. The texture scale is the one piece of state kept between calls, and no decoder
 * applies it: HalveByTextureScale is a separate step on finished pixels.
 */
#include "render/image_decode.h"

#include <algorithm>
#include <bzlib.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <gif_lib.h>
#include <jpeglib.h>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "value/runtime_error.h"

int32_t g_TextureScale = 1;

namespace {

// These are compared with a little-endian load, so 0x716F6966 stands for the bytes 66 69 6F 71 in
// the data, "fioq".
constexpr uint32_t kMagicQoi = 0x716F6966u, kMagicQoiBz = 0x716F7A32u;
// Magic at 0, 16-bit width at 4 and height at 6; the word at 8 is read only in the packed form, as
// the unpacked size.
constexpr size_t kHeaderBytes = 12;
// Decoded images larger than this on a side are refused before allocating.
constexpr int32_t kLargestSide = 16384;
// The most pixels one byte of a page's chunk stream can stand for: the
// longest run, 8224 pixels, takes two bytes.
constexpr size_t kMostPixelsPerByte = 4112;
// The first room made for a packed page's body (never more than it states).
constexpr size_t kFirstUnpackBytes = 64 * 1024;

uint32_t U32(const uint8_t* p)
{
    // Copied rather than cast because p need not be aligned.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Sign-extends the low bits of value and masks off the rest, so callers may pass a shifted byte
// with its tag bits still in it. With 2 bits, 3 becomes 3 - 4 = -1 and 1 stays 1.
int32_t Sext(uint32_t value, int bits)
{
    const int32_t v = static_cast<int32_t>(value & ((1u << bits) - 1));
    return v >= (1 << (bits - 1)) ? v - (1 << bits) : v;
}

// Decodes the chunk stream of a plain page into out (width x height pixels).
// False when the stream ends before the image is complete.
bool DecodeChunks(const uint8_t* in, size_t size, uint8_t* out, size_t pixelCount)
{
    // The running pixel: chunks change it or repeat it, and it starts as opaque black.
    uint8_t p[4] = {0, 0, 0, 255};
    uint8_t index[64][4] = {};
    size_t at = kHeaderBytes, emitted = 0;
    // A pixel's slot follows from its own channels, so the stream never names one when storing.
    // Opaque black goes to 255 & 63 = 63. Only chunks that change channels by delta or by value
    // store; runs and index look-ups do not.
    auto store = [&] { std::memcpy(index[(p[0] ^ p[1] ^ p[2] ^ p[3]) & 63], p, 4); };
    // The bound on emitted cuts off a run that is longer than the rest of the image, so nothing is
    // written past out.
    auto emit = [&](size_t times) {
        for (; times > 0 && emitted < pixelCount; --times) std::memcpy(out + 4 * emitted++, p, 4);
    };
    // Channels wrap modulo 256: 250 plus 10 gives 4.
    auto add = [](uint8_t& channel, int32_t d) { channel = static_cast<uint8_t>(channel + d); };
    while (emitted < pixelCount) {
        if (at >= size) return false;
        const uint8_t t = in[at++];
        if ((t & 0xC0) == 0x00) {
            std::memcpy(p, index[t & 63], 4);
            emit(1);
        } else if ((t & 0xE0) == 0x40) {
            emit((t & 31) + 1u);
        } else if ((t & 0xE0) == 0x60) {
            if (at >= size) return false;
            // Thirteen bits of length on top of the short form's 32: bytes 0x61 0x02 give 258 + 33
            // = 291 pixels, and the longest run is 8191 + 33 = 8224.
            emit((((t & 31u) << 8) | in[at++]) + 33u);
        } else if ((t & 0xC0) == 0x80) {
            // Two-bit deltas of -2 to 1, alpha unchanged: 0x9B adds 1 to red, -2 to green and -1
            // to blue.
            add(p[0], Sext(t >> 4, 2));
            add(p[1], Sext(t >> 2, 2));
            add(p[2], Sext(t, 2));
            emit(1);
            store();
        } else if ((t & 0xE0) == 0xC0) {
            if (at >= size) return false;
            const uint8_t b = in[at++];
            add(p[0], Sext(t, 5));
            add(p[1], Sext(b >> 4, 4));
            add(p[2], Sext(b, 4));
            emit(1);
            store();
        } else if ((t & 0xF0) == 0xE0) {
            if (size - at < 2) return false;
            const uint8_t b1 = in[at], b2 = in[at + 1];
            at += 2;
            // Four 5-bit deltas lie end to end over the low 4 bits of t and the two bytes, so red
            // and blue each straddle a byte boundary.
            add(p[0], Sext(((t & 15u) << 1) | (b1 >> 7), 5));
            add(p[1], Sext(b1 >> 2, 5));
            add(p[2], Sext(((b1 & 3u) << 3) | (b2 >> 5), 5));
            add(p[3], Sext(b2, 5));
            emit(1);
            store();
        } else {
            // Bit 3 stands for red down to bit 0 for alpha, and each set bit takes one byte. 0xF9
            // replaces red and alpha and keeps green and blue.
            for (int bit = 3, channel = 0; bit >= 0; --bit, ++channel) {
                if (!(t & (1 << bit))) continue;
                if (at >= size) return false;
                p[channel] = in[at++];
            }
            emit(1);
            store();
        }
    }
    return true;
}

// Unpacks the bzip2 stream of a packed page into `body`, which ends up
// holding what it unpacked to. The room grows as the stream fills it and
// never past `stated`, so a stated size is not allocated before the stream
// has the bytes for it. False when the stream is damaged, ends early or
// unpacks to more than `stated`.
bool Unpack(const uint8_t* in, size_t size, uint32_t stated, std::string& body)
{
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    // The cast loses nothing because DecodeQOI refuses a longer packed body.
    stream.avail_in = static_cast<unsigned int>(size);
    size_t used = 0;
    int result = BZ_OK;
    while (result == BZ_OK && used < stated) {
        // Room doubles up to the stated size: for 100000 stated bytes it is 65536, then 100000.
        // Resizing can move the string, so next_out is set again on each round.
        body.resize(std::min<size_t>(stated, std::max(kFirstUnpackBytes, body.size() * 2)));
        stream.next_out = body.data() + used;
        stream.avail_out = static_cast<unsigned int>(body.size() - used);
        result = BZ2_bzDecompress(&stream);
        used = body.size() - stream.avail_out;
        // With room left the stream stops only at its end or when its bytes run out.
        if (result == BZ_OK && stream.avail_out > 0) break;
    }
    BZ2_bzDecompressEnd(&stream);
    body.resize(used);
    // Running out of input and filling all the stated room with data still to come both leave
    // BZ_OK, so only the end-of-stream result counts as success.
    return result == BZ_STREAM_END;
}

} // namespace

uint8_t* DecodeQOI(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    *width = *height = -1;
    if (!data || size < kHeaderBytes) return nullptr;
    const uint32_t magic = U32(data);
    if (magic != kMagicQoi && magic != kMagicQoiBz) return nullptr;
    std::string body;
    const uint8_t* plain = data;
    size_t plainSize = size;
    if (magic == kMagicQoiBz) {
        const uint32_t unpacked = U32(data + 8);
        if (unpacked < kHeaderBytes || size - kHeaderBytes > UINT32_MAX) return nullptr;
        // The body may be shorter than stated, but it must at least hold a page header.
        if (!Unpack(data + kHeaderBytes, size - kHeaderBytes, unpacked, body) || body.size() < kHeaderBytes)
            return nullptr;
        plain = reinterpret_cast<const uint8_t*>(body.data());
        plainSize = body.size();
        // What was packed is a whole plain page with its own header, which replaces the outer one
        // from here on; a packed page inside a packed page is refused.
        if (U32(plain) != kMagicQoi) return nullptr;
    }
    const int32_t w = U16(plain + 4), h = U16(plain + 6);
    if (w == 0 || h == 0 || w > kLargestSide || h > kLargestSide) return nullptr;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Refuses a size the stream could not fill even with the longest runs, before memory is taken
    // for it: 4096 x 4096 pixels need at least 4081 bytes after the header.
    if (count > (plainSize - kHeaderBytes) * kMostPixelsPerByte) return nullptr;
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(count * 4, true));
    if (!DecodeChunks(plain, plainSize, out, count)) {
        MemoryManager::Free(out);
        return nullptr;
    }
    *width = w;
    *height = h;
    return out;
}

namespace {

// base has to stay the first member, since JpegExit casts the library's error pointer back to this
// struct.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The library requires that its error exit does not return, so this jumps back into ReadJPEG after
// saving the text there.
void JpegExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

} // namespace

uint8_t* ReadJPEG(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    *width = *height = -1;
    if (!data || size == 0 || size > ULONG_MAX) return nullptr;
    jpeg_decompress_struct info;
    JpegError error;
    error.message[0] = 0;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = JpegExit;
    // Both pointers change after setjmp; without volatile their values would be indeterminate
    // after the longjmp and the cleanup could free the wrong address.
    uint8_t* volatile out = nullptr;
    uint8_t* volatile row = nullptr;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        MemoryManager::Free(out);
        MemoryManager::Free(row);
        RaiseRuntimeError("%s", error.message);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The size is checked before the decoder makes room for the image (a
    // progressive image's coefficients for the whole of it).
    if (info.image_width > static_cast<uint32_t>(kLargestSide) ||
        info.image_height > static_cast<uint32_t>(kLargestSide)) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    jpeg_start_decompress(&info);
    const uint32_t w = info.output_width, h = info.output_height;
    const int components = info.output_components;
    if (components != 1 && components != 3 && components != 4) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    row = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(w) * static_cast<uint32_t>(components)));
    out = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(w) * h * 4));
    while (info.output_scanline < h) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const uint32_t y = info.output_scanline;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        uint8_t* dst = out + static_cast<size_t>(y) * w * 4;
        const uint8_t* src = row;
        for (uint32_t x = 0; x < w; ++x, dst += 4) {
            if (components == 1) {
                dst[0] = dst[1] = dst[2] = src[x];
                dst[3] = 255;
            } else if (components == 3) {
                std::memcpy(dst, src + 3 * x, 3);
                dst[3] = 255;
            } else {
                std::memcpy(dst, src + 4 * x, 4);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    MemoryManager::Free(row);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return out;
}

namespace {

// The read position never passes size, which keeps the subtraction in GifRead from wrapping.
struct GifSource {
    const uint8_t* data;
    size_t size, at;
};

// Delivers a request in full or not at all; a return of 0 makes the library report a read error.
int GifRead(GifFileType* file, GifByteType* buffer, int length)
{
    auto* source = static_cast<GifSource*>(file->UserData);
    if (length < 0 || static_cast<size_t>(length) > source->size - source->at) return 0;
    std::memcpy(buffer, source->data + source->at, static_cast<size_t>(length));
    source->at += static_cast<size_t>(length);
    return length;
}

} // namespace

uint8_t* ReadGIF(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    *width = *height = -1;
    if (!data || size < 3 || std::memcmp(data, "GIF", 3) != 0) return nullptr;
    GifSource source{data, size, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&source, GifRead, &error);
    if (!file) return nullptr;
    if (DGifSlurp(file) != GIF_OK || file->ImageCount < 1) {
        MainConsole->Output("ReadGIF :: a GIF error occured\n");
        DGifCloseFile(file, &error);
        return nullptr;
    }
    const SavedImage& image = file->SavedImages[0];
    // Stays -1, which no raster index equals, when no graphics-control block sets the transparency
    // flag. If several do, the last one counts.
    int transparent = -1;
    for (int i = 0; i < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image.ExtensionBlocks[i];
        if (block.Function == GRAPHICS_EXT_FUNC_CODE && block.ByteCount == 4 && (block.Bytes[0] & 1))
            transparent = block.Bytes[3];
    }
    const int32_t w = file->SWidth, h = file->SHeight;
    if (w <= 0 || h <= 0 || w > kLargestSide || h > kLargestSide) {
        DGifCloseFile(file, &error);
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(w) * h * 4, true));
    const ColorMapObject* map = file->SColorMap ? file->SColorMap : image.ImageDesc.ColorMap;
    if (map) {
        // Only the image's own raster is read; the rest of the screen stays clear.
        const GifImageDesc& d = image.ImageDesc;
        for (int32_t y = 0; y < d.Height; ++y) {
            for (int32_t x = 0; x < d.Width; ++x) {
                // The raster is placed at its offset on the logical screen, and pixels that fall
                // outside it are skipped: with Left 10, x 3 lands in column 13.
                const int32_t sx = d.Left + x, sy = d.Top + y;
                if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                const int index = image.RasterBits[static_cast<size_t>(y) * d.Width + x];
                uint8_t* p = out + (static_cast<size_t>(sy) * w + sx) * 4;
                if (index < map->ColorCount) {
                    p[0] = map->Colors[index].Red;
                    p[1] = map->Colors[index].Green;
                    p[2] = map->Colors[index].Blue;
                }
                p[3] = index == transparent ? 0 : 255;
            }
        }
    }
    // The image and its colour map belong to file, so it is closed only after the pixels are
    // copied.
    DGifCloseFile(file, &error);
    *width = w;
    *height = h;
    return out;
}

// Each output pixel lies at or before the first source pixel it is made from, so working forwards
// in place never overwrites input still needed. The block keeps its allocated size; only the first
// width x height x 4 bytes are meaningful afterwards.
void HalveByTextureScale(uint8_t* pixels, int32_t* width, int32_t* height)
{
    // A scale of 4 takes 100 x 40 to 50 x 20 and then 25 x 10; a scale of 1 or less changes
    // nothing.
    for (int32_t scale = g_TextureScale; scale > 1 && *width > 1 && *height > 1; scale /= 2) {
        const int32_t w = *width, h = *height, nw = w / 2, nh = h / 2;
        // Steps are 16.16 fixed point so that odd sides spread evenly: 5 columns to 2 gives a step
        // of 2.5, and the source columns start at 0 and 2.
        const uint32_t xstep = (static_cast<uint32_t>(w) << 16) / static_cast<uint32_t>(nw);
        const uint32_t ystep = (static_cast<uint32_t>(h) << 16) / static_cast<uint32_t>(nh);
        for (int32_t i = 0; i < nh; ++i) {
            const uint32_t y = (static_cast<uint32_t>(i) * ystep) >> 16;
            const uint32_t y1 = std::min<uint32_t>(y + 1, static_cast<uint32_t>(h - 1));
            for (int32_t j = 0; j < nw; ++j) {
                const uint32_t x = (static_cast<uint32_t>(j) * xstep) >> 16;
                const uint32_t x1 = std::min<uint32_t>(x + 1, static_cast<uint32_t>(w - 1));
                const uint8_t* a = pixels + (static_cast<size_t>(y) * w + x) * 4;
                const uint8_t* b = pixels + (static_cast<size_t>(y) * w + x1) * 4;
                const uint8_t* c = pixels + (static_cast<size_t>(y1) * w + x) * 4;
                const uint8_t* d = pixels + (static_cast<size_t>(y1) * w + x1) * 4;
                uint8_t* o = pixels + (static_cast<size_t>(i) * nw + j) * 4;
                for (int k = 0; k < 4; ++k) o[k] = static_cast<uint8_t>((a[k] + b[k] + c[k] + d[k]) >> 2);
            }
        }
        *width = nw;
        *height = nh;
        if (scale < 4) break;
    }
}
