// The OpenGL driver loaded ahead of the window: the window opens on it and
// draws, also again after a close as a restarted game's pass does; a close
// without a window waits for the load and ends it. A load no window uses
// (another video driver) ends with its thread once let go, and a later
// window opens on a fresh load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/window/gl_window.h"

namespace {

using GetStringFn = const unsigned char* (*)(unsigned int name);
constexpr unsigned int kGlVersion = 0x1F02;

TEST(GLWindowPreload, WindowsOpenOnTheLoadedDriverAndCloseEndsTheLoad)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    GLWindow_PreloadDriver();
    GLWindow_Close();
    EXPECT_FALSE(GLWindow_IsOpen());
    for (int pass = 0; pass < 2; ++pass) {
        GLWindow_PreloadDriver();
        GLWindow_PreloadDriver();
        if (!GLWindow_Open(32, 24)) GTEST_SKIP() << "no window on this machine: " << GLWindow_LastError();
        const auto getString = reinterpret_cast<GetStringFn>(GLWindow_GetProcAddress("glGetString"));
        ASSERT_NE(getString, nullptr);
        EXPECT_NE(getString(kGlVersion), nullptr) << "pass " << pass;
        GLWindow_Close();
    }
}

TEST(GLWindowPreload, ALoadNoWindowUsesEndsWhenLetGoAndALaterWindowLoadsAgain)
{
    const char* given = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = given ? given : "";
    // The dummy video driver has no OpenGL: its window never uses the load.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    GLWindow_PreloadDriver();
    GLWindow_EndPreload();
    EXPECT_FALSE(GLWindow_Open(32, 24));
    GLWindow_Close();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    GLWindow_PreloadDriver();
    const bool opened = GLWindow_Open(32, 24);
    if (opened) {
        const auto getString = reinterpret_cast<GetStringFn>(GLWindow_GetProcAddress("glGetString"));
        ASSERT_NE(getString, nullptr);
        EXPECT_NE(getString(kGlVersion), nullptr);
        GLWindow_EndPreload();
    }
    GLWindow_Close();
    if (saved.empty()) unsetenv("SDL_VIDEODRIVER");
    else setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    if (!opened) GTEST_SKIP() << "no window on this machine: " << GLWindow_LastError();
}

} // namespace
