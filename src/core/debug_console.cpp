// Console output: formatting, the in-memory log, log files and standard
// output. One lock keeps lines whole and the memory log consistent when
// several threads write.
#include "core/debug_console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/memory_manager.h"

namespace {

// Includes the terminating NUL, so the stack copy of a line holds at most 4095 characters.
constexpr int kLineSize = 4096;
constexpr int kMemoryLogSize = 32768;

constinit DebugConsole MainConsoleObject(1);
constinit DebugConsole OutputConsoleObject(0);
constinit NullDebugConsole NullConsoleObject;
// Takes the place of the silent console while NullConsole is enabled. Being kind 0, it writes to
// the same log file slot as OutputConsole.
constinit DebugConsole VerboseConsoleObject(0);

// Guards the switches, the log file paths and the memory log below. It is not recursive, so
// nothing may print through a DebugConsole while holding it.
constinit std::mutex ConsoleLock;

bool MemoryLogOn = false;
bool LineEndingConversion = false;
bool DebuggerOutputOn = false;
std::string* LogFiles[2] = {nullptr, nullptr};

char* MemoryLog = nullptr;
int MemoryLogLength = 0;

MessageBoxHandler MessageBoxShow = nullptr;

// Appends a line only if it fits completely; one that does not is dropped, though a shorter one
// may still fit later. The copy includes the terminating NUL, which the next append overwrites.
// Call with ConsoleLock held.
void AppendToMemoryLog(const char* text, int length) {
    if (MemoryLog != nullptr && MemoryLogLength + length < kMemoryLogSize - 1) {
        std::memcpy(MemoryLog + MemoryLogLength, text, static_cast<size_t>(length) + 1);
        MemoryLogLength += length;
    }
}

void AppendToFile(const std::string& path, const char* text, int length) {
    // Opening and closing the file around each line hands the text to the system at once. A file
    // that cannot be opened loses the line without a report.
    FILE* file = std::fopen(path.c_str(), "a+");
    if (file == nullptr) {
        return;
    }
    std::fwrite(text, 1, static_cast<size_t>(length), file);
    std::fclose(file);
}

// Writes text with every CR LF and LF CR pair reduced to one LF.
void WriteConverted(const std::string& text) {
    std::string converted;
    converted.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Both characters of a pair are consumed, so "\r\n\r\n" becomes two LFs, while a lone CR
        // passes through unchanged.
        if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r')) {
            converted += '\n';
            ++i;
        } else {
            converted += c;
        }
    }
    std::fwrite(converted.data(), 1, converted.size(), stdout);
}

// The whole formatted text, also past the line size (`text` holds its first
// `length` characters; `args` is used here only when the line was cut).
std::string WholeText(const char* text, int length, int formatted, const char* format, va_list args) {
    // A failed format arrives as a negative count with length 0 and gives an empty string. A count
    // of 5000 formats again into 5001 bytes, and the terminator is then popped off.
    if (formatted < kLineSize) return std::string(text, static_cast<size_t>(length));
    std::string whole(static_cast<size_t>(formatted) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, args);
    whole.pop_back();
    return whole;
}

}  // namespace

namespace {

// The calling thread's gathered lines (DebugConsole_Gather), or null.
thread_local std::vector<ConsoleLine>* GatheredLines = nullptr;

}  // namespace

IDebugConsole* MainConsole = &MainConsoleObject;
IDebugConsole* OutputConsole = &OutputConsoleObject;
IDebugConsole* NullConsole = &NullConsoleObject;

int DebugConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = VOutput(format, args);
    va_end(args);
    return result;
}

