// State reports: the diff of two states names only real differences
// (single-precision numbers, shared structs compared once) and still
// compares frame and length when a section cannot be read; the summary
// lists the instances, inputs and generator.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../core/capture_console.h"
#include "object/instance.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_manager.h"
#include "rollback/rollback_report.h"
#include "rollback_game_fixture.h"
#include "room/room_instances.h"
#include "value/property_model.h"

namespace {

// The console is swapped for a capture of the fixture's own, so the reports can be compared as
// text.
class RollbackReportTest : public RollbackGameTest {
protected:
    void SetUp() override
    {
        RollbackGameTest::SetUp();
        StartGame();
        m_previous = OutputConsole;
        OutputConsole = &m_capture;
    }
    void TearDown() override
    {
        // m_capture dies with the fixture, so the global pointer has to leave it before then.
        OutputConsole = m_previous;
        RollbackGameTest::TearDown();
    }
    // SaveGameState allocates both buffers and the caller releases them with free. The state is
    // copied into a vector first, so a test can hold several states side by side; the extra buffer
    // is dropped because the reports do not take it.
    std::vector<uint8_t> Save()
    {
        uint8_t* bytes = nullptr;
        int32_t length = 0;
        void* extra = nullptr;
        int32_t extraLength = 0;
        RollbackGameCallbacks()->SaveGameState(&bytes, &length, &extra, &extraLength);
        std::vector<uint8_t> out(bytes, bytes + length);
        std::free(bytes);
        std::free(extra);
        return out;
    }
    std::string Diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        // Cleared so that each call returns only its own report.
        m_capture.text.clear();
        RollbackStateDiff(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
        return m_capture.text;
    }
    CaptureConsole m_capture;
    IDebugConsole* m_previous = nullptr;
};

TEST_F(RollbackReportTest, IdenticalStatesGiveOnlyTheFrameLines)
{
    CInstance* p = Room_CreateInstance(3, 4, 0);
    AsObject(p)->AddReal("hp", 1);
    const std::vector<uint8_t> state = Save();
    // No byte differs, so the reported position is the length of the state.
    EXPECT_EQ(Diff(state, state), "============= Diff =============\nDiff at byte position " +
                                       std::to_string(state.size()) + "\n=========== End Diff ===========\n");
}

TEST_F(RollbackReportTest, DifferencesAreNamedByFieldAndPath)
{
    CInstance* p = Room_CreateInstance(3, 4, 0);
    RValue shared;
    NewPlainObject(&shared);
    shared.pObj->AddReal("hp", 1);
    // Both variables hold the same struct and not copies, so changing hp through shared changes it
    // under a and b alike.
    AsObject(p)->AddRValue("a", &shared, 0);
    AsObject(p)->AddRValue("b", &shared, 0);
    AsObject(p)->AddReal("tiny", 1.0);
    const std::vector<uint8_t> before = Save();
    p->i_x = 5;
    shared.pObj->AddReal("hp", 2);
    // 1.0 and 1.0 + 1e-9 become the same single-precision number, since the spacing of such
    // numbers near 1 is about 1e-7. No difference may be reported for tiny.
    AsObject(p)->AddReal("tiny", 1.0 + 1e-9);
    const std::string text = Diff(before, Save());
    EXPECT_NE(text.find("Instance 0 (player) diff in i_x: 3.000000 5.000000\n"), std::string::npos) << text;
    // The shared struct is compared once, under the first variable that holds it.
    EXPECT_NE(text.find("diff in varMap.a.varMap.hp: 1.000000 2.000000\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("varMap.b.varMap.hp"), std::string::npos) << text;
    EXPECT_EQ(text.find("tiny"), std::string::npos) << text;
}

TEST_F(RollbackReportTest, UnreadableSectionsStillCompareFrameAndLength)
{
    Room_CreateInstance(0, 0, 0);
    g_RollbackManager.current_frame = 3;
    const std::vector<uint8_t> good = Save();
    // Twenty bytes keep the frame number readable but cut the instances short. Byte 0 is the low
    // byte of the frame, so the second state claims frame 4 against 3.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 20);
    cut[0] = 4;
    const std::string text = Diff(good, cut);
    EXPECT_NE(text.find("Diff in current frame: base: 3 rollback: 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Diff in state len: base: " + std::to_string(good.size()) + " rollback: 20\n"),
              std::string::npos);
    EXPECT_NE(text.find("Couldn't deserialize rollback instances\n"), std::string::npos);
    // A section that cannot be read counts as holding no instances, hence 1 against 0.
    EXPECT_NE(text.find("Diff in number of instances: 1 != 0\n"), std::string::npos);
}

TEST_F(RollbackReportTest, SummaryListsInstancesInputsAndGenerator)
{
    Room_CreateInstance(2, 3, 0);
    g_RollbackManager.num_players = 1;
    g_RollbackInputs.inputBytes = 2;
    ResizeInputBuffers(1);
    // The record is filled after the resize, which could otherwise overwrite it. One player with 2
    // bytes gives the two values printed in hexadecimal as ab 01.
    g_RollbackInputs.lastFrame = {0xAB, 0x01};
    const std::vector<uint8_t> state = Save();
    m_capture.text.clear();
    StateSummary(state.data(), static_cast<int32_t>(state.size()));
    const std::string& text = m_capture.text;
    EXPECT_NE(text.find("number of instances: 1\n- player, x: 2.000000, y: 3.000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ninput data:\nab 01 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("random state:\nseed: "), std::string::npos) << text;
}

} // namespace
