/*
 * Keeps asynchronous dialogs in a linked list and shows them one at a time. Queue links a request
 * and shows it if none is on screen; the back-end's answer goes through Answered to a Complete
 * function, which stores it and marks the request finished. The request's event map callback later
 * builds the map, unlinks the request and shows the next one. The functions share currentRequestId
 * and look the request up by it each time, so a completion that finds no such request does
 * nothing.
 */
#include "game/dialog_queue.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "core/debug_console.h"
#include "data/async_request.h"
#include "data/ds_async_maps.h"
#include "game/dialogs.h"
#include "game/message_pump.h"
#include "input/window_caption.h"

namespace {

// Selects the case in Answered and ShowNextDialogRequest. It is separate from the record's kind
// field, which holds the same marker for every dialog.
enum DialogKind : int32_t { kInput = 0, kQuestion = 1, kMessage = 2, kLogin = 3 };

// Dialog requests carry the marker 1 in their record's kind field.
constexpr int32_t kDialogRequestMarker = 1;

void Unlink(int32_t id);

// A queued asynchronous dialog: the strings it shows and, once answered, its
// result text (for a login: user name, "#", password) and user name length.
class DialogRequest : public AsyncRequestContext {
public:
    // The strings are copied, so the caller's buffers may go once the request is made. Null
    // becomes an empty string, because std::string cannot be built from null.
    DialogRequest(AsyncProcessFn process, DialogKind dialogKind, const char* a, const char* b, const char* c)
        : AsyncRequestContext(nullptr, 0, process, nullptr, nullptr, true), dialog(dialogKind),
          first(a != nullptr ? a : ""), second(b != nullptr ? b : ""), third(c != nullptr ? c : "")
    {
        kind = kDialogRequestMarker;
    }
    // A request freed without its event (the game ended) leaves the queue too.
    ~DialogRequest() override { Unlink(id); }

