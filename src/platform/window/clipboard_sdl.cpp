#include "platform/window/clipboard.h"

#include "platform/library/sdl_calls.h"

namespace {

// The clipboard lives in the video subsystem; it is started on first use
// when no window has started it.
bool VideoReady()
{
    return Sdl().SDL_WasInit(SDL_INIT_VIDEO) != 0 || Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

} // namespace

bool Clipboard_HasText()
{
    return VideoReady() && Sdl().SDL_HasClipboardText() == SDL_TRUE;
}

std::string Clipboard_GetText()
{
    if (!VideoReady()) return {};
    char* text = Sdl().SDL_GetClipboardText();
    std::string result = text ? text : "";
    Sdl().SDL_free(text);
    return result;
}

void Clipboard_SetText(const std::string& text)
{
    if (VideoReady()) Sdl().SDL_SetClipboardText(text.c_str());
}
