/*
 * Checks the stack and queue built-ins by their results and by the exact text they write. The text
 * is what exposes the queue's inner state: its head and tail positions and its unused slots, which
 * the other calls hide. Queue entries are taken out from the head, and at some point the remaining
 * ones are moved back to the start of the storage, so the cases probe both sides of that point.
 */
#include <gtest/gtest.h>

#include "ds_test_util.h"

namespace {

// Spells a 32-bit word as the text forms do, low byte first and in upper-case hex: 40 gives
// 28000000. The buffer holds eight digits and the terminator.
std::string U32(uint32_t v)
{
    char s[9];
    std::snprintf(s, sizeof s, "%02X%02X%02X%02X", v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24);
    return s;
}

}  // namespace

TEST(DsStack, Operations)
{
    Val stack = Call("ds_stack_create");
    Call("ds_stack_push", {stack, 1.0, 2.0, 3.0});
    EXPECT_TRUE(Call("ds_stack_top", {stack}).isNum(3));
    EXPECT_TRUE(Call("ds_stack_size", {stack}).isNum(3));
    EXPECT_TRUE(Call("ds_stack_pop", {stack}).isNum(3));
    EXPECT_TRUE(Call("ds_stack_pop", {stack}).isNum(2));
    EXPECT_TRUE(Call("ds_stack_pop", {stack}).isNum(1));
    EXPECT_TRUE(Call("ds_stack_pop", {stack}).isUndefined());
    EXPECT_TRUE(Call("ds_stack_top", {stack}).isUndefined());
    EXPECT_TRUE(Call("ds_stack_empty", {stack}).isNum(1));
    // A push without a value raises the missing-structure error although the stack exists; the
    // queue's enqueue below accepts the same call and does nothing.
    EXPECT_EQ(CallError("ds_stack_push", {stack}), kNoDs);

    Val big = Call("ds_stack_create");
    Call("ds_stack_push", {big, 1.0, 2.0, 3.0, 4.0});
    Val small = Call("ds_stack_create");
    Call("ds_stack_push", {small, "a", "b"});
    Call("ds_stack_copy", {big, small});
    EXPECT_TRUE(Call("ds_stack_size", {big}).isNum(2));
    EXPECT_TRUE(Call("ds_stack_top", {big}).isStr("b"));
    Call("ds_stack_copy", {big, big});
    EXPECT_TRUE(Call("ds_stack_size", {big}).isNum(2)) << "copying onto itself keeps the entries";

    // A queue's text is not a stack's.
    const std::string before = Call("ds_stack_write", {big}).str();
    // The read leaves the stack unchanged without raising an error, since Call would let a script
    // error escape and fail the test.
    Call("ds_stack_read", {big, Call("ds_queue_write", {Call("ds_queue_create")})});
    EXPECT_EQ(Call("ds_stack_write", {big}).str(), before);

    // After the destroy the index no longer resolves, so a second destroy is an error too.
    Call("ds_stack_destroy", {big});
    EXPECT_EQ(CallError("ds_stack_size", {big}), kNoDs);
    EXPECT_EQ(CallError("ds_stack_destroy", {big}), kNoDs);
}

TEST(DsQueue, OperationsAndCompaction)
{
    Val queue = Call("ds_queue_create");
    EXPECT_EQ(CallError("ds_queue_enqueue", {queue}), "");
    EXPECT_TRUE(Call("ds_queue_size", {queue}).isNum(0));
    Call("ds_queue_enqueue", {queue, 1.0, 2.0, 3.0});
    EXPECT_TRUE(Call("ds_queue_head", {queue}).isNum(1));
    EXPECT_TRUE(Call("ds_queue_tail", {queue}).isNum(3));
    // Every slot of the storage is written: 16 records, 13 of them 0.
    std::string expected = "CB000000" + U32(3) + U32(0) + U32(16);
    // Each slot is a kind word of 0 for a real and the eight bytes of the double, low byte first:
    // 1.0 is 000000000000F03F. The header words before them are tail 3, head 0 and 16 slots.
    for (int i = 0; i < 16; ++i) expected += U32(0) + (i < 3 ? std::string(i == 0 ? "000000000000F03F" : i == 1 ? "0000000000000040" : "0000000000000840") : std::string(16, '0'));
    EXPECT_EQ(Call("ds_queue_write", {queue}).str(), expected);
    EXPECT_TRUE(Call("ds_queue_dequeue", {queue}).isNum(1));
    // Clearing also drops the storage: tail, head and slot count are all written as 0.
    Call("ds_queue_clear", {queue});
    EXPECT_EQ(Call("ds_queue_write", {queue}).str(), "CB000000" + std::string(24, '0'));
    EXPECT_TRUE(Call("ds_queue_dequeue", {queue}).isUndefined());

    struct Case {
        int dequeues;
        int head, tail;
    } cases[] = {{20, 20, 40}, {21, 0, 19}};
    // After 20 of 40 dequeues the head simply stands at 20 and the tail at 40. The 21st moves the
    // 19 entries left to the front, giving head 0 and tail 19.
    for (const Case& c : cases) {
        Val q = Call("ds_queue_create");
        for (int i = 0; i < 40; ++i) Call("ds_queue_enqueue", {q, i});
        for (int i = 0; i < c.dequeues; ++i) EXPECT_TRUE(Call("ds_queue_dequeue", {q}).isNum(i));
        const std::string text = Call("ds_queue_write", {q}).str();
        // Skips the eight digits of the header and takes the next two words, where the tail comes
        // before the head.
        EXPECT_EQ(text.substr(8, 16), U32(c.tail) + U32(c.head)) << c.dequeues;
        EXPECT_TRUE(Call("ds_queue_head", {q}).isNum(c.dequeues));
        // The copy is read from either layout and must yield the remaining entries in order,
        // starting at the saved head.
        Val copy = Call("ds_queue_create");
        Call("ds_queue_read", {copy, text});
        for (int i = c.dequeues; i < 40; ++i) EXPECT_TRUE(Call("ds_queue_dequeue", {copy}).isNum(i));
        EXPECT_TRUE(Call("ds_queue_empty", {copy}).isNum(1));
    }
}
