/*
 * Appends formatted pieces to a growing text buffer and checks its text, length and capacity. Each
 * append continues where the text before it ended, so the expected string is the pieces joined in
 * order. The byte at the length is the terminator, which takes up capacity but is not counted in
 * the length.
 */
#include "core/print_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintBuffer, FirstAppendAllocatesOneAndAHalfTimesSixteen) {
    PrintBuffer buffer;
    buffer.Printf("%d", 1);
    // 16 * 3 / 2 = 24. The second append needs only three characters and the terminator.
    EXPECT_EQ(buffer.capacity, 24);
    buffer.Printf("%d", 23);
    EXPECT_STREQ(buffer.text, "123");
    EXPECT_EQ(buffer.length, 3);
}

TEST(PrintBuffer, TextOfExactlyTheRemainingRoomGrowsOnce) {
    PrintBuffer buffer;
    buffer.Printf("%s", "abc");
    // The 1 is the terminator's byte: with a capacity of 24 and a length of 3, the room is 20.
    // Even a piece of exactly this size must make the buffer grow.
    const int32_t room = buffer.capacity - buffer.length - 1;
    const std::string piece(static_cast<size_t>(room), 'z');
    const int32_t before = buffer.capacity;
    buffer.Printf("%s", piece.c_str());
    EXPECT_GT(buffer.capacity, before);
    EXPECT_EQ(std::string(buffer.text), "abc" + piece);
    EXPECT_EQ(buffer.length, 3 + room);
}

TEST(PrintBuffer, LongTextsNeverTruncate) {
    PrintBuffer buffer;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        buffer.Printf("line %d: %s\n", i, "some words of text");
        expected += "line " + std::to_string(i) + ": some words of text\n";
    }
    const std::string big(100000, 'q');
    buffer.Printf("%s", big.c_str());
    expected += big;
    EXPECT_EQ(std::string(buffer.text, static_cast<size_t>(buffer.length)), expected);
    EXPECT_EQ(buffer.text[buffer.length], '\0');
}

TEST(PrintBuffer, ReserveAndGrow) {
    PrintBuffer buffer;
    char* at = buffer.Reserve(10);
    ASSERT_NE(at, nullptr);
    EXPECT_GE(buffer.capacity, 11);
    EXPECT_EQ(at, buffer.text);
    buffer.Printf("ab");
    buffer.Grow(100);
    // Growth counts from the length, not from the old capacity: (2 + 100) * 3 / 2 = 153.
    EXPECT_EQ(buffer.capacity, (2 + 100) * 3 / 2);
    EXPECT_STREQ(buffer.text, "ab");
}

}  // namespace

namespace {

// A piece the C library refuses (a wide character with no narrow form in
// the "C" locale) is left out instead of growing the buffer without end.
TEST(PrintBuffer, UnformattablePieceIsLeftOut) {
    PrintBuffer buffer;
    buffer.Printf("kept");
    const wchar_t wide[] = {0x20AC, 0};
    buffer.Printf("%ls", wide);
    buffer.Printf("!");
    EXPECT_STREQ(buffer.text, "kept!");
    EXPECT_LT(buffer.capacity, 1000);
}

}  // namespace
