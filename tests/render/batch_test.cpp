/*
 * Queues vertices into the batch and checks, through the draw and vertex counters, the buffer list
 * and pixels read back, when queued geometry shares a draw and when it is split or flushed.
 * Reserving vertices can itself flush what is pending, and BatchFlush draws the rest. The counters
 * in g_BatchStats are global and not reset here, so the tests compare values taken before and
 * after a step.
 */
#include "render/d3d_functions.h"
#include "render/d3d_state_block.h"
#include "render/d3d_targets.h"
#include "render/render_state_manager.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"

namespace {

using BatchTest = DeviceTest;

// The closing flush makes the count cover draws made while queueing as well as the last pending
// one. Vertices pending before the call would be counted too, so a caller has to start with an
// empty batch.
uint32_t DrawsOf(void (*queue)())
{
    const uint32_t before = g_BatchStats.drawCalls;
    queue();
    BatchFlush();
    return g_BatchStats.drawCalls - before;
}

TEST_F(BatchTest, MatchingQuadsShareOneDrawAndAChangedTextureStartsAnother)
{
    D3DTexture* other = GR_D3D_CreateTextureFromPixels(reinterpret_cast<const uint8_t*>("\xff\xff\xff\xff"), 1, 1,
                                                       nullptr);
    QueueQuad(0, 0, 1, 1, 0xFFFFFFFFu);
    QueueQuad(0, 0, 1, 1, 0xFFFFFFFFu);
    QueueQuad(0, 0, 1, 1, 0xFFFFFFFFu);
    BatchFlush();
    EXPECT_EQ(DrawsOf([] {
                  QueueQuad(0, 0, 1, 1, 0xFFFFFFFFu);
                  QueueQuad(0, 0, 1, 1, 0xFFFFFFFFu);
              }),
              1u);
    const uint32_t before = g_BatchStats.drawCalls;
    QueueQuad(0, 0, 1, 1, 0xFFFFFFFFu);
    QueueQuad(0, 0, 1, 1, 0xFFFFFFFFu, other);
    BatchFlush();
    EXPECT_EQ(g_BatchStats.drawCalls - before, 2u);
    GR_D3D_FreeTexture(other);
}

TEST_F(BatchTest, StripsAndFansNeverJoinAndFansBecomeTriangleLists)
{
    // Joined in one draw, two line strips would gain a segment from the last vertex of the first
    // to the first vertex of the second.
    EXPECT_EQ(DrawsOf([] {
                  for (int i = 0; i < 2; ++i) {
                      auto* v = static_cast<ColourVertex*>(BatchAllocVertices(kPrimitiveLineStrip, nullptr, 16, 4));
                      for (int k = 0; k < 4; ++k) v[k] = {float(k), 0, 0, 0xFFFFFFFFu};
                  }
              }),
              2u);
    auto* v = static_cast<ColourVertex*>(BatchAllocVertices(6, nullptr, 16, 5));
    for (int k = 0; k < 5; ++k) v[k] = {float(k), float(k % 2), 0, 0xFFFFFFFFu};
    const uint32_t vertices = g_BatchStats.frameVertices;
    BatchFlush();
    // A fan of n vertices becomes n - 2 separate triangles: 5 vertices give 3 triangles, so 9
    // vertices are counted.
    EXPECT_EQ(g_BatchStats.frameVertices - vertices, 9u);
    // A fan of two vertices draws nothing but still empties the batch.
    BatchAllocVertices(6, nullptr, 16, 2);
    const uint32_t draws = g_BatchStats.drawCalls;
    BatchFlush();
    EXPECT_EQ(g_BatchStats.drawCalls, draws);
    EXPECT_EQ(Batch_VertexCount(), 0);
}

TEST_F(BatchTest, APendingStateChangeFlushesBeforeTheNextReservation)
{
    QueueQuad(0, 0, 1, 1, 0xFFFFFFFFu);
    EXPECT_EQ(Batch_VertexCount(), 6);
    RenderStateManager::SetRenderState(12, 1);
    EXPECT_FALSE(g_D3DStateBlock.blendEnable) << "the change waits for the flush";
    // This reservation draws the six pending vertices with blending still off and then applies the
    // change, so the count is 6 again and not 12.
    QueueQuad(0, 0, 1, 1, 0xFFFFFFFFu);
    EXPECT_TRUE(g_D3DStateBlock.blendEnable);
    EXPECT_EQ(Batch_VertexCount(), 6) << "the first quad was flushed";
    EXPECT_EQ(RenderStateManager::AnyChange(), 0u);
}

TEST_F(BatchTest, LargeReservationsGetABufferOfTheirOwnSize)
{
    struct Case {
        uint32_t format;
        int32_t size;
    };
    // 20000 vertices of 36 bytes need exactly the 720000 bytes expected. At 24 bytes they need
    // 480000, and the buffer expected is larger than that.
    for (const Case c : {Case{24, 589824}, Case{36, 720000}}) {
        // Fill the ring's buffers in this frame so a new one has to be made.
        const int32_t buffersBefore = Batch_BufferCount();
        for (int i = 0; i <= buffersBefore; ++i) {
            BatchAllocVertices(kPrimitiveTriangleList, nullptr, c.format, 20000);
            BatchFlush();
        }
        bool found = false;
        for (int32_t i = 0; i < Batch_BufferCount(); ++i) found = found || Batch_BufferSize(i) == c.size;
        EXPECT_TRUE(found) << "format " << c.format;
    }
}

} // namespace

namespace {

TEST_F(BatchTest, AnotherPlainFormatDrawsItsPositionsWithoutReadingPastAVertex)
{
    struct Vertex20 {
        float x, y, z, nx, ny;
    };
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 1);
    auto* v = static_cast<Vertex20*>(BatchAllocVertices(kPrimitiveTriangleList, nullptr, 20, 3));
    v[0] = {0, 0, 0, 0, 0};
    v[1] = {10, 0, 0, 0, 0};
    v[2] = {0, 10, 0, 0, 0};
    const uint32_t draws = g_BatchStats.drawCalls;
    BatchFlush();
    EXPECT_EQ(g_BatchStats.drawCalls, draws + 1);
    // Without colour data the colour input reads as (0, 0, 0, 1): opaque black.
    EXPECT_EQ(PixelAt(2, 2), 0xFF000000u);
    // The triangle ends at the diagonal x + y = 10, so this pixel keeps the clear colour.
    EXPECT_EQ(PixelAt(12, 12), 0xFF0000FFu);
}

} // namespace
