#include "input/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t g_WindowColour = 0xFF000000u;
WindowSizeLimits g_Limits;
int32_t g_CursorConstant = 0;

struct CursorSlot {
    int32_t from, to;   // constants from..to (from >= to)
    int32_t slot;
};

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
    g_WindowColour = colour | 0xFF000000u;
}

uint32_t Window_GetColour()
{
    return g_WindowColour & 0xFFFFFFu;
}

void Window_SetMinWidth(int32_t limit)
{
    g_Limits.minWidth = limit;
}

void Window_SetMaxWidth(int32_t limit)
{
    g_Limits.maxWidth = limit;
}

void Window_SetMinHeight(int32_t limit)
{
    g_Limits.minHeight = limit;
}

void Window_SetMaxHeight(int32_t limit)
{
    g_Limits.maxHeight = limit;
}

WindowSizeLimits Window_GetSizeLimits()
{
    return g_Limits;
}

int32_t Window_SetCursor(int32_t constant)
{
    g_CursorConstant = constant;
    for (const CursorSlot& s : kCursorSlots)
        if (constant <= s.from && constant >= s.to) return s.slot;
    return -1;
}

int32_t Window_GetCursor()
{
    return g_CursorConstant;
}

int32_t FindBestOutputRect(double x, double y, double width, double height, int32_t count,
                           const DisplayOutputRect* list, bool nearest)
{
    const double right = x + width, bottom = y + height;
    double bestArea = -1, bestDistance = -1;
    int32_t best = -1, nearestIndex = -1;
    for (int32_t i = 0; i < count; ++i) {
        const double L = list[i].desktop[0], T = list[i].desktop[1], R = list[i].desktop[2], B = list[i].desktop[3];
        // Touching edges share no area: such an output is not overlapped.
        const bool disjoint = L >= right || T >= bottom || x >= R || y >= B;
        if (!disjoint) {
            const double area = (std::min(right, R) - std::max(x, L)) * (std::min(bottom, B) - std::max(y, T));
            if (area > bestArea) {
                bestArea = area;
                best = i;
                bestDistance = 0;
            }
            continue;
        }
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
