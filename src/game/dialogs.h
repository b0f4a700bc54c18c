// Dialogs opened by scripts, and the back-end that shows them. The modal
// ones (ShowQuestion, ShowInputQuery) block and return the answer; the
// asynchronous ones are queued (game/dialog_queue.h). A drawn back-end also
// takes the window-system events meant for its dialog.
// Dialog texts are kept to 8,193 bytes, cut at a character boundary.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog/modal_dialog.h"

constexpr size_t kDialogTextMax = 8193;

// text cut to at most `limit` bytes without splitting a UTF-8 character.
std::string DialogText_Fit(std::string text, size_t limit = kDialogTextMax);

// The back-end that shows every dialog (headless until installed).
void Dialogs_SetBackend(const DialogBackend& backend);
const DialogBackend& Dialogs_Backend();
// Chooses the back-end for this run: the headless one, or the windowed one
// given, which then also shows what ShowMessageBox shows.
void Dialogs_Install(bool headless, const DialogBackend& windowed);

// The remote debugger's part in modal dialogs: `begin` and `end` bracket
// every dialog that blocks the main thread, so that the debugger keeps its
// link serviced meanwhile. Installed while a debugger server runs.
struct ModalDialogHooks {
    void (*begin)() = nullptr;
    void (*end)() = nullptr;
};
void Dialogs_SetModalHooks(const ModalDialogHooks& hooks);

// Brackets one dialog that blocks the main thread (the script dialogs, the
// queued ones, the file dialogs and the error dialog) with the hooks; nested
// scopes share the outermost one's. `announce` (message and question
// dialogs) also tells a connected debugger "Show modal dialog".
class ModalDialogScope {
public:
    explicit ModalDialogScope(bool announce);
    ~ModalDialogScope();
    ModalDialogScope(const ModalDialogScope&) = delete;
    ModalDialogScope& operator=(const ModalDialogScope&) = delete;
};

// Titled with the window caption. True for Yes.
bool ShowQuestion(const char* prompt);
// True with the entered text in `text` after OK; false for Cancel.
bool ShowInputQuery(const char* prompt, const char* defaultText, std::string& text);

// A drawn modal dialog running, or else the modeless dialog on screen, if
// any: given each window-system event before the game (true when it took
// it). The modeless one is drawn over each finished frame.
bool Dialogs_OfferEvent(const OsEvent& event);
void Dialogs_DrawModeless();
