/*
 * Replaces a file by writing a temporary beside it and renaming that over the target, so readers
 * see either the old or the new content. The temporary's name carries the writer's process id. The
 * clean-up relies on this: it parses the id back out and deletes only files whose process is gone,
 * so the name's form must stay the same in both places.
 */
#include "platform/files/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// write may take fewer bytes than asked or be interrupted by a signal; the loop continues with the
// remainder.
bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The temporary a replacement writes first: "<target>.tmp<pid>_<n>".
constexpr const char* kTempMark = ".tmp";

// The process id in a file name of the temporaries' form, or 0.
pid_t TemporaryOwner(const std::string& name)
{
    // The last mark counts, since the target's own name may contain ".tmp". "save.ini.tmp1234_7"
    // gives 1234; a name without a target part, a positive id, an underscore or an all-digit
    // counter gives 0.
    const size_t mark = name.rfind(kTempMark);
    if (mark == std::string::npos || mark == 0) return 0;
    const char* digits = name.c_str() + mark + std::char_traits<char>::length(kTempMark);
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *digits == '-' || *digits == '+' || *end != '_' || pid <= 0) return 0;
    const char* counter = end + 1;
    if (*counter == '\0') return 0;
    for (const char* c = counter; *c; ++c)
        if (*c < '0' || *c > '9') return 0;
    return static_cast<pid_t>(pid);
}

} // namespace

void PlatformFile_RemoveStaleTemporaries(const char* folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        // is_regular_file follows links, so links need their own test to be left alone.
        if (!it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
        // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH proves that
        // it is gone; a refusal for lack of permission means it is still running.
        const pid_t owner = TemporaryOwner(it->path().filename().string());
        // Only a writer that no longer runs leaves its temporary for good.
        if (owner == 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        ::unlink(it->path().c_str());
    }
}

bool PlatformFile_Replace(const char* path, const uint8_t* data, size_t size)
{
    // Shared by all calls, so threads replacing the same file get different temporaries.
    static std::atomic<uint32_t> counter{0};
    const std::string target(path);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = target + kTempMark + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        // O_EXCL never reuses an existing file. A leftover from an earlier process with the same
        // id gives EEXIST, and the next attempt uses the next number.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    struct stat old;
    // Set on the open file, so the umask does not reduce the old permission bits.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    // The data must reach the disk before the rename; otherwise a power loss could leave the new
    // name on incomplete content.
    bool ok = WriteAll(fd, data, size) && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(temp.c_str(), target.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}
