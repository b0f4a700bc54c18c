// The OpenGL driver loaded ahead of the window: the window opens on it and
// draws, also again after a close as a restarted game's pass does; a close
// without a window waits for the load and ends it.
#include <gtest/gtest.h>

#include <cstdlib>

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

} // namespace
