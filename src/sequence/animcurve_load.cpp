/*
 * Turns curve records of the game data into curve, channel and point objects. Both entry points
 * share one channel-list reader, which moves a 64-bit cursor through the bytes. The chunk loader
 * finds each record through a table of offsets and stores the curve in its slot before filling it,
 * while the embedded loader works from the caller's cursor. Damage travels as a thrown
 * ChunkLoadError: the chunk loader catches it and empties the table, the embedded one lets it
 * reach its caller.
 */
#include "sequence/animcurve_load.h"

#include "core/chunk_reader.h"
#include "sequence/animcurve.h"

namespace {

constexpr uint64_t kChannelHeaderBytes = 16;
constexpr uint64_t kPointBytes = 24;

// Reads the channel list at *cursor into the curve, leaving the cursor after it.
void ReadChannels(const ChunkReader& r, uint64_t* cursor, AnimationCurve* curve)
{
    const int32_t channelCount = r.I32(*cursor, "curve channel count");
    // The product is taken in 64 bits and compared with the bytes left after the count itself, so
    // 3 channels need at least 48 bytes before one is allocated.
    if (channelCount < 0 || static_cast<uint64_t>(channelCount) * kChannelHeaderBytes > r.size - (*cursor + 4))
        ChunkLoad_Fail("curve channel count %d does not fit the file", channelCount);
    *cursor += 4;
    curve->MarkChanged();
    for (int32_t c = 0; c < channelCount; ++c) {
        const uint64_t at = *cursor;
        auto* channel = new AnimationCurveChannel();
        curve->AppendChannel(channel);
        if (const char* name = r.Name(r.U32(at, "curve channel"), "curve channel name")) {
            channel->hasName = true;
            channel->name = name;
        }
        channel->type = r.I32(at + 4, "curve channel");
        channel->iterations = r.I32(at + 8, "curve channel");
        const int32_t pointCount = r.I32(at + 12, "curve channel");
        if (pointCount < 0) ChunkLoad_Fail("curve channel %d: point count %d is negative", c, pointCount);
        // All points are checked at once, before the loop allocates them: 2 points need 48 bytes
        // after the 16-byte header.
        r.Need(at + kChannelHeaderBytes, static_cast<uint64_t>(pointCount) * kPointBytes, "curve points");
        channel->MarkChanged();
        for (int32_t p = 0; p < pointCount; ++p) {
            const uint64_t pt = at + kChannelHeaderBytes + kPointBytes * static_cast<uint64_t>(p);
            auto* point = new CurvePoint();
            point->posx = r.F32(pt, "curve point");
            point->value = r.F32(pt + 4, "curve point");
            point->bezierInX = r.F32(pt + 8, "curve point");
            point->bezierInY = r.F32(pt + 12, "curve point");
            point->bezierOutX = r.F32(pt + 16, "curve point");
            point->bezierOutY = r.F32(pt + 20, "curve point");
            point->MarkChanged();
            channel->AppendPoint(point);
        }
        *cursor = at + kChannelHeaderBytes + kPointBytes * static_cast<uint64_t>(pointCount);
    }
}

} // namespace

bool AnimationCurve_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                         std::string* error)
{
    AnimationCurve_ClearTable();
    const ChunkReader r{image, imageSize};
    try {
        r.Need(payloadOffset, payloadLength, "curve chunk");
        const int32_t count =
            ChunkLoad_RecordCount(r, payloadOffset + 4ull, payloadOffset + uint64_t{payloadLength}, "curve count");
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t record = r.U32(payloadOffset + 8ull + 4ull * static_cast<uint64_t>(i), "curve offsets");
            // A zero offset leaves slot i empty without shifting later curves: offsets 0 and 500
            // put the only curve in slot 1.
            if (record == 0) continue;
            auto* curve = new AnimationCurve();
            AnimationCurve_Store(i, curve);
            curve->createdInIDE = true;
            if (const char* name = r.Name(r.U32(record, "curve record"), "curve name")) {
                curve->hasName = true;
                curve->name = name;
            }
            // The channel list follows two 32-bit words, and the sum is 64-bit so that a record
            // offset near the 32-bit limit cannot wrap.
            uint64_t cursor = record + 8ull;
            ReadChannels(r, &cursor, curve);
        }
    } catch (const ChunkLoadError& e) {
        // Curves stored before the failure are dropped too, so callers never see a half-filled
        // table.
        AnimationCurve_ClearTable();
        if (error) *error = e.message;
        return false;
    }
    return true;
}

AnimationCurve* AnimationCurve_LoadEmbedded(const uint8_t* image, uint32_t imageSize, uint64_t* cursor, bool inTable)
{
    const ChunkReader reader{image, imageSize};
    AnimationCurve* curve = inTable ? AnimationCurve_Create() : new AnimationCurve();
    *cursor += 4;
    ReadChannels(reader, cursor, curve);
    return curve;
}
