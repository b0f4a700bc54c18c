#include "platform/window/os_events.h"

#include <SDL.h>

bool OsEvents_Pump()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == SDL_QUIT) return true;
    return false;
}
