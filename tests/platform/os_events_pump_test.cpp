// The event pump of the window system: a pump that asks the window system
// for new events only now and then still hands over, every time, what the
// program has queued itself.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>

#include "platform/window/gl_window.h"
#include "platform/window/os_events.h"

namespace {

int g_KeysDown = 0;

bool CountKeyDown(const OsEvent& event)
{
    if (event.kind == OsEventKind::KeyDown) ++g_KeysDown;
    return false;
}

TEST(OsEventsPump, EveryThrottledPumpHandsOverWhatIsQueued)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!GLWindow_Open(32, 24)) GTEST_SKIP() << "no window on this machine: " << GLWindow_LastError();
    // The platform opened SDL on its own; the queue is reached through it.
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(sdl, nullptr);
    const auto push = reinterpret_cast<int (*)(SDL_Event*)>(dlsym(sdl, "SDL_PushEvent"));
    ASSERT_NE(push, nullptr);
    OsEvents_Pump(CountKeyDown);
    g_KeysDown = 0;
    constexpr int kRounds = 500;
    int handedOver = 0;
    for (int round = 0; round < kRounds; ++round) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = SDLK_a;
        ASSERT_EQ(push(&e), 1);
        const int before = g_KeysDown;
        EXPECT_FALSE(OsEvents_Pump(CountKeyDown, OsGather::Throttled));
        handedOver += g_KeysDown - before == 1;
    }
    EXPECT_EQ(handedOver, kRounds);
    dlclose(sdl);
    GLWindow_Close();
}

} // namespace
