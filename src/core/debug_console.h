// The consoles behind every diagnostic line.
//
//   MainConsole->Output("Failed to load the game\n");      // kind 1
//   OutputConsole->Output("Entering main loop.\n");        // kind 0
//   NullConsole->Output("LoadGameData()\n");                // silent unless
//                                                          // "-debugoutput"
// Output formats one line (at most 4095 characters) and writes it to standard
// output, and, when switched on, to the 32 KB in-memory log the remote
// debugger collects, to the debugger output channel (standard error here) and
// to the log file of the console's kind ("-output" for kind 0, "-debugoutput"
// for kind 1), opened for appending per line. Lines from several threads are
// written whole, one after the other. The consoles exist before any static
// initialiser runs and may be used from any thread.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

class IDebugConsole {
public:
    constexpr IDebugConsole() = default;
    virtual ~IDebugConsole() = default;
    virtual bool IsReady() const { return true; }
    // printf-style; returns the result of the final flush of standard output.
    virtual int Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

class DebugConsole final : public IDebugConsole {
public:
    constexpr explicit DebugConsole(int kind) : kind_(kind) {}
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    int VOutput(const char* format, va_list args);
    int Kind() const { return kind_; }

private:
    int kind_;
};

class NullDebugConsole final : public IDebugConsole {
public:
    constexpr NullDebugConsole() = default;
    int Output(const char*, ...) override __attribute__((format(printf, 2, 3))) { return 0; }
};

extern IDebugConsole* MainConsole;
extern IDebugConsole* OutputConsole;
extern IDebugConsole* NullConsole;

// Switches read by DebugConsole::Output.
void DebugConsole_SetMemoryLog(bool on);
void DebugConsole_SetLineEndingConversion(bool on);
void DebugConsole_SetDebuggerOutput(bool on);
// Log file of a console kind (0: "-output", 1: "-debugoutput"); null or ""
// turns it off.
void DebugConsole_SetLogFile(int kind, const char* path);
// "-debugoutput": NullConsole writes like a kind-0 DebugConsole while on.
void DebugConsole_EnableNullConsole(bool on);

// Lines held back by a thread that works ahead of the order its lines must
// appear in: while a thread gathers, every line it writes to a DebugConsole
// is kept (console and formatted text) instead of written, and written later,
// in order, by DebugConsole_WriteLines on whichever thread reaches their place.
struct ConsoleLine {
    IDebugConsole* console;
    std::string text;
};
// Gathers the calling thread's lines into `lines`; null writes them again.
void DebugConsole_Gather(std::vector<ConsoleLine>* lines);
void DebugConsole_WriteLines(const std::vector<ConsoleLine>& lines);

// Text gathered in the in-memory log since the last call; the log is emptied.
std::string DebugConsole_TakeMemoryLog();

// Formatted output straight to standard output.
int StdoutVPrintf(const char* format, va_list args);

// Shows a blocking message with the window caption; returns the button
// pressed (1 for OK). The window layer installs the real dialog; without one
// the text goes to standard error and OK is reported.
using MessageBoxHandler = int (*)(const char* text);
int ShowMessageBox(const char* text);
void ShowMessageBox_SetHandler(MessageBoxHandler handler);
