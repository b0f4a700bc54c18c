// SDL, opened by the platform layer the first time it calls it rather than
// linked to the program. Opened on its own, SDL and the fifty or so libraries
// it needs (audio servers, window systems, the session bus) stay out of the
// process-wide scope, which every library loaded later searches for each of
// its symbols before its own: the graphics driver, which loads at start-up,
// looks up thousands. Every call goes through Sdl(), which opens SDL first.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>

#include "platform/library/lazy_library.h"

struct SdlCalls {
    ZK_LAZY_SLOT(SDL_CloseAudioDevice)
    ZK_LAZY_SLOT(SDL_CreateSystemCursor)
    ZK_LAZY_SLOT(SDL_CreateWindow)
    ZK_LAZY_SLOT(SDL_DestroyWindow)
    ZK_LAZY_SLOT(SDL_FreeCursor)
    ZK_LAZY_SLOT(SDL_GL_CreateContext)
    ZK_LAZY_SLOT(SDL_GL_DeleteContext)
    ZK_LAZY_SLOT(SDL_GL_GetDrawableSize)
    ZK_LAZY_SLOT(SDL_GL_GetProcAddress)
    ZK_LAZY_SLOT(SDL_GL_GetSwapInterval)
    ZK_LAZY_SLOT(SDL_GL_MakeCurrent)
    ZK_LAZY_SLOT(SDL_GL_SetAttribute)
    ZK_LAZY_SLOT(SDL_GL_SetSwapInterval)
    ZK_LAZY_SLOT(SDL_GL_SwapWindow)
    ZK_LAZY_SLOT(SDL_GameControllerClose)
    ZK_LAZY_SLOT(SDL_GameControllerGetAttached)
    ZK_LAZY_SLOT(SDL_GameControllerGetAxis)
    ZK_LAZY_SLOT(SDL_GameControllerGetButton)
    ZK_LAZY_SLOT(SDL_GameControllerGetJoystick)
    ZK_LAZY_SLOT(SDL_GameControllerMappingForDeviceIndex)
    ZK_LAZY_SLOT(SDL_GameControllerOpen)
    ZK_LAZY_SLOT(SDL_GameControllerTypeForIndex)
    ZK_LAZY_SLOT(SDL_GameControllerUpdate)
    ZK_LAZY_SLOT(SDL_GetAudioDeviceName)
    ZK_LAZY_SLOT(SDL_GetClipboardText)
    ZK_LAZY_SLOT(SDL_GetCurrentDisplayMode)
    ZK_LAZY_SLOT(SDL_GetCurrentVideoDriver)
    ZK_LAZY_SLOT(SDL_GetDisplayBounds)
    ZK_LAZY_SLOT(SDL_GetDisplayDPI)
    ZK_LAZY_SLOT(SDL_GetDisplayUsableBounds)
    ZK_LAZY_SLOT(SDL_GetError)
    ZK_LAZY_SLOT(SDL_GetGlobalMouseState)
    ZK_LAZY_SLOT(SDL_GetHint)
    ZK_LAZY_SLOT(SDL_GetModState)
    ZK_LAZY_SLOT(SDL_GetNumAudioDevices)
    ZK_LAZY_SLOT(SDL_GetNumVideoDisplays)
    ZK_LAZY_SLOT(SDL_GetTicks)
    ZK_LAZY_SLOT(SDL_GetWindowDisplayIndex)
    ZK_LAZY_SLOT(SDL_GetWindowFromID)
    ZK_LAZY_SLOT(SDL_GetWindowPosition)
    ZK_LAZY_SLOT(SDL_GetWindowSize)
    ZK_LAZY_SLOT(SDL_GetWindowWMInfo)
    ZK_LAZY_SLOT(SDL_HasClipboardText)
    ZK_LAZY_SLOT(SDL_InitSubSystem)
    ZK_LAZY_SLOT(SDL_IsGameController)
    ZK_LAZY_SLOT(SDL_JoystickClose)
    ZK_LAZY_SLOT(SDL_JoystickGetAttached)
    ZK_LAZY_SLOT(SDL_JoystickGetAxis)
    ZK_LAZY_SLOT(SDL_JoystickGetButton)
    ZK_LAZY_SLOT(SDL_JoystickGetDeviceGUID)
    ZK_LAZY_SLOT(SDL_JoystickGetDeviceInstanceID)
    ZK_LAZY_SLOT(SDL_JoystickGetGUIDString)
    ZK_LAZY_SLOT(SDL_JoystickGetHat)
    ZK_LAZY_SLOT(SDL_JoystickGetProduct)
    ZK_LAZY_SLOT(SDL_JoystickGetVendor)
    ZK_LAZY_SLOT(SDL_JoystickInstanceID)
    ZK_LAZY_SLOT(SDL_JoystickName)
    ZK_LAZY_SLOT(SDL_JoystickNumAxes)
    ZK_LAZY_SLOT(SDL_JoystickNumButtons)
    ZK_LAZY_SLOT(SDL_JoystickNumHats)
    ZK_LAZY_SLOT(SDL_JoystickOpen)
    ZK_LAZY_SLOT(SDL_JoystickRumble)
    ZK_LAZY_SLOT(SDL_NumJoysticks)
    ZK_LAZY_SLOT(SDL_OpenAudioDevice)
    ZK_LAZY_SLOT(SDL_PauseAudioDevice)
    ZK_LAZY_SLOT(SDL_PeepEvents)
    ZK_LAZY_SLOT(SDL_PumpEvents)
    ZK_LAZY_SLOT(SDL_QuitSubSystem)
    ZK_LAZY_SLOT(SDL_RaiseWindow)
    ZK_LAZY_SLOT(SDL_SetClipboardText)
    ZK_LAZY_SLOT(SDL_SetCursor)
    ZK_LAZY_SLOT(SDL_SetHint)
    ZK_LAZY_SLOT(SDL_SetModState)
    ZK_LAZY_SLOT(SDL_SetWindowFullscreen)
    ZK_LAZY_SLOT(SDL_SetWindowMaximumSize)
    ZK_LAZY_SLOT(SDL_SetWindowMinimumSize)
    ZK_LAZY_SLOT(SDL_SetWindowPosition)
    ZK_LAZY_SLOT(SDL_SetWindowSize)
    ZK_LAZY_SLOT(SDL_SetWindowTitle)
    ZK_LAZY_SLOT(SDL_ShowCursor)
    ZK_LAZY_SLOT(SDL_ShowMessageBox)
    ZK_LAZY_SLOT(SDL_ShowWindow)
    ZK_LAZY_SLOT(SDL_WarpMouseGlobal)
    ZK_LAZY_SLOT(SDL_WarpMouseInWindow)
    ZK_LAZY_SLOT(SDL_WasInit)
    ZK_LAZY_SLOT(SDL_free)
    ZK_LAZY_SLOT(SDL_memset)
};

extern SdlCalls g_SdlCalls;
extern std::atomic<bool> g_SdlOpened;

// Opens SDL and fills the table; ends the process, as the system's loader
// would have, when SDL cannot be opened.
void Sdl_Open();
// Whether SDL has been opened; until then none of its subsystems runs.
inline bool Sdl_IsOpen()
{
    return g_SdlOpened.load(std::memory_order_acquire);
}

inline const SdlCalls& Sdl()
{
    if (!Sdl_IsOpen()) Sdl_Open();
    return g_SdlCalls;
}
