/*
 * Builds the folder chain above a file, judging success by whether the folder is there at the end,
 * not by the creation result.
 */
#include "core/create_directory_for_file.h"

#include "core/path_text.h"

#include <filesystem>
#include <string>

bool CreateDirectoryForFile(const char* path)
{
    if (path == nullptr) return false;
    const std::string dir = ExtractFilePath(path, false);
    if (dir.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return std::filesystem::is_directory(dir, error);
}
