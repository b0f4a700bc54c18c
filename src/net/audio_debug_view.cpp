/*
 * Draws two text overlays of the audio state: a table with a row for each source, and one sync
 * group with its members. Each function takes a snapshot from the audio side first and then only
 * formats it, moving a running y down by the line height. Both start at the same corner (10, 100),
 * so they overlap if drawn in the same frame. Nothing is kept between calls.
 */
#include "net/audio_debug_view.h"

#include <vector>

#include "audio/al_constants.h"
#include "audio/audio_debug_rows.h"
#include "audio/ogg_sync_group.h"
#include "draw/debug_draw.h"

namespace {

// Packed with alpha in the top byte, then blue, green and red, so 0xFF0000FF is red and 0xFFFF0000
// is blue.
constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u, kRed = 0xFF0000FFu, kYellow = 0xFF00FFFFu;
constexpr uint32_t kBlue = 0xFFFF0000u, kGreen = 0xFF00FF00u, kMagenta = 0xFFFF00FFu;
// The outline of the source table's texts.
constexpr uint32_t kTableOutline = 0x0FF00000u;
// The step exceeds the width by 5, which leaves a gap between neighbouring queue boxes.
constexpr float kBoxWidth = 100.0f, kBoxStep = 105.0f;

uint32_t RowColour(int32_t state)
{
    // Every state other than playing and paused, so initial as well as stopped, comes out red.
    return state == AL_PLAYING ? kWhite : state == AL_PAUSED ? kYellow : kRed;
}

} // namespace

void AudioDebugView_Draw()
{
    std::vector<AudioDebugSource> rows;
    if (!Audio_DebugSources(&rows)) return;
    // Column offsets are measured in runs of M, so the columns follow the width of the debug font.
    const auto w3 = static_cast<float>(DebugDraw_TextWidth("MMM"));
    const auto w5 = static_cast<float>(DebugDraw_TextWidth("MMMMM"));
    const auto w8 = static_cast<float>(DebugDraw_TextWidth("MMMMMMMM"));
    const float h = DebugDraw_LineHeight();
    DebugDraw_TextOutlined(10, 100, kTableOutline, kWhite, "Audio Debug!");
    DebugDraw_TextOutlined(10, 100 + h, kTableOutline, kWhite, "Active Sources");
    float y = 100 + 2 * h;
    for (const AudioDebugSource& s : rows) {
        const uint32_t colour = RowColour(s.state);
        DebugDraw_TextOutlined(10, y, kTableOutline, colour, "%d", static_cast<int32_t>(s.id));
        DebugDraw_TextOutlined(10 + w3, y, kTableOutline, colour, "%d", s.currentBuffer);
        DebugDraw_TextOutlined(10 + 2 * w3, y, kTableOutline, colour, "%d", static_cast<int32_t>(s.processed));
        DebugDraw_TextOutlined(10 + 3 * w3, y, kTableOutline, colour, "%d", static_cast<int32_t>(s.queued));
        DebugDraw_TextOutlined(10 + 4 * w3, y, kTableOutline, colour, "%d", s.gain);
        DebugDraw_TextOutlined(10 + 4 * w3 + w5, y, kTableOutline, colour, "%-10s", s.label.c_str());
        DebugDraw_TextOutlined(10 + 4 * w3 + w5 + 2 * w8, y, kTableOutline, colour, "%08x", s.position);
        // Skips two w8 for the label and one for the position, so the boxes start right after the
        // hex column.
        float x = 10 + 4 * w3 + w5 + 3 * w8;
        for (const AudioDebugBuffer& b : s.queue) {
            DebugDraw_Rect(x, y, kBoxWidth, h, colour);
            DebugDraw_TextOutlined(x + 40, y, 0, kBlue, "%d", static_cast<int32_t>(b.id));
            // The marker sits at the played share of the box: position 4410 in a buffer of 22050
            // frames is 20 units in. The test on frames prevents a division by zero.
            if (b.current && b.frames > 0)
                DebugDraw_Rect(x + static_cast<float>(s.position) * kBoxWidth / static_cast<float>(b.frames), y, 1,
                               h, kBlue);
            x += kBoxStep;
        }
        y += h;
    }
}

void SyncGroupDebugView_Draw()
{
    const SyncGroupDebugInfo g = Audio_SyncGroupDebugInfo();
    if (!g.valid) {
        DebugDraw_TextOutlined(10, 100, kBlack, kWhite, "Audio Sync Count %d", g.highWater);
        return;
    }
    DebugDraw_TextOutlined(10, 100, kBlack, kWhite, "Audio Sync Count %d Debug %d, %d channels, %d fails",
                           g.highWater, g.index, g.count, g.restarts);
    const float h = DebugDraw_LineHeight();
    float y = 100 + 2 * h;
    for (int32_t i = 0; i < g.queued; ++i) DebugDraw_Rect(10 + i * kBoxStep, y, kBoxWidth, h, kWhite);
    // Sample offset 2048 with 2 channels gives 2048 * 100 * 4 / 16384, so the marker stands 50
    // units in.
    if (g.queued > 0)
        DebugDraw_Rect(10 + static_cast<float>(g.sampleOffset) * kBoxWidth * 2 * g.firstChannels / 16384.0f, y, 1, h,
                       kRed);
    DebugDraw_TextOutlined(10, y, kBlack, kWhite, "%d buffers queued", g.queued);
    y += 2 * h;
    for (size_t k = 0; k < g.members.size(); ++k) {
        const SyncGroupDebugMember& m = g.members[k];
        uint32_t colour = kYellow;
        // Gain picks green or red first, and a paused or stopped source then overrides that
        // choice; an initial source keeps yellow.
        if (g.sourceState != AL_INITIAL) {
            colour = m.gain > 0.01f ? kGreen : kRed;
            if (g.sourceState == AL_PAUSED) colour = kBlue;
            if (g.sourceState == AL_STOPPED) colour = kMagenta;
        }
        // Wraps the group's position into this member's loop: 250 with a loop length of 100 shows
        // 50. Without a loop length the raw position is shown, which also avoids a modulo by zero.
        const long long position = m.loopLength > 0 ? g.position % m.loopLength : g.position;
        DebugDraw_TextOutlined(10, y, kBlack, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)",
                               static_cast<int32_t>(k), m.name.empty() ? "NULL" : m.name.c_str(),
                               static_cast<long long>(m.samples), m.channels, m.rate,
                               static_cast<long long>(m.loopLength), position);
        y += h;
    }
}
