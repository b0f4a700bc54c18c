/*
 * Builds text in one growing malloc block that the buffer owns and its destructor frees. Reserve
 * and VPrintf both keep a byte spare for the terminator and enlarge the block through Resize,
 * which moves it, so pointers into the text do not survive a growth.
 */
#include "core/print_buffer.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

PrintBuffer::~PrintBuffer() {
    std::free(text);
}

// Moves the text to a block of newCapacity bytes; false (nothing changed)
// when the size is out of range or the heap refuses.
bool PrintBuffer::Resize(int64_t newCapacity) {
    if (newCapacity <= capacity || newCapacity > INT32_MAX) {
        return false;
    }
    auto* block = static_cast<char*>(std::malloc(static_cast<size_t>(newCapacity)));
    if (block == nullptr) {
        return false;
    }
    if (text != nullptr) {
        std::memcpy(block, text, static_cast<size_t>(capacity));
        std::free(text);
    }
    text = block;
    capacity = static_cast<int32_t>(newCapacity);
    return true;
}

void PrintBuffer::Grow(int32_t n) {
    // The sums are 64-bit so that a huge request reaches the INT32_MAX test in Resize instead of
    // wrapping. An empty buffer asked for 16 gets 24.
    int64_t newCapacity = int64_t{capacity != 0 ? capacity : n} * 3 / 2;
    if (newCapacity < int64_t{length} + n) {
        newCapacity = (int64_t{length} + n) * 3 / 2;
    }
    Resize(newCapacity);
}

char* PrintBuffer::Reserve(int32_t n) {
    if (capacity - length - 1 < n) {
        Grow(n);
        // Grow reports no failure, so the room is measured again.
        if (capacity - length - 1 < n) {
            return nullptr;
        }
    }
    return text + length;
}

void PrintBuffer::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void PrintBuffer::VPrintf(const char* format, va_list args) {
    const int64_t formatLength = static_cast<int64_t>(std::strlen(format));
    const int64_t wanted = formatLength > 16 ? formatLength : 16;
    if (capacity - length - 1 < wanted) {
        Grow(static_cast<int32_t>(wanted < INT32_MAX ? wanted : INT32_MAX));
    }
    if (capacity - length - 1 <= 0) {
        return;
    }
    text[length] = '\0';
    for (;;) {
        const int32_t room = capacity - length - 1;
        va_list copy;
        // vsnprintf uses up its argument list, so each retry needs a fresh copy.
        va_copy(copy, args);
        const int written = std::vsnprintf(text + length, static_cast<size_t>(room), format, copy);
        va_end(copy);
        if (written < 0) {
            text[length] = '\0';
            return;
        }
        // Output of exactly room characters was cut, since the size given to vsnprintf includes
        // the terminator.
        if (written < room) {
            length += written;
            text[length] = '\0';
            return;
        }
        // With capacity 24, length 0 and a format of up to 32 characters, extra is 72 and the new
        // capacity 108.
        const int64_t extra = int64_t{capacity} + (formatLength > 32 ? formatLength : 32) * 3 / 2;
        int64_t newCapacity = int64_t{capacity} * 3 / 2;
        if ((int64_t{length} + extra) * 3 / 2 > newCapacity) {
            newCapacity = (int64_t{length} + extra) * 3 / 2;
        }
        if (!Resize(newCapacity)) {
            // Drops the partial output and keeps the earlier text.
            text[length] = '\0';
            return;
        }
    }
}
