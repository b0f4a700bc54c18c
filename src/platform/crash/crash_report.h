// Fatal-signal handler of the runner: on a crash it prints what the
// interpreter was doing, writes a text crash report "<uuid>.dmp" (signal,
// fault address, native backtrace, script call stack) and ends the process
// with exit code 1. Everything it does after the crash is async-signal-safe.
#pragma once

// Writes the script call stack to `fd` with write(2) only; may be null.
using CrashStackWriter = void (*)(int fd);

struct CrashReportSettings {
    const char* directory = nullptr; // where "<uuid>.dmp" goes (created if missing)
    bool fullDump = false;           // also record the memory map of the process
    CrashStackWriter scriptStack = nullptr;
};

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT.
// The settings are copied.
void Crash_Install(const CrashReportSettings& settings);

// Changes where later reports go (the folder may become known only after
// the handler is installed).
void Crash_SetDirectory(const char* directory);

// Writes one report now, as the handler would for `signal` (0: none) and
// `address`; returns whether the file was written. Used by the handler.
bool Crash_WriteReport(int signal, const void* address);
