/*
 * Turns a view rectangle and angle into matrices on a camera and passes them to the renderer.
 * SetupViewCamera branches on is2D: a 2D camera is filled from g_Cache, or built and then stored
 * there, while a 3D one is rebuilt on each call. Both paths go through ApplyCameraToRenderer,
 * which also updates g_CurrentView and the culling bounds. Replacement in the cache goes by
 * g_FrameStamp, so it depends on ViewCache_NextFrame being called between frames.
 */
#include "room/view_camera.h"

#include <cmath>
#include <memory>

#include "lib/math_builtins.h"
#include "render/d3d_functions.h"
#include "render/graphics_device.h"
#include "render/surface.h"
#include "render/view_state.h"
#include "room/camera.h"
#include "room/camera_manager.h"
#include "room/gui_layer.h"
#include "room/room.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// A stamp of -1 marks a slot that was never filled and whose camera is still null; otherwise the
// stamp is the frame of the last hit or store.
struct CacheEntry {
    std::unique_ptr<CCamera> camera;
    int64_t stamp = -1;
};

CacheEntry g_Cache[kViewMatrixCacheSize];
int64_t g_FrameStamp = 0;

bool Near(float a, float b)
{
    return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= MathEpsilon;
}

// The eye sits w in front of the rectangle's centre, facing the plane z = 0: for x = y = 0, w =
// 640 and h = 480 it is at (320, 240, -640). The angle only turns the up vector, which is (0, 1,
// 0) at angle 0.
void SetupPerspective(float x, float y, float w, float h, float angle, CCamera* camera)
{
    const float a = -angle * kDegreesToRadians;
    Matrix44 view, projection;
    Matrix_LookAt(view, Vec3{x + w / 2, y + h / 2, -w}, Vec3{x + w / 2, y + h / 2, 0.0f},
                  Vec3{std::sin(a), std::cos(a), 0.0f});
    Matrix_Perspective(projection, 1.0f, -(h / w), 1.0f, 32000.0f);
    camera->SetViewMatrix(view);
    camera->SetProjectionMatrix(projection);
    ApplyCameraToRenderer(camera);
    // Must follow ApplyCameraToRenderer, which sets both from g_CameraRenderView; the camera's own
    // rectangle fields are not written on this path, so the arguments replace those values.
    g_CurrentView = ViewRect{x, y, w, h, angle};
    GR_ComputeViewBounds(x, y, w, h, angle);
}

bool SaveActiveCamera(float rect[4], float* angle, Matrix44* view, Matrix44* projection)
{
    if (!ActiveCameraView(rect, angle)) return false;
    const CCamera* camera = g_CameraManager.GetActiveCamera();
    *view = camera->view;
    *projection = camera->projection;
    return true;
}

void RestoreViewCamera(const float rect[4], float angle, const Matrix44* view, const Matrix44* projection)
{
    CCamera* camera = g_CameraManager.GetActiveCamera();
    if (camera && view && projection) {
        camera->viewX = rect[0];
        camera->viewY = rect[1];
        camera->viewWidth = rect[2];
        camera->viewHeight = rect[3];
        camera->angle = angle;
        camera->SetViewMatrix(*view);
        camera->SetProjectionMatrix(*projection);
        ApplyCameraToRenderer(camera);
        return;
    }
    GR_SetView(rect[0], rect[1], rect[2], rect[3], angle);
}

} // namespace

bool ActiveCameraView(float rect[4], float* angle)
{
    const CCamera* camera = g_CameraManager.GetActiveCamera();
    if (!camera) return false;
    rect[0] = camera->viewX;
    rect[1] = camera->viewY;
    rect[2] = camera->viewWidth;
    rect[3] = camera->viewHeight;
    *angle = camera->angle;
    return true;
}

void ViewCache_NextFrame()
{
    ++g_FrameStamp;
}

CCamera* ViewCache_Find(float x, float y, float w, float h, float angle)
{
    for (CacheEntry& e : g_Cache) {
        if (e.stamp == -1) continue;
        const CCamera& c = *e.camera;
        if (Near(c.viewHeight, h) && Near(c.viewWidth, w) && Near(c.viewX, x) && Near(c.viewY, y) &&
            Near(c.angle, angle)) {
            e.stamp = g_FrameStamp;
            return e.camera.get();
        }
    }
    return nullptr;
}

// Does not look for a duplicate, so call it after ViewCache_Find has missed. An unfilled slot wins
// at once; otherwise the lowest stamp does, and the first slot on a tie: stamps 5, 3, 3 choose the
// second.
void ViewCache_Store(const CCamera& camera)
{
    CacheEntry* chosen = nullptr;
    for (CacheEntry& e : g_Cache) {
        if (e.stamp == -1) {
            chosen = &e;
            break;
        }
        if (!chosen || e.stamp < chosen->stamp) chosen = &e;
    }
    // The camera object is reused, so a pointer from ViewCache_Find can later describe another
    // rectangle.
    if (!chosen->camera) chosen->camera = std::make_unique<CCamera>();
    chosen->stamp = g_FrameStamp;
    chosen->camera->CopyViewFrom(camera);
}

int32_t ViewCache_IndexOf(const CCamera* entry)
{
    for (int32_t i = 0; i < kViewMatrixCacheSize; ++i)
        if (g_Cache[i].camera.get() == entry) return i;
    return -1;
}

void ApplyCameraToRenderer(CCamera* camera)
{
    camera->Apply();
    const CameraRenderView& v = g_CameraRenderView;
    // Without a device only the matrices are skipped; the view rectangle and bounds are still set.
    if (GR_D3D_HasDevice()) {
        GR_D3D_SetMatrix(kMatrixView, v.view);
        GR_D3D_SetMatrix(kMatrixProjection, v.projection);
    }
    g_CurrentView = ViewRect{v.x, v.y, v.width, v.height, v.angle};
    GR_ComputeViewBounds(v.x, v.y, v.width, v.height, v.angle);
}

void SetupViewCamera(float x, float y, float w, float h, float angle, CCamera* camera)
{
    if (!camera) return;
    if (!camera->is2D) {
        SetupPerspective(x, y, w, h, angle, camera);
        return;
    }
    // A hit may differ from the arguments by up to the epsilon; the camera then takes the cached
    // rectangle.
    if (const CCamera* cached = ViewCache_Find(x, y, w, h, angle)) {
        camera->CopyViewFrom(*cached);
        ApplyCameraToRenderer(camera);
        return;
    }
    camera->viewX = x;
    camera->viewY = y;
    camera->viewWidth = w;
    camera->viewHeight = h;
    camera->angle = angle;
    camera->BuildOrthoView(x + w / 2, y + h / 2);
    ApplyCameraToRenderer(camera);
    ViewCache_Store(*camera);
}

void SetupDefaultViewCamera(float x, float y, float w, float h, float angle)
{
    CCamera* camera = g_CameraManager.GetCamera(DefaultCameraId);
    SetupViewCamera(x, y, w, h, angle, camera);
    g_CameraManager.SetActiveCamera(DefaultCameraId);
}

void ViewCamera_InstallSurfaceServices()
{
    SurfaceCameraServices services;
    services.saveActiveCamera = SaveActiveCamera;
    services.setupDefaultViewCamera = SetupDefaultViewCamera;
    services.restoreViewCamera = RestoreViewCamera;
    // Reads the flag when called, not when the services are installed.
    services.guiPassRunning = [] { return g_GuiSettings.passRunning; };
    services.guiBeginPass = GUI_BeginPass;
    Surface_SetCameraServices(services, UseLayersAndCameras);
}