    // The next older request; null for the oldest.
    DialogRequest* queueNext = nullptr;
    DialogKind dialog;
    // Title, prompt and default text for an input; title and text for a question or message; user
    // name and password for a login.
    std::string first, second, third;
    std::string result;
    // Marks where the user name ends in `result`, since the name may itself contain "#".
    int32_t userLength = 0;
};

// Newest first; the tail is the request shown.
DialogRequest* queueHead = nullptr;
// Keeps its last value after that request is gone, so a dialog counts as shown only while
// FindQueued still finds this id.
int32_t currentRequestId = -1;

DialogRequest* FindQueued(int32_t id)
{
    for (DialogRequest* r = queueHead; r != nullptr; r = r->queueNext)
        if (r->id == id) return r;
    return nullptr;
}

void Unlink(int32_t id)
{
    // Walking the links instead of the nodes lets the head be removed like any other entry. An id
    // that is not listed changes nothing, so the destructor may unlink again after Delivered has
    // done so. The request itself is not freed here.
    for (DialogRequest** link = &queueHead; *link != nullptr; link = &(*link)->queueNext) {
        if ((*link)->id == id) {
            *link = (*link)->queueNext;
            return;
        }
    }
}

// The map is built; the request leaves the queue and the next one is shown.
int32_t Delivered(AsyncRequestContext* context)
{
    // Unlinking must come first: ShowNextDialogRequest takes the oldest entry and would otherwise
    // show the answered dialog again.
    Unlink(context->id);
    ShowNextDialogRequest();
    return ASYNC_EVENT_DIALOG;
}

// The text of a number entry in a map built from triples.
const char* const kNoText = nullptr;

int32_t DialogInputEventMap(AsyncRequestContext* context, void*, int32_t* mapIndex)
{
    auto* request = static_cast<DialogRequest*>(context);
    // Each triple is a name, a number and a text, and a null text makes it a number entry. Typing
    // "42" gives "result" "42" and "value" 42; Cancel gives "" and 0.
    const char* text = request->result.c_str();
    *mapIndex = DsMap_CreateFromTriples(4, "id", double(request->id), kNoText, "result", 0.0, text, "value",
                                        std::atof(text), kNoText, "status", double(request->status.load()), kNoText);
    return Delivered(context);
}

int32_t DialogQuestionEventMap(AsyncRequestContext* context, void* user, int32_t* mapIndex)
{
    // Answered stores "1" or "" as a question's text, so the input map fits it unchanged, with
    // "value" 1 or 0.
    return DialogInputEventMap(context, user, mapIndex);
}

int32_t DialogLoginEventMap(AsyncRequestContext* context, void*, int32_t* mapIndex)
{
    auto* request = static_cast<DialogRequest*>(context);
    const std::string& text = request->result;
    // The length is clamped to the text, then the separator is skipped. "ann#pw" with length 3
    // gives the user "ann" and, from byte 4, the password "pw". Length 0 leaves both empty.
    const size_t userLength = std::min(size_t(request->userLength), text.size());
    const std::string user = text.substr(0, userLength);
    const std::string password = userLength > 0 && userLength < text.size() ? text.substr(userLength + 1) : std::string();
    *mapIndex = DsMap_CreateFromTriples(4, "id", double(request->id), kNoText, "username", 0.0, user.c_str(),
                                        "password", 0.0, password.c_str(), "status", double(request->status.load()),
                                        kNoText);
    return Delivered(context);
}

int32_t DialogMessageEventMap(AsyncRequestContext* context, void*, int32_t* mapIndex)
{
    *mapIndex = DsMap_CreateFromTriples(2, "id", double(context->id), kNoText, "status",
                                        double(context->status.load()), kNoText);
    return Delivered(context);
}

// Shown at once unless another dialog is on screen.
int32_t Queue(DialogKind dialog, AsyncProcessFn process, const char* a, const char* b, const char* c)
{
    // A request that is answered but not yet delivered is still in the list and counts as shown,
    // so a new one waits for its map to be built.
    const bool noneShown = FindQueued(currentRequestId) == nullptr;
    auto* request = new DialogRequest(process, dialog, a, b, c);
    request->queueNext = queueHead;
    queueHead = request;
    const int32_t id = request->id;
    if (noneShown) ShowNextDialogRequest();
    return id;
}

} // namespace

int32_t QueueInputDialog(const char* title, const char* prompt, const char* defaultText)
{
    return Queue(kInput, DialogInputEventMap, title, prompt, defaultText);
}

int32_t QueueQuestionDialog(const char* title, const char* prompt)
{
    return Queue(kQuestion, DialogQuestionEventMap, title, prompt, nullptr);
}

int32_t QueueMessageDialog(const char* title, const char* text)
{
    return Queue(kMessage, DialogMessageEventMap, title, text, nullptr);
}

int32_t QueueCaptionInputDialog(const char* prompt, const char* defaultText)
{
    // The caption is copied into the request now, so a later caption change does not alter the
    // title of a waiting dialog.
    return QueueInputDialog(Window_GetCaption(), prompt, defaultText);
}

int32_t QueueCaptionQuestionDialog(const char* prompt)
{
    return QueueQuestionDialog(Window_GetCaption(), prompt);
}

int32_t QueueCaptionMessageDialog(const char* text)
{
    return QueueMessageDialog(Window_GetCaption(), text);
}

int32_t QueueLoginDialog(const char* defaultUser, const char* defaultPassword)
{
    return Queue(kLogin, DialogLoginEventMap, defaultUser, defaultPassword, nullptr);
}

