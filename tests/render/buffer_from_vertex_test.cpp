/*
 * Copies the bytes of a vertex buffer into ordinary buffers through the script functions, and
 * checks sizes, offsets, clipping and error texts. The fixture fills one vertex buffer with
 * recognisable x values, so that a copied vertex can be told by its position. Buffers made by a
 * test go through Keep, which hands them to TearDown for deletion. The refusal test changes the
 * shared vertex buffer step by step, so the order of its parts matters.
 */
#include "vertex_test_util.h"

namespace {

// An 8-vertex buffer of 2D position and colour (stride 12) whose vertex i
// holds x = i.
class BufferFromVertex : public ::testing::Test {
protected:
    // Two floats of position and four bytes of colour make the stride of 12, so the eight vertices
    // take 96 bytes. The format has to exist before vertex_begin, and the tests read the data
    // after vertex_end.
    void SetUp() override
    {
        EnsureVertexRegistered();
        format = MakeFormat({"position", "colour"});
        vb = static_cast<int32_t>(VCall("vertex_create_buffer").num());
        VCall("vertex_begin", {vb, format});
        for (int i = 0; i < 8; ++i) {
            VCall("vertex_position", {vb, i, 0});
            VCall("vertex_colour", {vb, 0xFFFFFF, 1});
        }
        VCall("vertex_end", {vb});
    }
    void TearDown() override
    {
        // The check lets a test delete the vertex buffer itself without a second deletion here.
        if (VertexBuffer_Get(vb) != nullptr) VCall("vertex_delete_buffer", {vb});
        for (int32_t b : made) BufCall("buffer_delete", {b});
    }
    // Notes the index for deletion and returns it, so that a creating call can be wrapped in
    // place. The index is noted before the test looks at the result, so a failed assertion
    // afterwards does not leak the buffer.
    int32_t Keep(const Val& index)
    {
        made.push_back(static_cast<int32_t>(index.num()));
        return made.back();
    }
    // Reads x from the first four bytes of a vertex. The copy through memcpy avoids a float access
    // at an address that may not be aligned. It holds only for data that starts at offset 0 of the
    // buffer.
    static float XOfVertex(const IBuffer* b, int32_t vertex)
    {
        float x;
        std::memcpy(&x, b->data + vertex * 12, 4);
        return x;
    }

