// The buffer table and the buffer built-ins: slot reuse and growth, creation
// and deletion rules, the error texts, and the results of each built-in.
#include "buffer_test_util.h"
#include "core/memory_manager.h"
#include "data/async_request.h"

namespace {

// Empties the buffer table before and after each test, so indexes start at 0 and the tests can
// name slots by number.
class BufferBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureBuffersRegistered();
        FreeAllBuffers();
        ConsoleText();
    }
    void TearDown() override { FreeAllBuffers(); }

    static Val Create(int32_t size, int32_t kind = buffer_fixed, int32_t alignment = 1)
    {
        return BufCall("buffer_create", {Val(size), Val(kind), Val(alignment)});
    }
};

TEST_F(BufferBuiltins, SlotsAreTheLowestFreeAndTheTableDoubles)
{
    // Slots 0 to 32 are one more than a table of 32 entries holds, so it has to grow to 64.
    for (int32_t i = 0; i < 33; ++i) ASSERT_TRUE(Create(1).isNum(i));
    EXPECT_GE(BufferTableCapacity(), 64);
    EXPECT_EQ(BufferTableCapacity() % 32, 0);
    BufCall("buffer_delete", {Val(0)});
    BufCall("buffer_delete", {Val(5)});
    // Slots 0 and 5 are free, and the lower one is used first.
    EXPECT_TRUE(Create(1).isNum(0));
    EXPECT_TRUE(Create(1).isNum(5));
    int32_t last = 0;
    EXPECT_EQ(CountBuffers(&last), 33);
    // CountBuffers also gives the highest index in use, or -1 when the table is empty.
    EXPECT_EQ(last, 32);
    FreeAllBuffers();
    EXPECT_EQ(CountBuffers(&last), 0);
    EXPECT_EQ(last, -1);
}

