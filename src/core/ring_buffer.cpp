/*
 * Moves bytes through a circular block guarded by a lock. Write advances write_ and Read advances
 * read_, both wrapping at size_; equal positions mean empty. A failed allocation leaves size_ at
 * 0, which makes every transfer return 0.
 */
#include "core/ring_buffer.h"

#include <cstring>

#include "core/memory_manager.h"

RingBuffer::RingBuffer(uint64_t size) {
    data_ = static_cast<unsigned char*>(MemoryManager::Alloc(size, true));
    size_ = data_ != nullptr ? size : 0;
}

RingBuffer::~RingBuffer() {
    MemoryManager::Free(data_);
}

uint64_t RingBuffer::ReadAvailable() {
    MutexScope scope(lock_);
    return size_ == 0 ? 0 : (size_ + write_ - read_) % size_;
}

uint64_t RingBuffer::WriteAvailable() {
    MutexScope scope(lock_);
    // With size 8, write_ 6 and read_ 2, 4 bytes are held and (8 + 2 - 6 - 1) % 8 = 3 are free.
    return size_ == 0 ? 0 : (size_ + read_ - write_ - 1) % size_;
}

uint64_t RingBuffer::Write(const void* source, uint64_t length) {
    // The lock is released between this count and the copy. That holds with a single producer,
    // since the consumer can only add room meanwhile.
    const uint64_t room = WriteAvailable();
    const uint64_t n = length < room ? length : room;
    if (n == 0) {
        return 0;
    }
    MutexScope scope(lock_);
    const auto* bytes = static_cast<const unsigned char*>(source);
    const uint64_t first = n < size_ - write_ ? n : size_ - write_;
    std::memcpy(data_ + write_, bytes, first);
    std::memcpy(data_, bytes + first, n - first);
    write_ = (write_ + n) % size_;
    return n;
}

uint64_t RingBuffer::Read(void* destination, uint64_t length) {
    const uint64_t held = ReadAvailable();
    const uint64_t n = length < held ? length : held;
    if (n == 0) {
        return 0;
    }
    MutexScope scope(lock_);
    auto* bytes = static_cast<unsigned char*>(destination);
    const uint64_t first = n < size_ - read_ ? n : size_ - read_;
    std::memcpy(bytes, data_ + read_, first);
    std::memcpy(bytes + first, data_, n - first);
    read_ = (read_ + n) % size_;
    return n;
}
