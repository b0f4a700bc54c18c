// Whole-buffer operations: files, base64, hashes, zlib compression and
// surface transfers.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base64.h"
#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/md5.h"
#include "core/memory_manager.h"
#include "core/sha1.h"
#include "data/buffer.h"

#include <vector>

namespace {

// Handles operations that treat a buffer's bytes as a block: files, base64, hashes, zlib and
// surface pixels. A requested offset and count are first fitted to a range: saving, base64 and
// compression use the written bytes, while the hashes use the whole capacity and can run round the
// end of a wrap buffer. Loaded files and decoded text go the other way, and the buffer's kind
// decides whether they grow it, wrap or are cut. Surface transfers go through callbacks installed
// with Buffer_SetSurfaceServices.
constexpr int64_t kMaxBufferSize = INT32_MAX - BUFFER_MAX_ALIGNMENT;

// Its callbacks are null until they are installed, so each use tests the pointer first.
BufferSurfaceServices g_Surfaces;

// A range of bytes: offset and count inside the block.
struct Range {
    int64_t offset;
    int64_t count;
};

// The used range: the first usedSize bytes.
Range UsedRange(const IBuffer& b, int32_t offset, int32_t count)
{
    if (b.usedSize <= 0) return {0, 0};
    // An offset past the end is pulled back to the last used byte: with 10 bytes used, offset 20
    // and count -1 give byte 9 alone, and offset 8 gives 2 bytes.
    const int64_t o = std::clamp<int64_t>(offset, 0, b.usedSize - 1);
    const int64_t n = count < 0 ? b.usedSize : count;
    return {o, std::min<int64_t>(n, b.usedSize - o)};
}

// The capacity range: the first size bytes, running on past the end from 0
// in a wrap buffer as often as the count asks.
Range CapacityRange(const IBuffer& b, int32_t offset, int32_t count)
{
    if (b.size <= 0) return {0, 0};
    const int64_t n = count < 0 ? b.size : count;
    if (b.kind == buffer_wrap) {
        // The C++ remainder keeps the sign of the offset, so a negative one is moved up by the
        // size: offset -3 in 8 bytes starts at 5. The count is not cut and may exceed the size.
        int64_t o = offset % b.size;
        if (o < 0) o += b.size;
        return {o, n};
    }
    const int64_t o = std::clamp<int64_t>(offset, 0, b.size - 1);
    return {o, std::min<int64_t>(n, b.size - o)};
}

// Calls f(bytes, n) over the pieces of a capacity range.
template <typename F>
void ForEachPiece(const IBuffer& b, Range r, F f)
{
    // Splits a wrapping range at the end of the buffer: size 8, offset 5 and count 6 give 3 bytes
    // from 5, then 3 from 0. An empty range skips the loop, so the remainder is not taken by a
    // size of 0.
    int64_t at = r.offset;
    for (int64_t left = r.count; left > 0;) {
        const int64_t piece = std::min(left, b.size - at);
        f(b.data + at, static_cast<uint32_t>(piece));
        left -= piece;
        at = (at + piece) % b.size;
    }
}

constexpr std::array<uint32_t, 256> BuildCrcTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // One step per bit of the byte, with the reflected CRC-32 polynomial; the table is worked
        // out at compile time.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = BuildCrcTable();

std::string Hex(const uint8_t* bytes, int n)
{
    std::string s;
    // Two digits and the terminator. Leading zeros are kept, so n bytes give 2 * n characters.
    char pair[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        s += pair;
    }
    return s;
}

void SetText(RValue* out, const char* text)
{
    FreeRValue(out);
    InitUndefined(*out);
    SetStringRValue(out, text);
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

} // namespace

bool IBuffer::Save(const char* fileName, int32_t offset, int32_t count)
{
    // Capacity beyond the used bytes does not reach the file; a buffer with nothing used hands
    // over a count of 0.
    const Range r = UsedRange(*this, offset, count);
    return LoadSave_WriteFile(fileName, data + r.offset, static_cast<int32_t>(r.count));
}

// Returns 1 once the file has been read, even if it was empty or its bytes found no room, and 0
// for a null name, a web address or a file that is missing or cannot be read.
int32_t IBuffer::Load(const char* fileName, int32_t sourceOffset, int32_t count, int32_t destOffset)
{
    if (fileName == nullptr || StartsWith(fileName, "http://") || StartsWith(fileName, "https://")) return 0;
    // The save location is tried first, so a file there takes precedence over one of the same name
    // at the read path.
    std::string path = LoadSave_SavePath(fileName);
    if (!LoadSave_Exists(path.c_str())) {
        path = LoadSave_ReadPath(fileName);
        if (!LoadSave_Exists(path.c_str())) return 0;
    }
    int32_t length = 0;
    uint8_t* file = LoadSave_ReadFile(path.c_str(), &length);
    if (file == nullptr) return 0;
    if (length > 0) {
        // The source range is cut to the file: with 10 bytes, offset 8 and count 5 take 2 bytes,
        // and an offset past the end is pulled back to the last byte.
        const int64_t s = std::clamp<int64_t>(sourceOffset, 0, length - 1);
        int64_t n = count < 0 ? length : count;
        n = std::min<int64_t>(n, length - s);
        // Held in 64 bits so that d + n cannot overflow before it is compared with the limit or
        // the size.
        int64_t d = destOffset;
        if (kind == buffer_wrap) {
            if (size > 0) {
                d %= size;
                if (d < 0) d += size;
            }
        } else if (d < 0) {
            d = 0;
        }
        if (kind == buffer_grow) {
            // A load that would pass the largest size copies nothing and leaves the buffer as it
            // was.
            if (d + n <= kMaxBufferSize) {
                // Has to come before the copy, which needs the room and reads the data pointer
                // afresh.
                if (d + n > size) Resize(static_cast<int32_t>(d + n));
                std::memcpy(data + d, file + s, static_cast<size_t>(n));
                RaiseUsed(d + n);
            }
        } else if (size > 0 && kind == buffer_wrap) {
            // Bytes copied over again within one load: only the last `size` stay.
            const int64_t skip = std::max<int64_t>(n - size, 0);
            // With size 4, 10 bytes and destination 1, skip is 6 and writing starts at (1 + 6) % 4
            // = 3. File bytes 6 to 9 land at 3, 0, 1 and 2, the places a full copy would have left
            // them in.
            int64_t at = (d + skip) % size;
            for (int64_t i = skip; i < n;) {
                const int64_t piece = std::min(n - i, size - at);
                std::memcpy(data + at, file + s + i, static_cast<size_t>(piece));
                RaiseUsed(at + piece);
                i += piece;
                at = (at + piece) % size;
            }
        } else if (size > 0 && d < size) {
            // The remaining kinds keep their size, so the tail that does not fit is dropped.
            n = std::min<int64_t>(n, size - d);
            std::memcpy(data + d, file + s, static_cast<size_t>(n));
            RaiseUsed(d + n);
        }
    }
    MemoryManager::Free(file);
    return 1;
}

void IBuffer::ToBase64(RValue* out, int32_t offset, int32_t count)
{
    const Range r = UsedRange(*this, offset, count);
    // One more than the encoded length, for the terminator.
    const int64_t textSize = Base64EncodedLength(static_cast<int32_t>(r.count)) + 1;
    char* text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(textSize), true));
    Base64Encode(data + r.offset, static_cast<int32_t>(r.count), text, static_cast<int32_t>(textSize));
    SetText(out, text);
    MemoryManager::Free(text);
}

