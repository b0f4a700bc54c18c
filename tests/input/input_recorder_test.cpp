// The script-driven input recorder: frames recorded with the generator's
// state, saved compressed into the save area, loaded and played back in
// place of live input with the same random numbers, the stop event at the
// end, and the refusals it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/capture_console.h"
#include "../core/files_test_env.h"
#include "core/random_well512.h"
#include "data/async_request.h"
#include "input/input_recorder.h"
#include "input/input_state.h"
#include "input/input_update.h"
#include "input/window_input.h"

namespace {

constexpr int32_t kA = 65;
// The dispatch callback in the replay test captures nothing, so it collects its results here. The
// vector outlives a single test, which is why SetUp empties it.
std::vector<int32_t> g_Subtypes;

class InputRecorderTest : public FileAreaTest {
protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        previous_ = OutputConsole;
        OutputConsole = &log_;
        IO_Init();
        // Requests still queued from earlier work go to a callback that drops them, so the replay
        // test can expect exactly one entry.
        AsyncRequests_Dispatch([](int32_t) {});
        g_Subtypes.clear();
    }
    void TearDown() override
    {
        IO_Finish();
        AsyncRequests_Dispatch([](int32_t) {});
        // The global console pointer must be put back before the fixture dies, since log_ is a
        // member of it.
        OutputConsole = previous_;
        FileAreaTest::TearDown();
    }
    CaptureConsole log_;
    IDebugConsole* previous_ = nullptr;
};

TEST_F(InputRecorderTest, RecordedFramesAndRandomNumbersReplay)
{
    RandomWell512::SetSeed(1234);
    IO_StartRecordingToBuffer(5);  // mouse of device 0 and the keyboard
    // Drawn after recording starts and kept as the reference: loading must bring the generator
    // back to the point just before this draw.
    const uint32_t firstRandom = RandomWell512::Next();
    IO_Update();
    IO_KeyDown(kA, false);
    IO_MouseMove(40, 50);
    IO_Update();
    IO_KeyUp(kA);
    IO_Update();
    IO_SaveRecording("replay.bin");
    EXPECT_FALSE(IO_IsRecording());
    EXPECT_TRUE(std::filesystem::exists(save + "replay.bin"));

    // Another seed and another mouse position make sure that what replays comes from the file and
    // not from leftover state.
    RandomWell512::SetSeed(99);
    IO_MouseMove(1, 1);
    IO_LoadPlayback("replay.bin");
    EXPECT_NE(log_.text.find("Found input playback of 3 frames \n"), std::string::npos);
    // The generator is already restored by the load, before playback starts.
    EXPECT_EQ(RandomWell512::Next(), firstRandom);
    IO_StartPlayback();
    ASSERT_TRUE(IO_IsPlayingBack());
    std::vector<bool> held;
    std::vector<int32_t> mouseX;
    for (int frame = 0; frame < 3; ++frame) {
        IO_Update();
        held.push_back(IO_KeyCheck(kA));
        mouseX.push_back(g_InputVariables.mouseX);
    }
    // The three recorded updates were idle, A down with the mouse at (40, 50), and A up, so A is
    // held in the middle frame alone.
    EXPECT_EQ(held, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(mouseX[1], 40);
    EXPECT_TRUE(IO_IsPlayingBack());
    // Playback is still on after the last recorded frame; it takes a fourth update, which finds no
    // frame left, to end it and queue the stop event.
    IO_Update();
    EXPECT_FALSE(IO_IsPlayingBack());
    AsyncRequests_Dispatch([](int32_t subtype) { g_Subtypes.push_back(subtype); });
    EXPECT_EQ(g_Subtypes, std::vector<int32_t>{75});
}

TEST_F(InputRecorderTest, RefusalsAreLoggedAndChangeNothing)
{
    IO_SaveRecording("none.bin");
    EXPECT_NE(log_.text.find("Unable to find RecordBuffer, can't save recording\n"), std::string::npos);
    IO_StartRecordingToBuffer(0);
    IO_StartRecordingToBuffer(0);
    EXPECT_NE(log_.text.find("Input already recording, can't record\n"), std::string::npos);
    IO_StartPlayback();
    EXPECT_NE(log_.text.find("Input already recording, can't playback\n"), std::string::npos);
    EXPECT_FALSE(IO_IsPlayingBack());
    IO_StopRecording();
    // Stopping ends the recording but keeps its buffer, so this start is refused for a different
    // reason than the one above.
    IO_StartRecordingToBuffer(0);
    EXPECT_NE(log_.text.find("Record buffer already set, can't record\n"), std::string::npos);

    // A recording of flags 0 holds only its header; playing it stops at once.
    IO_Update();
    IO_SaveRecording("empty.bin");
    IO_LoadPlayback("empty.bin");
    IO_StartPlayback();
    IO_Update();
    EXPECT_FALSE(IO_IsPlayingBack());

    IO_LoadPlayback("missing.bin");
    EXPECT_NE(log_.text.find("Unable to load file unable to playback input missing.bin\n"), std::string::npos);
}

} // namespace
