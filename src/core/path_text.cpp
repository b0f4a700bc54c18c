/*
 * Cuts the directory or the extension out of a path by searching backwards for a separator or dot.
 */
#include "core/path_text.h"

std::string ExtractFilePath(std::string_view path, bool withSeparator)
{
    const size_t sep = path.find_last_of("\\/");
    if (sep == std::string_view::npos) return {};
    const size_t length = sep + (withSeparator ? 1 : 0);
    // Reached for "/a" without its separator, where sep is 0.
    if (length == 0) return {};
    return std::string(path.substr(0, length));
}

std::string ExtractFileExt(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return std::string(name.substr(dot));
}
