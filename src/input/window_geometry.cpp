/*
 * Keeps the window colour and cursor constant, and passes cursor, position and mouse requests on
 * to the GLWindow layer, dropping moves and mouse warps that the window's state rules out. The
 * output functions form a chain: Window_KeepOnVisibleOutput reads the client origin,
 * GetDisplayOutputRects lists the outputs as edge coordinates, and FindBestOutputRect picks one by
 * shared area or, failing that, by distance.
 */
#include "input/window_geometry.h"

#include <algorithm>
#include <cmath>

#include "input/main_window.h"
#include "input/window_input.h"
#include "platform/window/gl_window.h"

namespace {

uint32_t g_WindowColour = 0xFF000000u;
int32_t g_CursorConstant = 0;
bool g_ShowCursor = true;

constexpr int32_t kArrowSlot = 0;
constexpr int32_t kNoCursorSlot = 1;

struct CursorSlot {
    int32_t from, to;   // constants from..to (from >= to)
    int32_t slot;
};

// Constants run downwards, so from is the upper end of a range. Several constants may share a
// slot: -12 and -21 both select 10.
constexpr CursorSlot kCursorSlots[] = {
    {0, 0, 0},     {-1, -1, 1},   {-2, -2, 0},   {-3, -3, 2},   {-4, -4, 3},   {-5, -5, 1},
    {-6, -6, 4},   {-7, -7, 5},   {-8, -8, 6},   {-9, -9, 7},   {-10, -10, 8}, {-11, -11, 9},
    {-12, -12, 10}, {-13, -18, 11}, {-19, -19, 12}, {-21, -21, 10}, {-22, -22, 14},
};

// The point of [lo, hi] nearest v.
double Clamp(double v, double lo, double hi)
{
    return std::min(std::max(v, lo), hi);
}

} // namespace

void Window_SetColour(uint32_t colour)
{
    // Whatever top byte the caller passes ends up as 0xFF: 0x123456 is stored as 0xFF123456, and
    // the getter masks it back to 0x123456.
    g_WindowColour = colour | 0xFF000000u;
}

uint32_t Window_GetColour()
{
    return g_WindowColour & 0xFFFFFFu;
}

int32_t Window_SetCursor(int32_t constant)
{
    g_CursorConstant = constant;
    for (const CursorSlot& s : kCursorSlots) {
        // Constant -15 is neither above -13 nor below -18, so it stops at that row and gives slot
        // 11.
        if (constant > s.from || constant < s.to) continue;
        if (g_ShowCursor) GLWindow_SetCursorShape(s.slot);
        return s.slot;
    }
    return -1;
}

void Window_SetShowCursor(bool show)
{
    g_ShowCursor = show;
    // Kept in step with the shape shown below: the table maps 0 to the arrow slot and -1 to the
    // hidden one.
    g_CursorConstant = show ? 0 : -1;
    GLWindow_SetCursorShape(show ? kArrowSlot : kNoCursorSlot);
}

void Window_SetPosition(int32_t x, int32_t y)
{
    if (Window_GetFullscreen() || Window_IsDesktopBackground()) return;
    GLWindow_SetPosition(x, y);
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
}

int32_t Window_GetClientX()
{
    int32_t x = 0, y = 0;
    GLWindow_GetPosition(&x, &y);
    return x;
}

int32_t Window_GetClientY()
{
    int32_t x = 0, y = 0;
    GLWindow_GetPosition(&x, &y);
    return y;
}

void Window_SetMousePosition(int32_t x, int32_t y)
{
    if (Window_HasFocus()) GLWindow_WarpMouseInWindow(x, y);
}

