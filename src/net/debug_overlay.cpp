/*
 * Measures the frame and turns clicks into changes of the overlay's flags word. The frame begin
 * stores the renderer's running counters; the frame end subtracts them, derives the frame rate
 * from the first time bar and then handles the click, so the two calls must bracket a frame.
 * Progress through a tap sequence is kept between frames in one index.
 */
#include "net/debug_overlay.h"

#include <cstdlib>
#include <iterator>

#include "render/vertex_batch.h"

namespace {

constexpr int32_t kGridCells = 10;

// The panel opens with seven taps down the left edge and across the bottom;
// its buttons appear with eight taps around the corners.
constexpr uint32_t kPanelSequence[] = {TapStep(0, 0, 1), TapStep(0, 4, 1), TapStep(0, 9, 1), TapStep(4, 9, 1),
                                       TapStep(9, 9, 1), TapStep(4, 4, 1), TapStep(0, 0, 1)};
constexpr uint32_t kButtonSequence[] = {TapStep(0, 0, 1), TapStep(9, 0, 1), TapStep(9, 9, 1), TapStep(0, 9, 1),
                                        TapStep(0, 0, 1), TapStep(9, 9, 1), TapStep(9, 0, 1), TapStep(0, 9, 1)};

int32_t g_TapProgress = 0;
float g_FpsReal = 0.0f;
// The renderer's running counts when its frame began.
uint32_t g_SwapsAtOpen = 0, g_FlushesAtOpen = 0;

bool Within(float value, float low, float high)
{
    return value >= low && value <= high;
}

} // namespace

void DebugOverlay_BeginFrame()
{
    DebugTimeBar_BeginFrame();
    g_SwapsAtOpen = g_BatchStats.textureSwaps;
    g_FlushesAtOpen = g_BatchStats.drawCalls;
    g_TimeBars.timeText = (OverlayFlags & kOverlayFrameRate) != 0;
}

bool DebugDraw_TapSequence(const uint32_t* sequence, int32_t length, float x, float y, float windowWidth,
                           float windowHeight)
{
    if (sequence == nullptr || length <= 0 || windowWidth <= 0 || windowHeight <= 0) return false;
    // Scales the position to a cell: x = 960 in a window 1920 wide gives 5, the sixth column.
    const float cx = x / windowWidth * kGridCells;
    const float cy = y / windowHeight * kGridCells;
    // Written as a negated range so that NaN fails too. The far edge is outside: x equal to the
    // window width gives 10.
    if (!(cx >= 0 && cx < kGridCells && cy >= 0 && cy < kGridCells)) return false;
    const int32_t column = int32_t(cx);
    const int32_t row = int32_t(cy);
    // The index may come from the other sequence: seven matched button taps would read past the
    // end of the seven-step panel sequence.
    if (g_TapProgress >= length) g_TapProgress = 0;
    const uint32_t step = sequence[g_TapProgress];
    const int32_t tolerance = int32_t((step >> 16) & 0xFF);
    // With tolerance 1, a step at column 4, row 9 accepts columns 3 to 5 and rows 8 and 9.
    const bool match = std::abs(column - int32_t(step & 0xFF)) <= tolerance &&
                       std::abs(row - int32_t((step >> 8) & 0xFF)) <= tolerance;
    if (!match) {
        // The missed tap is not tried as a first step; the sequence starts with the next one.
        g_TapProgress = 0;
        return false;
    }
    if (++g_TapProgress < length) return false;
    g_TapProgress = 0;
    return true;
}

void DebugDraw_ResetTaps()
{
    g_TapProgress = 0;
}

float DebugOverlay_EndFrame(const OverlayFrameInput& input)
{
    // Opens a frame if none was begun, as the code below reads the first entry.
    if (!g_TimeBars.open) DebugTimeBar_OpenFrame();
    if (!g_TimeBars.stack.empty()) DebugTimeBar_End();
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFE to 3 is 5.
    g_TimeBars.textureSwaps = static_cast<int32_t>(g_BatchStats.textureSwaps - g_SwapsAtOpen);
    g_TimeBars.batchFlushes = static_cast<int32_t>(g_BatchStats.drawCalls - g_FlushesAtOpen);
    const TimeBarEntry& total = g_TimeBars.entries.front();
    const int64_t micros = total.end - total.start;
    // A zero-length frame keeps the previous rate and avoids a division by zero. 16667 µs gives
    // about 60.
    if (micros > 0) g_FpsReal = float(1000000.0 / double(micros));

    if (input.click) {
        int32_t flags = OverlayFlags;
        const float w = input.windowWidth;
        const float x = input.pointerX;
        const float y = input.pointerY;
        if (flags & kOverlayPanel) {
            if (x > w - 80 && x < w - 16 && Within(y, 81, 95)) {
                // Clearing the local copy as well keeps this click from also reaching the button
                // tests below.
                flags &= ~(kOverlayPanel | kOverlayButtons);
                OverlayFlags = flags;
            }
            if (flags & kOverlayButtons) {
                // These boxes must agree with the text positions in the panel's drawing code,
                // where the labels start at (10, 10) and (10, 30).
                if (Within(x, 11, 73) && Within(y, 11, 25))
                    OverlayFlags = flags ^ kOverlayFrameRate;
                else if (Within(x, 11, 73) && Within(y, 31, 45))
                    OverlayFlags = flags ^ kOverlayAudio;
            } else if (DebugDraw_TapSequence(kButtonSequence, int32_t(std::size(kButtonSequence)), x, y, w,
                                             input.windowHeight)) {
                OverlayFlags = flags | kOverlayButtons;
            }
        } else if (DebugDraw_TapSequence(kPanelSequence, int32_t(std::size(kPanelSequence)), x, y, w,
                                         input.windowHeight)) {
            OverlayFlags = flags | kOverlayPanel;
        }
    }
    g_TimeBars.open = false;
    return g_FpsReal;
}

float DebugOverlay_FpsReal()
{
    return g_FpsReal;
}
