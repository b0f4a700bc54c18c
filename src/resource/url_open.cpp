/*
 * Cleans the address first and gives the process layer only the cleaned text, then turns its yes
 * or no into a number.
 */
#include "resource/url_open.h"

#include "core/debug_console.h"
#include "platform/process/process.h"

std::string OpenURL_Normalise(const std::string& url)
{
    std::string text = url;
    for (char& c : text)
        if (c == '\\') c = '/';
    size_t at = text.find("//");
    while (at != std::string::npos) {
        if (at == 0 || text[at - 1] != ':') {
            text.erase(at, 1);
            // Searching again from the same place shrinks longer runs: a///b becomes a//b, then
            // a/b.
            at = text.find("//", at);
        } else {
            at = text.find("//", at + 1);
        }
    }
    return text;
}

double OpenURL(const std::string& url)
{
    if (!Process_OpenUrl(OpenURL_Normalise(url))) {
        OutputConsole->Output("OpenURL: ShellExecute failed.");
        return 1.0;
    }
    return 0.0;
}
