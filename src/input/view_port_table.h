// The views as they were drawn this frame, and the mappings between window
// pixels and room coordinates through them. Room drawing fills the table each
// frame (entries 0-7) and sets the port scale: the application surface size
// over the union of the drawn ports. A mapping first removes the letterbox
// bars of the application surface, then scales window pixels into port
// pixels, then inverts the view's camera (layer-model games) or undoes the
// legacy view rectangle and its rotation. What the mapping reads of the room,
// the cameras, the renderer and the window comes through ViewMappingSource,
// which room drawing installs; until then there is no room and the window,
// screen and surface sizes are 0 (every mapping then leaves points as they
// arrive, minus nothing).
#pragma once

#include <cstdint>

#include "core/math3d.h"

struct ViewPortEntry {
    uint8_t active = 0;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float angle = 0;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

constexpr int32_t kViewPortEntryCount = 32;
constexpr int32_t kRoomViewCount = 8;

struct ViewPortTable {
    ViewPortEntry entries[kViewPortEntryCount];
    int32_t count = 0;
    float portScaleX = 1.0f, portScaleY = 1.0f;
    // application_surface_enable, and its value for the frame being drawn.
    bool applicationSurfaceEnabled = true;
    bool applicationSurfaceInUse = true;
};
extern ViewPortTable g_ViewPortTable;

struct ViewMappingSource {
    bool (*hasRoom)() = nullptr;
    void (*roomSize)(float* width, float* height) = nullptr;
    // The room's view n (0-7) is visible and drawn to the screen.
    bool (*viewOnScreen)(int32_t view) = nullptr;
    bool (*layersAndCameras)() = nullptr;
    // False when no camera has the id. The inverse is taken after the camera
    // rebuilt a dirty view; the forward matrix is read as it is.
    bool (*cameraViewProjection)(int32_t cameraId, Matrix44* out) = nullptr;
    bool (*cameraInverseViewProjection)(int32_t cameraId, Matrix44* out) = nullptr;
    void (*windowSize)(float* width, float* height) = nullptr;
    void (*screenLimit)(float* width, float* height) = nullptr;
    void (*applicationSurfaceSize)(float* width, float* height) = nullptr;
    bool (*keepAspect)() = nullptr;
};
// Null members read as: no room, no cameras, sizes 0, no aspect keeping.
void ViewMapping_SetSource(const ViewMappingSource& source);
// True while a room runs, as the installed source reports.
bool ViewMapping_HasRoom();

void ViewPortTable_Reset();
void ViewPortTable_Set(int32_t index, float portX, float portY, float portWidth, float portHeight, float viewX,
                       float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId,
                       int32_t cameraId);
void ViewPortTable_Clear(int32_t index);
void ViewPortTable_ClearAll();

// The application surface's rectangle inside the window.
void Window_GetLetterboxRect(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);

// Writes nothing when the view cannot be used.
void ViewWindowToRoom(int32_t view, int32_t wx, int32_t wy, int32_t* roomX, int32_t* roomY);
// The rounded input when the view cannot be used; the result is in port pixels.
void ViewRoomToWindow(int32_t view, float x, float y, int32_t* wx, int32_t* wy);
// The topmost on-screen view whose port holds the point, -1 for none.
int32_t GetViewAtWindowPoint(int32_t wx, int32_t wy);
void WindowToRoom(int32_t wx, int32_t wy, int32_t* roomX, int32_t* roomY);

// Devices 0-9; others read 0.
int32_t IO_GetMouseRoomX(int32_t device);
int32_t IO_GetMouseRoomY(int32_t device);
void IO_GetMouseRoomPosition(int32_t* x, int32_t* y, int32_t device);
// Through view n at device 0's position; the window position when the view
// cannot be used.
int32_t IO_GetViewMouseX(int32_t view);
int32_t IO_GetViewMouseY(int32_t view);
int32_t IO_GetMouseWindowX();
int32_t IO_GetMouseWindowY();

// Places the mouse (Window_SetMousePosition) at the window point that shows
// the room point through view n: nothing when the view cannot be used. The
// second form uses the lowest-numbered view drawn this frame.
void Window_SetViewMousePosition(int32_t view, int32_t x, int32_t y);
void Window_SetViewsMousePosition(int32_t x, int32_t y);