namespace {

// Completes the request on screen from the player's answer.
void Answered(bool accepted, const std::string& text, const std::string& password)
{
    // Looked up here only to learn the dialog's kind; the Complete functions find the request
    // again under the lock.
    const DialogRequest* shown = FindQueued(currentRequestId);
    if (shown == nullptr) return;
    switch (shown->dialog) {
    case kInput: CompleteDialogRequest(accepted ? 1 : 0, accepted ? DialogText_Fit(text) : std::string()); break;
    case kQuestion:
        CompleteDialogRequest(accepted ? 1 : 0, accepted ? "1" : "");
        MainConsole->Output(accepted ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
        break;
    // A message has no refusal, so closing it in any way gives status 1.
    case kMessage: CompleteDialogRequest(1, "OK"); break;
    case kLogin:
        if (accepted) {
            // Name and password are cut separately before they are joined, so the length passed on
            // is that of the name actually stored.
            const std::string user = DialogText_Fit(text);
            CompleteLoginRequest(int32_t(user.size()), user + "#" + DialogText_Fit(password));
        } else {
            CompleteLoginRequest(0, "");
        }
        break;
    }
}

// The dialog as a back-end without modeless dialogs asks it: it answers
// before it returns, and the answer is delivered at the next dispatch.
void AskModal(const ModelessDialog& d)
{
    const ModalDialogScope modal(false);
    const DialogBackend& backend = Dialogs_Backend();
    // Copies, because the back-end edits them in place. `accepted` starts true for the message
    // case, which takes no answer.
    std::string text = d.text, password = d.password;
    bool accepted = true;
    switch (d.kind) {
    case ModelessKind::Input: accepted = backend.input(d.title.c_str(), d.prompt.c_str(), text); break;
    case ModelessKind::Question: accepted = backend.question(d.title.c_str(), d.prompt.c_str()); break;
    case ModelessKind::Message: backend.message(d.title.c_str(), d.prompt.c_str()); break;
    case ModelessKind::Login: accepted = backend.login(text, password); break;
    }
    Answered(accepted, text, password);
}

} // namespace

// A back-end with modeless dialogs keeps this one on screen while the game
// runs; its answer completes the request when the player gives it.
void ShowNextDialogRequest()
{
    DialogRequest* oldest = queueHead;
    if (oldest == nullptr) return;
    while (oldest->queueNext != nullptr) oldest = oldest->queueNext;
    // Set before the back-end is called: a modal answer arrives within this function, and Answered
    // finds its request through this id.
    currentRequestId = oldest->id;
    ModelessDialog d;
    switch (oldest->dialog) {
    case kInput:
        d = {ModelessKind::Input, oldest->first, oldest->second, DialogText_Fit(oldest->third), {}};
        break;
    case kQuestion:
        ProcessMessages();
        d = {ModelessKind::Question, oldest->first, oldest->second, {}, {}};
        break;
    case kMessage: d = {ModelessKind::Message, oldest->first, oldest->second, {}, {}}; break;
    case kLogin:
        d = {ModelessKind::Login, "Login", {}, DialogText_Fit(oldest->first), DialogText_Fit(oldest->second)};
        break;
    }
    const DialogBackend& backend = Dialogs_Backend();
    // The modal form is used when the back-end has no modeless dialogs or declines this one.
    // Either way the answer comes back through Answered.
    if (backend.showModeless == nullptr || !backend.showModeless(d, Answered)) AskModal(d);
}

void CompleteDialogRequest(int32_t status, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> hold(AsyncRequestLock());
    DialogRequest* request = FindQueued(currentRequestId);
    // The first answer stands; a second one for a finished request is ignored.
    if (request == nullptr || request->state.load() == ASYNC_STATE_FINISHED) return;
    request->result = text;
    request->status = status;
    // Set last, so whoever sees the request finished finds its text and status filled in.
    request->state = ASYNC_STATE_FINISHED;
}

void CompleteLoginRequest(int32_t userLength, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> hold(AsyncRequestLock());
    DialogRequest* request = FindQueued(currentRequestId);
    if (request == nullptr || request->state.load() == ASYNC_STATE_FINISHED) return;
    request->result = text;
    request->userLength = userLength;
    // A 3-byte name gives 4. The smallest status for a given name is 2, and 0 is left for Cancel
    // or an empty name.
    request->status = userLength != 0 ? userLength + 1 : 0;
    request->state = ASYNC_STATE_FINISHED;
}
