/*
 * Moves whole files between disk and memory, and builds an in-memory file on top of that. Opening
 * loads the contents, the write functions change only the buffer, and closing sends the used bytes
 * through LoadSave_WriteFile, so nothing reaches the disk before the close. LoadSave_ReadFile and
 * LoadSave_Exists expect resolved paths, while writing, deleting and opening take the game's own
 * name and resolve it here.
 */
#include "core/load_save_file.h"

#include "core/create_directory_for_file.h"
#include "core/load_save.h"
#include "core/memory_manager.h"

#include "platform/directory/os_directory.h"
#include "platform/files/file_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Folds only ASCII letters; other bytes, such as those of UTF-8 sequences, must be equal.
bool SameNameNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    // Equal only when both names ended together, so a mere prefix does not match.
    return *a == *b;
}

// The path of a file in the same folder whose name matches the last part of
// `path` without regard to ASCII case (the smallest such name), or empty.
std::string FindNoCase(const std::string& path)
{
    const size_t sep = path.rfind('/');
    const std::string dir = sep == std::string::npos ? "." : (sep == 0 ? "/" : path.substr(0, sep));
    const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    if (name.empty()) return {};
    std::vector<std::string> names;
    if (!OsDirectory_List(dir.c_str(), names)) return {};
    std::string best;
    // Taking the smallest match makes the choice independent of the listing order: of "Data.txt"
    // and "DATA.TXT" the second wins.
    for (const std::string& entry : names)
        if (SameNameNoCase(entry.c_str(), name.c_str()) && (best.empty() || entry < best)) best = entry;
    if (best.empty()) return {};
    return (sep == std::string::npos ? std::string() : path.substr(0, sep + 1)) + best;
}

// Opens a file for reading; folders are not files, so they never open.
FILE* OpenForRead(const char* path, const char* mode)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return nullptr;
    FILE* f = std::fopen(path, mode);
    // Only a missing file starts the search; a file that exists but may not be opened stays a
    // failure. errno is read before another call can change it.
    if (f != nullptr || errno != ENOENT) return f;
    const std::string other = FindNoCase(path);
    if (other.empty() || std::filesystem::is_directory(other, error)) return nullptr;
    return std::fopen(other.c_str(), mode);
}

} // namespace

FILE* fopen_utf8(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr || *path == '\0') return nullptr;
    // "r+" also takes the loose match. Modes starting with 'w' or 'a' can create a file, so they
    // use the name exactly as given.
    if (mode[0] == 'r') return OpenForRead(path, mode);
    return std::fopen(path, mode);
}

uint8_t* LoadSave_ReadFile(const char* path, int32_t* size)
{
    if (size) *size = 0;
    if (path == nullptr || *path == '\0') return nullptr;
    FILE* f = OpenForRead(path, "rb");
    if (f == nullptr) return nullptr;
    // Must come before any other operation on the stream.
    std::setvbuf(f, nullptr, _IOFBF, 0x8000);
    uint8_t* block = nullptr;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long length = std::ftell(f);
        // The longest length accepted is 0x7FFFFFFD, so the size fits an int32_t even with the NUL
        // added.
        if (length >= 0 && length < 0x7FFFFFFE && std::fseek(f, 0, SEEK_SET) == 0) {
            block = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(length) + 1));
            if (block != nullptr) {
                const size_t got = std::fread(block, 1, size_t(length), f);
                // Terminated at the count really read, which is also the size reported. An empty
                // file gives a one-byte block and size 0, so null still means failure.
                block[got] = 0;
                if (size) *size = int32_t(got);
            }
        }
    }
    std::fclose(f);
    return block;
}

bool LoadSave_WriteFile(const char* name, const void* data, int32_t size)
{
    // Null data with size 0 is valid and writes an empty file.
    if (size < 0 || (data == nullptr && size > 0)) return false;
    const std::string path = LoadSave_SavePath(name);
    if (path.empty()) return false;
    // The folder must exist first, because the temporary file is created in it.
    CreateDirectoryForFile(path.c_str());
    return PlatformFile_Replace(path.c_str(), static_cast<const uint8_t*>(data), size_t(size));
}