// Formats once into a stack buffer, then either gathers the line or sends it to the enabled
// outputs under the lock. Memory log, debugger output and log file receive the text cut to the
// buffer; standard output and gathered lines receive it whole.
int DebugConsole::VOutput(const char* format, va_list args) {
    if (format == nullptr) {
        return 0;
    }
    char text[kLineSize];
    va_list copy;
    // Formatting uses up a va_list, so the first pass works on a copy. That leaves args for one
    // more use, and each path below reads it at most once.
    va_copy(copy, args);
    const int formatted = std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    // vsnprintf reports the length the full text needs, not what it stored: 5000 becomes 4095
    // here, and an error becomes 0.
    const int length = formatted < 0 ? 0 : (formatted < kLineSize ? formatted : kLineSize - 1);
    if (formatted < 0) {
        text[0] = '\0';
    }
    // Keeps the console with the text so that the line can be replayed to the same outputs later.
    // Nothing is written or flushed now.
    if (GatheredLines != nullptr) {
        GatheredLines->push_back({this, WholeText(text, length, formatted, format, args)});
        return 0;
    }

    std::lock_guard<std::mutex> guard(ConsoleLock);
    if (!LineEndingConversion) {
        std::vfprintf(stdout, format, args);
    }
    if (MemoryLogOn) {
        AppendToMemoryLog(text, length);
    }
    if (DebuggerOutputOn) {
        std::fwrite(text, 1, static_cast<size_t>(length), stderr);
    }
    const std::string* file = LogFiles[kind_ == 1 ? 1 : 0];
    if (file != nullptr) {
        AppendToFile(*file, text, length);
    }
    if (LineEndingConversion) {
        // Standard output gets the whole line, converted, as it does unconverted.
        WriteConverted(WholeText(text, length, formatted, format, args));
    }
    return std::fflush(stdout);
}

// The log buffer is created when the log is first switched on, outside the
// console lock: the memory manager itself prints through the consoles.
void DebugConsole_SetMemoryLog(bool on) {
    char* buffer = on ? static_cast<char*>(MemoryManager::Alloc(kMemoryLogSize, true)) : nullptr;
    {
        std::lock_guard<std::mutex> guard(ConsoleLock);
        MemoryLogOn = on;
        // The first buffer is kept for good; switching on again only frees the spare block.
        // Switching off keeps the text already logged, so it can still be taken.
        if (MemoryLog == nullptr) {
            MemoryLog = buffer;
            buffer = nullptr;
        }
    }
    MemoryManager::Free(buffer);
}

void DebugConsole_SetLineEndingConversion(bool on) {
    std::lock_guard<std::mutex> guard(ConsoleLock);
    LineEndingConversion = on;
}

void DebugConsole_SetDebuggerOutput(bool on) {
    std::lock_guard<std::mutex> guard(ConsoleLock);
    DebuggerOutputOn = on;
}

void DebugConsole_SetLogFile(int kind, const char* path) {
    std::string* replacement = (path != nullptr && path[0] != '\0') ? new std::string(path) : nullptr;
    std::string* old;
    {
        std::lock_guard<std::mutex> guard(ConsoleLock);
        std::string*& slot = LogFiles[kind == 1 ? 1 : 0];
        old = slot;
        slot = replacement;
    }
    // Writers use the path only under the lock, so after the swap no thread can still be reading
    // the old string.
    delete old;
}

void DebugConsole_EnableNullConsole(bool on) {
    NullConsole = on ? static_cast<IDebugConsole*>(&VerboseConsoleObject) : &NullConsoleObject;
}

std::string DebugConsole_TakeMemoryLog() {
    std::string text;
    // Reserving the full log size before locking means the copy below needs no allocation while
    // other writers wait.
    text.reserve(kMemoryLogSize);
    std::lock_guard<std::mutex> guard(ConsoleLock);
    if (MemoryLog != nullptr) {
        text.assign(MemoryLog, static_cast<size_t>(MemoryLogLength));
    }
    // Only the length is reset; the buffer stays, and the next line overwrites it from the start.
    MemoryLogLength = 0;
    return text;
}

// Bypasses the memory log, log files and gathering, and does not flush; the lock keeps it from
// mixing with console lines.
int StdoutVPrintf(const char* format, va_list args) {
    std::lock_guard<std::mutex> guard(ConsoleLock);
    return std::vfprintf(stdout, format, args);
}

void ShowMessageBox_SetHandler(MessageBoxHandler handler) {
    MessageBoxShow = handler;
}

int ShowMessageBox(const char* text) {
    if (MessageBoxShow != nullptr) {
        // The handler runs without ConsoleLock, so it may print through the consoles itself.
        return MessageBoxShow(text);
    }
    std::lock_guard<std::mutex> guard(ConsoleLock);
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
    std::fflush(stderr);
    return 1;
}

// Stores only the pointer, so the vector must outlive the gathering.
void DebugConsole_Gather(std::vector<ConsoleLine>* lines) {
    GatheredLines = lines;
}

void DebugConsole_WriteLines(const std::vector<ConsoleLine>& lines) {
    for (const ConsoleLine& line : lines) {
        // The "%s" keeps percent signs in the stored text from being read as a format. End
        // gathering on this thread first, or the lines are gathered again instead of written.
        line.console->Output("%s", line.text.c_str());
    }
}
