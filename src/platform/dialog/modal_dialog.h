// The player-facing dialogs behind one interface: a message with OK, a
// question with Yes (the default button) and No, a line of text with OK and
// Cancel, a user name and password with OK and Cancel, and the open and save
// file dialogs. Every dialog blocks until it is answered, except the
// modeless ones: a back-end that can keep a dialog on screen while the game
// runs shows it, takes the player's events for it and draws it over every
// frame until it is answered.
//
// Two back-ends here: the system one shows the button dialogs as SDL message
// boxes (falling back to the headless answer when no message box can be
// shown); the headless one writes each dialog to standard error and answers
// with its default button: OK with the default texts for text entry, Cancel
// (after naming the file types offered) for file dialogs. Neither has
// modeless dialogs, nor text entry or file dialogs of the system's own: the
// system back-end answers those as the headless one does, and the engine
// draws them itself in a windowed run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/window/os_events.h"

// What a file dialog shows. `filters` are (description, pattern) pairs,
// the first one chosen at first; `defaultExtension` (save dialogs) is added
// to a name typed without one. A save dialog asks before it takes a file
// that exists.
struct FileDialogRequest {
    std::vector<std::pair<std::string, std::string>> filters;
    std::string fileName;
    std::string directory;
    std::string title;
    std::string defaultExtension;
};

// A modeless dialog: a message (OK), a question (Yes, No), a line of text
// (`text` the default) or a login (`text` and `password` the defaults).
enum class ModelessKind { Message, Question, Input, Login };
struct ModelessDialog {
    ModelessKind kind = ModelessKind::Message;
    std::string title, prompt, text, password;
};
// The answer: `accepted` for OK or Yes, with the texts entered.
using ModelessAnswered = void (*)(bool accepted, const std::string& text, const std::string& password);

struct DialogBackend {
    void (*message)(const char* title, const char* text);
    // True for Yes.
    bool (*question)(const char* title, const char* prompt);
    // `text` holds the default on entry and the answer after OK; false for Cancel.
    bool (*input)(const char* title, const char* prompt, std::string& text);
    // `user` and `password` hold the defaults on entry; false for Cancel.
    bool (*login)(std::string& user, std::string& password);
    // The chosen path; false when the dialog was cancelled.
    bool (*openFile)(const FileDialogRequest& request, std::string& path);
    bool (*saveFile)(const FileDialogRequest& request, std::string& path);
    // Modeless dialogs, one at a time; null where the back-end has none.
    // `showModeless` puts the dialog up and returns at once (false when it
    // cannot, the dialog then being asked in its modal form); `answered` runs
    // once, from `offerEvent`. `offerEvent` is given each window-system event
    // first and is true when the dialog took it; `drawModeless` draws the
    // dialog over the frame being finished.
    bool (*showModeless)(const ModelessDialog& dialog, ModelessAnswered answered);
    bool (*offerEvent)(const OsEvent& event);
    void (*drawModeless)();
};

const DialogBackend& DialogBackend_System();
const DialogBackend& DialogBackend_Headless();
