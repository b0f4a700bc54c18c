// The start-up splash: "splash.png" from the game's read area shown for five
// frames, fitted into the window with its aspect ratio kept. Every frame but
// the first one shown in the process waits half a second.
#pragma once

#include <cstdint>

// The image's rectangle as fractions of the window (0..1 on each axis).
struct SplashRect {
    float left = 0.0f, top = 0.0f, right = 1.0f, bottom = 1.0f;
};

// Letter-boxes an image of imageWidth x imageHeight into the window.
SplashRect Splash_Fit(float windowWidth, float windowHeight, float imageWidth, float imageHeight);

bool HasSplashImage();
// Draws splash frame `frame` (0..4).
void ShowSplash(int32_t frame);
// The five splash frames; nothing without "splash.png".
void RunSplashFrames();
