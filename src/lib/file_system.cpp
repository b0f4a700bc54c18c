/*
 * Carries out the built-ins that work on whole files, folders and environment variables. A
 * script's name is first turned into a save path or a read path, and the work is then done on that
 * full path. Queries look in both places, while deleting, renaming, creating and destroying start
 * from the save path alone, so a file that exists only in the game's directory can't be deleted or
 * renamed. An empty path stands for a refused name and is tested before folders are created or
 * destroyed.
 */
#include "lib/file_system.h"

#include <cstring>
#include <string>

#include "core/create_directory_for_file.h"
#include "core/debug_console.h"
#include "core/directories.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "core/path_text.h"
#include "core/run_unzip.h"
#include "platform/directory/os_directory.h"

namespace {

constexpr int32_t kAttrReadOnly = 0x01;
constexpr int32_t kAttrHidden = 0x02;
constexpr int32_t kAttrDirectory = 0x10;
constexpr int32_t kAttrArchive = 0x20;
constexpr int32_t kAttrMask = 0x37;

// A memory-manager block released when the scope ends.
struct Block {
    uint8_t* data = nullptr;
    // Lets File_Copy return from several places without freeing its buffer at each one.
    ~Block() { MemoryManager::Free(data); }
};

} // namespace

std::string File_SourcePath(const char* name, bool orSavePath)
{
    std::string save = LoadSave_SavePath(name);
    if (LoadSave_Exists(save.c_str())) return save;
    std::string read = LoadSave_ReadPath(name);
    if (LoadSave_Exists(read.c_str())) return read;
    return orSavePath ? save : std::string();
}

bool File_Exists(const char* name)
{
    return LoadSave_Exists(LoadSave_ReadPath(name).c_str()) || LoadSave_Exists(LoadSave_SavePath(name).c_str());
}

bool File_Delete(const char* name)
{
    return LoadSave_Exists(LoadSave_SavePath(name).c_str()) && LoadSave_Delete(name);
}

bool File_Rename(const char* from, const char* to)
{
    const std::string source = LoadSave_SavePath(from);
    // A source that exists only in the game's directory gives false.
    if (!LoadSave_Exists(source.c_str())) return false;
    const std::string target = LoadSave_SavePath(to);
    // The move never replaces an existing entry.
    if (target.empty() || OsDirectory_EntryKind(target.c_str(), false) != OsEntryKind::None) return false;
    return RenameFileUTF8(source.c_str(), target.c_str()) == 0;
}

int32_t File_Copy(const char* from, const char* to)
{
    const std::string source = File_SourcePath(from, false);
    const std::string target = LoadSave_SavePath(to);
    if (!target.empty()) CreateDirectoryForFile(target.c_str());
    // The whole source is read before the target is replaced, so copying a
    // file onto itself keeps it, and a failed write leaves the old target.
    Block contents;
    int32_t size = 0;
    contents.data = LoadSave_ReadFile(source.c_str(), &size);
    // Second try: when the save copy was found but can't be read, the shipped file of the same
    // name is used instead.
    if (contents.data == nullptr) contents.data = LoadSave_ReadFile(LoadSave_ReadPath(from).c_str(), &size);
    if (contents.data == nullptr) {
        MainConsole->Output("Unable to open source file %s\n", from);
        return -1;
    }
    if (target.empty() || !LoadSave_WriteFile(target.c_str(), contents.data, size)) {
        MainConsole->Output("Unable to open destination file %s\n", to);
        return -1;
    }
    return 0;
}

bool Directory_Exists(const char* name)
{
    return DirectoryExists(LoadSave_SavePath(name).c_str()) || DirectoryExists(LoadSave_ReadPath(name).c_str());
}

bool Directory_Create(const char* name)
{
    std::string path = LoadSave_SavePath(name);
    if (path.empty()) return false;
    // With the slash left on, ExtractFilePath would take the folder itself for its own parent.
    if (path.size() >= 2 && path.back() == '/') path.pop_back();
    // An existing directory counts as success, so scripts may call this repeatedly. Paths shorter
    // than three characters are also taken as present.
    if (path.size() < 3 || DirectoryExists(path.c_str())) return true;
    std::string parent = ExtractFilePath(path, false);
    return (parent.empty() || CreateDirectoryTree(parent.data())) && CreateDirectoryUTF8(path.c_str()) != 0;
}

void Directory_Destroy(const char* name)
{
    const std::string path = LoadSave_SavePath(name);
    if (!path.empty()) DeleteDirectoryTree(path.c_str());
}

int32_t File_AttributesOfPath(const char* path)
{
    const OsEntryKind kind = OsDirectory_EntryKind(path, true);
    if (kind == OsEntryKind::None) return -1;
    // Every existing entry gets one of these two bits, so a result of 0 never comes from here and
    // -1 clearly means missing.
    int32_t bits = kind == OsEntryKind::Directory ? kAttrDirectory : kAttrArchive;
    if (OsDirectory_IsReadOnly(path)) bits |= kAttrReadOnly;
    const char* slash = std::strrchr(path, '/');
    // A leading dot in the last part marks the entry hidden: a writable file "/a/.cfg" gives 0x20
    // + 0x02 = 0x22.
    if ((slash ? slash[1] : path[0]) == '.') bits |= kAttrHidden;
    return bits;
}

int32_t File_Attributes(const char* name, int32_t attributes)
{
    int32_t bits = File_AttributesOfPath(LoadSave_SavePath(name).c_str());
    if (bits < 0) bits = File_AttributesOfPath(LoadSave_ReadPath(name).c_str());
    // Only the bits asked for come back: asking 0x11 of a read-only file (0x21) gives 0x01. A
    // result of 0 can mean a missing entry or one with none of those bits.
    return bits < 0 ? 0 : attributes & bits & kAttrMask;
}

int32_t File_ZipUnzip(const char* archive, const char* directory)
{
    const std::string source = File_SourcePath(archive, true);
    const std::string target = LoadSave_SavePath(directory);
    // A refused target gives 0 before the archive is opened.
    if (target.empty()) return 0;
    return Run_Unzip(source.c_str(), target.c_str());
}

std::string Environment_GetVariable(const char* name)
{
    char* value = GetEnvironmentVariableUTF8(name);
    // The text is copied before the block is freed. An unset variable gives "", the same as an
    // empty one.
    std::string text = value ? value : "";
    MemoryManager::Free(value);
    return text;
}
