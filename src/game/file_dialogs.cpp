/*
 * Turns script arguments that may be null into one request record, hands it to the dialog backend
 * while a modal scope object is alive, and returns the path the backend filled in. Both entry
 * points share the request builder and differ only in the backend call and in whether a default
 * extension is set.
 */
#include "game/file_dialogs.h"

#include <cstring>

#include "game/dialogs.h"

namespace {

constexpr size_t kFileNameMax = 259;

// With "Images|*.png|All files|*.*" this gives "png", and with "All|*.*" it gives "*". Without a
// bar, or without a dot after it, the result is empty.
std::string DefaultExtension(const char* filter)
{
    const char* bar = std::strchr(filter, '|');
    if (bar == nullptr) return {};
    const char* dot = std::strchr(bar + 1, '.');
    if (dot == nullptr) return {};
    const char* end = std::strchr(dot + 1, '|');
    return end != nullptr ? std::string(dot + 1, end) : std::string(dot + 1);
}

FileDialogRequest MakeRequest(const char* filter, const char* fileName, const char* directory,
                                         const char* title, bool save)
{
    FileDialogRequest request;
    request.fileName = DialogText_Fit(fileName != nullptr ? fileName : "", kFileNameMax);
    if (directory != nullptr) request.directory = directory;
    if (title != nullptr) request.title = title;
    if (filter == nullptr) return request;
    std::string rest = filter;
    // Each turn takes two fields off the front. A last description with no bar after it is still
    // added, with an empty pattern.
    while (!rest.empty()) {
        const size_t bar = rest.find('|');
        std::string description = rest.substr(0, bar);
        rest = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
        const size_t next = rest.find('|');
        std::string pattern = rest.substr(0, next);
        rest = next == std::string::npos ? std::string() : rest.substr(next + 1);
        request.filters.emplace_back(std::move(description), std::move(pattern));
    }
    if (save) request.defaultExtension = DefaultExtension(filter);
    return request;
}

} // namespace

std::string ShowOpenFileDialog(const char* filter, const char* fileName, const char* directory, const char* title)
{
    std::string path;
    // Lives until the function returns, so the modal state covers the whole backend call.
    const ModalDialogScope modal(false);
    if (!Dialogs_Backend().openFile(MakeRequest(filter, fileName, directory, title, false), path))
        return {};
    return path;
}

std::string ShowSaveFileDialog(const char* filter, const char* fileName, const char* directory, const char* title)
{
    std::string path;
    const ModalDialogScope modal(false);
    if (!Dialogs_Backend().saveFile(MakeRequest(filter, fileName, directory, title, true), path))
        return {};
    return path;
}
