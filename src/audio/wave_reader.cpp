/*
 * Walks the chunks of a WAVE file until it meets the sample data, then makes a mixer buffer with
 * the format read on the way. The cursor does no checking of its own, so the walk tests the size
 * before it reads or skips. The format chunk must come before the data chunk, and the first data
 * chunk ends the walk.
 */
#include "audio/wave_reader.h"

#include "audio/al_api.h"

namespace {

constexpr uint32_t kRiff = 0x46464952;
constexpr uint32_t kWave = 0x45564157;
constexpr uint32_t kFmt = 0x20746D66;
constexpr uint32_t kData = 0x61746164;

// The remaining bytes and the read position.
struct Cursor {
    const uint8_t* p;
    uint64_t remaining;

    bool Has(uint64_t n) const { return remaining >= n; }
    void Skip(uint64_t n)
    {
        p += n;
        remaining -= n;
    }
    uint32_t U32()
    {
        const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        Skip(4);
        return v;
    }
    uint16_t U16()
    {
        const auto v = static_cast<uint16_t>(p[0] | p[1] << 8);
        Skip(2);
        return v;
    }
};

}  // namespace

uint32_t WaveReader(const uint8_t* data, uint64_t size)
{
    if (data == nullptr) return 0;
    Cursor in{data, size};
    if (!in.Has(12)) return 0;
    if (in.U32() != kRiff) return 0;
    in.Skip(4);
    if (in.U32() != kWave) return 0;
    bool formatSeen = false;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    while (in.Has(8)) {
        const uint32_t tag = in.U32();
        const uint32_t length = in.U32();
        if (!in.Has(length)) return 0;
        if (tag == kFmt) {
            if (length < 16) return 0;
            // A second cursor leaves the outer one at the chunk's start, so the skip below steps
            // over a longer format chunk in full.
            Cursor fmt{in.p, length};
            const uint16_t code = fmt.U16();
            channels = fmt.U16();
            rate = fmt.U32();
            fmt.Skip(6);
            bits = fmt.U16();
            if (code != 1) return 0;
            formatSeen = true;
        } else if (tag == kData) {
            // The mixer takes no more than 2 GB in one buffer.
            if (!formatSeen || length > 0x7FFFFFFF || rate > 0x7FFFFFFF) return 0;
            return CreateBufferFromPCM(in.p, static_cast<int32_t>(length), channels, bits, static_cast<int32_t>(rate));
        }
        in.Skip(length);
        // Chunks are padded to an even size, and the length leaves the pad byte out: 5 bytes of
        // content take up 6.
        if ((length & 1) != 0) {
            if (!in.Has(1)) return 0;
            in.Skip(1);
        }
    }
    return 0;
}
