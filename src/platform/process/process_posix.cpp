/*
 * Answers questions about files and the process straight from the system, and starts the browser
 * opener. Failures come back as false, an empty result or the unchanged input; the filesystem
 * calls use error codes so that a failed lookup does not throw.
 */
#include "platform/process/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

const std::string& Process_ExecutablePath()
{
    // The link is read once, on the first call, and the string lives until the program ends, so
    // the returned reference stays valid.
    static const std::string path = [] {
        std::error_code ec;
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : p.string();
    }();
    return path;
}

std::string Process_ExecutableDirectory()
{
    const std::string& exe = Process_ExecutablePath();
    size_t slash = exe.rfind('/');
    // Without a known executable path the current directory stands in; otherwise "/opt/game/run"
    // gives "/opt/game/", the slash included.
    return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

std::string Process_AbsolutePath(const std::string& path)
{
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    if (ec) return path;
    return abs.lexically_normal().string();
}

bool Process_FileReadable(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(path.c_str(), R_OK) == 0;
}

std::vector<std::string> Process_ListMovableFiles(char marker)
{
    std::vector<std::string> names;
    DIR* dir = opendir(".");
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '\0' || name[0] == '.' || std::strchr(name, marker) == nullptr) continue;
        struct stat st;
        // lstat does not follow links, so a symbolic link is left out even when it points to a
        // regular file.
        if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (access(name, W_OK) != 0) continue;
        names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

bool Process_MakeDirectory(const std::string& path)
{
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool Process_RenameNoReplace(const std::string& from, const std::string& to)
{
    // The kernel checks for the target and renames in one step; a separate test beforehand would
    // leave a gap in which another process could create it.
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

extern char** environ;

bool Process_OpenUrl(const std::string& url)
{
    std::string program = "xdg-open";
    std::string argument = url;
    // argv needs writable characters, hence the local copies. They may go when this function
    // returns, because the started program has its own memory by then.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return false;
    // The opener hands the URL on and ends; reap it without holding the game.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

bool Process_BreakIntoDebugger()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1) break;
    std::fclose(status);
    // TracerPid is 0 when nothing traces the process, and tracer also stays 0 if the line is not
    // found. Raising SIGTRAP then would end the process by default.
    if (tracer == 0) return false;
    std::raise(SIGTRAP);
    return true;
}
