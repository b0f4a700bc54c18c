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

bool Input(const char* title, const char* prompt, std::string& text)
{
    std::fprintf(stderr, "%s: %s - answered \"%s\"\n", Text(title), Text(prompt), text.c_str());
    return true;
}

bool Login(std::string& user, std::string&)
{
    std::fprintf(stderr, "Login - answered with the user name \"%s\"\n", user.c_str());
    return true;
}

bool FileDialog(const FileDialogRequest& request, std::string&)
{
    std::fprintf(stderr, "%s - no file dialog, cancelled\n",
                 request.title.empty() ? "File dialog" : request.title.c_str());
    return false;
}

const DialogBackend kHeadless{Message, Question, Input, Login, FileDialog, FileDialog};

} // namespace

const DialogBackend& DialogBackend_Headless()
{
    return kHeadless;
}
