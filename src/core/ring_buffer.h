// A fixed-size byte queue for one producer thread and one consumer thread.
// One byte of the storage always stays free, so a ring of n bytes holds at
// most n - 1. Transfers never wait: they move what fits and return the count.
#pragma once

#include <cstdint>

#include "core/mutex.h"

class RingBuffer {
public:
    explicit RingBuffer(uint64_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    uint64_t ReadAvailable();
    uint64_t WriteAvailable();
    uint64_t Write(const void* source, uint64_t length);
    uint64_t Read(void* destination, uint64_t length);

private:
    Mutex lock_;
    unsigned char* data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t read_ = 0;
    uint64_t write_ = 0;
};
