/*
 * Shows messages and questions as SDL message boxes and hands everything else to the headless
 * back-end. Both button dialogs go through ShowBox, whose false result means that no box appeared
 * and the headless answer is used instead. Callers reach the functions through a constant table.
 */
#include "platform/library/sdl_calls.h"

#include "platform/dialog/modal_dialog.h"

namespace {

enum Button { kOk = 1, kYes = 2, kNo = 3 };

// Shows a message box; false when SDL cannot show one.
bool ShowBox(Uint32 flags, const char* title, const char* text, const SDL_MessageBoxButtonData* buttons,
             int count, int* chosen)
{
    // Video is started on demand, so a dialog can appear before a window exists. It is not shut
    // down again here.
    if (Sdl().SDL_WasInit(SDL_INIT_VIDEO) == 0 && Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.title = title != nullptr ? title : "";
    data.message = text != nullptr ? text : "";
    data.numbuttons = count;
    data.buttons = buttons;
    // `chosen` receives the id of the pressed button, or -1 when the box was closed without one.
    return Sdl().SDL_ShowMessageBox(&data, chosen) == 0;
}

void Message(const char* title, const char* text)
{
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kOk, "OK"},
    };
    int chosen = kOk;
    if (!ShowBox(SDL_MESSAGEBOX_INFORMATION, title, text, buttons, 1, &chosen))
        DialogBackend_Headless().message(title, text);
}

// Closing the box without a button counts as No.
bool Question(const char* title, const char* prompt)
{
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"},
    };
    // Only kYes counts as consent below, so -1 from a closed box gives No, just like the No
    // button.
    int chosen = kNo;
    if (!ShowBox(SDL_MESSAGEBOX_INFORMATION, title, prompt, buttons, 2, &chosen))
        return DialogBackend_Headless().question(title, prompt);
    return chosen == kYes;
}

// SDL message boxes have no text field, so the defaults come back as the answer.
bool Input(const char* title, const char* prompt, std::string& text)
{
    return DialogBackend_Headless().input(title, prompt, text);
}

bool Login(std::string& user, std::string& password)
{
    return DialogBackend_Headless().login(user, password);
}

bool OpenFile(const FileDialogRequest& request, std::string& path)
{
    return DialogBackend_Headless().openFile(request, path);
}

bool SaveFile(const FileDialogRequest& request, std::string& path)
{
    return DialogBackend_Headless().saveFile(request, path);
}

// The order must match the fields of DialogBackend; the nulls mark the modeless functions as
// absent.
const DialogBackend kSystem{Message, Question, Input, Login, OpenFile, SaveFile, nullptr, nullptr, nullptr};

} // namespace

const DialogBackend& DialogBackend_System()
{
    return kSystem;
}
