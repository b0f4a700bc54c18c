/*
 * Answers each dialog at once, without waiting for anybody, and leaves a line on standard error
 * saying what was answered. The functions are reached through one constant table, which the SDL
 * back-end also uses as its fallback.
 */
#include <cstdio>

#include "platform/dialog/modal_dialog.h"

namespace {

const char* Text(const char* text)
{
    return text != nullptr ? text : "";
}

void Message(const char* title, const char* text)
{
    std::fprintf(stderr, "%s: %s\n", Text(title), Text(text));
}

bool Question(const char* title, const char* prompt)
{
    std::fprintf(stderr, "%s: %s - answered Yes\n", Text(title), Text(prompt));
    return true;
}

// `text` is left untouched, so the default passed in becomes the answer.
bool Input(const char* title, const char* prompt, std::string& text)
{
    std::fprintf(stderr, "%s: %s - answered \"%s\"\n", Text(title), Text(prompt), text.c_str());
    return true;
}

// The password keeps its default too, but is left out of the output.
bool Login(std::string& user, std::string&)
{
    std::fprintf(stderr, "Login - answered with the user name \"%s\"\n", user.c_str());
    return true;
}

// Names the file types offered, then cancels: no file is chosen for the game
// without a player to choose it.
bool FileDialog(const FileDialogRequest& request, std::string&)
{
    std::string types;
    // The first filter brings the lead-in, later ones a comma: " - types Text (*.txt), All (*.*)".
    // Without filters nothing is added.
    for (const auto& [description, pattern] : request.filters)
        types += (types.empty() ? " - types " : ", ") + description + " (" + pattern + ")";
    std::fprintf(stderr, "%s%s - no file dialog, cancelled\n",
                 request.title.empty() ? "File dialog" : request.title.c_str(), types.c_str());
    return false;
}

// The order must match the fields of DialogBackend. Open and save share one function, and the
// three nulls tell callers that there are no modeless dialogs.
const DialogBackend kHeadless{Message, Question, Input, Login, FileDialog, FileDialog, nullptr, nullptr, nullptr};

} // namespace

const DialogBackend& DialogBackend_Headless()
{
    return kHeadless;
}
