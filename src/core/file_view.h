// Bounded reads of the loaded game data for the chunk readers: every offset
// and length is checked against the image before it is read, and a bad one
// throws FileDataError with a message naming what was read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct FileDataError {
    std::string message;
};

struct FileView {
    const uint8_t* image = nullptr;
    uint32_t size = 0;

    void Need(uint64_t offset, uint64_t bytes, const char* what) const
    {
        if (offset > size || bytes > size - offset)
            throw FileDataError{std::string(what) + " lies outside the file (offset " + std::to_string(offset) + ")"};
    }
    uint32_t U32(uint64_t offset, const char* what) const
    {
        Need(offset, 4, what);
        uint32_t v;
        std::memcpy(&v, image + offset, 4);
        return v;
    }
    int32_t I32(uint64_t offset, const char* what) const { return static_cast<int32_t>(U32(offset, what)); }
    float F32(uint64_t offset, const char* what) const
    {
        const uint32_t bits = U32(offset, what);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // A text offset: null for 0, else a zero-terminated text inside the file.
    const char* Text(uint32_t offset, const char* what) const
    {
        if (offset == 0) return nullptr;
        Need(offset, 1, what);
        if (!std::memchr(image + offset, 0, size - offset))
            throw FileDataError{std::string(what) + " is not terminated inside the file"};
        return reinterpret_cast<const char*>(image + offset);
    }
    // A list {u32 count, u32 offsets[count]} at offset; returns the count.
    uint32_t List(uint32_t offset, const char* what) const
    {
        const uint32_t count = U32(offset, what);
        Need(static_cast<uint64_t>(offset) + 4, static_cast<uint64_t>(count) * 4, what);
        return count;
    }
};
