/*
 * Keeps the crash settings in file-level variables, so that the signal handler finds them ready
 * when a fatal signal arrives. Crash_Install fills them, prepares the backtrace code and a
 * separate signal stack, and only then registers the handler. On a signal the handler prints the
 * script stack, has Crash_WriteReport create the file, prints the signal and address and ends the
 * process. Text goes through small write(2) helpers that format into stack buffers, so no output
 * waits in a stdio buffer.
 */
#include "platform/crash/crash_report.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string s_Directory;
bool s_FullDump = false;
CrashStackWriter s_ScriptStack = nullptr;
// Static, because the handler may run when the normal stack is exhausted and this memory must
// outlive Crash_Install.
char s_AltStack[64 * 1024];

// write may accept only part of the text, so the loop goes on from the first unwritten byte. An
// error or a zero result drops the rest, since a crashing process has nobody to report it to.
void Out(int fd, const char* text)
{
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

// Prints exactly `digits` digits, highest first, with leading zeros. The buffer allows at most 16.
// For v = 11 and 8 digits the shifts run from 28 down to 0 and give 0x0000000b.
void OutHex(int fd, uintptr_t v, int digits)
{
    char buf[2 + 16 + 1];
    buf[0] = '0';
    buf[1] = 'x';
    for (int i = 0; i < digits; ++i) buf[2 + i] = "0123456789abcdef"[(v >> (4 * (digits - 1 - i))) & 0xF];
    buf[2 + digits] = '\0';
    Out(fd, buf);
}

void OutDecimal(int fd, long v)
{
    char buf[24];
    int i = 23;
    buf[i] = '\0';
    bool neg = v < 0;
    // Negating in unsigned arithmetic also works for the smallest long, whose positive value does
    // not fit in a long.
    unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    // Digits are filled in from the end of the buffer backwards: for -42 first '2', then '4', then
    // the sign. The do loop makes 0 print as one digit.
    do {
        buf[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (neg) buf[--i] = '-';
    Out(fd, buf + i);
}

// A fresh version-4 UUID in its 36-character text form.
bool NewUuid(char out[37])
{
    int fd = open("/proc/sys/kernel/random/uuid", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel's text ends with a newline; reading 36 bytes leaves it out, and anything shorter
    // counts as failure.
    ssize_t n = read(fd, out, 36);
    close(fd);
    if (n != 36) return false;
    out[36] = '\0';
    return true;
}

void CopyFile(int to, const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        if (write(to, buf, static_cast<size_t>(n)) != n) break;
    close(fd);
}

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
    Out(STDOUT_FILENO, "\nException detected during headless!\nQES stack frame is!\n");
    // The script stack goes out before the report is attempted, so it is on standard output even
    // if writing the file fails.
    if (s_ScriptStack) s_ScriptStack(STDOUT_FILENO);
    const void* address = info ? info->si_addr : nullptr;
    Crash_WriteReport(signal, address);
    Out(STDOUT_FILENO, "Exception happened code=");
    OutHex(STDOUT_FILENO, static_cast<uintptr_t>(signal), 8);
    Out(STDOUT_FILENO, " address=");
    OutHex(STDOUT_FILENO, reinterpret_cast<uintptr_t>(address), 16);
    Out(STDOUT_FILENO, "\n");
    // _exit skips atexit handlers and static destructors, which could touch the state that just
    // broke.
    _exit(1);
}

} // namespace

bool Crash_WriteReport(int signal, const void* address)
{
    char uuid[37];
    if (!NewUuid(uuid)) return false;
    Out(STDOUT_FILENO, "CreateMiniDump called...\nminidump - ");
    Out(STDOUT_FILENO, uuid);
    Out(STDOUT_FILENO, "\n");

    char path[4096];
    const size_t dirLength = s_Directory.size();
    // Room for the folder, a separator, the UUID and ".dmp" with its terminator, so a folder of up
    // to 4054 bytes fits. The same limit keeps the copy into `dir` below within bounds.
    if (dirLength + 1 + 36 + 5 > sizeof path) return false;
    std::memcpy(path, s_Directory.data(), dirLength);
    size_t pos = dirLength;
    // The separator is added only when needed: both "/tmp/x" and "/tmp/x/" give
    // "/tmp/x/<uuid>.dmp". With a zero-length folder the path is the bare file name.
    if (pos > 0 && path[pos - 1] != '/') path[pos++] = '/';
    std::memcpy(path + pos, uuid, 36);
    std::memcpy(path + pos + 36, ".dmp", 5);

    if (dirLength > 0) {
        char dir[4096];
        std::memcpy(dir, s_Directory.data(), dirLength);
        dir[dirLength] = '\0';
        // Makes only the last folder of the path. The result is ignored because the folder usually
        // exists already; a real problem shows up when the open below fails.
        mkdir(dir, 0755);
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Saved first, because the writes that follow may change errno.
        const int error = errno;
        Out(STDOUT_FILENO, "CreateFile ");
        Out(STDOUT_FILENO, path);
        Out(STDOUT_FILENO, " failed. Error: ");
        OutDecimal(STDOUT_FILENO, error);
        Out(STDOUT_FILENO, " \n");
        return false;
    }
    Out(fd, "Crash report\nsignal: ");
    OutDecimal(fd, signal);
    // Signal 0 marks a report made without a signal, so it gets a number but no name.
    if (signal > 0) {
        Out(fd, " (");
        Out(fd, sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
        Out(fd, ")");
    }
    Out(fd, "\naddress: ");
    OutHex(fd, reinterpret_cast<uintptr_t>(address), 16);
    Out(fd, "\n\nnative backtrace:\n");
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    if (s_ScriptStack) {
        Out(fd, "\nscript call stack:\n");
        s_ScriptStack(fd);
    }
    if (s_FullDump) {
        Out(fd, "\nmemory map:\n");
        CopyFile(fd, "/proc/self/maps");
    }
    close(fd);
    Out(STDOUT_FILENO, "Minidump created.\nMinidump filepath is ");
    Out(STDOUT_FILENO, path);
    Out(STDOUT_FILENO, ".\n");
    return true;
}

void Crash_SetDirectory(const char* directory)
{
    s_Directory = directory ? directory : "";
}

void Crash_Install(const CrashReportSettings& settings)
{
    Crash_SetDirectory(settings.directory);
    s_FullDump = settings.fullDump;
    s_ScriptStack = settings.scriptStack;

    // backtrace() loads its unwinder on first use, which allocates: do it now.
    void* warm[1];
    backtrace(warm, 1);

    stack_t alt{};
    alt.ss_sp = s_AltStack;
    alt.ss_size = sizeof s_AltStack;
    sigaltstack(&alt, nullptr);

    // SA_ONSTACK runs the handler on the stack set above, so a stack overflow can still be
    // reported. SA_RESETHAND restores the default action on entry, so a second fault of the same
    // kind does not enter the handler again. SA_SIGINFO supplies the fault address.
    struct sigaction sa{};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}