TEST_F(BufferBuiltins, CreateChecksItsArguments)
{
    // Sizes below zero and INT32_MAX are refused, as are alignments of 0 and 1025. Each row breaks
    // one rule only, so its error text belongs to that rule.
    const struct {
        int32_t size, kind, alignment;
        const char* error;
    } cases[] = {
        {-1, 0, 1, "buffer_create: Illegal size -1"},
        {INT32_MAX, 0, 1, "buffer_create: Illegal size 2147483647"},
        {8, 0, 0, "buffer_create: Illegal alignment size 0"},
        {8, 0, 1025, "buffer_create: Illegal alignment size 1025"},
        {8, 7, 1, "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                  "buffer_vbuffer"},
    };
    for (const auto& c : cases) {
        Val result;
        const std::string error = ErrorOf([&] {
            result = BufCall("buffer_create", {Val(c.size), Val(c.kind), Val(c.alignment)});
        });
        EXPECT_EQ(error, c.error);
    }
    // The unknown kind leaves its slot empty.
    EXPECT_EQ(BufCall("buffer_exists", {Val(0)}).num(), 0);
    // Size 0 is allowed, and index 0 shows that none of the refused calls above used up a slot.
    EXPECT_TRUE(Create(0).isNum(0));
    EXPECT_EQ(GetBuffer(0)->size, 0);
    EXPECT_TRUE(BufCall("buffer_get_type", {Create(4, buffer_fast)}).isNum(buffer_fast));
    // An alignment of 3 is rounded up to 4, the next power of two.
    EXPECT_TRUE(BufCall("buffer_get_alignment", {Create(4, buffer_wrap, 3)}).isNum(4));
}

TEST_F(BufferBuiltins, DeleteIgnoresBadIndexesAndRefusesBusyBuffers)
{
    // An index outside the table is ignored without an error. Only a buffer in use makes deletion
    // fail.
    EXPECT_EQ(BufCallError("buffer_delete", {Val(12345)}), "");
    EXPECT_EQ(BufCallError("buffer_delete", {Val(-1)}), "");
    const Val b = Create(4);
    // Set by hand to imitate two pending asynchronous requests. The error text reports this count.
    GetBuffer(0)->asyncUseCount = 2;
    EXPECT_EQ(BufCallError("buffer_delete", {b}), "Cannot delete buffer, it's in use by 2 others");
    EXPECT_NE(GetBuffer(0), nullptr);
    // The count must be back at 0 before the deletion below can succeed.
    GetBuffer(0)->asyncUseCount = 0;
    BufCall("buffer_delete", {b});
    EXPECT_EQ(GetBuffer(0), nullptr);
}

TEST_F(BufferBuiltins, EveryBufferArgumentIsChecked)
{
    // This buffer takes slot 0, so index 3 in the calls below names an empty slot.
    Create(4);
    const struct {
        const char* name;
        std::vector<Val> args;
    } calls[] = {
        {"buffer_write", {Val(3), Val(1), Val(1)}},
        {"buffer_read", {Val(3), Val(1)}},
        {"buffer_poke", {Val(3), Val(0), Val(1), Val(1)}},
        {"buffer_peek", {Val(3), Val(0), Val(1)}},
        {"buffer_seek", {Val(3), Val(0), Val(0)}},
        {"buffer_save", {Val(3), Val("x")}},
        {"buffer_save_ext", {Val(3), Val("x"), Val(0), Val(1)}},
        {"buffer_load_ext", {Val(3), Val("x"), Val(0)}},
        {"buffer_load_partial", {Val(3), Val("x"), Val(0), Val(1), Val(0)}},
        {"buffer_fill", {Val(3), Val(0), Val(1), Val(1), Val(1)}},
        {"buffer_get_size", {Val(3)}},
        {"buffer_tell", {Val(3)}},
        {"buffer_resize", {Val(3), Val(8)}},
        {"buffer_md5", {Val(3), Val(0), Val(-1)}},
        {"buffer_sha1", {Val(3), Val(0), Val(-1)}},
        {"buffer_crc32", {Val(3), Val(0), Val(-1)}},
        {"buffer_base64_encode", {Val(3), Val(0), Val(-1)}},
        {"buffer_base64_decode_ext", {Val(3), Val("QQ=="), Val(0)}},
        {"buffer_get_address", {Val(3)}},
        {"buffer_get_surface", {Val(3), Val(0), Val(0)}},
        {"buffer_set_surface", {Val(3), Val(0), Val(0)}},
        {"buffer_set_used_size", {Val(3), Val(1)}},
    };
    for (const auto& c : calls) {
        // ErrorOf catches the raised text, so one loop can check that all these built-ins share
        // the same message.
        EXPECT_EQ(ErrorOf([&] { CallArgs(c.name, c.args); }), "Illegal Buffer Index 3") << c.name;
    }
    // Those that set a result first leave -1 behind when the handler carries on.
    RuntimeErrorsSuppressed = true;
    for (const char* name : {"buffer_get_size", "buffer_tell"}) EXPECT_TRUE(BufCall(name, {Val(3)}).isNum(-1));
    EXPECT_TRUE(BufCall("buffer_write", {Val(3), Val(1), Val(1)}).isNum(-1));
    EXPECT_TRUE(BufCall("buffer_seek", {Val(3), Val(0), Val(0)}).isNum(-1));
    // Both flags are global. Unless they are put back, the checks below would not get their errors
    // raised.
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;

    EXPECT_EQ(BufCallError("buffer_copy", {Val(3), Val(0), Val(1), Val(0), Val(0)}), "Illegal Source Buffer Index 3");
    EXPECT_EQ(BufCallError("buffer_copy", {Val(0), Val(0), Val(1), Val(3), Val(0)}),
              "Illegal Destination Buffer Index 3");
    // Copying within one buffer is refused even here, where bytes 0 to 3 and the target at 8 do
    // not overlap.
    EXPECT_EQ(BufCallError("buffer_copy", {Val(0), Val(0), Val(4), Val(0), Val(8)}),
              "Source and Destination buffers can't be the same");
    // Compress and decompress have their own message, which does not include the index.
    EXPECT_EQ(BufCallError("buffer_compress", {Val(3), Val(0), Val(-1)}),
              "Error in buffer_compress(): Illegal Buffer Index");
    EXPECT_EQ(BufCallError("buffer_decompress", {Val(3)}), "Error in buffer_decompress(): Illegal Buffer Index");
    EXPECT_EQ(BufCallError("buffer_set_used_size", {Val(0), Val(-2)}),
              "Illegal size passed to buffer_set_used_size -2");
    EXPECT_EQ(BufCallError("buffer_resize", {Val(0), Val(-2)}), "buffer_resize: Illegal size -2");
    // The refused resize has left the buffer as it was.
    EXPECT_EQ(GetBuffer(0)->size, 4);
}

TEST_F(BufferBuiltins, WriteReadSeekTellAndPeek)
{
    const Val b = Create(4, buffer_fixed, 1);
    // 513 is 0x0201 and takes two bytes, so the position moves from 0 to 2. A successful write
    // returns 0.
    EXPECT_TRUE(BufCall("buffer_write", {b, Val(BUFFER_U16), Val(513)}).isNum(0));
    // Four bytes at position 2 would end at 6, beyond the fixed size of 4. The write returns -2
    // and the position stays at 2, as buffer_tell confirms below.
    EXPECT_TRUE(BufCall("buffer_write", {b, Val(BUFFER_U32), Val(1)}).isNum(-2));
    EXPECT_TRUE(BufCall("buffer_write", {b, Val(0), Val(1)}).isNum(-1));
    EXPECT_TRUE(BufCall("buffer_tell", {b}).isNum(2));
    // The result of a seek is the new position.
    EXPECT_TRUE(BufCall("buffer_seek", {b, Val(buffer_seek_start), Val(0)}).isNum(0));
    const Val r = BufCall("buffer_read", {b, Val(BUFFER_U16)});
    // Small integer types are read as a 32-bit integer value, not as a real number, so the raw
    // field is compared.
    EXPECT_EQ(r.kind(), VALUE_INT32);
    EXPECT_EQ(r.raw()->v32, 513);

    // The position is now 4, the size of the buffer, so not even one byte is left to read.
    BufCall("buffer_seek", {b, Val(buffer_seek_end), Val(0)});
    EXPECT_EQ(BufCallError("buffer_read", {b, Val(BUFFER_U8)}),
              "Attempting to read from outside the buffer, returning 0");
    // With errors suppressed, the same read carries on and returns the 0 that its message
    // announces.
    RuntimeErrorsSuppressed = true;
    EXPECT_TRUE(BufCall("buffer_read", {b, Val(BUFFER_U8)}).isNum(0));
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    BufCall("buffer_seek", {b, Val(buffer_seek_start), Val(0)});
    // Type 0 raises no error even at the start of the buffer, where data is available. It just
    // gives 0.
    EXPECT_EQ(BufCallError("buffer_read", {b, Val(0)}), "");
    EXPECT_TRUE(BufCall("buffer_read", {b, Val(0)}).isNum(0));

    // Valid offsets are 0 to 3. Just past the end and before the start the result is undefined,
    // which a script can tell from a stored 0.
    EXPECT_TRUE(BufCall("buffer_peek", {b, Val(4), Val(BUFFER_U8)}).isUndefined());
    EXPECT_TRUE(BufCall("buffer_peek", {b, Val(-1), Val(BUFFER_U8)}).isUndefined());
    BufCall("buffer_poke", {b, Val(3), Val(BUFFER_U8), Val(9)});
    EXPECT_EQ(BufCall("buffer_peek", {b, Val(3), Val(BUFFER_U8)}).raw()->v32, 9);
    EXPECT_TRUE(BufCall("buffer_get_size", {b}).isNum(4));

    const Val fast = Create(2, buffer_fast);
    // A fast buffer does not take 16-bit values, although two bytes would fit. The write answers
    // -4, and the read below raises no error.
    EXPECT_TRUE(BufCall("buffer_write", {fast, Val(BUFFER_S16), Val(1)}).isNum(-4));
    EXPECT_EQ(BufCallError("buffer_read", {fast, Val(BUFFER_S16)}), "");
}

TEST_F(BufferBuiltins, ExistsTypeAndAlignmentNeverRaise)
{
    // Fills slots 0 to 3, so index 3 exists, and so does index 1, which is what a true boolean
    // stands for.
    for (int i = 0; i < 4; ++i) Create(4, buffer_grow, 8);
    // Numeric strings, integers, references and booleans all work as an index. Undefined, null
    // pointer and unset values are treated as no buffer instead of raising a type error.
    const struct {
        Val arg;
        bool exists;
    } cases[] = {
        {Val(3), true},           {Val("3"), true},          {Val::Int32(3), true},  {Val::Int64(3), true},
        {Val::Ref(3), true},      {Val::Bool(true), true},   {Val(9), false},        {Val(-1), false},
        {Val(), false},           {Val::Ptr(nullptr), false}, {Val::Unset(), false},
    };
    int row = 0;
    for (const auto& c : cases) {
        std::string error = ErrorOf([&] {
            const Val e = BufCall("buffer_exists", {c.arg});
            // The answer is a real boolean value for unusable arguments too.
            EXPECT_EQ(e.kind(), VALUE_BOOL) << row;
            EXPECT_EQ(e.num() != 0, c.exists) << row;
            // For a buffer that does not exist, type and alignment are both -1.
            EXPECT_TRUE(BufCall("buffer_get_type", {c.arg}).isNum(c.exists ? buffer_grow : -1)) << row;
            EXPECT_TRUE(BufCall("buffer_get_alignment", {c.arg}).isNum(c.exists ? 8 : -1)) << row;
        });
        EXPECT_EQ(error, "") << row;
        ++row;
    }
    // ErrorOf has already compared the texts. This checks that the global flag was not left set
    // either.
    EXPECT_FALSE(RuntimeErrorRaised);
}

TEST_F(BufferBuiltins, FillResizeUsedSizeSizeofAndAddress)
{
    const Val b = Create(16, buffer_fixed, 4);
    // Each value starts at a multiple of the alignment 4, so the eight bytes get a 7 at 0 and 4,
    // with zeros between.
    BufCall("buffer_fill", {b, Val(0), Val(BUFFER_U8), Val(7), Val(8)});
    EXPECT_EQ(Bytes(*GetBuffer(0), 8), (std::vector<uint8_t>{7, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(GetBuffer(0)->usedSize, 8);
    // The used size does not shrink: 0 leaves it at 8. A value above the buffer's size is cut to
    // that size, so 20 gives 16 below.
    BufCall("buffer_set_used_size", {b, Val(0)});
    EXPECT_EQ(GetBuffer(0)->usedSize, 8);
    BufCall("buffer_set_used_size", {b, Val(20)});
    EXPECT_EQ(GetBuffer(0)->usedSize, 16);
    BufCall("buffer_resize", {b, Val(32)});
    EXPECT_TRUE(BufCall("buffer_get_size", {b}).isNum(32));
    // Resizing keeps the contents, here the second 7 written by the fill.
    EXPECT_EQ(GetBuffer(0)->data[4], 7);
    // Asked for after the resize, because growing may move the data and leave an earlier address
    // pointing to freed memory.
    const Val address = BufCall("buffer_get_address", {b});
    EXPECT_EQ(address.kind(), VALUE_PTR);
    EXPECT_EQ(address.raw()->ptr, GetBuffer(0)->data);
    // The place in the list is the type number. Types 0, 11, 13 and 14 have no fixed size and
    // answer 0.
    const int32_t sizes[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0, 0};
    for (int32_t t = 0; t <= 14; ++t) EXPECT_TRUE(BufCall("buffer_sizeof", {Val(t)}).isNum(sizes[t])) << t;
}

TEST_F(BufferBuiltins, CopyHashesAndBase64)
{
    const Val a = Create(8);
    const Val d = Create(0, buffer_grow);
    // The text type writes no terminator, so the used size becomes 3.
    BufCall("buffer_write", {a, Val(BUFFER_TEXT), Val("abc")});
    // Copying to offset 1 makes the empty growing buffer long enough and leaves byte 0 zero.
    EXPECT_TRUE(BufCall("buffer_copy", {a, Val(0), Val(3), d, Val(1)}).isNum(0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(GetBuffer(1)->data), 4), std::string("\0abc", 4));
    // This is 0xCADBBE3D, the complement of the usual CRC-32 of "abc", 0x352441C2: the final
    // inversion is not applied. The two digests below are the standard ones.
    EXPECT_TRUE(BufCall("buffer_crc32", {a, Val(0), Val(3)}).isNum(3403398717.0));
    EXPECT_TRUE(BufCall("buffer_md5", {a, Val(0), Val(3)}).isStr("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_TRUE(BufCall("buffer_sha1", {a, Val(0), Val(3)}).isStr("a9993e364706816aba3e25717850c26c9cd0d89d"));
    // Size -1 takes the three used bytes, not all eight of the buffer, so the result has just four
    // characters.
    EXPECT_TRUE(BufCall("buffer_base64_encode", {a, Val(0), Val(-1)}).isStr("YWJj"));

    // Decoding makes a new growing buffer in the lowest free slot, 2 here, since 0 and 1 are
    // taken.
    const Val decoded = BufCall("buffer_base64_decode", {Val("YWJj")});
    EXPECT_TRUE(decoded.isNum(2));
    EXPECT_EQ(GetBuffer(2)->kind, buffer_grow);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(GetBuffer(2)->data), 3), "abc");
    // Empty text gives -1 and takes no slot, as the next check shows.
    EXPECT_TRUE(BufCall("buffer_base64_decode", {Val("")}).isNum(-1));
    EXPECT_EQ(GetBuffer(3), nullptr);
    // The _ext form writes into an existing buffer instead. At offset 6 the two decoded bytes just
    // fill the last places of the eight.
    BufCall("buffer_base64_decode_ext", {a, Val("eHk="), Val(6)});
    EXPECT_EQ(std::string(reinterpret_cast<char*>(GetBuffer(0)->data + 6), 2), "xy");
}

TEST_F(BufferBuiltins, CompressKeepsTheSourceKind)
{
    const Val fast = Create(64, buffer_fast);
    const Val fixed = Create(64, buffer_fixed, 4);
    for (int i = 0; i < 64; ++i) {
        // Both sources get the same repeating bytes 0 to 3, one by writing in sequence and the
        // other by poking at offsets, because an alignment of 4 would spread sequential writes
        // apart.
        BufCall("buffer_write", {fast, Val(BUFFER_U8), Val(i % 4)});
        BufCall("buffer_poke", {fixed, Val(i), Val(BUFFER_U8), Val(i % 4)});
    }
    const Val packedFast = BufCall("buffer_compress", {fast, Val(0), Val(-1)});
    ASSERT_GE(packedFast.num(), 0);
    IBuffer* pf = GetBuffer(static_cast<int32_t>(packedFast.num()));
    EXPECT_EQ(pf->kind, buffer_fast);
    // The result of a fast source has its position at the end of the packed data. That of a fixed
    // source, below, starts at position 0 and has its used size set to the full size.
    EXPECT_TRUE(BufCall("buffer_tell", {packedFast}).isNum(pf->size));

    const Val packedFixed = BufCall("buffer_compress", {fixed, Val(0), Val(-1)});
    IBuffer* px = GetBuffer(static_cast<int32_t>(packedFixed.num()));
    EXPECT_EQ(px->kind, buffer_fixed);
    EXPECT_EQ(px->alignment, 4);
    EXPECT_EQ(px->position, 0);
    EXPECT_EQ(px->usedSize, px->size);

    // Decompressing gives exactly the 64 source bytes again, compared with the fixed buffer in
    // slot 1.
    const Val unpacked = BufCall("buffer_decompress", {packedFixed});
    IBuffer* u = GetBuffer(static_cast<int32_t>(unpacked.num()));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->size, 64);
    EXPECT_EQ(std::memcmp(u->data, GetBuffer(1)->data, 64), 0);

    // Nothing has been written to this buffer, so there is nothing to compress, and its zero bytes
    // are no compressed data either. Both calls answer -1.
    const Val empty = Create(8);
    EXPECT_TRUE(BufCall("buffer_compress", {empty, Val(0), Val(-1)}).isNum(-1));
    EXPECT_TRUE(BufCall("buffer_decompress", {empty}).isNum(-1));
}

TEST_F(BufferBuiltins, ExtensionContentServices)
{
    const Val b = Create(4, buffer_grow);
    void* data = nullptr;
    // Starts at -1 so that the 0 written by the call can be told apart from an untouched variable.
    int32_t size = -1;
    // An empty buffer counts as success, with a null pointer and size 0. Only an index without a
    // buffer gives false.
    EXPECT_TRUE(Buffer_GetContent(0, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    // Three bytes at offset 2 end at 5, which is both the result and more than the initial size of
    // 4, so the buffer has to grow.
    EXPECT_EQ(Buffer_SetContent(0, 2, "xyz", 3, true, false), 5);
    EXPECT_TRUE(Buffer_GetContent(0, &data, &size));
    ASSERT_EQ(size, 5);
    EXPECT_EQ(std::string(static_cast<char*>(data), 5), std::string("\0\0xyz", 5));
    // The contents come as a separate block that the caller must free through the same allocator.
    MemoryManager::Free(data);
    void* b0 = Buffer_Get(0);
    ASSERT_EQ(b0, GetBuffer(0));
    EXPECT_EQ(Buffer_Data(b0), GetBuffer(0)->data);
    // Setting the contents has not moved the read and write position.
    EXPECT_EQ(Buffer_Tell(b0), 0);
    EXPECT_EQ(Buffer_Get(9), nullptr);
    EXPECT_FALSE(Buffer_GetContent(9, &data, &size));
    EXPECT_EQ(Buffer_SetContent(9, 0, "x", 1, true, false), -1);
}

TEST_F(BufferBuiltins, AsynchronousEventsDeleteTheBufferTheyCarry)
{
    // Clears out events left by earlier tests, so the second dispatch below handles only the one
    // posted here.
    AsyncRequests_Dispatch([](int32_t) {});
    const Val b = Create(4);
    const Val map = Call("ds_map_create");
    // Posting only queues the event, so buffer 0 is still there afterwards.
    PostAsyncMapBufferEvent(static_cast<int32_t>(map.num()), 0, 70);
    EXPECT_NE(GetBuffer(0), nullptr);
    // Delivering the event ends the buffer's life even though the handler does nothing, so whoever
    // posts a buffer gives up its ownership.
    AsyncRequests_Dispatch([](int32_t) {});
    EXPECT_EQ(GetBuffer(0), nullptr);
}

} // namespace
