#include "lib/file_names.h"

#include <string_view>

#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/path_text.h"

namespace {

// Separators are ASCII, so a byte search from the end never lands inside a
// multi-byte character.
size_t LastSeparator(std::string_view text) { return text.find_last_of("\\/"); }

bool EndsWithSeparator(const std::string& text) { return !text.empty() && (text.back() == '\\' || text.back() == '/'); }

// The full path of the file a bare name finds (save area first), cut before
// its last separator; "" when the file exists nowhere or the cut leaves nothing.
std::string FoundFolder(const char* name)
{
    std::string full = LoadSave_SavePath(name);
    if (!LoadSave_Exists(full.c_str())) {
        if (!LoadSave_ExistsForRead(name)) return {};
        full = LoadSave_ReadPath(name);
    }
    const size_t cut = LastSeparator(full);
    return cut == std::string::npos || cut == 0 ? std::string() : full.substr(0, cut);
}

} // namespace

std::string FileName_Name(const char* path)
{
    const std::string_view text(path);
    const size_t cut = LastSeparator(text);
    return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

std::string FileName_Path(const char* path)
{
    const std::string_view text(path);
    if (text.empty()) return {};
    const size_t cut = LastSeparator(text);
    std::string result = cut != std::string_view::npos ? std::string(text.substr(0, cut + 1)) : FoundFolder(path);
    if (!result.empty() && !EndsWithSeparator(result)) result += '\\';
    return result;
}

std::string FileName_Dir(const char* path)
{
    std::string result = ExtractFilePath(path, false);
    if (result.empty()) result = FoundFolder(path);
    if (result.size() >= 2 && EndsWithSeparator(result)) result.pop_back();
    return result;
}

std::string FileName_Drive(const char* path)
{
    const std::string_view text(path);
    if (text.size() >= 2 && text[1] == ':' && static_cast<unsigned char>(text[0]) < 0x80)
        return std::string(text.substr(0, 2));
    return {};
}

std::string FileName_Ext(const char* path) { return ExtractFileExt(path); }

std::string FileName_ChangeExt(const char* path, const char* ext)
{
    const std::string_view text(path);
    const size_t dot = text.rfind('.');
    if (dot != std::string_view::npos) return std::string(text.substr(0, dot)) + ext;
    if (ext[0] != '\0' && ext[0] != '.') return std::string(text) + "." + ext;
    return std::string(text) + ext;
}
