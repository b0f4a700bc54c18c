// The raw frame file: frames recorded by the input update are replayed in
// place of live input, record by record, and nothing changes past the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "input/input_update.h"
#include "input/input_state.h"
#include "input/raw_frame_file.h"
#include "input/window_input.h"

namespace {

constexpr int32_t kA = 65;

TEST(RawFrameFile, RecordedFramesReplayInPlaceOfLiveInput)
{
    const std::string path = ::testing::TempDir() + "raw_frames.bin";
    IO_Init();
    ASSERT_TRUE(InputRecording_Open(path, false));
    IO_Update();
    IO_KeyDown(kA, false);
    IO_MouseMove(12, -34);
    IO_MouseButtonDown(2, 0, 0);
    IO_MouseWheel(-1);
    IO_AddChar(0xE9);
    IO_Update();
    IO_KeyUp(kA);
    IO_Update();
    IO_Finish();

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), 3 * kRawFrameRecordSize);
    std::fclose(f);

    IO_Init();
    ASSERT_TRUE(InputRecording_Open(path, true));
    IO_KeyDown(66, false);   // live input is not used while playing back
    IO_Update();
    EXPECT_FALSE(IO_KeyCheck(66));
    EXPECT_FALSE(IO_KeyCheck(kA));
    IO_Update();
    EXPECT_TRUE(IO_KeyCheckPressed(kA));
    EXPECT_TRUE(IO_KeyCheck(kA));
    EXPECT_EQ(g_InputVariables.keyHeld, kA);
    EXPECT_TRUE(IO_MouseButtonCheckPressed(2, 0));
    EXPECT_TRUE(IO_WheelDownCheck());
    EXPECT_EQ(g_InputVariables.mouseX, 12);
    EXPECT_EQ(g_InputVariables.mouseY, -34);
    EXPECT_EQ(g_InputVariables.keyboardStringLength, 1);
    EXPECT_EQ(g_InputVariables.keyboardString[0], 0xE9u);
    EXPECT_EQ(g_InputVariables.lastChar, 0xE9);
    IO_Update();
    EXPECT_TRUE(IO_KeyCheckReleased(kA));
    EXPECT_FALSE(IO_KeyCheck(kA));
    EXPECT_TRUE(IO_MouseButtonCheck(2, 0));
    EXPECT_FALSE(IO_MouseButtonCheckPressed(2, 0));
    // Past the end only the one-frame flags are cleared.
    IO_Update();
    EXPECT_FALSE(IO_KeyCheckReleased(kA));
    EXPECT_TRUE(IO_MouseButtonCheck(2, 0));
    IO_Finish();
    std::remove(path.c_str());
    IO_Init();
}

TEST(RawFrameFile, PlaybackOfAMissingFileStillReplacesLiveInput)
{
    IO_Init();
    EXPECT_FALSE(InputRecording_Open(::testing::TempDir() + "no_such_dir/frames.bin", true));
    IO_Update();
    IO_KeyDown(kA, false);
    IO_Update();
    EXPECT_FALSE(IO_KeyCheck(kA));
    IO_Finish();
    IO_Init();
}

} // namespace
