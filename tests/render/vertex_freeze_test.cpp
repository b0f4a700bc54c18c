// Freezing on the offscreen GL device: the vertices move into a GPU buffer
// and the data block goes.
#include <cstdlib>

#include "platform/window/gl_window.h"
#include "render/graphics_device.h"
#include "render/vertex_batch.h"
#include "vertex_test_util.h"

namespace {

// Opens the window and the device on the first call and remembers the outcome for the whole
// process. A failure is not retried, so the remaining tests of the fixture are skipped too.
bool HasDevice()
{
    static const bool ready = [] {
        // The last argument 0 keeps a driver already chosen in the environment. SDL reads the
        // variable when video starts, so it must be set before the window opens.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!GLWindow_Open(32, 32)) return false;
        GR_D3D_Init(0);
        return GR_D3D_HasDevice();
    }();
    return ready;
}

// Gives each test a 300-byte buffer with three finished vertices of 12 bytes, so 36 bytes are in
// use.
class VertexFreeze : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasDevice()) GTEST_SKIP() << "no OpenGL device on this machine";
        EnsureVertexRegistered();
        Vertex_SelectBuiltins(true);
        const int32_t format = MakeFormat({"position", "colour"});
        vb = static_cast<int32_t>(VCall("vertex_create_buffer_ext", {300}).num());
        VCall("vertex_begin", {vb, format});
        for (int i = 0; i < 3; ++i) {
            VCall("vertex_position", {vb, i, i});
            VCall("vertex_colour", {vb, 0xFFFFFF, 1});
        }
        VCall("vertex_end", {vb});
    }
    void TearDown() override
    {
        // Teardown also runs after a skipped setup, when vb is still -1 and there is nothing to
        // delete.
        if (VertexBuffer_Get(vb) != nullptr) VCall("vertex_delete_buffer", {vb});
    }
    int32_t vb = -1;
};

TEST_F(VertexFreeze, FrozenBufferKeepsItsCountsAndRefusesWriting)
{
    EXPECT_TRUE(VCall("vertex_freeze", {vb}).isNum(0));
    const VertexBuffer* b = VertexBuffer_Get(vb);
    EXPECT_EQ(b->data, nullptr);
    ASSERT_NE(b->gpuBuffer, nullptr);
    EXPECT_NE(b->gpuBuffer->buffer, 0u);
    // With the data block gone, the size and the vertex count have to come from the record itself.
    EXPECT_TRUE(VCall("vertex_get_buffer_size", {vb}).isNum(300));
    EXPECT_TRUE(VCall("vertex_get_number", {vb}).isNum(3));
    EXPECT_EQ(VError("vertex_freeze", {vb}), "vertex_freeze: Illegal vertex buffer specified.");
    EXPECT_EQ(VError("vertex_position", {vb, 0, 0}), "VERTEX BUILDER: Illegal vertex buffer specified.");
    EXPECT_EQ(VError("buffer_create_from_vertex_buffer", {vb, buffer_fixed, 1}),
              "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.");
}

TEST_F(VertexFreeze, FrozenBufferIsDrawnDirectlyUntilItsGpuBufferIsReleased)
{
    VCall("vertex_freeze", {vb});
    // Read after the freeze, so the difference counts only what the submits draw.
    const uint32_t before = g_BatchStats.drawCalls;
    VCall("vertex_submit", {vb, 4, -1});
    EXPECT_EQ(g_BatchStats.drawCalls, before + 1);
    EXPECT_EQ(Batch_VertexCount(), 0); // nothing went into the batch

    // After a restart released the GPU buffers there is nothing left to draw.
    VertexBuffer_ReleaseGpuBuffers();
    EXPECT_EQ(VertexBuffer_Get(vb)->gpuBuffer, nullptr);
    VCall("vertex_submit", {vb, 4, -1});
    EXPECT_EQ(g_BatchStats.drawCalls, before + 1);
}

TEST_F(VertexFreeze, FreezingNeedsTheBuilderEnded)
{
    const VertexBuffer* b = VertexBuffer_Get(vb);
    // Reopens the builder with the buffer's own format. It stays open until teardown deletes the
    // buffer; the refused freeze must leave both the data and the frozen flag as they were.
    VCall("vertex_begin", {vb, b->contentsFormatId});
    EXPECT_EQ(VError("vertex_freeze", {vb}), "vertex_freeze: must end the vertex builder first");
    EXPECT_EQ(b->frozen, 0);
    EXPECT_NE(b->data, nullptr);
}

} // namespace
