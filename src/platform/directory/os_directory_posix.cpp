/*
 * Wraps the POSIX calls for files and folders and turns their results into simple values. Nothing
 * is kept between calls, and apart from the rename and the listing details each method is a single
 * question or action on one path.
 */
#include "platform/directory/os_directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// A null path, a missing entry and, when links are followed, a link whose target is gone are all
// None. Whatever is not a link, folder or device counts as File, including pipes and sockets.
OsEntryKind OsDirectory_EntryKind(const char* path, bool followLinks) {
    struct stat info{};
    if (path == nullptr || (followLinks ? stat(path, &info) : lstat(path, &info)) != 0) {
        return OsEntryKind::None;
    }
    if (S_ISLNK(info.st_mode)) return OsEntryKind::Link;
    if (S_ISDIR(info.st_mode)) return OsEntryKind::Directory;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return OsEntryKind::Device;
    return OsEntryKind::File;
}

bool OsDirectory_Create(const char* path) {
    return mkdir(path, 0777) == 0;
}

bool OsDirectory_Remove(const char* path) {
    return rmdir(path) == 0;
}

bool OsDirectory_RemoveFile(const char* path) {
    return unlink(path) == 0;
}

bool OsDirectory_MakeWritable(const char* path) {
    struct stat info{};
    if (lstat(path, &info) != 0) {
        return false;
    }
    // A file with mode 0444 becomes 0644 and a folder with 0444 becomes 0744. chmod is skipped
    // when the bits are already there; the mask removes the file-type bits that st_mode also
    // holds.
    mode_t mode = info.st_mode | S_IWUSR;
    if (S_ISDIR(info.st_mode)) {
        mode |= S_IRUSR | S_IXUSR;
    }
    return mode == info.st_mode || chmod(path, mode & 07777) == 0;
}

bool OsDirectory_IsReadOnly(const char* path) {
    struct stat info{};
    // Looks at the owner's write bit only, not at whether this process may write.
    return path != nullptr && stat(path, &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

int OsDirectory_Rename(const char* from, const char* to) {
    return std::rename(from, to);
}

std::string OsDirectory_Current() {
    std::string buffer(256, '\0');
    // ERANGE means the buffer is too small, so it doubles (256, 512, ...) until the path fits;
    // other errors give up.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// Names are added to whatever the vector already holds, and those read before a failure stay in
// it.
bool OsDirectory_List(const char* path, std::vector<std::string>& names) {
    DIR* dir = opendir(path);
    if (dir == nullptr) {
        return false;
    }
    // readdir returns null both at the end and on an error; only errno tells them apart. It is
    // cleared before each call because storing a name may change it.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    const bool complete = errno == 0;
    closedir(dir);
    return complete;
}
