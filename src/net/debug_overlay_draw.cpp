/*
 * Draws the enabled overlay parts on top of the finished frame. The entry point first runs the
 * overlay's frame end, which may change the flags, then draws each enabled part between one begin
 * and end pair. Time bars are written straight into the vertex batch, while the panel and the
 * texture-group list use the debug text helpers. Button positions are shared by convention with
 * the click tests in debug_overlay.cpp.
 */
#include "net/debug_overlay_draw.h"

#include <algorithm>
#include <cstring>

#include "core/game_header_info.h"
#include "draw/debug_draw.h"
#include "net/audio_debug_view.h"
#include "render/d3d_display.h"
#include "render/graphics_device.h"
#include "render/texture_loader.h"
#include "render/vertex_batch.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u, kPanelShade = 0xC0000000u;
constexpr float kBarTop = 10.0f, kBarBottom = 20.0f, kTickTop = 8.0f;

// One quad per region across the window, the whole width spanning 1/15 s,
// then white ticks at every quarter (1/60 s apart).
void DrawTimeBars(float width)
{
    const std::vector<TimeBarEntry>& entries = g_TimeBars.entries;
    // Pixels per microsecond: in a window 1920 wide, a frame of 16667 µs covers about 480 pixels.
    const double scale = width / kTimeBarScaleMicros;
    if (!entries.empty()) {
        // Six vertices, two triangles, per bar; the loop below must fill exactly the number
        // reserved here.
        SVertex* v = BatchAllocVertices(kPrimitiveTriangleList, -1, static_cast<int32_t>(entries.size() * 6));
        if (!v) return;
        for (const TimeBarEntry& e : entries) {
            // Subtracting the frame's start first leaves a small number, which a float can hold
            // precisely.
            const auto left = static_cast<float>((e.start - g_TimeBars.frameStartTime) * scale);
            const auto right = static_cast<float>((e.end - g_TimeBars.frameStartTime) * scale);
            *v++ = SVertex(left, kBarTop, 0.5f, e.colour, 0, 0);
            *v++ = SVertex(right, kBarTop, 0.5f, e.colour, 0, 0);
            *v++ = SVertex(right, kBarBottom, 0.5f, e.colour, 0, 0);
            *v++ = SVertex(right, kBarBottom, 0.5f, e.colour, 0, 0);
            *v++ = SVertex(left, kBarBottom, 0.5f, e.colour, 0, 0);
            *v++ = SVertex(left, kBarTop, 0.5f, e.colour, 0, 0);
        }
    }
    // Five ticks with two ends each make the ten vertices.
    SVertex* t = BatchAllocVertices(kPrimitiveLineList, -1, 10);
    if (!t) return;
    // Whole-pixel division can leave the last tick up to 3 pixels short: a width of 1366 gives
    // steps of 341 and ends at 1364.
    const int32_t quarter = static_cast<int32_t>(width) / 4;
    for (int32_t k = 0; k <= 4; ++k) {
        const auto x = static_cast<float>(k * quarter);
        *t++ = SVertex(x, kTickTop, 0.4f, kWhite, 0, 0);
        *t++ = SVertex(x, kBarBottom, 0.4f, kWhite, 0, 0);
    }
}

void DrawPanel(float width, int32_t flags, const OverlayFrameInput& input)
{
    DebugDraw_Rect(0, 0, width, 100, kPanelShade);
    DebugDraw_TextCentredIn(40, width, kWhite, "Halvenor Runner v%d.%d(%d)[%s]%c", 2023, 100, 0, "r289", ' ');
    if (g_GameHeader.header)
        DebugDraw_TextCentredIn(54, width, kWhite, "Game : %s v%d.%d", g_GameHeader.gameName.c_str(),
                                input.gameVersionMajor, input.gameVersionMinor);
    // The click test for closing covers width - 80 to width - 16 and y 81 to 95, so moving this
    // label means moving that box.
    DebugDraw_TextPrintf(width - 80, 80, kWhite, "CLOSE");
    if (!(flags & kOverlayButtons)) return;
    DebugDraw_TextPrintf(10, 10, kWhite, (flags & kOverlayFrameRate) ? "FPS : ON" : "FPS : OFF");
    DebugDraw_TextPrintf(10, 30, kWhite, (flags & kOverlayAudio) ? "AUDIO : ON" : "AUDIO : OFF");
}

const char* GroupStatusName(int32_t status)
{
    static const char* const kNames[] = {"Unloaded", "Loading", "Loaded", "Fetched"};
    // The range test covers status values without a name, such as -1 or 4.
    return status >= 0 && status < 4 ? kNames[status] : "Unknown";
}

// Every texture group but the runner's own ("__HV__" names) with its load
// status, one line each below a header.
void DrawTextureGroups()
{
    const float h = DebugDraw_LineHeight();
    // The name column is at least 200 wide, or as wide as the longest name plus 20, so the status
    // column never overlaps a name.
    float column = 200;
    for (const TextureGroupRecord& g : g_TextureGroups)
        column = std::max(column, static_cast<float>(DebugDraw_TextWidth(g.name ? g.name : "") + 20));
    DebugDraw_TextOutlined(10, 100, kBlack, kWhite, "Texture Group Info");
    // With a line height of 16 the headings stand at 132 and the first group at 148, since y
    // advances before each row.
    float y = 2 * h + 100;
    DebugDraw_TextOutlined(10, y, kBlack, kWhite, "Name:");
    DebugDraw_TextOutlined(column + 10, y, kBlack, kWhite, "Status:");
    for (size_t i = 0; i < g_TextureGroups.size(); ++i) {
        const char* name = g_TextureGroups[i].name ? g_TextureGroups[i].name : "";
        // Skipped before y moves, so a hidden group leaves no gap.
        if (std::strncmp(name, "__HV__", 6) == 0) continue;
        y += h;
        DebugDraw_TextOutlined(10, y, kBlack, kWhite, "%s", name);
        DebugDraw_TextOutlined(column + 10, y, kBlack, kWhite, "%s",
                               GroupStatusName(TextureGroup_GetStatus(static_cast<int32_t>(i))));
    }
}

} // namespace

void DebugOverlay_Draw(const OverlayFrameInput& input)
{
    // Must be read before the frame end replaces it. The text therefore shows the preceding
    // frame's rate, while the bars and counters belong to the frame just finished.
    const float previousFps = DebugOverlay_FpsReal();
    // Runs even when nothing is shown or no device exists; otherwise the taps that open the panel
    // would go unnoticed.
    DebugOverlay_EndFrame(input);
    // Read after the click handling, so a part switched on or off by this frame's click changes at
    // once.
    const int32_t flags = OverlayFlags;
    if (flags == 0 || !GR_D3D_HasDevice()) return;
    const auto width = static_cast<float>(g_D3DDisplay.backBufferWidth);
    DebugDraw_Begin();
    if (flags & kOverlayFrameRate) {
        DrawTimeBars(width);
        DebugDraw_TextOutlined(0, 0, kBlack, kWhite, "%dfps\t\t(%d)(%d)", static_cast<int32_t>(previousFps),
                               g_TimeBars.textureSwaps, g_TimeBars.batchFlushes);
    }
    if (flags & kOverlayPanel) DrawPanel(width, flags, input);
    if (flags & kOverlayAudio) AudioDebugView_Draw();
    if (flags & kOverlaySyncGroups) SyncGroupDebugView_Draw();
    if (flags & kOverlayTextureGroups) DrawTextureGroups();
    DebugDraw_End();
}
