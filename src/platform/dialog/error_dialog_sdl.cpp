/*
 * Shows the error in an SDL message box and repeats it until the player picks a button that ends
 * the dialog. Copy and Clear act on a local copy of the text and bring the box back. If SDL video
 * or the box is unavailable, the headless version answers with the original text.
 */
#include "platform/library/sdl_calls.h"

#include <string>

#include "platform/dialog/error_dialog.h"

namespace {

enum Button { kCopy = 1, kClear = 2, kAbort = 3, kIgnore = 4 };

} // namespace

bool ErrorDialog_Show(const char* text, bool canIgnore)
{
    if (Sdl().SDL_WasInit(SDL_INIT_VIDEO) == 0 && Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return ErrorDialog_ShowHeadless(text, canIgnore);
    std::string shown = text != nullptr ? text : "";
    const SDL_MessageBoxButtonData buttons[] = {
        {0, kCopy, "Copy"},
        {0, kClear, "Clear"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAbort, "Abort"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIgnore, "Ignore"},
    };
    for (;;) {
        SDL_MessageBoxData data{};
        data.flags = SDL_MESSAGEBOX_ERROR;
        data.title = "Code Error";
        data.message = shown.c_str();
        // Ignore is last in the array, so a count of 3 leaves it out.
        data.numbuttons = canIgnore ? 4 : 3;
        data.buttons = buttons;
        int chosen = kAbort;
        if (Sdl().SDL_ShowMessageBox(&data, &chosen) != 0) return ErrorDialog_ShowHeadless(text, canIgnore);
        switch (chosen) {
        case kCopy: Sdl().SDL_SetClipboardText(shown.c_str()); break;
        case kClear: shown.clear(); break;
        case kIgnore: return false;
        // Also reached when the box is closed without a button, for which SDL reports -1: that
        // counts as Abort.
        default: return true;
        }
    }
}
