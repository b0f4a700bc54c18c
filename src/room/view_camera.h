// Pointing cameras at view rectangles. A 2D camera takes its six matrices
// from a 16-entry cache of recently used rectangles (keys compared within the
// script math epsilon; the least recently used entry is replaced), so views
// that repeat from frame to frame are not rebuilt and inverted again. A 3D
// camera gets a perspective look-at of the rectangle. Applying a camera loads
// its view and projection into the renderer and sets the view rectangle and
// the culling bounds.
#pragma once

#include <cstdint>

class CCamera;

inline constexpr int32_t kViewMatrixCacheSize = 16;

// Nothing for a null camera.
void SetupViewCamera(float x, float y, float w, float h, float angle, CCamera* camera);
// SetupViewCamera with the default camera, which becomes the active camera.
void SetupDefaultViewCamera(float x, float y, float w, float h, float angle);
// CCamera::Apply, then the camera's matrices and rectangle go to the renderer.
void ApplyCameraToRenderer(CCamera* camera);
// The active camera's view rectangle (x, y, width, height) and angle; false
// when no camera is active.
bool ActiveCameraView(float rect[4], float* angle);

// The cache stamp: advanced once per drawn frame.
void ViewCache_NextFrame();
// The cached entry of the rectangle (stamped with the current frame), or null.
CCamera* ViewCache_Find(float x, float y, float w, float h, float angle);
void ViewCache_Store(const CCamera& camera);
// Index of an entry within the cache, -1 for a pointer outside it (tests).
int32_t ViewCache_IndexOf(const CCamera* entry);

// Installs the camera services surface targets use to save and restore the
// view (layer-model games only).
void ViewCamera_InstallSurfaceServices();
