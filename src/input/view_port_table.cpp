/*
 * Maps points between window pixels and room coordinates through the views in g_ViewPortTable.
 * Each mapping takes a fresh Screen from the g_Source callbacks where it needs the window layout,
 * checks the view with UsableEntry, and then follows either the camera matrices or the legacy view
 * rectangle. MapThroughView and ViewRoomToWindow are the two directions; the view search, the
 * mouse getters and the mouse setters build on them. The table must be filled and a source set
 * before the results mean anything, and a mapping that fails may leave its outputs as the caller
 * set them.
 */
#include "input/view_port_table.h"

#include <cmath>
#include <limits>

#include "input/input_state.h"
#include "input/window_geometry.h"

ViewPortTable g_ViewPortTable;

namespace {

constexpr float kPi = 3.1415927f;

ViewMappingSource g_Source;

void Zero(float* a, float* b)
{
    *a = *b = 0.0f;
}

void ReadSize(void (*read)(float*, float*), float* width, float* height)
{
    if (read) read(width, height);
    else Zero(width, height);
}

bool HasRoom()
{
    return g_Source.hasRoom && g_Source.hasRoom();
}

bool LayersAndCameras()
{
    return g_Source.layersAndCameras && g_Source.layersAndCameras();
}

// Float to int32 toward zero; NaN (a zero-sized window or port) reads 0 and
// values past the range saturate, so a degenerate size never yields an
// undefined conversion.
int32_t Trunc(double v)
{
    // NaN has to be caught first: it compares false with both limits and would otherwise reach the
    // cast.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Nearest integer, ties to even.
int32_t Nearest(double v)
{
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return Trunc(std::nearbyint(v));
}

struct Screen {
    float winW, winH, appW, appH, screenW, screenH;
    float ox = 0, oy = 0;
    bool letterboxed = false;
    bool barsAboveBelow = false;
    float aspect = 0;
};

Screen ReadScreen()
{
    Screen s{};
    ReadSize(g_Source.windowSize, &s.winW, &s.winH);
    ReadSize(g_Source.applicationSurfaceSize, &s.appW, &s.appH);
    ReadSize(g_Source.screenLimit, &s.screenW, &s.screenH);
    const bool keep = g_Source.keepAspect && g_Source.keepAspect();
    // Both surface sizes must be positive because each is used as a divisor below. Otherwise the
    // bars stay 0 and the surface counts as filling the window.
    if (keep && g_ViewPortTable.applicationSurfaceInUse && s.appW > 0 && s.appH > 0) {
        s.letterboxed = true;
        s.aspect = s.appW / s.appH;
        // A window taller than the surface's shape gets bars above and below, any other gets them
        // at the sides. A 1600 by 800 window with a 400 by 400 surface has aspect 1, and 800 is
        // not above 1600, so ox = (1600 - 800) / 2 = 400.
        s.barsAboveBelow = s.winH > s.winW / s.aspect;
        if (s.barsAboveBelow) s.oy = static_cast<float>(Trunc((s.winH - (s.appH / s.appW) * s.winW) * 0.5f));
        else s.ox = static_cast<float>(Trunc((s.winW - s.aspect * s.winH) * 0.5f));
    }
    return s;
}

// Takes off the leading bar, then scales what is left to surface pixels and on to port pixels.
// With a surface width of 400, a screen width of 1600, ox 400 and port scale 1, wx 600 gives 400 /
// 800 * 200 = 100. A point inside the leading bar comes out negative.
void WindowToPort(const Screen& s, int32_t wx, int32_t wy, int32_t* px, int32_t* py)
{
    *px = Trunc(s.appW / (s.screenW - 2 * s.ox) / g_ViewPortTable.portScaleX * (static_cast<float>(wx) - s.ox));
    *py = Trunc(s.appH / (s.screenH - 2 * s.oy) / g_ViewPortTable.portScaleY * (static_cast<float>(wy) - s.oy));
}

// The size tested is the one the caller will divide by: the port size on the way to the room, the
// view size on the way back. The pointer leads into the table, so a later Set or Clear changes
// what it shows.
const ViewPortEntry* UsableEntry(int32_t view, bool needPort)
{
    if (view < 0 || view >= kViewPortEntryCount) return nullptr;
    const ViewPortEntry& e = g_ViewPortTable.entries[view];
    if (!e.active) return nullptr;
    if (needPort ? (e.portWidth == 0 || e.portHeight == 0) : (e.viewWidth == 0 || e.viewHeight == 0)) return nullptr;
    return &e;
}

// Only the upper bound is tested, so callers must not pass a negative view; the loops here stay
// within 0 to 7.
bool Qualifies(int32_t view)
{
    return view < kRoomViewCount && g_ViewPortTable.entries[view].active && g_Source.viewOnScreen &&
           g_Source.viewOnScreen(view);
}

// Port-relative point through the view; false when nothing was mapped.
bool MapThroughView(const Screen& s, int32_t view, int32_t wx, int32_t wy, int32_t* roomX, int32_t* roomY)
{
    const ViewPortEntry* e = UsableEntry(view, true);
    if (!e) return false;
    int32_t px, py;
    WindowToPort(s, wx, wy, &px, &py);
    px -= Trunc(e->portX);
    py -= Trunc(e->portY);
    if (LayersAndCameras()) {
        Matrix44 inv;
        // Without a camera the port-relative pixels stand as the result, and the view still counts
        // as mapped.
        if (!g_Source.cameraInverseViewProjection || !g_Source.cameraInverseViewProjection(e->cameraId, &inv)) {
            *roomX = px;
            *roomY = py;
            return true;
        }
        // Port pixels become the range -1 to 1: 160 in a port 640 wide gives -0.5. The point is
        // then multiplied as a row vector, with row 3 as the translation, and the added 0.5 makes
        // positive results round to the nearest pixel.
        const float ndcX = static_cast<float>(px) / e->portWidth * 2.0f - 1.0f;
        const float ndcY = static_cast<float>(py) / e->portHeight * 2.0f - 1.0f;
        *roomX = Trunc(inv.m[0][0] * ndcX + inv.m[1][0] * ndcY + inv.m[3][0] + 0.5f);
        *roomY = Trunc(inv.m[0][1] * ndcX + inv.m[1][1] * ndcY + inv.m[3][1] + 0.5f);
        return true;
    }
    // Scales port pixels to view units: 100 in a port 640 wide showing a view 320 wide gives 50,
    // so with viewX 200 the room x is 250.
    const float a = static_cast<float>(px) * e->viewWidth / e->portWidth;
    const float b = static_cast<float>(py) * e->viewHeight / e->portHeight;
    if (std::fabs(e->angle) < 0.0001f) {
        *roomX = Nearest(e->viewX + a);
        *roomY = Nearest(b + e->viewY);
        return true;
    }
    // Turns the point about the view's centre by the negated angle. For a 320 by 240 view at 0,0
    // with angle 90, a point 10 right of the centre (dx 10, dy 0) lands at room 160,130.
    const double theta = -e->angle * kPi / 180.0f;
    const double dx = a - e->viewWidth * 0.5f, dy = b - e->viewHeight * 0.5f;
    *roomX = Nearest(std::cos(theta) * dx + (e->viewX + e->viewWidth * 0.5f) + std::sin(theta) * dy);
    *roomY = Nearest((e->viewHeight * 0.5f + e->viewY) - std::sin(theta) * dx + std::cos(theta) * dy);
    return true;
}

// Whether the point lies in the view: on port pixels with cameras, on the
// mapped room point in legacy rooms.
bool ViewHolds(const Screen& s, int32_t view, int32_t wx, int32_t wy, int32_t rx, int32_t ry)
{
    const ViewPortEntry& e = g_ViewPortTable.entries[view];
    if (LayersAndCameras()) {
        int32_t px, py;
        WindowToPort(s, wx, wy, &px, &py);
        const float x = static_cast<float>(px), y = static_cast<float>(py);
        // The left and top edges count as inside, the right and bottom ones do not, so of two
        // ports meeting at x 400 only the right-hand one holds that pixel.
        return e.portX <= x && x < e.portX + e.portWidth && e.portY <= y && y < e.portY + e.portHeight;
    }
    const float x = static_cast<float>(rx), y = static_cast<float>(ry);
    return e.viewX <= x && x < e.viewX + e.viewWidth && e.viewY <= y && y < e.viewY + e.viewHeight;
}

bool AnyQualifyingView()
{
    for (int32_t n = 0; n < kRoomViewCount; ++n)
        if (Qualifies(n)) return true;
    return false;
}

bool ValidDevice(int32_t device)
{
    return device >= 0 && device < kInputDeviceCount;
}

} // namespace

bool ViewMapping_HasRoom()
{
    return HasRoom();
}

void ViewMapping_SetSource(const ViewMappingSource& source)
{
    g_Source = source;
}

// Restores both surface flags and empties the table, but leaves the port scale as it is.
void ViewPortTable_Reset()
{
    g_ViewPortTable.applicationSurfaceEnabled = true;
    g_ViewPortTable.applicationSurfaceInUse = true;
    ViewPortTable_ClearAll();
}

void ViewPortTable_Set(int32_t index, float portX, float portY, float portWidth, float portHeight, float viewX,
                       float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId,
                       int32_t cameraId)
{
    if (index < 0 || index >= kViewPortEntryCount) return;
    ViewPortEntry& e = g_ViewPortTable.entries[index];
    // Counting only a newly active entry keeps count equal to the number of active entries when a
    // view is set twice.
    if (!e.active) ++g_ViewPortTable.count;
    // The initializer follows the struct's order, view rectangle before port rectangle, while the
    // parameters come port first.
    e = ViewPortEntry{1, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, surfaceId,
                      cameraId};
}

void ViewPortTable_Clear(int32_t index)
{
    if (index < 0 || index >= kViewPortEntryCount) return;
    ViewPortEntry& e = g_ViewPortTable.entries[index];
    if (e.active) --g_ViewPortTable.count;
    // Only the flag is dropped; the old rectangles remain, so readers must test active before
    // using them.
    e.active = 0;
}

void ViewPortTable_ClearAll()
{
    for (ViewPortEntry& e : g_ViewPortTable.entries) e.active = 0;
    g_ViewPortTable.count = 0;
}

void Window_GetLetterboxRect(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2)
{
    // For a 1600 by 800 window and a 400 by 400 surface the result is 400,0 to 1200,800; without
    // letterboxing it is the whole window.
    const Screen s = ReadScreen();
    *x1 = *y1 = 0;
    if (!s.letterboxed) {
        *x2 = Trunc(s.winW);
        *y2 = Trunc(s.winH);
    } else if (s.barsAboveBelow) {
        *y1 = Trunc(s.oy);
        *x2 = Trunc(s.winW);
        *y2 = Trunc((s.appH / s.appW) * s.winW + s.oy);
    } else {
        *x1 = Trunc(s.ox);
        *x2 = Trunc(s.aspect * s.winH + s.ox);
        *y2 = Trunc(s.winH);
    }
}

void ViewWindowToRoom(int32_t view, int32_t wx, int32_t wy, int32_t* roomX, int32_t* roomY)
{
    MapThroughView(ReadScreen(), view, wx, wy, roomX, roomY);
}

void ViewRoomToWindow(int32_t view, float x, float y, int32_t* wx, int32_t* wy)
{
    *wx = Nearest(x);
    *wy = Nearest(y);
    // The rounded input is already written, so each early return from here on leaves that as the
    // result.
    const ViewPortEntry* e = UsableEntry(view, false);
    if (!e) return;
    if (LayersAndCameras()) {
        Matrix44 v;
        if (!g_Source.cameraViewProjection || !g_Source.cameraViewProjection(e->cameraId, &v)) return;
        // The room point is taken at depth 0. Dividing by cw gives the range -1 to 1, which is
        // then stretched over the port: -0.5 in a port 640 wide gives 0.25 * 640 = 160.
        const float cx = x * v.m[0][0] + y * v.m[1][0] + v.m[3][0];
        const float cy = x * v.m[0][1] + y * v.m[1][1] + v.m[3][1];
        const float cw = x * v.m[0][3] + y * v.m[1][3] + v.m[3][3];
        *wx = Trunc((cx / cw * 0.5f + 0.5f) * e->portWidth + e->portX);
        *wy = Trunc((cy / cw * 0.5f + 0.5f) * e->portHeight + e->portY);
        return;
    }
    const float a = (x - e->viewX) * e->portWidth / e->viewWidth;
    const float b = (y - e->viewY) * e->portHeight / e->viewHeight;
    if (std::fabs(e->angle) < 0.01f) {
        *wx = Nearest(e->portX + a);
        *wy = Nearest(e->portY + b);
        return;
    }
    // The angle keeps its sign here, which undoes the turn in MapThroughView: at angle 90 with
    // equal view and port sizes, a room point 10 below the centre lands 10 to the right of the
    // port's centre.
    const double theta = e->angle * kPi / 180.0f;
    const double hw = e->portWidth * 0.5f, hh = e->portHeight * 0.5f;
    const double dx = a - hw, dy = b - hh;
    *wx = Nearest((hw + e->portX) + dx * std::cos(theta) + dy * std::sin(theta));
    *wy = Nearest((hh + e->portY) - dx * std::sin(theta) + dy * std::cos(theta));
}

int32_t GetViewAtWindowPoint(int32_t wx, int32_t wy)
{
    if (!HasRoom()) return -1;
    const Screen s = ReadScreen();
    // Counting down makes the highest-numbered view win where several hold the point.
    for (int32_t n = kRoomViewCount - 1; n >= 0; --n) {
        if (!Qualifies(n)) continue;
        int32_t rx, ry;
        if (MapThroughView(s, n, wx, wy, &rx, &ry) && ViewHolds(s, n, wx, wy, rx, ry)) return n;
    }
    return -1;
}

void WindowToRoom(int32_t wx, int32_t wy, int32_t* roomX, int32_t* roomY)
{
    const Screen s = ReadScreen();
    if (HasRoom() && AnyQualifyingView()) {
        for (int32_t n = kRoomViewCount - 1; n >= 0; --n) {
            if (!Qualifies(n)) continue;
            if (MapThroughView(s, n, wx, wy, roomX, roomY) && ViewHolds(s, n, wx, wy, *roomX, *roomY)) return;
        }
        // No view holds the point, but each mapping above has overwritten the outputs, so the
        // lowest-numbered view that could be mapped decides: with views 0 and 2 on screen, view 0
        // does. If none could be mapped, the outputs are unchanged.
        return;
    }
    float sx = 1.0f, sy = 1.0f;
    if (HasRoom()) {
        float rw, rh;
        ReadSize(g_Source.roomSize, &rw, &rh);
        // Without a view on screen the whole room is stretched over the area between the bars: a
        // room 2000 wide over 1600 - 2 * 400 = 800 pixels gives 2.5, so wx 600 becomes 200 * 2.5 =
        // 500.
        sx = rw / (s.screenW - 2 * s.ox);
        sy = rh / (s.screenH - 2 * s.oy);
    }
    *roomX = Trunc((static_cast<float>(wx) - s.ox) * sx);
    *roomY = Trunc((static_cast<float>(wy) - s.oy) * sy);
}

void IO_GetMouseRoomPosition(int32_t* x, int32_t* y, int32_t device)
{
    if (!ValidDevice(device)) {
        *x = *y = 0;
        return;
    }
    *x = g_InputFrame.mouseX[device];
    *y = g_InputFrame.mouseY[device];
    // The outputs hold the window position first because WindowToRoom may write nothing; the
    // inputs are passed by value, so sharing the variables does no harm.
    if (HasRoom()) WindowToRoom(*x, *y, x, y);
}

int32_t IO_GetMouseRoomX(int32_t device)
{
    int32_t x, y;
    IO_GetMouseRoomPosition(&x, &y, device);
    return x;
}

int32_t IO_GetMouseRoomY(int32_t device)
{
    int32_t x, y;
    IO_GetMouseRoomPosition(&x, &y, device);
    return y;
}

int32_t IO_GetViewMouseX(int32_t view)
{
    // Both coordinates are needed even for one result, since a rotated view mixes them. Starting
    // from the window position supplies the value for an unusable view.
    int32_t x = g_InputFrame.mouseX[0], y = g_InputFrame.mouseY[0];
    ViewWindowToRoom(view, x, y, &x, &y);
    return x;
}

int32_t IO_GetViewMouseY(int32_t view)
{
    int32_t x = g_InputFrame.mouseX[0], y = g_InputFrame.mouseY[0];
    ViewWindowToRoom(view, x, y, &x, &y);
    return y;
}

int32_t IO_GetMouseWindowX()
{
    return g_InputFrame.mouseX[0];
}

int32_t IO_GetMouseWindowY()
{
    return g_InputFrame.mouseY[0];
}

void Window_SetViewMousePosition(int32_t view, int32_t x, int32_t y)
{
    const ViewPortEntry* e = UsableEntry(view, false);
    if (!e) return;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    int32_t wx, wy;
    if (LayersAndCameras()) {
        // ViewRoomToWindow writes its outputs on every path, so wx and wy are set even when the
        // camera is missing.
        ViewRoomToWindow(view, fx, fy, &wx, &wy);
    } else {
        // The legacy mapping of ViewRoomToWindow, in single precision and
        // truncated.
        const float a = (fx - e->viewX) * e->portWidth / e->viewWidth;
        const float b = (fy - e->viewY) * e->portHeight / e->viewHeight;
        // Truncating makes 100.7 land on 100, where ViewRoomToWindow would give 101.
        if (std::fabs(e->angle) < 0.01f) {
            wx = Trunc(e->portX + a);
            wy = Trunc(e->portY + b);
        } else {
            const float theta = e->angle * kPi / 180.0f;
            const float hw = e->portWidth * 0.5f, hh = e->portHeight * 0.5f;
            const float dx = a - hw, dy = b - hh;
            wx = Trunc((hw + e->portX) + dx * std::cos(theta) + dy * std::sin(theta));
            wy = Trunc((hh + e->portY) - dx * std::sin(theta) + dy * std::cos(theta));
        }
    }
    Window_SetMousePosition(wx, wy);
}

void Window_SetViewsMousePosition(int32_t x, int32_t y)
{
    if (g_ViewPortTable.count == 0) return;
    for (int32_t n = 0; n < kViewPortEntryCount; ++n)
        if (g_ViewPortTable.entries[n].active) {
            Window_SetViewMousePosition(n, x, y);
            // The search ends at the first active entry even if its view size is 0; the mouse then
            // stays put and no later view is tried.
            return;
        }
}
