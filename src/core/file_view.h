// Bounded reads of the loaded game data for the chunk readers: every offset
// and length is checked against the image before it is read, and a bad one
// fails with a message naming what was read. `Wording` words the failures
// and throws: FileView throws FileDataError; ChunkReader (chunk_reader.h)
// words them as the object and timeline loaders report them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

template <typename Wording>
struct BoundedView {
    const uint8_t* image = nullptr;
    uint32_t size = 0;

    bool InRange(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
    void Need(uint64_t offset, uint64_t bytes, const char* what) const
    {
        if (!InRange(offset, bytes))
            Wording::Outside(what, offset);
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
            Wording::Unterminated(what);
        return reinterpret_cast<const char*>(image + offset);
    }
    // A string record {u32 length, characters, 0} whose characters start at
    // offset: null for 0, else the characters.
    const char* Name(uint32_t offset, const char* what) const
    {
        if (offset == 0) return nullptr;
        if (offset < 4) Wording::NotString(what, offset);
        const uint32_t length = U32(offset - 4ull, what);
        if (!InRange(offset, static_cast<uint64_t>(length) + 1) || image[offset + static_cast<uint64_t>(length)] != 0)
            Wording::NotString(what, offset);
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

struct FileDataError {
    std::string message;
};

struct FileViewWording {
    [[noreturn]] static void Outside(const char* what, uint64_t offset)
    {
        throw FileDataError{std::string(what) + " lies outside the file (offset " + std::to_string(offset) + ")"};
    }
    [[noreturn]] static void Unterminated(const char* what)
    {
        throw FileDataError{std::string(what) + " is not terminated inside the file"};
    }
};

struct FileView : BoundedView<FileViewWording> {};
