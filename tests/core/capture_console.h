// A console that keeps everything written to it, for tests of diagnostic text.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/debug_console.h"

class CaptureConsole final : public IDebugConsole {
public:
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char line[4096];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        text += line;
        return n;
    }
    std::string text;
};
