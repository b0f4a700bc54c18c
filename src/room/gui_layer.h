// The GUI layer: the screen-space projection the Draw GUI events draw
// through. Its size is the set GUI size, else the application surface's (the
// window's without one), spread over the window or, when the window keeps its
// aspect ratio, over the application surface's letterboxed rectangle; a
// maximised GUI uses window pixels times its scales, moved by its offsets.
// g_WindowToGUIMatrix maps window pixels back to GUI coordinates for the
// mouse and touch code: gx = x*m00 + y*m10 + m30, gy = x*m01 + y*m11 + m31.
#pragma once

#include <cstdint>

#include "core/math3d.h"
#include "render/view_state.h"

inline constexpr float kGuiNoOffset = 2147483648.0f;

struct GuiSettings {
    int32_t width = -1, height = -1;
    bool maximise = false;
    float scaleX = 1.0f, scaleY = 1.0f;
    float offsetX = kGuiNoOffset, offsetY = kGuiNoOffset;
    // Set while the Draw GUI Begin, Draw GUI and Draw GUI End events run.
    bool passRunning = false;
};
extern GuiSettings g_GuiSettings;
extern Matrix44 g_WindowToGUIMatrix;

// The GUI view matrix; also refreshes g_WindowToGUIMatrix. Window size from
// the renderer, application surface from the room drawing's state.
void GUI_ComputeTransform(Matrix44* view, float* scaleX, float* scaleY, float* offsetX, float* offsetY);
// Loads the GUI view matrix (with a device) and sets the view bounds to the
// GUI rectangle the window shows.
void ApplyGUIProjection();
// Full-window viewport, the window's orthographic projection, then
// ApplyGUIProjection.
void GUI_BeginPass();
// The GUI view bounds ApplyGUIProjection last set.
ViewBounds GUI_Bounds();
