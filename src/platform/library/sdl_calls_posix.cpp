/*
 * Holds the one table of SDL calls and fills it on first use. Sdl() tests g_SdlOpened and, while
 * it is false, calls Sdl_Open, which hands the description kSdl (file names and rows) to
 * LazyLibrary_Bind and raises the flag only after that has succeeded. A failed bind ends the
 * process, so a caller that gets back from Sdl_Open can use the table without testing for errors.
 */
#include "platform/library/sdl_calls.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Callers reach the table through Sdl(), which hands it out as const; reading it directly would
// skip the opening.
SdlCalls g_SdlCalls;
// Nothing here sets the flag back to false, so once SDL is open each later Sdl() costs one atomic
// load.
std::atomic<bool> g_SdlOpened{false};

namespace {

SdlCalls& calls = g_SdlCalls;

// These rows name the same functions as the slots of SdlCalls. A newly used SDL function needs a
// line in both lists: a slot alone would have no row here to bind it.
LazyFunction kRows[] = {
    ZK_LAZY_ROW(SDL_CloseAudioDevice)
    ZK_LAZY_ROW(SDL_CreateSystemCursor)
    ZK_LAZY_ROW(SDL_CreateWindow)
    ZK_LAZY_ROW(SDL_DestroyWindow)
    ZK_LAZY_ROW(SDL_FreeCursor)
    ZK_LAZY_ROW(SDL_GL_CreateContext)
    ZK_LAZY_ROW(SDL_GL_DeleteContext)
    ZK_LAZY_ROW(SDL_GL_GetDrawableSize)
    ZK_LAZY_ROW(SDL_GL_GetProcAddress)
    ZK_LAZY_ROW(SDL_GL_GetSwapInterval)
    ZK_LAZY_ROW(SDL_GL_MakeCurrent)
    ZK_LAZY_ROW(SDL_GL_SetAttribute)
    ZK_LAZY_ROW(SDL_GL_SetSwapInterval)
    ZK_LAZY_ROW(SDL_GL_SwapWindow)
    ZK_LAZY_ROW(SDL_GameControllerClose)
    ZK_LAZY_ROW(SDL_GameControllerGetAttached)
    ZK_LAZY_ROW(SDL_GameControllerGetAxis)
    ZK_LAZY_ROW(SDL_GameControllerGetButton)
    ZK_LAZY_ROW(SDL_GameControllerGetJoystick)
    ZK_LAZY_ROW(SDL_GameControllerMappingForDeviceIndex)
    ZK_LAZY_ROW(SDL_GameControllerOpen)
    ZK_LAZY_ROW(SDL_GameControllerTypeForIndex)
    ZK_LAZY_ROW(SDL_GameControllerUpdate)
    ZK_LAZY_ROW(SDL_GetAudioDeviceName)
    ZK_LAZY_ROW(SDL_GetClipboardText)
    ZK_LAZY_ROW(SDL_GetCurrentDisplayMode)
    ZK_LAZY_ROW(SDL_GetCurrentVideoDriver)
    ZK_LAZY_ROW(SDL_GetDisplayBounds)
    ZK_LAZY_ROW(SDL_GetDisplayDPI)
    ZK_LAZY_ROW(SDL_GetDisplayUsableBounds)
    ZK_LAZY_ROW(SDL_GetError)
    ZK_LAZY_ROW(SDL_GetGlobalMouseState)
    ZK_LAZY_ROW(SDL_GetHint)
    ZK_LAZY_ROW(SDL_GetModState)
    ZK_LAZY_ROW(SDL_GetNumAudioDevices)
    ZK_LAZY_ROW(SDL_GetNumVideoDisplays)
    ZK_LAZY_ROW(SDL_GetTicks)
    ZK_LAZY_ROW(SDL_GetWindowDisplayIndex)
    ZK_LAZY_ROW(SDL_GetWindowFromID)
    ZK_LAZY_ROW(SDL_GetWindowPosition)
    ZK_LAZY_ROW(SDL_GetWindowSize)
    ZK_LAZY_ROW(SDL_GetWindowWMInfo)
    ZK_LAZY_ROW(SDL_HasClipboardText)
    ZK_LAZY_ROW(SDL_InitSubSystem)
    ZK_LAZY_ROW(SDL_IsGameController)
    ZK_LAZY_ROW(SDL_JoystickClose)
    ZK_LAZY_ROW(SDL_JoystickGetAttached)
    ZK_LAZY_ROW(SDL_JoystickGetAxis)
    ZK_LAZY_ROW(SDL_JoystickGetButton)
    ZK_LAZY_ROW(SDL_JoystickGetDeviceGUID)
    ZK_LAZY_ROW(SDL_JoystickGetDeviceInstanceID)
    ZK_LAZY_ROW(SDL_JoystickGetGUIDString)
    ZK_LAZY_ROW(SDL_JoystickGetHat)
    ZK_LAZY_ROW(SDL_JoystickGetProduct)
    ZK_LAZY_ROW(SDL_JoystickGetVendor)
    ZK_LAZY_ROW(SDL_JoystickInstanceID)
    ZK_LAZY_ROW(SDL_JoystickName)
    ZK_LAZY_ROW(SDL_JoystickNumAxes)
    ZK_LAZY_ROW(SDL_JoystickNumButtons)
    ZK_LAZY_ROW(SDL_JoystickNumHats)
    ZK_LAZY_ROW(SDL_JoystickOpen)
    ZK_LAZY_ROW(SDL_JoystickRumble)
    ZK_LAZY_ROW(SDL_NumJoysticks)
    ZK_LAZY_ROW(SDL_OpenAudioDevice)
    ZK_LAZY_ROW(SDL_PauseAudioDevice)
    ZK_LAZY_ROW(SDL_PeepEvents)
    ZK_LAZY_ROW(SDL_PumpEvents)
    ZK_LAZY_ROW(SDL_QuitSubSystem)
    ZK_LAZY_ROW(SDL_RaiseWindow)
    ZK_LAZY_ROW(SDL_SetClipboardText)
    ZK_LAZY_ROW(SDL_SetCursor)
    ZK_LAZY_ROW(SDL_SetHint)
    ZK_LAZY_ROW(SDL_SetModState)
    ZK_LAZY_ROW(SDL_SetWindowFullscreen)
    ZK_LAZY_ROW(SDL_SetWindowMaximumSize)
    ZK_LAZY_ROW(SDL_SetWindowMinimumSize)
    ZK_LAZY_ROW(SDL_SetWindowPosition)
    ZK_LAZY_ROW(SDL_SetWindowSize)
    ZK_LAZY_ROW(SDL_SetWindowTitle)
    ZK_LAZY_ROW(SDL_ShowCursor)
    ZK_LAZY_ROW(SDL_ShowMessageBox)
    ZK_LAZY_ROW(SDL_ShowWindow)
    ZK_LAZY_ROW(SDL_WarpMouseGlobal)
    ZK_LAZY_ROW(SDL_WarpMouseInWindow)
    ZK_LAZY_ROW(SDL_WasInit)
    ZK_LAZY_ROW(SDL_free)
    ZK_LAZY_ROW(SDL_memset)
};
const char* const kFiles[] = {"libSDL2-2.0.so.0|libSDL2.so"};
// The row count follows from the array, but the 1 matches the single string in kFiles and has to
// be changed by hand if another is added.
const LazyLibrary kSdl{kFiles, 1, kRows, sizeof kRows / sizeof kRows[0], true};

} // namespace

void Sdl_Open()
{
    std::string error;
    if (!LazyLibrary_Bind(kSdl, &error)) {
        std::fprintf(stderr, "Cannot load SDL: %s\n", error.c_str());
        // _Exit runs no destructors or exit handlers, and the message is not lost because stderr
        // is unbuffered.
        std::_Exit(127);
    }
    // The release store pairs with the acquire load in Sdl_IsOpen: a thread that reads true also
    // sees the table as filled before it.
    g_SdlOpened.store(true, std::memory_order_release);
}
