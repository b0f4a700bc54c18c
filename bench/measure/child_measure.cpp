#include "child_measure.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// RssAnon in kB from the text of /proc/<pid>/status; -1 when it is missing
// (the child has not started its program yet, or is already gone).
long ReadAnonKb(int statusFd)
{
    char text[4096];
    const ssize_t n = pread(statusFd, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char* line = std::strstr(text, "\nRssAnon:");
    return line ? std::strtol(line + 9, nullptr, 10) : -1;
}

// Anonymous kB inside the mappings of shared libraries (a path with ".so"),
// from the text of /proc/<pid>/smaps; -1 when it cannot be read.
long ReadLibraryAnonKb(pid_t child)
{
    const int fd = open(("/proc/" + std::to_string(child) + "/smaps").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    long kb = 0;
    bool library = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        const size_t space = line.find(' ');
        const bool header = space != std::string_view::npos && line.substr(0, space).find('-') != std::string_view::npos &&
                            line.find(':') > space;
        if (header)
            library = line.find(".so") != std::string_view::npos;
        else if (library && line.rfind("Anonymous:", 0) == 0)
            kb += std::strtol(line.data() + 10, nullptr, 10);
        at = end + 1;
    }
    return kb;
}

bool Drain(int fd, std::string& output)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        return n == 0;   // true at the end of the output
    }
}

} // namespace

ChildMeasure Child_Run(const std::vector<std::string>& argv,
                       const std::vector<std::pair<std::string, std::string>>& env)
{
    ChildMeasure m;
    if (argv.empty())
        return m;
    // The output pipe, and a pipe that closes when the child's exec
    // succeeds: until then the child is a copy of this process, whose
    // memory is not the program's.
    int pipeFds[2], execFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return m;
    if (pipe2(execFds, O_CLOEXEC) != 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return m;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        for (int fd : {pipeFds[0], pipeFds[1], execFds[0], execFds[1]})
            close(fd);
        return m;
    }
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        execvp(args[0], args.data());
        const char failed = 1;
        (void)!write(execFds[1], &failed, 1);
        _exit(127);
    }
    close(pipeFds[1]);
    close(execFds[1]);
    char failed = 0;
    while (read(execFds[0], &failed, 1) < 0 && errno == EINTR) {
    }
    close(execFds[0]);
    m.started = failed == 0;
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    const int statusFd = open(("/proc/" + std::to_string(child) + "/status").c_str(), O_RDONLY | O_CLOEXEC);

    bool outputOpen = true;
    int status = 0;
    rusage usage{};
    // The libraries' share is read again when a new peak is seen, at most
    // every 20 ms (reading smaps costs far more than reading status).
    auto lastLibraryRead = start - std::chrono::seconds(1);
    for (;;) {
        if (statusFd >= 0) {
            const long kb = ReadAnonKb(statusFd);
            if (kb > m.peakAnonKb) {
                m.peakAnonKb = kb;
                const auto now = std::chrono::steady_clock::now();
                if (now - lastLibraryRead >= std::chrono::milliseconds(20)) {
                    lastLibraryRead = now;
                    m.libraryAnonKb = std::max(m.libraryAnonKb, ReadLibraryAnonKb(child));
                }
            }
        }
        if (wait4(child, &status, WNOHANG, &usage) == child)
            break;
        if (outputOpen) {
            pollfd p{pipeFds[0], POLLIN, 0};
            if (poll(&p, 1, 1) > 0)
                outputOpen = !Drain(pipeFds[0], m.output);
        } else {
            usleep(1000);
        }
    }
    m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outputOpen)
        Drain(pipeFds[0], m.output);
    close(pipeFds[0]);
    if (statusFd >= 0)
        close(statusFd);

    m.exited = WIFEXITED(status);
    m.exitCode = m.exited ? WEXITSTATUS(status) : -1;
    m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return m;
}

ChildMeasure Child_RunGame(const std::string& runner, const std::string& gameFile)
{
    return Child_Run({runner, "-game", gameFile}, {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}});
}

ChildMeasure Child_RunLua(const std::string& program)
{
    return Child_Run({"lua5.4", "-e", program});
}

double Child_Megabytes(long kb)
{
    return static_cast<double>(kb) / 1024.0;
}
