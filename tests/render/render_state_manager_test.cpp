/*
 * Drives the render state manager through its static interface and checks which values become
 * pending, which reach the state block on a flush, and how the push and pop stack restores them.
 * Setters change the wanted values, AnyChange reports a difference from the applied ones, and
 * Flush hands the differences to g_D3DStateBlock. All of this state is global, so the fixture
 * resets and flushes around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "render/d3d_state_block.h"
#include "render/render_state_manager.h"

namespace {

using RS = RenderStateManager;

class RenderStateManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset alone could leave differences pending. The flush applies them, so a test starts
        // with AnyChange at 0 and can blame any later change on its own calls.
        RS::Reset();
        RS::Flush();
    }
    void TearDown() override
    {
        RS::Reset();
        RS::Flush();
    }
};

// Copies the float's bit pattern into the integer form in which states are stored, so 1.0f becomes
// 0x3F800000 rather than 1.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST_F(RenderStateManagerTest, DefaultsMatchTheDocumentedTable)
{
    struct Case {
        int32_t state;
        uint32_t value;
    };
    const Case render[] = {{1, 0},  {2, 3},  {4, 1},  {6, 5},  {7, 6},           {8, 0},           {9, 4},
                           {11, 5}, {12, 1}, {15, 0}, {18, Bits(1.0f)}, {24, 15}, {29, 8}, {31, 0xFFFFFFFFu},
                           {34, 5}, {35, 6}, {23, 3}, {16, 1}};
    for (const Case& c : render) EXPECT_EQ(RS::GetRenderState(c.state), c.value) << "render state " << c.state;
    const uint32_t sampler[10] = {1, 1, 1, 1, 1, Bits(0.0f), Bits(16.0f), Bits(0.0f), 16, 2};
    for (int32_t stage = 0; stage < 8; ++stage)
        for (int32_t s = 0; s < 10; ++s) EXPECT_EQ(RS::GetSamplerState(stage, s), sampler[s]);
}

TEST_F(RenderStateManagerTest, SettingAValueBackBeforeTheFlushLeavesNothingPending)
{
    // State 12 defaults to 1, so 0 is a real change and the following 1 matches the applied value
    // again.
    RS::SetRenderState(12, 0);
    EXPECT_NE(RS::AnyChange(), 0u);
    RS::SetRenderState(12, 1);
    EXPECT_EQ(RS::AnyChange(), 0u);

    // Sampler index 53 (stage 5, state 3) and 79 (stage 7, state 9, in the
    // mask's second word): setting either back clears its own bit.
    for (const auto& [stage, state] : {std::pair{5, 3}, std::pair{7, 9}}) {
        // The defaults of states 3 and 9 are 1 and 2, so writing 0 differs in both rounds. The
        // index is stage * 10 + state: 5 * 10 + 3 = 53 and 7 * 10 + 9 = 79.
        RS::SetSamplerState(stage, state, 0);
        EXPECT_EQ(RS::AnyChange(), 1u) << stage;
        RS::SetSamplerState(stage, state, RS::GetAppliedSamplerState(stage, state));
        EXPECT_EQ(RS::AnyChange(), 0u) << stage;
    }
}

TEST_F(RenderStateManagerTest, OutOfRangeSamplerStatesAreIgnoredAndReadAsZero)
{
    RS::SetSamplerState(8, 0, 0);
    RS::SetSamplerState(0, 10, 0);
    RS::SetSamplerState(-1, 0, 0);
    EXPECT_EQ(RS::AnyChange(), 0u);
    EXPECT_EQ(RS::GetSamplerState(8, 0), 0u);
    EXPECT_EQ(RS::GetSamplerState(0, 10), 0u);
    EXPECT_EQ(RS::GetRenderState(36), 0u);
}

TEST_F(RenderStateManagerTest, FlushHandsOnlyChangesToTheStateBlock)
{
    RS::SetRenderState(6, 2);
    RS::SetSamplerState(2, 0, 0);
    RS::SetSamplerState(2, 9, 1);
    // Written straight into the block behind the manager's back. If the flush handed over
    // unchanged states too, this marker would be replaced by the default 6.
    g_D3DStateBlock.destBlend = 99;
    RS::Flush();
    EXPECT_EQ(g_D3DStateBlock.srcBlend, 2u);
    EXPECT_EQ(g_D3DStateBlock.destBlend, 99u) << "an unchanged state is not handed over again";
    EXPECT_EQ(g_D3DStateBlock.samplers[2].magFilter, 0u);
    EXPECT_EQ(RS::GetAppliedSamplerState(2, 9), 1u) << "the mip mode is applied but never handed to a sampler";
    EXPECT_EQ(RS::AnyChange(), 0u);
}

TEST_F(RenderStateManagerTest, TheStackHoldsThirtyOneLevelsAndRestoresThemInOrder)
{
    // Each level stores its own number in one render state and one sampler state, so a level
    // restored out of order shows up as a wrong value.
    for (uint32_t i = 1; i <= 31; ++i) {
        RS::SetRenderState(10, i);
        RS::SetSamplerState(3, 8, i);
        RS::PushStates();
    }
    // The refused push must not store this 100; the peek below still finds 31, the last level that
    // fitted.
    RS::SetRenderState(10, 100);
    testing::internal::CaptureStdout();
    RS::PushStates();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("GPU state stack has run out of space"), std::string::npos);
    EXPECT_EQ(RS::PeekPrevState(10), 31u);

    for (uint32_t i = 31; i >= 1; --i) {
        RS::PopStates();
        EXPECT_EQ(RS::GetRenderState(10), i);
        EXPECT_EQ(RS::GetSamplerState(3, 8), i);
    }
    testing::internal::CaptureStdout();
    RS::PopStates();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Attempting to drop below bottom of GPU state stack"),
              std::string::npos);
    EXPECT_EQ(RS::GetRenderState(10), 1u) << "entry 0 is re-applied";

    testing::internal::CaptureStdout();
    // An empty stack yields 0 and not the current value, which is 1 for state 12 here.
    EXPECT_EQ(RS::PeekPrevState(12), 0u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("state stack is empty"), std::string::npos);
}

TEST_F(RenderStateManagerTest, PeekSeesThePushedValueAfterALaterChangeAndPopMarksOnlyDifferences)
{
    RS::SetRenderState(12, 0);
    RS::PushStates();
    RS::SetRenderState(12, 1);
    EXPECT_EQ(RS::PeekPrevState(12), 0u);
    // Applies the 1, so the 0 brought back by the pop is the one difference left for the second
    // flush.
    RS::Flush();
    RS::PopStates();
    // Only blending is handed over again: the block's other fields keep
    // what was written into them after the flush.
    g_D3DStateBlock.srcBlend = 99;
    g_D3DStateBlock.samplers[0].magFilter = 99;
    RS::Flush();
    EXPECT_FALSE(g_D3DStateBlock.blendEnable);
    EXPECT_EQ(g_D3DStateBlock.srcBlend, 99u);
    EXPECT_EQ(g_D3DStateBlock.samplers[0].magFilter, 99u);
}

TEST_F(RenderStateManagerTest, FilterAndRepeatSetBothStatesOfEveryStage)
{
    // All four states default to 1, so reading 0 proves that both calls reached every stage.
    RS::SetFilterAllStages(false);
    RS::SetRepeatAllStages(true);
    for (int32_t stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(RS::GetSamplerState(stage, 0), 0u);
        EXPECT_EQ(RS::GetSamplerState(stage, 1), 0u);
        EXPECT_EQ(RS::GetSamplerState(stage, 2), 0u);
        EXPECT_EQ(RS::GetSamplerState(stage, 3), 0u);
    }
}

} // namespace
