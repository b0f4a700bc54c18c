/*
 * Keeps the open GIF writers in a handle table and turns a finished writer into GIF89a bytes.
 * Gif_Encode appends header, global palette and frames to one vector; for a frame's pixels it
 * calls CompressRaster, which sends LZW codes through a CodeWriter into that same vector. The
 * table owns its writers until GifTable_Take hands one over or GifTable_Clear destroys them.
 */
#include "lib/gif_writer.h"

#include <memory>
#include <unordered_map>

namespace {

// A handle is an index here. A null slot is free and will be reused, so slots must not be erased
// or moved while handles are out.
std::vector<std::unique_ptr<GifWriter>> g_GifTable;

constexpr int kMinCodeSize = 8;
constexpr int kClearCode = 1 << kMinCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kFirstFreeCode = kClearCode + 2;
constexpr int kMaxCode = 4095;

void Put16(std::vector<uint8_t>& out, int32_t value)
{
    // Low byte first: 300 becomes 0x2C, 0x01.
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void PutPalette(std::vector<uint8_t>& out, const GifColour* colours)
{
    for (int i = 0; i < 256; ++i) {
        out.push_back(colours[i].red);
        out.push_back(colours[i].green);
        out.push_back(colours[i].blue);
    }
}

// Packs LZW codes least significant bit first into data sub-blocks of at most 255 bytes.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<uint8_t>& out) : out_(out) {}

    void Put(int code, int bits)
    {
        // Fewer than 8 bits are left over between calls, so with a 12-bit code at most 19 of the
        // 32 bits are in use.
        accumulator_ |= static_cast<uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            Byte(static_cast<uint8_t>(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            count_ -= 8;
        }
    }

    void Finish()
    {
        // The remaining bits go out in a last byte whose upper bits are zero.
        if (count_ > 0) Byte(static_cast<uint8_t>(accumulator_ & 0xFF));
        Flush();
        // A block of length zero ends the image data, so Finish must be the last call.
        out_.push_back(0);
    }

private:
    void Byte(uint8_t b)
    {
        block_.push_back(b);
        // The length is stored in a single byte, so 255 is the largest block.
        if (block_.size() == 255) Flush();
    }
    void Flush()
    {
        // Writing an empty block would put out a length of zero and end the data too early.
        if (block_.empty()) return;
        out_.push_back(static_cast<uint8_t>(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }

    std::vector<uint8_t>& out_;
    std::vector<uint8_t> block_;
    uint32_t accumulator_ = 0;
    int count_ = 0;
};

// GIF's variable-width LZW: codes grow from 9 to 12 bits; the table starts
// over with a clear code when it is full.
void CompressRaster(std::vector<uint8_t>& out, const std::vector<uint8_t>& raster)
{
    out.push_back(kMinCodeSize);
    CodeWriter writer(out);
    std::unordered_map<uint32_t, int> table;
    int nextCode = kFirstFreeCode;
    int bits = kMinCodeSize + 1;
    const auto emit = [&](int code) {
        writer.Put(code, bits);
        // Runs before the caller adds the entry for this code, because a decoder completes its
        // entries one code later. When nextCode is 512 after a 9-bit code, the next code has 10
        // bits on both sides.
        if (nextCode >= (1 << bits) && bits < 12) ++bits;
    };
    emit(kClearCode);
    if (raster.empty()) {
        emit(kEndCode);
        writer.Finish();
        return;
    }
    int current = raster[0];
    for (size_t i = 1; i < raster.size(); ++i) {
        const uint8_t c = raster[i];
        // Prefix code and next byte together identify a string; codes stay below 4096, so the key
        // needs at most 20 bits.
        const uint32_t key = (static_cast<uint32_t>(current) << 8) | c;
        const auto found = table.find(key);
        if (found != table.end()) {
            // The longer string is known, so nothing is written yet. The raster 7, 7, 7 gives the
            // codes 256, 7, 258, 257, where 258 stands for "7, 7".
            current = found->second;
            continue;
        }
        emit(current);
        current = c;
        if (nextCode >= kMaxCode) {
            // The clear code must go out at the old width, before table and width are reset.
            emit(kClearCode);
            table.clear();
            nextCode = kFirstFreeCode;
            bits = kMinCodeSize + 1;
        } else {
            table.emplace(key, nextCode++);
        }
    }
    // The string matched last is still pending when the loop ends.
    emit(current);
    emit(kEndCode);
    writer.Finish();
}

} // namespace

int32_t GifTable_Add(GifWriter* writer)
{
    for (size_t i = 0; i < g_GifTable.size(); ++i) {
        if (!g_GifTable[i]) {
            // The table owns the writer from here on, and the lowest free handle is given out
            // first.
            g_GifTable[i].reset(writer);
            return static_cast<int32_t>(i);
        }
    }
    g_GifTable.emplace_back(writer);
    return static_cast<int32_t>(g_GifTable.size() - 1);
}

GifWriter* GifTable_Get(int32_t handle)
{
    if (handle < 0 || static_cast<size_t>(handle) >= g_GifTable.size()) return nullptr;
    // Null for a slot whose writer was taken. The pointer is borrowed and ends with
    // GifTable_Take's new owner or GifTable_Clear.
    return g_GifTable[static_cast<size_t>(handle)].get();
}

GifWriter* GifTable_Take(int32_t handle)
{
    if (!GifTable_Get(handle)) return nullptr;
    // Leaves the slot null, so a later GifTable_Add can give out the same handle; the caller must
    // free the writer.
    return g_GifTable[static_cast<size_t>(handle)].release();
}

void GifTable_Clear() { g_GifTable.clear(); }

std::vector<uint8_t> Gif_Encode(const GifWriter& writer)
{
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, writer.width);
    Put16(out, writer.height);
    out.push_back(0xF7);   // global table of 256 entries, colour resolution 8
    out.push_back(writer.background);
    out.push_back(0);
    PutPalette(out, Gif_CubePalette());
    for (const GifFrame& frame : writer.frames) {
        static const uint8_t kLoop[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                        3,    1,    0,  0,   0};
        out.insert(out.end(), std::begin(kLoop), std::end(kLoop));
        const uint8_t control[] = {0x21, 0xF9, 4, 0, static_cast<uint8_t>(frame.delay & 0xFF),
                                   static_cast<uint8_t>(frame.delay >> 8), 255, 0};
        out.insert(out.end(), std::begin(control), std::end(control));
        out.push_back(0x2C);
        // Each frame covers the whole screen from the top left corner, so its raster must hold
        // width * height indices.
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, writer.width);
        Put16(out, writer.height);
        out.push_back(0x87);   // local table of 256 entries, not interlaced
        PutPalette(out, frame.palette);
        CompressRaster(out, frame.raster);
    }
    out.push_back(0x3B);
    return out;
}
