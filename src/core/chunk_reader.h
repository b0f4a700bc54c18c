// Bounded reads for the chunk loaders, and the checked count that heads a
// chunk's record list: a failure throws ChunkLoadError with a printf-style
// message ("<what> at offset N is outside the file", "<what>: offset N is
// not a string"), which the loader's entry point turns into its error text.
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

// The signed count at countOffset that heads a chunk's list of 4-byte record
// offsets, in a chunk that ends at chunkEnd; fails when the chunk has no room
// for the count or for that many offsets. countName names the count in the
// failures ("the chunk has no <countName>").
inline int32_t ChunkLoad_RecordCount(const ChunkReader& r, uint64_t countOffset, uint64_t chunkEnd,
                                     const char* countName)
{
    if (countOffset + 4 > chunkEnd) ChunkLoad_Fail("the chunk has no %s", countName);
    const int32_t count = r.I32(countOffset, countName);
    if (count < 0 || static_cast<uint64_t>(count) * 4 > chunkEnd - countOffset - 4)
        ChunkLoad_Fail("%s %d does not fit the chunk", countName, count);
    return count;
}
