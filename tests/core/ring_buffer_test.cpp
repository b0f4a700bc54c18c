/*
 * Moves bytes through a fixed-size ring, first on one thread and then between a producer and a
 * consumer thread. Write and Read return how many bytes they really moved, which may be fewer than
 * asked or none, so a caller must advance by the returned count.
 */
#include "core/ring_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(RingBuffer, HoldsOneByteLessThanItsSize) {
    RingBuffer ring(8);
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ring.WriteAvailable(), 7u);
    // A full ring takes what fits and reports it: 7 of the 8 bytes.
    EXPECT_EQ(ring.Write(bytes, 8), 7u);
    EXPECT_EQ(ring.Write(bytes, 1), 0u);
    EXPECT_EQ(ring.ReadAvailable(), 7u);
    EXPECT_EQ(ring.WriteAvailable(), 0u);
}

TEST(RingBuffer, WrapsAroundInOrder) {
    RingBuffer ring(8);
    const unsigned char first[5] = {1, 2, 3, 4, 5};
    const unsigned char second[4] = {6, 7, 8, 9};
    unsigned char out[8] = {};
    EXPECT_EQ(ring.Write(first, 5), 5u);
    EXPECT_EQ(ring.Read(out, 3), 3u);
    // Two bytes are still unread. With these four, nine bytes have gone into eight bytes of
    // storage, so the write passes the end and continues at the start.
    EXPECT_EQ(ring.Write(second, 4), 4u);
    EXPECT_EQ(ring.Read(out, 6), 6u);
    const unsigned char expected[6] = {4, 5, 6, 7, 8, 9};
    EXPECT_EQ(std::memcmp(out, expected, 6), 0);
    EXPECT_EQ(ring.ReadAvailable(), 0u);
}

TEST(RingBuffer, EmptyReadLeavesTheDestinationAlone) {
    RingBuffer ring(16);
    unsigned char out[4] = {9, 9, 9, 9};
    EXPECT_EQ(ring.Read(out, 4), 0u);
    for (unsigned char c : out) EXPECT_EQ(c, 9);
}

TEST(RingBuffer, OneProducerOneConsumer) {
    RingBuffer ring(64);
    constexpr int kTotal = 200000;
    std::thread producer([&] {
        int next = 0;
        while (next < kTotal) {
            unsigned char chunk[13];
            int n = 0;
            while (n < 13 && next + n < kTotal) {
                // The value depends only on the position in the stream, so the consumer can check
                // each byte without shared data. As 7 is odd, the pattern repeats only after 256
                // bytes, more than the ring holds.
                chunk[n] = static_cast<unsigned char>((next + n) * 7);
                ++n;
            }
            // Bytes that did not fit are built again from next on the following pass.
            next += static_cast<int>(ring.Write(chunk, static_cast<uint64_t>(n)));
        }
    });
    int received = 0;
    bool inOrder = true;
    while (received < kTotal) {
        unsigned char chunk[17];
        const auto n = static_cast<int>(ring.Read(chunk, sizeof chunk));
        for (int i = 0; i < n; ++i) {
            inOrder = inOrder && chunk[i] == static_cast<unsigned char>((received + i) * 7);
        }
        received += n;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
}

}  // namespace
