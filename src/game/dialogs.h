// Dialogs opened by scripts. The modal ones (ShowQuestion, ShowInputQuery)
// block and return the answer. The asynchronous ones are queued and shown one
// at a time, oldest first: each request is an asynchronous request record
// whose answer reaches the game as a "Dialog" event (subtype 63) with a map:
//   input and question: "id", "result" (the text; "1" for Yes, "" for No or
//     Cancel), "value" (atof of the text), "status" (1 OK or Yes, 0 otherwise);
//   login: "id", "username", "password", "status" (0 for Cancel or an empty
//     user name, else the user name's byte length + 1);
//   message: "id", "status" (1).
// The next queued dialog is shown only once the previous one's map is built;
// the game keeps running while one is on screen.
// Dialog texts are kept to 8,193 bytes, cut at a character boundary.
// Main thread only; completion writes under the asynchronous request lock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog/modal_dialog.h"

constexpr int32_t ASYNC_EVENT_DIALOG = 63;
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

// Queue a dialog; each returns the request id.
int32_t QueueInputDialog(const char* title, const char* prompt, const char* defaultText);
int32_t QueueQuestionDialog(const char* title, const char* prompt);
int32_t QueueMessageDialog(const char* title, const char* text);
int32_t QueueCaptionInputDialog(const char* prompt, const char* defaultText);
int32_t QueueCaptionQuestionDialog(const char* prompt);
int32_t QueueCaptionMessageDialog(const char* text);
int32_t QueueLoginDialog(const char* defaultUser, const char* defaultPassword);

// Shows the oldest queued request; nothing when the queue is empty. The
// back-end keeps it on screen while the game runs where it can, else asks it
// at once in its modal form.
void ShowNextDialogRequest();
// A drawn modal dialog running, or else the modeless dialog on screen, if
// any: given each window-system event before the game (true when it took
// it). The modeless one is drawn over each finished frame.
bool Dialogs_OfferEvent(const OsEvent& event);
void Dialogs_DrawModeless();
// Finish the request whose dialog is shown; nothing when it is no longer pending.
void CompleteDialogRequest(int32_t status, const std::string& text);
// `text` is the user name, "#", the password; `userLength` the user name's bytes.
void CompleteLoginRequest(int32_t userLength, const std::string& text);
