// The player-facing dialogs behind one interface: a message with OK, a
// question with Yes (the default button) and No, a line of text with OK and
// Cancel, a user name and password with OK and Cancel, and the open and save
// file dialogs. Every dialog blocks until it is answered.
//
// Two back-ends here: the system one shows the button dialogs as SDL message
// boxes (falling back to the headless answer when no message box can be
// shown); the headless one writes each dialog to standard error and answers
// with its default button: OK with the default texts for text entry, Cancel
// for file dialogs. The system back-end has no text entry or file dialog of
// its own and answers those as the headless one does; the engine draws those
// dialogs itself in a windowed run.
#pragma once

#include <string>
#include <utility>
#include <vector>

// What a file dialog shows. `filters` are (description, pattern) pairs;
// `defaultExtension` (save dialogs) is added to a name typed without one.
struct FileDialogRequest {
    std::vector<std::pair<std::string, std::string>> filters;
    std::string fileName;
    std::string directory;
    std::string title;
    std::string defaultExtension;
};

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
};

const DialogBackend& DialogBackend_System();
const DialogBackend& DialogBackend_Headless();