int32_t IBuffer::FromBase64(const char* text, int32_t destOffset, int32_t count)
{
    if (text == nullptr) return 0;
    const int32_t length = Base64DecodedLength(text);
    if (length <= 0) return 0;
    uint8_t* bytes = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(length), true));
    Base64Decode(text, length, bytes, false);
    // A buffer of size 0 may grow whatever its kind, as it would otherwise have no room for a
    // single byte.
    CopyFromMemory(this, bytes, length, 0, count, destOffset, kind == buffer_grow || size == 0, kind == buffer_wrap,
                   false);
    MemoryManager::Free(bytes);
    return 1;
}

void IBuffer::Md5(RValue* out, int32_t offset, int32_t count)
{
    // Leaves the output untouched for a buffer without capacity, where Sha1 gives the digest of
    // empty input instead.
    if (size <= 0) return;
    MD5Context ctx;
    MD5_Init(&ctx);
    ForEachPiece(*this, CapacityRange(*this, offset, count),
                 [&](const uint8_t* bytes, uint32_t n) { MD5_Update(&ctx, bytes, n); });
    MD5_Final(&ctx);
    SetText(out, Hex(ctx.digest, 16).c_str());
}

void IBuffer::Sha1(RValue* out, int32_t offset, int32_t count)
{
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    ForEachPiece(*this, CapacityRange(*this, offset, count),
                 [&](const uint8_t* bytes, uint32_t n) { SHA1_Input(&ctx, bytes, n); });
    uint8_t digest[20] = {};
    SHA1_Result(&ctx, digest);
    SetText(out, Hex(digest, 20).c_str());
}

