/*
 * Shows a start-up image for a few frames before the game begins. RunSplashFrames opens and clears
 * each frame, lets ShowSplash queue one textured quad, then presents the frame and handles window
 * messages. The first ShowSplash loads the image into splashImage, the later ones reuse it, and it
 * is freed after the last frame.
 */
#include "game/splash.h"

#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "game/message_pump.h"
#include "input/window_input.h"
#include "render/graphics_device.h"

namespace {

constexpr int32_t kSplashFrames = 5;
constexpr int64_t kSplashWaitMicroseconds = 500000;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// Process-wide, never reset: a restarted game waits before its first frame too.
int32_t splashFrameCounter = 0;

struct SplashImage {
    uint8_t* bytes = nullptr;
    int32_t size = 0;
    int32_t texture = -1;
    bool loaded = false;
};

SplashImage splashImage;

std::string SplashPath()
{
    return LoadSave_ReadPath("splash.png");
}

void LoadSplashImage()
{
    if (splashImage.loaded) return;
    // Set before reading, so an image that fails to load is not tried again on every frame.
    splashImage.loaded = true;
    splashImage.bytes = LoadSave_ReadFile(SplashPath().c_str(), &splashImage.size);
    if (splashImage.bytes && splashImage.size > 0)
        splashImage.texture = GR_D3D_CreateTextureFromImage(splashImage.bytes, static_cast<size_t>(splashImage.size));
}

void FreeSplashImage()
{
    MemoryManager::Free(splashImage.bytes);
    if (splashImage.texture >= 0) GR_D3D_FreeTexture(splashImage.texture);
    // Resetting the record also clears the loaded flag, so a restarted game reads the image again.
    splashImage = SplashImage();
}

void QueueSplashQuad(const SplashRect& rect, float width, float height)
{
    SVertex* v = BatchAllocVertices(kPrimitiveTriangleFan, splashImage.texture, 4);
    if (!v) return;
    const float x1 = rect.left * width, y1 = rect.top * height;
    const float x2 = rect.right * width, y2 = rect.bottom * height;
    v[0] = {x1, y1, 0.0f, kOpaqueWhite, 0.0f, 0.0f};
    v[1] = {x2, y1, 0.0f, kOpaqueWhite, 1.0f, 0.0f};
    v[2] = {x2, y2, 0.0f, kOpaqueWhite, 1.0f, 1.0f};
    v[3] = {x1, y2, 0.0f, kOpaqueWhite, 0.0f, 1.0f};
}

} // namespace

// Compares the aspect ratios and narrows one axis, centred. A 1600 x 800 window (2.0) with a 400 x
// 400 image (1.0) gives left 0.25 and right 0.75 at full height. A zero height on either side
// gives the whole window.
SplashRect Splash_Fit(float windowWidth, float windowHeight, float imageWidth, float imageHeight)
{
    SplashRect rect;
    if (imageHeight == 0.0f || windowHeight == 0.0f) return rect;
    const float a = windowWidth / windowHeight;
    const float t = imageWidth / imageHeight;
    if (a > t) {
        rect.left = (1.0f - t / a) * 0.5f;
        rect.right = 1.0f - rect.left;
    } else if (a < t) {
        rect.top = (1.0f - a / t) * 0.5f;
        rect.bottom = 1.0f - rect.top;
    }
    return rect;
}

bool HasSplashImage()
{
    return LoadSave_ExistsForRead("splash.png");
}

void ShowSplash(int32_t)
{
    if (!HasSplashImage()) return;
    LoadSplashImage();
    int32_t width = 0, height = 0, imageWidth = 0, imageHeight = 0;
    Window_GetClientSize(&width, &height);
    GR_Texture_GetSize(splashImage.texture, &imageWidth, &imageHeight);
    const SplashRect rect = Splash_Fit(static_cast<float>(width), static_cast<float>(height),
                                       static_cast<float>(imageWidth), static_cast<float>(imageHeight));
    GR_D3D_SetOrthoProjection(static_cast<float>(width), -static_cast<float>(height), 1.0f, 32000.0f);
    QueueSplashQuad(rect, static_cast<float>(width), static_cast<float>(height));
    // The quad queued above is presented only after this wait, so the previous frame stays visible
    // meanwhile. Five frames wait 2 seconds in the first run and 2.5 in later ones.
    if (splashFrameCounter > 0) Timing_Sleep(kSplashWaitMicroseconds, false);
    ++splashFrameCounter;
}

void RunSplashFrames()
{
    if (!HasSplashImage()) return;
    // Remembered so that the splash's own filtering does not carry over into the game.
    const bool filtering = RenderState_FilterAllStages();
    RenderState_SetFilterAllStages(true);
    for (int32_t frame = 0; frame < kSplashFrames; ++frame) {
        if (GR_D3D_HasDevice()) GR_D3D_BeginFrame();
        BatchFlush();
        GR_D3D_Clear(kOpaqueBlack, 1.0f, kClearColour | kClearDepth | kClearStencil);
        ShowSplash(frame);
        if (GR_D3D_HasDevice()) {
            GR_D3D_EndFrame();
            GR_D3D_Present();
        }
        ProcessMessages();
        BatchFlush();
    }
    RenderState_SetFilterAllStages(filtering);
    FreeSplashImage();
}
