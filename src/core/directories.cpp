/*
 * Wraps the platform's directory calls with null checks, recursive creation and removal, and texts
 * copied into memory manager blocks. CreateDirectoryTree works upwards to an existing folder and
 * creates on the way back, while DeleteDirectoryTree empties each folder before removing it. The
 * temporary directory is the one piece of state kept here, set by InitTempDirectory and read by
 * GetTempDirectory.
 */
#include "core/directories.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "platform/directory/os_directory.h"

namespace {

char* TempDirectory = nullptr;

// Returns null when the block cannot be allocated; otherwise the caller owns a NUL-terminated
// copy.
char* CopyToBlock(const char* text, size_t length) {
    auto* block = static_cast<char*>(MemoryManager::Alloc(length + 1, false));
    if (block != nullptr) {
        std::memcpy(block, text, length);
        block[length] = '\0';
    }
    return block;
}

// Recurses until a folder exists, then creates the missing ones from the top down. For "a/b/c"
// with only "a" present, it creates "a/b" and then "a/b/c". If "a" is missing too, it has no
// separator left to split at and the whole call fails.
bool CreateTree(std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (path.size() >= 2 && path.back() == '/') {
        path.pop_back();
    }
    if (path == "/" || DirectoryExists(path.c_str())) {
        return true;
    }
    const size_t separator = path.rfind('/');
    if (separator == std::string::npos) {
        return false;
    }
    // The parent of "/x" is "/", since cutting at position 0 would leave an empty path, which is
    // refused.
    std::string parent = separator == 0 ? std::string("/") : path.substr(0, separator);
    return CreateTree(parent) && CreateDirectoryUTF8(path.c_str()) != 0;
}

int DeleteTree(const std::string& path) {
    // Entries cannot be removed from a read-only folder, so it is made writable before its
    // contents are touched.
    OsDirectory_MakeWritable(path.c_str());
    std::vector<std::string> names;
    if (!OsDirectory_List(path.c_str(), names)) {
        return 0;
    }
    for (const std::string& name : names) {
        const std::string entry = path + "/" + name;
        // Links are not followed here, so a link to a folder goes to the file removal below and
        // its target stays intact.
        if (OsDirectory_EntryKind(entry.c_str(), false) == OsEntryKind::Directory) {
            if (DeleteTree(entry) == 0) {
                return 0;
            }
        } else if (!OsDirectory_RemoveFile(entry.c_str())) {
            return 0;
        }
    }
    return OsDirectory_Remove(path.c_str()) ? 1 : 0;
}

}  // namespace

bool DirectoryExists(const char* path) {
    return OsDirectory_EntryKind(path, true) == OsEntryKind::Directory;
}

bool FileExists(const char* path) {
    const OsEntryKind kind = OsDirectory_EntryKind(path, true);
    return kind == OsEntryKind::File;
}

int CreateDirectoryUTF8(const char* path) {
    return path != nullptr && OsDirectory_Create(path) ? 1 : 0;
}

bool CreateDirectoryTree(char* path) {
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    const size_t length = std::strlen(path);
    if (length >= 2 && path[length - 1] == '/') {
        // Writes into the caller's buffer, so a string literal must not be passed.
        path[length - 1] = '\0';
    }
    std::string text(path);
    return CreateTree(text);
}

int DeleteDirectoryTree(const char* path) {
    if (path == nullptr || OsDirectory_EntryKind(path, false) != OsEntryKind::Directory) {
        return 0;
    }
    std::string root(path);
    // Strips repeated slashes as well, so "///" is reduced to "/" and refused below.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    if (root == "/") {
        return 0;
    }
    return DeleteTree(root);
}

int RenameFileUTF8(const char* oldPath, const char* newPath) {
    if (oldPath == nullptr || newPath == nullptr) {
        return -1;
    }
    return OsDirectory_Rename(oldPath, newPath);
}

char* GetCurrentDirectoryUTF8() {
    const std::string current = OsDirectory_Current();
    return CopyToBlock(current.c_str(), current.size());
}

char* GetEnvironmentVariableUTF8(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    const char* value = std::getenv(name);
    return value != nullptr ? CopyToBlock(value, std::strlen(value)) : nullptr;
}

void InitTempDirectory() {
    const char* chosen = "/tmp";
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            chosen = value;
            break;
        }
    }
    char* copy = CopyToBlock(chosen, std::strlen(chosen));
    // Frees the block of an earlier call, so a pointer obtained from GetTempDirectory before this
    // is no longer valid.
    MemoryManager::Free(TempDirectory);
    TempDirectory = copy;
}

const char* GetTempDirectory() {
    return TempDirectory != nullptr ? TempDirectory : "";
}
