/*
 * Drives the vertex buffer functions by name, as a script would, and then inspects the
 * VertexBuffer behind the returned index. The normal path is to create a buffer, call vertex_begin
 * with a format, write the elements of each vertex, call vertex_end and then submit or freeze.
 * Vertex_SelectBuiltins switches globally between writers that check every element against the
 * format and writers that just append bytes. ConsoleText hands over the text logged so far and
 * empties it, so a second call shows only what is new.
 */
#include "render/vertex_batch.h"
#include "vertex_test_util.h"

namespace {

// A buffer being written in a format of 2D position, colour and texture
// coordinate (stride 20); deleted afterwards.
class VertexBuilder : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureVertexRegistered();
        Vertex_SelectBuiltins(true);
        format = MakeFormat({"position", "colour", "texcoord"});
        vb = static_cast<int32_t>(VCall("vertex_create_buffer").num());
        VCall("vertex_begin", {vb, format});
        // Drops text logged during the setup, so that a test sees its own warnings alone.
        ConsoleText();
    }
    void TearDown() override
    {
        // A test may have ended with the unchecked writers selected; the switch is global and must
        // not reach the next test.
        Vertex_SelectBuiltins(true);
        // The test may have deleted the buffer itself.
        if (VertexBuffer_Get(vb) != nullptr) VCall("vertex_delete_buffer", {vb});
    }
    VertexBuffer* Buf() const { return VertexBuffer_Get(vb); }
    // Writes one whole vertex of 20 bytes: position at 0, colour at 8, texture coordinate at 12.
    void WriteVertex(double x, double y)
    {
        On("vertex_position", {x, y});
        On("vertex_colour", {0x0000FF, 1.0});
        On("vertex_texcoord", {0.25, 0.75});
    }
    // Calls with the buffer as first argument.
    Val On(const char* name, std::initializer_list<Val> rest = {})
    {
        std::vector<Val> args{vb};
        args.insert(args.end(), rest);
        return CallArgs(name, args);
    }
    std::string OnError(const char* name, std::initializer_list<Val> rest = {})
    {
        return ErrorOf([&] { On(name, rest); });
    }

    int32_t format = -1;
    int32_t vb = -1;
};

TEST(VertexBufferTable, CapacitiesAndLowestFreeSlotReuse)
{
    const int32_t a = static_cast<int32_t>(VCall("vertex_create_buffer").num());
    const int32_t b = static_cast<int32_t>(VCall("vertex_create_buffer_ext", {10}).num());
    const int32_t c = static_cast<int32_t>(VCall("vertex_create_buffer_ext", {1000}).num());
    // 32768 bytes is the default. A request below 256 is raised to 256, and 1000 is taken as it
    // is.
    EXPECT_TRUE(VCall("vertex_get_buffer_size", {a}).isNum(32768));
    EXPECT_TRUE(VCall("vertex_get_buffer_size", {b}).isNum(256));
    EXPECT_TRUE(VCall("vertex_get_buffer_size", {c}).isNum(1000));
    EXPECT_TRUE(VCall("vertex_get_number", {b}).isNum(0));
    // The size is reported as an unsigned 32-bit number, so -1 reads 4294967295.
    EXPECT_EQ(VError("vertex_create_buffer_ext", {-1}), "vertex_create_buffer_ext: Illegal size 4294967295");

    VCall("vertex_delete_buffer", {a});
    VCall("vertex_delete_buffer", {b});
    EXPECT_EQ(VError("vertex_delete_buffer", {b}), "vertex_delete_buffer: Invalid vertex buffer specified");
    EXPECT_EQ(VError("vertex_get_buffer_size", {b}), "Vertex Buffer index is out of range");
    EXPECT_EQ(VError("vertex_get_number", {-1}), "vertex_get_number: specified vertex buffer doesn't exists");
    // Both a and b are free now, and the smaller index must come back first.
    EXPECT_TRUE(VCall("vertex_create_buffer").isNum(std::min(a, b)));
    VCall("vertex_delete_buffer", {std::min(a, b)});
    VCall("vertex_delete_buffer", {c});
}

