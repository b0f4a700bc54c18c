/*
 * Passes dialogs to the chosen back-end, adding the window caption as title and keeping input text
 * within the size limit. It also counts open modal scopes, so the debugger hooks run once around a
 * nest of dialogs.
 */
#include "game/dialogs.h"

#include "core/debug_console.h"
#include "core/debug_events.h"
#include "input/window_caption.h"
#include "vm/vm_exec.h"

namespace {

// Only the address is kept, so a back-end passed to Dialogs_SetBackend must outlive its use.
const DialogBackend* backend = &DialogBackend_Headless();
ModalDialogHooks modalHooks;
// Open modal scopes: a dialog shown from inside another keeps one service.
int32_t modalDepth = 0;

int MessageBoxThroughBackend(const char* text)
{
    backend->message(Window_GetCaption(), text);
    return 1;
}

} // namespace

std::string DialogText_Fit(std::string text, size_t limit)
{
    if (text.size() <= limit) return text;
    // Steps back while the first byte to be dropped continues a character. With limit 4, "abc"
    // plus a two-byte character is cut to "abc".
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

void Dialogs_SetBackend(const DialogBackend& chosen)
{
    backend = &chosen;
}

const DialogBackend& Dialogs_Backend()
{
    return *backend;
}

void Dialogs_Install(bool headless, const DialogBackend& windowed)
{
    Dialogs_SetBackend(headless ? DialogBackend_Headless() : windowed);
    if (!headless) ShowMessageBox_SetHandler(MessageBoxThroughBackend);
}

void Dialogs_SetModalHooks(const ModalDialogHooks& hooks)
{
    modalHooks = hooks;
}

ModalDialogScope::ModalDialogScope(bool announce)
{
    if (announce && g_DebuggerAttached) Debug_AddMessage(kDebugEventDialog, "Show modal dialog");
    if (modalDepth++ == 0 && modalHooks.begin != nullptr) modalHooks.begin();
}

ModalDialogScope::~ModalDialogScope()
{
    if (--modalDepth == 0 && modalHooks.end != nullptr) modalHooks.end();
}

bool ShowQuestion(const char* prompt)
{
    // Opens no ModalDialogScope itself; the caller holds one around the call.
    return backend->question(Window_GetCaption(), prompt);
}

bool ShowInputQuery(const char* prompt, const char* defaultText, std::string& text)
{
    // The back-end edits a copy, so Cancel leaves `text` untouched. The answer is cut again
    // because the player may have lengthened it.
    std::string answer = DialogText_Fit(defaultText != nullptr ? defaultText : "");
    if (!backend->input(Window_GetCaption(), prompt, answer)) return false;
    text = DialogText_Fit(std::move(answer));
    return true;
}

bool Dialogs_OfferEvent(const OsEvent& event)
{
    return backend->offerEvent != nullptr && backend->offerEvent(event);
}

void Dialogs_DrawModeless()
{
    if (backend->drawModeless != nullptr) backend->drawModeless();
}