void IBuffer::Crc32(RValue* out, int32_t offset, int32_t count)
{
    uint32_t reg = 0xFFFFFFFFu;
    ForEachPiece(*this, CapacityRange(*this, offset, count), [&](const uint8_t* bytes, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) reg = (reg >> 8) ^ kCrcTable[(reg ^ bytes[i]) & 0xFF];
    });
    // The register goes out without a final inversion, so an empty range gives 4294967295. A
    // double holds each 32-bit value exactly.
    FreeRValue(out);
    InitReal(*out, static_cast<double>(reg));
}

uint8_t* IBuffer::Compress(int32_t offset, int32_t count, int32_t* outSize)
{
    *outSize = 0;
    const Range r = UsedRange(*this, offset, count);
    if (r.count <= 0) return nullptr;
    // Leaves room for input that does not shrink: 1000 bytes get 10 + 1000 + 12 = 1022.
    const uint64_t capacity = static_cast<uint64_t>(r.count / 100 + r.count + 12);
    uint8_t* block = static_cast<uint8_t*>(MemoryManager::Alloc(capacity, false));
    z_stream z{};
    // Window bits of 15 select the zlib wrapper, which is the format Decompress expects.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        MemoryManager::Free(block);
        return nullptr;
    }
    z.next_in = data + r.offset;
    z.avail_in = static_cast<uInt>(r.count);
    z.next_out = block;
    z.avail_out = static_cast<uInt>(capacity);
    const int status = deflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    deflateEnd(&z);
    // The whole input goes through a single call, so a status other than stream end means the
    // output is incomplete and the block is dropped.
    if (status != Z_STREAM_END) {
        MemoryManager::Free(block);
        return nullptr;
    }
    *outSize = static_cast<int32_t>(produced);
    // Gives back the spare room. The block may move, so the returned pointer is the one the caller
    // has to free.
    return static_cast<uint8_t*>(MemoryManager::Realloc(block, produced));
}

uint8_t* IBuffer::Decompress(int32_t* outSize)
{
    *outSize = 0;
    if (data == nullptr || usedSize <= 0) return nullptr;
    z_stream z{};
    const int init = inflateInit2(&z, 15);
    if (init != Z_OK) {
        MainConsole->Output("inflateInit failed with error:%d\n", init);
        return nullptr;
    }
    // Both the first capacity and the amount added whenever the output is full: 100 used bytes
    // give 8192, 10000 give 20000.
    const int64_t step = std::max<int64_t>(2 * static_cast<int64_t>(usedSize), 8192);
    int64_t capacity = step;
    uint8_t* block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(capacity), false));
    z.next_in = data;
    z.avail_in = static_cast<uInt>(usedSize);
    z.next_out = block;
    z.avail_out = static_cast<uInt>(capacity);
    for (;;) {
        if (z.avail_out == 0) {
            // The result becomes a buffer, so it may not pass the largest buffer size.
            if (capacity + step > kMaxBufferSize) {
                MainConsole->Output("inflate failed with error:%d %s\n", Z_MEM_ERROR, "output too large");
                inflateEnd(&z);
                MemoryManager::Free(block);
                return nullptr;
            }
            block = static_cast<uint8_t*>(MemoryManager::Realloc(block, static_cast<uint64_t>(capacity + step)));
            // Realloc may move the block, so the output pointer is rebuilt. The old capacity is
            // exactly what has been written so far, which is why it is raised only after this.
            z.next_out = block + capacity;
            z.avail_out = static_cast<uInt>(step);
            capacity += step;
        }
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END) break;
        // Z_OK is 0 and Z_STREAM_END is 1, and the cast makes negative codes large, so one
        // comparison catches errors and Z_NEED_DICT alike. Input that breaks off early ends here
        // too, with Z_BUF_ERROR, and does not loop for ever.
        if (static_cast<unsigned>(status) > 1) {
            MainConsole->Output("inflate failed with error:%d %s\n", status, z.msg != nullptr ? z.msg : "");
            inflateEnd(&z);
            MemoryManager::Free(block);
            return nullptr;
        }
    }
    *outSize = static_cast<int32_t>(z.total_out);
    inflateEnd(&z);
    // The block keeps its spare room; outSize tells how many bytes are valid, and the caller has
    // to free it or pass it on.
    return block;
}