TEST(VertexBufferTable, TableGrowsPastItsFirstSlots)
{
    // Forty buffers live at once, so the table has to grow while indices already handed out stay
    // valid. Taking the lowest free slot makes them rise.
    std::vector<int32_t> made;
    for (int i = 0; i < 40; ++i) made.push_back(static_cast<int32_t>(VCall("vertex_create_buffer_ext", {0}).num()));
    EXPECT_GE(VertexBuffer_TableSize(), 64);
    for (size_t i = 1; i < made.size(); ++i) EXPECT_GT(made[i], made[i - 1]);
    for (int32_t index : made) VCall("vertex_delete_buffer", {index});
}

TEST_F(VertexBuilder, CompleteVerticesLandInFormatLayout)
{
    WriteVertex(1.5, -2);
    On("vertex_position", {3, 4});
    // Multiplying by 1.0 passes the word as a double, since 0x80402010 does not fit a signed
    // 32-bit integer.
    On("vertex_argb", {Val(0x80402010u * 1.0)});
    On("vertex_texcoord", {1, 0});
    On("vertex_end");
    const VertexBuffer* b = Buf();
    EXPECT_TRUE(On("vertex_get_number").isNum(2));
    EXPECT_EQ(b->writeOffset, 40u);
    EXPECT_EQ(b->contentsFormatId, format);
    EXPECT_EQ(FloatAt(b, 0), 1.5f);
    EXPECT_EQ(FloatAt(b, 4), -2.0f);
    // The colour 0x0000FF has its red in the low byte, which is stored first, and alpha 1.0
    // becomes 0xFF in the fourth byte.
    EXPECT_EQ(b->data[8], 0xFF); // red, green, blue, alpha
    EXPECT_EQ(b->data[11], 0xFF);
    EXPECT_EQ(FloatAt(b, 16), 0.75f);
    EXPECT_EQ(FloatAt(b, 20), 3.0f);
    // The second vertex starts at 20, so its colour is at 20 + 8 = 28. vertex_argb stores the word
    // unchanged.
    EXPECT_EQ(WordAt(b, 28), 0x80402010u);
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(VertexBuilder, ColourAlphaIsClampedToAByte)
{
    // Alpha is clamped to 0 to 1 and scaled by 255 with truncation: 0.5 gives 127.5 and so 0x7F.
    const struct {
        double alpha;
        uint32_t word;
    } cases[] = {{1.5, 0xFF332211u}, {-1, 0x00332211u}, {0.5, 0x7F332211u}, {1.0, 0xFF332211u}};
    for (const auto& c : cases) {
        On("vertex_position", {0, 0});
        On("vertex_colour", {0x10332211, c.alpha}); // bits above the colour are dropped
        On("vertex_texcoord", {0, 0});
        // writeOffset already stands after the finished vertex, so going back 20 and on 8 finds
        // its colour.
        EXPECT_EQ(WordAt(Buf(), Buf()->writeOffset - 20 + 8), c.word) << c.alpha;
    }
}

TEST_F(VertexBuilder, OutOfOrderElementWarnsOnceAndStillCompletes)
{
    On("vertex_position", {0, 0});
    // Skips the colour, which the format declares before the texture coordinate.
    On("vertex_texcoord", {0.5, 0.5});
    EXPECT_EQ(ConsoleText(), "warning - vertex_texcoord - vertex buffer is being filled out of order, should be filled "
                             "in same order as format declaration\n");
    On("vertex_colour", {0, 1});
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_EQ(Buf()->vertexCount, 1u);
    // The value lies at the offset its format gives it, 12, not where the order of the calls would
    // put it.
    EXPECT_EQ(FloatAt(Buf(), 12), 0.5f);
}

TEST_F(VertexBuilder, WriterRefusals)
{
    // Leaves the vertex unfinished on purpose: the second position is refused because of it, and
    // so is vertex_end.
    On("vertex_position", {0, 0});
    EXPECT_EQ(OnError("vertex_position", {1, 1}),
              "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    EXPECT_EQ(OnError("vertex_normal", {0, 0, 1}), "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    EXPECT_EQ(OnError("vertex_float4", {0, 0, 0, 0}),
              "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    EXPECT_EQ(OnError("vertex_position", {0}), "VERTEX BUILDER: Illegal argument count");
    EXPECT_EQ(VError("vertex_position", {vb + 1000, 0, 0}), "VERTEX BUILDER: Illegal vertex buffer specified.");
    EXPECT_EQ(OnError("vertex_end"), "Must finish writing vertex before end.");

    // This buffer has had no vertex_begin, so it has no format to write in.
    const int32_t other = static_cast<int32_t>(VCall("vertex_create_buffer").num());
    EXPECT_EQ(VError("vertex_colour", {other, 0, 1}),
              "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    EXPECT_EQ(VError("vertex_begin", {other, 12345}), "Illegal vertex format specified");
    EXPECT_EQ(VError("vertex_begin", {-1, format}), "Illegal vertex buffer specified");
    EXPECT_EQ(VError("vertex_end", {-1}), "Illegal vertex buffer specified.");
    VCall("vertex_delete_buffer", {other});

    // A format deleted while it is written is noticed by the next write.
    VCall("vertex_format_delete", {format});
    EXPECT_EQ(VError("vertex_colour", {vb, 0, 1}), "VERTEX BUILDER: vertex format invalid\n\n");
}

TEST_F(VertexBuilder, BadValueIsReportedAfterItsElementWasMarked)
{
    // The element is marked as written before its values are read. After the bad value a retry is
    // therefore refused as a repeat.
    EXPECT_NE(VError("vertex_position", {vb, "x", 0}), "");
    EXPECT_EQ(OnError("vertex_position", {0, 0}),
              "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
}

TEST_F(VertexBuilder, RepeatedElementsFillInDeclarationOrder)
{
    VCall("vertex_format_begin");
    VCall("vertex_format_add_texcoord");
    VCall("vertex_format_add_texcoord");
    const int32_t twice = static_cast<int32_t>(VCall("vertex_format_end").num());
    On("vertex_begin", {twice});
    // The first call fills the coordinate at 0 and the second the one at 8, which completes the
    // 16-byte vertex.
    On("vertex_texcoord", {1, 2});
    On("vertex_texcoord", {3, 4});
    EXPECT_EQ(Buf()->vertexCount, 1u);
    EXPECT_EQ(FloatAt(Buf(), 8), 3.0f);
    EXPECT_EQ(ConsoleText(), "");
    // Type-only writers match by type, whatever the usage, and never warn.
    On("vertex_float2", {5, 6});
    On("vertex_float2", {7, 8});
    EXPECT_EQ(Buf()->vertexCount, 2u);
    EXPECT_EQ(FloatAt(Buf(), 28), 8.0f);
}

TEST_F(VertexBuilder, BlockGrowsByHalfPlusOneVertexAndKeepsItsBytes)
{
    // The requested 10 bytes become 256, so twelve vertices take 240 bytes and the thirteenth
    // would end at 260.
    const int32_t small = static_cast<int32_t>(VCall("vertex_create_buffer_ext", {10}).num());
    VCall("vertex_begin", {small, format});
    for (int i = 0; i < 13; ++i) {
        VCall("vertex_position", {small, i, 0});
        VCall("vertex_colour", {small, 0, 1});
        VCall("vertex_texcoord", {small, 0, 0});
    }
    const VertexBuffer* b = VertexBuffer_Get(small);
    EXPECT_EQ(b->capacity, 256u + 128u + 20u); // 12 vertices fit 256 bytes, the 13th grows it once
    EXPECT_EQ(FloatAt(b, 12 * 20), 12.0f);
    EXPECT_EQ(FloatAt(b, 5 * 20), 5.0f);
    // The part gained by growing is zeroed.
    EXPECT_EQ(b->data[b->capacity - 1], 0);
    VCall("vertex_delete_buffer", {small});
}

TEST_F(VertexBuilder, EndWithoutBeginLeavesNothingToSubmit)
{
    WriteVertex(0, 0);
    On("vertex_end");
    EXPECT_EQ(Buf()->contentsFormatId, format);
    // A second vertex_end has no format being built, so the buffer loses the contents format it
    // had and can no longer be submitted.
    On("vertex_end");
    EXPECT_EQ(OnError("vertex_submit", {4, -1}), "vertex_submit: Must finish with vertex_end() before submitting.");
}

TEST_F(VertexBuilder, SubmitRefusals)
{
    WriteVertex(0, 0);
    On("vertex_end");
    EXPECT_EQ(VError("vertex_submit", {vb, 4}), "vertex_submit: Illegal argument count");
    EXPECT_EQ(VError("vertex_submit", {vb + 1000, 4, -1}), "vertex_submit: Illegal vertex buffer specified.");
    for (int primitive : {0, 7})
        EXPECT_EQ(OnError("vertex_submit", {primitive, -1}), "vertex_submit: Primitive type error.") << primitive;

    const int32_t noColour = MakeFormat({"position", "texcoord"});
    On("vertex_begin", {noColour});
    On("vertex_position", {0, 0});
    On("vertex_texcoord", {0, 0});
    On("vertex_end");
    EXPECT_EQ(OnError("vertex_submit", {4, -1}), "vertex_submit: vertex format not supported by fixed function "
                                                 "emulation (at a minimum you need position and colour)");
    // The format is looked up at submit time, so deleting it changes the error from unsupported to
    // invalid.
    VCall("vertex_format_delete", {noColour});
    EXPECT_EQ(OnError("vertex_submit", {4, -1}), "vertex_submit: vertex format invalid");
}

TEST_F(VertexBuilder, FrozenBufferRefusesWritingButKeepsItsSizes)
{
    WriteVertex(0, 0);
    On("vertex_end");
    EXPECT_EQ(OnError("vertex_freeze", {1}), "vertex_freeze: Illegal argument count");
    // Begins the buffer anew, which discards the first vertex; that is why the count at the end is
    // 1 and not 2.
    On("vertex_begin", {format});
    EXPECT_EQ(OnError("vertex_freeze"), "vertex_freeze: must end the vertex builder first");
    WriteVertex(0, 0);
    On("vertex_end");
    Buf()->frozen = 1; // as after a freeze, with the data still there
    EXPECT_EQ(OnError("vertex_freeze"), "vertex_freeze: Illegal vertex buffer specified.");
    EXPECT_EQ(VError("vertex_position", {vb, 0, 0}), "VERTEX BUILDER: Illegal vertex buffer specified.");
    EXPECT_EQ(OnError("vertex_begin", {format}), "Illegal vertex buffer specified");
    EXPECT_EQ(OnError("vertex_end"), "Illegal vertex buffer specified.");
    EXPECT_EQ(OnError("vertex_submit", {6, -1}), "vertex_submit: Primitive type error.");
    EXPECT_TRUE(On("vertex_get_buffer_size").isNum(32768));
    EXPECT_TRUE(On("vertex_get_number").isNum(1));
}

TEST(VertexSubmit, LargeSubmitsSplitIntoWholePrimitives)
{
    // A chunk is limited to 16384 vertices and to 589824 bytes; at a stride of 36 both limits
    // meet, as 16384 * 36 = 589824. At 44 bytes, 589824 / 44 gives 13405, and taking off the
    // remainder modulo 3 leaves 13404. A result of 0 means that the submit is too large and cannot
    // be split.
    const struct {
        uint32_t count, stride;
        int32_t primitive;
        uint32_t chunk;
    } cases[] = {
        {100, 20, kPrimitiveTriangleStrip, 100},     // fits one batch
        {16383, 36, kPrimitiveLineStrip, 16383},     // just under both limits
        {20000, 36, kPrimitiveTriangleList, 16383},  // 16384 less its remainder modulo 3
        {20000, 36, kPrimitivePointList, 16384},
        {20000, 64, kPrimitiveLineList, 9216},       // 589824 bytes / 64
        {20000, 44, kPrimitiveTriangleList, 13404},  // 13405 less its remainder
        {20000, 36, kPrimitiveTriangleStrip, 0},     // strips and fans cannot be split
        {20000, 36, 6, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VertexBuffer_SubmitChunk(c.count, c.stride, c.primitive), c.chunk)
            << c.count << " x " << c.stride << " primitive " << c.primitive;
}

TEST_F(VertexBuilder, UnsplittableLargeSubmitLogsAndDrawsNothing)
{
    // 16384 vertices of 20 bytes are 327680 bytes, well below the byte limit, so it is the vertex
    // count that stops this submit.
    for (int i = 0; i < 16384; ++i) WriteVertex(i, 0);
    On("vertex_end");
    ConsoleText();
    On("vertex_submit", {5, -1});
    EXPECT_EQ(ConsoleText(), "vertex_submit()::size exceeds maximum allowable size\n");
}

TEST_F(VertexBuilder, UncheckedWritersAppendWhateverTheFormatDeclares)
{
    // Colour takes bytes 0 to 3 and position 4 to 11, a stride of 12.
    const int32_t colourFirst = MakeFormat({"colour", "position"});
    On("vertex_begin", {colourFirst});
    Vertex_SelectBuiltins(false);
    VCall("vertex_position", {vb, 1.0, 2.0}); // lands where the colour and the position start
    EXPECT_EQ(FloatAt(Buf(), 0), 1.0f);
    EXPECT_EQ(FloatAt(Buf(), 4), 2.0f);
    EXPECT_EQ(Buf()->vertexCount, 0u);
    // Adds 4 bytes to the 8 of the position; the stride of 12 is reached and the vertex counts.
    VCall("vertex_argb", {vb, Val(0xAABBCCDDu * 1.0)});
    EXPECT_EQ(Buf()->vertexCount, 1u);
    EXPECT_EQ(Buf()->writeOffset, 12u);
    VCall("vertex_ubyte4", {vb, 0x101, 2, 3, 4}); // low bytes only
    EXPECT_EQ(WordAt(Buf(), 12), 0x04030201u);
    // Unchecked calls ignore what the checking ones refuse.
    VCall("vertex_normal", {vb + 1000, 0, 0, 1});
    VCall("vertex_normal", {vb});

    Vertex_SelectBuiltins(true);
    EXPECT_EQ(VError("vertex_normal", {vb, 0, 0, 1}),
              "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
}

TEST_F(VertexBuilder, UncheckedWritersGrowForWhatTheyWrite)
{
    // A 4-byte format written with 16-byte values: the block still holds them.
    const int32_t narrow = MakeFormat({"colour"});
    const int32_t small = static_cast<int32_t>(VCall("vertex_create_buffer_ext", {0}).num());
    VCall("vertex_begin", {small, narrow});
    Vertex_SelectBuiltins(false);
    for (int i = 0; i < 100; ++i) VCall("vertex_float4", {small, i, i, i, i});
    const VertexBuffer* b = VertexBuffer_Get(small);
    // 100 writes of 16 bytes. The last float ends at byte 1600, so growth has to follow the bytes
    // written and not the 4-byte stride.
    EXPECT_EQ(b->writeOffset, 1600u);
    EXPECT_GE(b->capacity, 1600u);
    EXPECT_EQ(FloatAt(b, 1596), 99.0f);
    // Each write counts as one vertex, although 1600 bytes would hold 400 of the declared stride.
    EXPECT_EQ(b->vertexCount, 100u);
    VCall("vertex_delete_buffer", {small});
}

TEST_F(VertexBuilder, VertexBufferFromScriptBufferBytes)
{
    const int32_t buffer = static_cast<int32_t>(BufCall("buffer_create", {50, buffer_fixed, 1}).num());
    IBuffer* b = GetBuffer(buffer);
    for (int i = 0; i < 50; ++i) b->data[i] = static_cast<uint8_t>(i);
    // The bytes were stored directly, not through a buffer function, so the used size is set by
    // hand.
    b->usedSize = 50;
    const int32_t made = static_cast<int32_t>(VCall("vertex_create_buffer_from_buffer", {buffer, format}).num());
    const VertexBuffer* v = VertexBuffer_Get(made);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->capacity, 256u);
    // 50 / 20 gives two whole vertices. The 10 bytes left over are copied, as writeOffset and
    // data[49] show, but make no vertex.
    EXPECT_EQ(v->vertexCount, 2u);
    EXPECT_EQ(v->writeOffset, 50u);
    EXPECT_EQ(v->contentsFormatId, format);
    EXPECT_EQ(v->data[49], 49);
    // The buffer counts as finished: its contents have a format and nothing is being built.
    EXPECT_EQ(v->buildingFormatId, -1);
    VCall("vertex_delete_buffer", {made});

    EXPECT_EQ(VError("vertex_create_buffer_from_buffer", {buffer}),
              "vertex_create_buffer_from_buffer: Illegal argument count");
    EXPECT_EQ(VError("vertex_create_buffer_from_buffer", {buffer + 100, format}),
              "vertex_create_buffer_from_buffer: specified buffer doesn't exists");
    EXPECT_EQ(VError("vertex_create_buffer_from_buffer", {buffer, 77}),
              "vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
    BufCall("buffer_delete", {buffer});
}

TEST_F(VertexBuilder, VertexBufferFromScriptBufferRange)
{
    const int32_t buffer = static_cast<int32_t>(BufCall("buffer_create", {50, buffer_wrap, 1}).num());
    IBuffer* b = GetBuffer(buffer);
    for (int i = 0; i < 50; ++i) b->data[i] = static_cast<uint8_t>(i);
    // Two vertices from offset 30 wrap around to the start of the buffer.
    const int32_t made =
        static_cast<int32_t>(VCall("vertex_create_buffer_from_buffer_ext", {buffer, format, 30, 2}).num());
    const VertexBuffer* v = VertexBuffer_Get(made);
    ASSERT_NE(v, nullptr);
    // Exactly 2 * 20 bytes; the minimum of 256 seen with the other functions does not apply here.
    EXPECT_EQ(v->capacity, 40u);
    EXPECT_EQ(v->vertexCount, 2u);
    EXPECT_EQ(v->data[0], 30);
    // Source bytes 30 to 49 fill the first vertex, and the second continues with 0 to 19.
    EXPECT_EQ(v->data[19], 49);
    EXPECT_EQ(v->data[20], 0);
    EXPECT_EQ(v->data[39], 19);
    VCall("vertex_delete_buffer", {made});

    // Counts that make no block of 32-bit size.
    for (double count : {-1.0, 200000000.0})
        EXPECT_EQ(VError("vertex_create_buffer_from_buffer_ext", {buffer, format, 0, count}),
                  "vertex_create_buffer_from_buffer_ext: could not create vertex buffer")
            << count;
    EXPECT_EQ(VError("vertex_create_buffer_from_buffer_ext", {buffer, 77, 0, 1}),
              "vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
    BufCall("buffer_delete", {buffer});
}

} // namespace