int32_t GetDisplayOutputRects(double left, double top, double right, double bottom,
                              std::vector<DisplayOutputRect>& out)
{
    out.clear();
    const int32_t count = GLWindow_GetDisplayCount();
    for (int32_t i = 0; i < count; ++i) {
        int32_t r[4];
        // An output that cannot be read is left out, so an index into out may differ from the
        // window system's display index.
        if (!GLWindow_GetDisplayRect(i, r)) continue;
        DisplayOutputRect o{};
        o.desktop[0] = r[0];
        o.desktop[1] = r[1];
        // The display rectangle arrives as position and size and is stored as edges: 1920, 0,
        // 1280, 1024 becomes 1920, 0, 3200, 1024. Adding as doubles avoids integer overflow.
        o.desktop[2] = static_cast<double>(r[0]) + r[2];
        o.desktop[3] = static_cast<double>(r[1]) + r[3];
        if (right > o.desktop[0] && o.desktop[2] > left && bottom > o.desktop[1] && o.desktop[3] > top) {
            o.overlap[0] = std::max(left, o.desktop[0]);
            o.overlap[1] = std::max(top, o.desktop[1]);
            o.overlap[2] = std::min(o.desktop[2], right);
            o.overlap[3] = std::min(o.desktop[3], bottom);
        }
        out.push_back(o);
    }
    return static_cast<int32_t>(out.size());
}

void Window_KeepOnVisibleOutput(int32_t width, int32_t height)
{
    const double x0 = Window_GetClientX(), y0 = Window_GetClientY();
    std::vector<DisplayOutputRect> list;
    const int32_t n = GetDisplayOutputRects(x0, y0, x0 + width, y0 + height, list);
    // Without nearest, -1 means that no output is overlapped. Past this line the list has at least
    // one output, so the second search always yields a valid index.
    if (n == 0 || FindBestOutputRect(x0, y0, width, height, n, list.data(), false) != -1) return;
    const int32_t i = FindBestOutputRect(x0, y0, width, height, n, list.data(), true);
    const double L = list[i].desktop[0], T = list[i].desktop[1], R = list[i].desktop[2], B = list[i].desktop[3];
    // Each axis moves only when there is a gap on it. With an output spanning 0 to 1920, a window
    // 800 wide at 2500 goes to 1920 - 800 = 1120; one already level with the output keeps its
    // coordinate.
    const double x = L > x0 + width ? L : (x0 > R ? R - width : x0);
    const double y = T > y0 + height ? T : (y0 > B ? B - height : y0);
    Window_SetPosition(static_cast<int32_t>(x), static_cast<int32_t>(y));
    Window_SetSize(width, height);
}

int32_t Window_GetCursor()
{
    return g_CursorConstant;
}

int32_t FindBestOutputRect(double x, double y, double width, double height, int32_t count,
                           const DisplayOutputRect* list, bool nearest)
{
    const double right = x + width, bottom = y + height;
    // -1 marks nothing found yet. Starting the area below zero lets even an overlap of zero area,
    // from an empty window inside an output, count as a match.
    double bestArea = -1, bestDistance = -1;
    int32_t best = -1, nearestIndex = -1;
    for (int32_t i = 0; i < count; ++i) {
        const double L = list[i].desktop[0], T = list[i].desktop[1], R = list[i].desktop[2], B = list[i].desktop[3];
        // Touching edges share no area: such an output is not overlapped.
        const bool disjoint = L >= right || T >= bottom || x >= R || y >= B;
        if (!disjoint) {
            const double area = (std::min(right, R) - std::max(x, L)) * (std::min(bottom, B) - std::max(y, T));
            // Strictly greater, so the earlier output wins a tie.
            if (area > bestArea) {
                bestArea = area;
                best = i;
                // No later distance can be below 0, so the nearest search stops once an overlap is
                // found.
                bestDistance = 0;
            }
            continue;
        }
        // p is the window's side of the gap and q the output's. On an axis where the two ranges
        // meet, both take the same clamped value and add nothing. A window ending at 800, 600 and
        // an output starting at 1100, 1000 are 300 and 400 apart, which gives a distance of 500.
        const double px = L > right ? right : (x > R ? x : Clamp(x, L, R));
        const double py = T > bottom ? bottom : (y > B ? y : Clamp(y, T, B));
        const double qx = L > right ? L : (x > R ? R : Clamp(x, L, R));
        const double qy = T > bottom ? T : (y > B ? B : Clamp(y, T, B));
        const double distance = std::sqrt((qx - px) * (qx - px) + (qy - py) * (qy - py));
        if (bestDistance == -1 || bestDistance > distance) {
            nearestIndex = i;
            bestDistance = distance;
        }
    }
    if (best != -1) return best;
    return nearest ? nearestIndex : -1;
}
