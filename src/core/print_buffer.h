// A text of any length built from printf-style pieces. The block comes from
// the standard heap; the text never truncates (it grows until a piece fits).
#pragma once

#include <cstdarg>
#include <cstdint>

struct PrintBuffer {
    char* text = nullptr;    // null while empty; NUL-terminated once appended to
    int32_t capacity = 0;
    int32_t length = 0;

    PrintBuffer() = default;
    ~PrintBuffer();
    PrintBuffer(const PrintBuffer&) = delete;
    PrintBuffer& operator=(const PrintBuffer&) = delete;

    void Grow(int32_t n);
    // The write position, after making sure n characters and a NUL fit.
    char* Reserve(int32_t n);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A piece the C library cannot format is left out.
    void VPrintf(const char* format, va_list args);

private:
    bool Resize(int64_t newCapacity);
};