bool LoadSave_Exists(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    FILE* f = OpenForRead(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

bool LoadSave_ExistsForRead(const char* name) { return LoadSave_Exists(LoadSave_ReadPath(name).c_str()); }

// Unlike the read test, this logs the error line when the name is refused.
bool LoadSave_ExistsInSaveArea(const char* name) { return LoadSave_Exists(LoadSave_SavePath(name).c_str()); }

bool LoadSave_Delete(const char* name)
{
    const std::string path = LoadSave_SavePath(name);
    return !path.empty() && std::remove(path.c_str()) == 0;
}

LoadSaveFile* LoadSave_fopen(const char* name, const char* mode)
{
    if (name == nullptr || mode == nullptr) return nullptr;
    const bool text = std::strchr(mode, 't') != nullptr;
    const bool append = std::strchr(mode, 'a') != nullptr;
    // The letters count anywhere in the mode: "r+" reads and writes from the start, "a" reads and
    // writes from the end, "w" alone starts empty.
    const bool read = std::strchr(mode, 'r') != nullptr || append;
    const bool write = std::strchr(mode, 'w') != nullptr || append || std::strchr(mode, '+') != nullptr;

    LoadSaveFile* file = nullptr;
    if (read) {
        int32_t size = 0;
        uint8_t* data = LoadSave_ReadFile(LoadSave_ReadPath(name).c_str(), &size);
        // Finds files the game saved earlier, which the read resolution does not reach in the save
        // directory.
        if (data == nullptr) data = LoadSave_ReadFile(LoadSave_SavePath(name).c_str(), &size);
        if (data != nullptr) {
            file = new LoadSaveFile;
            file->bytes.assign(data, data + size);
            file->used = size_t(size);
            MemoryManager::Free(data);
            // Only the position skips the mark; its three bytes stay in the buffer and are written
            // back on close.
            if (text && size >= 3 && file->bytes[0] == 0xEF && file->bytes[1] == 0xBB && file->bytes[2] == 0xBF)
                file->position = 3;
        }
    }
    if (write) {
        if (file != nullptr) {
            if (append) file->position = file->bytes.size();
        } else {
            file = new LoadSaveFile;
        }
        // Keeps `used` within the buffer, since the close reads that many bytes from it.
        file->used = std::min(file->bytes.size(), std::max(file->used, file->position));
        const size_t length = std::strlen(name);
        // A copy, because the caller's string may be gone by the close. It stays unresolved, and
        // LoadSave_WriteFile resolves it then.
        file->writeBackName = new char[length + 1];
        std::memcpy(file->writeBackName, name, length + 1);
        file->writeBack = true;
    }
    if (file == nullptr) return nullptr;
    file->textMode = text;
    return file;
}

bool LoadSave_fclose(LoadSaveFile* file)
{
    if (file == nullptr) return false;
    bool ok = true;
    // Happens even if nothing was written, so opening with "w" and closing leaves an empty file.
    // The record is freed whether or not this succeeds.
    if (file->writeBack && file->writeBackName != nullptr)
        ok = LoadSave_WriteFile(file->writeBackName, file->bytes.data(), int32_t(file->used));
    delete[] file->writeBackName;
    delete file;
    return ok;
}

size_t LoadSave_fwrite(LoadSaveFile* file, const void* data, size_t count)
{
    if (file == nullptr || count == 0) return 0;
    const size_t end = file->position + count;
    // Keeps `used` within the int32_t that the close passes on. A write over the limit changes
    // nothing.
    if (end > size_t(0x7FFFFFFE)) return 0;
    if (end > file->bytes.size()) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, data, count);
    file->position = end;
    // Writing in the middle does not cut the file: 3 bytes at position 2 of a 10-byte file leave
    // `used` at 10.
    file->used = std::max(file->used, end);
    return count;
}

size_t LoadSave_fputs(LoadSaveFile* file, const char* text)
{
    if (file == nullptr || text == nullptr || *text == '\0') return 0;
    const size_t length = std::strlen(text);
    size_t bare = 0;
    // Counting first lets a text without bare line feeds go out uncopied. "a\nb\r\n" has one bare
    // line feed, so its 5 bytes become 6. This applies whatever `textMode` says.
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
    }
    if (bare == 0) return LoadSave_fwrite(file, text, length);
    std::string out;
    out.reserve(length + bare);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return LoadSave_fwrite(file, out.data(), out.size());
}

void ReadFileJob::Run(void* record)
{
    auto* job = static_cast<ReadFileJob*>(record);
    int32_t size = 0;
    uint8_t* data = LoadSave_ReadFile(job->path.c_str(), &size);
    job->callback(data, data ? size : 0, job->user);
    // Comes after the callback, whose arguments are read from the record. The submitter must not
    // touch the record once Run has started.
    delete job;
}
