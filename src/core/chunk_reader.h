// Bounded reads for the object and timeline chunk loaders: a failure throws
// ChunkLoadError with a printf-style message ("<what> at offset N is outside
// the file", "<what>: offset N is not a string"), which the loader's entry
// point turns into its error text.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "core/file_view.h"

struct ChunkLoadError {
    std::string message;
};

[[noreturn]] __attribute__((format(printf, 1, 2))) inline void ChunkLoad_Fail(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    throw ChunkLoadError{text};
}

struct ChunkLoadWording {
    [[noreturn]] static void Outside(const char* what, uint64_t offset)
    {
        ChunkLoad_Fail("%s at offset %llu is outside the file", what, static_cast<unsigned long long>(offset));
    }
    [[noreturn]] static void NotString(const char* what, uint32_t offset)
    {
        ChunkLoad_Fail("%s: offset %u is not a string", what, offset);
    }
};

using ChunkReader = BoundedView<ChunkLoadWording>;