void Buffer_SetSurfaceServices(const BufferSurfaceServices& services) { g_Surfaces = services; }

bool Buffer_SurfaceExists(int32_t surface) { return g_Surfaces.exists != nullptr && g_Surfaces.exists(surface); }

namespace {

// The pixel block size of a surface: false when it has no record.
bool SurfaceBytes(int32_t surface, int32_t* width, int32_t* height, int64_t* bytes)
{
    if (!Buffer_SurfaceExists(surface) || g_Surfaces.getSize == nullptr) return false;
    if (!g_Surfaces.getSize(surface, width, height) || *width < 0 || *height < 0) return false;
    *bytes = static_cast<int64_t>(*width) * *height * 4;
    return true;
}

} // namespace

bool Buffer_ReadSurface(int32_t surface, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels)
{
    int64_t bytes = 0;
    if (!SurfaceBytes(surface, width, height, &bytes) || g_Surfaces.readPixels == nullptr || bytes > kMaxBufferSize)
        return false;
    // The extra byte keeps the block from being empty for a surface without pixels.
    std::vector<uint8_t> raw(static_cast<size_t>(bytes) + 1);
    if (!g_Surfaces.readPixels(surface, raw.data())) return false;
    pixels->resize(static_cast<size_t>(bytes / 4));
    for (size_t i = 0; i < pixels->size(); ++i) {
        // Joins the four bytes of a pixel low byte first. The last one is widened to unsigned
        // before the shift, because 255 << 24 does not fit a signed int.
        const uint8_t* p = &raw[i * 4];
        (*pixels)[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    return true;
}

void IBuffer::GetSurface(int32_t surface)
{
    int32_t w = 0, h = 0;
    int64_t bytes = 0;
    if (!SurfaceBytes(surface, &w, &h, &bytes) || g_Surfaces.readPixels == nullptr || bytes > kMaxBufferSize) return;
    uint8_t* pixels = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(bytes) + 1, true));
    if (g_Surfaces.readPixels(surface, pixels)) {
        // Rows are written one after another from the current position, so the caller has to seek
        // first. The first row that WriteArray refuses ends the transfer, and earlier rows stay in
        // the buffer.
        const int32_t row = w * 4;
        for (int32_t y = 0; y < h; ++y)
            if (WriteArray(BUFFER_U8, pixels + static_cast<int64_t>(y) * row, row) != 0) break;
    }
    MemoryManager::Free(pixels);
}

int64_t IBuffer::SetSurface(int32_t surface, int32_t offset)
{
    int32_t w = 0, h = 0;
    int64_t bytes = 0;
    if (!SurfaceBytes(surface, &w, &h, &bytes)) return 0;
    // Returned whether or not pixels were written, so a caller can compare it with the buffer's
    // size: a 64 by 32 surface at offset 16 needs 64 * 32 * 4 + 16 = 8208 bytes. A smaller buffer
    // leaves the surface untouched.
    const int64_t needed = bytes + offset;
    if (offset < 0 || size < needed || g_Surfaces.writePixels == nullptr) return needed;
    g_Surfaces.writePixels(surface, data + offset);
    return needed;
}