    int32_t format = -1;
    int32_t vb = -1;
    std::vector<int32_t> made;
};

TEST_F(BufferFromVertex, WholeBufferIsCopiedIntoANewBuffer)
{
    const IBuffer* b = GetBuffer(Keep(BufCall("buffer_create_from_vertex_buffer", {vb, buffer_fixed, 4})));
    ASSERT_NE(b, nullptr);
    // 8 vertices of 12 bytes; the fixed buffer is made exactly as large as the data.
    EXPECT_EQ(b->size, 96);
    EXPECT_EQ(b->usedSize, 96);
    EXPECT_EQ(b->alignment, 4);
    EXPECT_EQ(XOfVertex(b, 7), 7.0f);
    // Byte 8 is the first colour byte of vertex 0, right after its two position floats, so this
    // shows that whole vertices were copied and not just positions.
    EXPECT_EQ(b->data[8], 0xFF);
}

TEST_F(BufferFromVertex, RangeIsCutToTheVerticesThere)
{
    // The last two arguments are the first vertex and the count. With vertices 0 to 7 present, a
    // start of 8 is already out of range, even for a single vertex.
    EXPECT_EQ(BufCallError("buffer_create_from_vertex_buffer_ext", {vb, buffer_fixed, 1, 8, 1}),
              "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
    const IBuffer* b = GetBuffer(Keep(BufCall("buffer_create_from_vertex_buffer_ext", {vb, buffer_grow, 1, 6, 10})));
    ASSERT_NE(b, nullptr);
    // Ten vertices are asked for from vertex 6, but only 6 and 7 are there, so two vertices or 24
    // bytes are copied. A count that is too large is cut, unlike a start that is too large, which
    // is an error.
    EXPECT_EQ(b->size, 24);
    EXPECT_EQ(XOfVertex(b, 0), 6.0f);
    EXPECT_EQ(XOfVertex(b, 1), 7.0f);
}

TEST_F(BufferFromVertex, CopyIntoAnExistingBufferAtAnOffset)
{
    const int32_t fixed = Keep(BufCall("buffer_create", {40, buffer_fixed, 1}));
    // Vertices 2 and 3 go to byte 4 and fill bytes 4 to 27. The x of vertex 3 is therefore at 4 +
    // 12 = 16, and byte 28 is the first one left untouched.
    BufCall("buffer_copy_from_vertex_buffer", {vb, 2, 2, fixed, 4});
    const IBuffer* b = GetBuffer(fixed);
    float x;
    std::memcpy(&x, b->data + 4, 4);
    EXPECT_EQ(x, 2.0f);
    std::memcpy(&x, b->data + 16, 4);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(b->data[28], 0); // only the two vertices

    // A grow buffer takes the rest of the vertices from the first one on.
    const int32_t grow = Keep(BufCall("buffer_create", {1, buffer_grow, 1}));
    BufCall("buffer_copy_from_vertex_buffer", {vb, 5, 100, grow, 0});
    // From vertex 5 three vertices remain of the 100 asked for, so the buffer grows from 1 byte to
    // 36 and its last vertex is number 7.
    EXPECT_EQ(GetBuffer(grow)->size, 36);
    EXPECT_EQ(XOfVertex(GetBuffer(grow), 2), 7.0f);
}

TEST_F(BufferFromVertex, Refusals)
{
    // Never given any vertices, so it exists but is empty, which has an error text of its own
    // apart from that of a missing buffer.
    const int32_t empty = static_cast<int32_t>(VCall("vertex_create_buffer").num());
    const int32_t dest = Keep(BufCall("buffer_create", {16, buffer_grow, 1}));
    // Each case spoils one argument and leaves the others valid, so the message can come from that
    // check alone. Indices raised by 1000 stand for buffers that do not exist.
    const struct {
        const char* name;
        std::vector<Val> args;
        const char* message;
    } cases[] = {
        {"buffer_create_from_vertex_buffer", {vb + 1000, buffer_fixed, 1},
         "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer", {empty, buffer_fixed, 1},
         "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer", {vb, buffer_fixed, 0},
         "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer", {vb, buffer_fixed, 1025},
         "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext", {-1, buffer_fixed, 1, 0, 1},
         "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer_ext", {empty, buffer_fixed, 1, 0, 1},
         "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer_ext", {vb, buffer_fixed, 2048, 0, 1},
         "buffer_create_from_vertex_buffer_ext: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext", {vb, buffer_fixed, 1, 0, 0},
         "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext", {vb, buffer_fixed, 1, -1, 1},
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {vb + 1000, 0, 1, dest, 0},
         "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
        {"buffer_copy_from_vertex_buffer", {empty, 0, 1, dest, 0},
         "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."},
        {"buffer_copy_from_vertex_buffer", {vb, 0, -2, dest, 0},
         "buffer_copy_from_vertex_buffer: Specified number of verts invalid."},
        {"buffer_copy_from_vertex_buffer", {vb, 9, 1, dest, 0},
         "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {vb, 0, 1, dest + 1000, 0},
         "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { CallArgs(c.name, c.args); }), c.message) << c.name;
    // TearDown knows only the fixture's vertex buffer and the kept buffers, so this one has to be
    // deleted here.
    VCall("vertex_delete_buffer", {empty});

    VertexBuffer_Get(vb)->frozen = 1; // as after a freeze, with the data still there
    EXPECT_EQ(BufCallError("buffer_create_from_vertex_buffer", {vb, buffer_fixed, 1}),
              "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.");
    EXPECT_EQ(BufCallError("buffer_create_from_vertex_buffer_ext", {vb, buffer_fixed, 1, 0, 1}),
              "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer.");
    EXPECT_EQ(BufCallError("buffer_copy_from_vertex_buffer", {vb, 0, 1, dest, 0}),
              "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.");
    // Thawed again so that the calls below get past the frozen check and reach the one for the
    // format.
    VertexBuffer_Get(vb)->frozen = 0;

    // A deleted format leaves the vertex bytes without a stride.
    VCall("vertex_format_delete", {format});
    EXPECT_EQ(BufCallError("buffer_create_from_vertex_buffer", {vb, buffer_fixed, 1}),
              "buffer_create_from_vertex_buffer: vertex format is invalid.");
    EXPECT_EQ(BufCallError("buffer_create_from_vertex_buffer_ext", {vb, buffer_fixed, 1, 0, 1}),
              "buffer_create_from_vertex_buffer_ext: vertex format is invalid.");
    EXPECT_EQ(BufCallError("buffer_copy_from_vertex_buffer", {vb, 0, 1, dest, 0}),
              "buffer_copy_from_vertex_buffer: vertex format is invalid.");
}

} // namespace
