// Drawing of the current room in the frame's draw stage. DrawRoom manages the
// application surface (created lazily at the render size, removed the frame
// after it is disabled), updates the cameras and the view port table, draws
// every visible view (or the whole room when views are off) through
// DrawTheRoom, runs the Pre-Draw, Post-Draw and GUI event passes, copies the
// application surface into the window and reports an unbalanced surface
// stack. DrawTheRoom clears with the room colour, runs Draw Begin, walks the
// layers deepest first (instances: their Draw event, else their sprite;
// sprite and background elements) or, in rooms without layers, the
// instances deepest first, and runs Draw End.
#pragma once

#include <cstdint>
#include <vector>

#include "render/view_state.h"

class CInstance;
struct RoomTile;

// Draw event subtypes.
enum : int32_t {
    DRAW_NORMAL = 0,
    DRAW_GUI = 64,
    DRAW_BEGIN = 72,
    DRAW_END = 73,
    DRAW_GUI_BEGIN = 74,
    DRAW_GUI_END = 75,
    DRAW_PRE = 76,
    DRAW_POST = 77,
};

// application_surface_draw_enable: the room drawing copies the application
// surface into the window itself.
extern bool g_ApplicationSurfaceDrawEnabled;

// The view being drawn (view_current): each view's index while it draws, 0
// otherwise.
extern int32_t g_ViewCurrent;
// The sprite drawn at the mouse (cursor_sprite); -1 for none.
extern int32_t g_CursorSprite;
// The application surface as scripts see it (application_surface): the id
// the room drawing last left, a value that names no surface before that.
extern int32_t g_ApplicationSurfaceShown;
inline constexpr int32_t kApplicationSurfaceUnset = static_cast<int32_t>(0xFEEEDEADu);

// Completed draw stages (counted by the frame's draw stage); the cursor
// sprite animates by it and game saves keep it.
extern int32_t g_DrawFrameCounter;

void DrawRoom();
void DrawTheRoom(const ViewBounds& bounds);
// Draws an instance as its layer element does: its Draw event with it as the
// drawing instance, else its sprite.
void DrawInstance(CInstance* inst);
void Room_DrawEventPass(const ViewBounds& bounds, int32_t subtype);
// The Pre-Draw pass; with clear set, clears the window right before the first
// event it dispatches. True when it cleared.
bool Room_DrawPreDrawEvents(const ViewBounds& bounds, bool clear);
// Follows view targets, fills the view port table and sets the port scale.
void Room_UpdateViews();
// Puts legacy tiles deepest first (an insertion sort that keeps tiles of
// equal depth in their order), only when some tile is out of order.
void Room_SortLegacyTiles(std::vector<RoomTile>& tiles);
// Copies the application surface into the window rectangle, letterboxed when
// the window keeps its aspect ratio; clearFirst clears the target to the
// window colour first unless the surface covers every pixel of it.
void DrawApplicationSurface(int32_t x, int32_t y, int32_t w, int32_t h, bool clearFirst = false);

// Room start: the drawing size becomes the union of the visible view ports
// (at least 8 x 8), or the room size without views, within the screen limit.
void Room_UpdateRenderSize();
// The size the application surface gets back when it is enabled again.
void RoomDraw_SaveApplicationSurfaceSize(int32_t width, int32_t height);

// Start-up (after the game is loaded, so that the layer model is known):
// the view port mapping and the surface targets' camera services.
void RoomDraw_Install();
// The mouse variables' window-to-room mapping and the gestures' window-to-
// GUI matrix {m00, m01, m10, m11, m30, m31}, for the start-up to hand on.
void RoomDraw_WindowToRoomF(int32_t x, int32_t y, float* roomX, float* roomY);
void RoomDraw_WindowToGui(float m[6]);
// Points the view port mapping at the current room, its cameras, the
// renderer's sizes and the main window.
void RoomDraw_InstallViewMapping();
