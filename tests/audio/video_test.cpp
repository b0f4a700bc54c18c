/*
 * Tests video playback from the script functions down to pixels and mixed sound, with small files
 * written by the video fixture. Surfaces are faked in a map, so the pixels copied to them can be
 * inspected without graphics. A decoding thread delivers pictures, while Frame runs the video step
 * and then dispatches the asynchronous events, whose types gather in g_VideoEvents. Timing is
 * real, so tests wait for a condition with a time limit instead of counting frames. Teardown shuts
 * the video down before it removes what the video uses.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../core/capture_console.h"
#include "audio/video_builtins.h"
#include "audio/video_player.h"
#include "data/async_request.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "mixer_fixture.h"
#include "value/ref_array.h"
#include "video_fixture.h"

namespace {

// The pixel store is sized at creation to four bytes per pixel, and that size later decides how
// much a write copies.
struct FakeSurface {
    int32_t width, height;
    std::vector<uint8_t> pixels;
};
std::map<int32_t, FakeSurface> g_FakeSurfaces;
// Not reset between tests, so a new surface never gets the id of an earlier one and a stale id
// cannot match by chance.
int32_t g_NextSurface = 10;
std::vector<std::string> g_VideoEvents;

// Called for each dispatched event. It ignores other subtypes, then walks the event's map under
// the data structure lock and keeps the value stored under "type".
void CollectVideoEvent(int32_t subtype)
{
    if (subtype != kAsyncEventVideo) return;
    DsLockGuard hold;
    const DsMap* map = DsMap_Get(g_AsyncLoadMapIndex);
    if (map == nullptr) return;
    for (const DsMapNode* n = map->First(); n != nullptr; n = map->Next(n))
        if (std::string(GetStringOrEmpty(&n->key)) == "type") g_VideoEvents.emplace_back(GetStringOrEmpty(&n->value));
}

// Both service tables work on the same map: the video creates and removes surfaces there, and the
// buffer code asks for their size and writes their pixels.
void InstallFakeSurfaces()
{
    VideoSurfaceServices video;
    video.exists = [](int32_t id) { return g_FakeSurfaces.count(id) != 0; };
    video.create = [](int32_t w, int32_t h) {
        const int32_t id = g_NextSurface++;
        g_FakeSurfaces[id] = FakeSurface{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
        return id;
    };
    video.remove = [](int32_t id) { g_FakeSurfaces.erase(id); };
    Video_SetSurfaceServices(video);
    BufferSurfaceServices buffers;
    buffers.exists = video.exists;
    buffers.getSize = [](int32_t id, int32_t* w, int32_t* h) {
        auto it = g_FakeSurfaces.find(id);
        if (it == g_FakeSurfaces.end()) return false;
        *w = it->second.width;
        *h = it->second.height;
        return true;
    };
    buffers.writePixels = [](int32_t id, const uint8_t* pixels) {
        FakeSurface& s = g_FakeSurfaces.at(id);
        // Copies as many bytes as the surface holds, so the source must have at least width *
        // height * 4.
        s.pixels.assign(pixels, pixels + s.pixels.size());
    };
    Buffer_SetSurfaceServices(buffers);
}

// Runs a script function with no instances and returns the number in its result. The value is read
// before the result is freed, and the arguments stay the caller's to free.
double Call(TRoutine routine, std::vector<RValue> args = {})
{
    RValue result{};
    routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    const double value = result.val;
    FreeRValue(&result);
    return value;
}

RValue Number(double value)
{
    RValue v{};
    InitReal(v, value);
    return v;
}

// The three numbers video_draw answers.
std::vector<double> Draw()
{
    RValue result{};
    F_video_draw(result, nullptr, nullptr, 0, nullptr);
    std::vector<double> out;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(result.kind, VALUE_ARRAY);
    for (int32_t i = 0; i < result.pRefArray->length; ++i) out.push_back(result.pRefArray->items[i].val);
    FreeRValue(&result);
    return out;
}

// One draw stage: the video step, then the asynchronous events of the frame.
void Frame()
{
    Video_Update();
    AsyncRequests_Dispatch(CollectVideoEvent);
}

// The condition is tested before the clock, so one that already holds costs no frame. The short
// sleep leaves time for the decoding thread.
bool RunFramesUntil(const std::function<bool()>& done, int milliseconds = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// As the tests below show, 0 is no video or a closing one, 1 is opened but not yet started, 2 is
// playing and 3 is paused.
double Status() { return Call(F_video_get_status); }

// Whether the decoding thread has delivered a first frame (read under the
// video lock that thread writes it under).
bool FrameGrabbed()
{
    std::lock_guard<std::mutex> hold(VideoMutex());
    // The grabber is tested before its size is read, and a size of 0 means that no picture has
    // been stored yet.
    return g_VideoPlayer->grabber && g_VideoPlayer->grabber->frameSize != 0;
}

// Gives each test a captured console, fake surfaces and a directory of its own. No mixer is set up
// here, which the volume checks below rely on.
class VideoTest : public testing::Test {
protected:
    void SetUp() override
    {
        previous_ = MainConsole;
        MainConsole = &console_;
        InstallFakeSurfaces();
        g_VideoEvents.clear();
        // The process id and the test's name keep test processes that run side by side from
        // sharing files.
        dir_ = std::filesystem::temp_directory_path() /
               ("zk_video_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }

    void TearDown() override
    {
        // The order matters. Drawing gives up the surface only once there is no video, and it
        // needs the surface services, so these are taken away after the check that the map is
        // empty. Events still queued are dispatched here so that they do not turn up in the next
        // test.
        Video_Shutdown();
        Draw();  // with no video the draw surface and its buffer go
        EXPECT_TRUE(g_FakeSurfaces.empty());
        AsyncRequests_Dispatch(CollectVideoEvent);
        Video_SetSurfaceServices({});
        Buffer_SetSurfaceServices({});
        MainConsole = previous_;
        std::filesystem::remove_all(dir_);
    }

    std::string Fixture(const VideoFixtureSpec& spec, const char* name = "clip.mkv")
    {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(WriteVideoFixture(path, spec));
        return path;
    }

    bool Open(const std::string& path)
    {
        RValue arg{};
        CreateStringRValue(&arg, path.c_str());
        Call(F_video_open, {arg});
        FreeRValue(&arg);
        // Tells whether a player exists afterwards, not whether this call started one: a refused
        // second open still gives true while the first video is there.
        return g_VideoPlayer != nullptr;
    }

    CaptureConsole console_;
    IDebugConsole* previous_ = nullptr;
    std::filesystem::path dir_;
};

TEST_F(VideoTest, Yuy2SamplesBecomeRgbaPixels)
{
    // Player and grabber are put together by hand, so samples can be fed in without opening a
    // file.
    g_VideoPlayer = new VideoPlayer();
    g_VideoPlayer->grabber = std::make_unique<VideoFrameGrabber>();
    g_VideoPlayer->width = 2;
    g_VideoPlayer->height = 1;
    g_VideoPlayer->stride = 4;
    struct Case {
        uint8_t y0, u, y1, v;
        uint8_t first[3], second[3];
    };
    // Four bytes hold two pixels, each with its own Y and both sharing U and V. Y runs from 16 to
    // 235, so 126 becomes (126 - 16) * 255 / 219, about 128. The last row drives channels below 0
    // and above 255 and expects them held at those limits.
    const Case cases[] = {
        {126, 128, 126, 128, {128, 128, 128}, {128, 128, 128}},  // mid grey
        {16, 128, 235, 128, {0, 0, 0}, {255, 255, 255}},         // black, white: each pixel its own Y
        {81, 90, 81, 240, {255, 0, 0}, {255, 0, 0}},              // red, clamped
        {0, 255, 255, 0, {0, 36, 237}, {74, 255, 255}},           // out of range both ways
    };
    for (const Case& c : cases) {
        const uint8_t sample[4] = {c.y0, c.u, c.y1, c.v};
        Video_ProcessSample(sample, sizeof(sample));
        uint8_t out[8] = {};
        ASSERT_TRUE(Video_CopyFrame(out, 2, 1));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(out[i], c.first[i]) << int(c.y0) << " channel " << i;
            EXPECT_EQ(out[4 + i], c.second[i]) << int(c.y1) << " channel " << i;
        }
        EXPECT_EQ(out[3], 255);
        EXPECT_EQ(out[7], 255);
    }

    // A full-size frame; a short sample converts the rows it holds and leaves the rest.
    g_VideoPlayer->width = 1280;
    g_VideoPlayer->height = 720;
    // Two bytes per pixel: 1280 * 2 = 2560.
    g_VideoPlayer->stride = 2560;
    const std::vector<uint8_t> row(2560 * 3, 128);
    // Three rows less two bytes, which cuts the last four-byte pair in half.
    Video_ProcessSample(row.data(), static_cast<uint32_t>(row.size()) - 2);
    // 1280 * 720 * 4 bytes: the size is that of the full picture, however short the sample was.
    EXPECT_EQ(g_VideoPlayer->grabber->frameSize, 3686400u);
    std::vector<uint8_t> frame(3686400);
    ASSERT_TRUE(Video_CopyFrame(frame.data(), 1280, 720));
    // Y = 128 with neutral colour gives (128 - 16) * 255 / 219, about 130.
    EXPECT_EQ(frame[0], 130);
    EXPECT_EQ(frame[3 * 1280 * 4 - 8 - 4], 130) << "last whole pair of the sample";
    EXPECT_EQ(frame[3 * 1280 * 4 - 8], 0) << "the pair cut short is not converted";
    EXPECT_EQ(frame.back(), 0);
    // A copy never exceeds the frame.
    std::vector<uint8_t> larger(3686400 + 16, 7);
    ASSERT_TRUE(Video_CopyFrame(larger.data(), 1280, 721));
    EXPECT_EQ(larger[3686400], 7);
}

TEST_F(VideoTest, WithoutVideoTheBuiltinsAnswerDefaults)
{
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(Call(F_video_get_volume), 1);
    EXPECT_EQ(Call(F_video_get_format), 0);
    EXPECT_EQ(Call(F_video_get_duration), 0);
    EXPECT_EQ(Call(F_video_get_position), 0);
    EXPECT_EQ(Call(F_video_is_looping), 0);
    EXPECT_EQ(Draw(), (std::vector<double>{-1, -1, -1}));
    uint8_t pixel[4];
    EXPECT_FALSE(Video_CopyFrame(pixel, 1, 1));

    // A file that does not open frees the player; nothing is posted.
    EXPECT_FALSE(Open((dir_ / "missing.mkv").string()));
    EXPECT_NE(console_.text.find("Video player being freed\n"), std::string::npos);
    // Names are file names only: no network or other protocol is reached through them.
    const std::string clip = Fixture({.frames = 2});
    EXPECT_FALSE(Open("subfile,,start,0,end,0,,:" + clip));
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before it is opened.
    std::ofstream(dir_ / "junk.mkv") << "not a video at all";
    EXPECT_FALSE(Open((dir_ / "junk.mkv").string()));
    // Runs a dispatch, so that an event posted by one of the failed opens would show up in the
    // list.
    Frame();
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(g_VideoEvents.empty());
}

TEST_F(VideoTest, PlaysPausesResumesAndCloses)
{
    // The colon makes the name look like one with a protocol in front, yet it must open as an
    // ordinary file.
    const std::string path = Fixture({}, "clip:one.mkv");
    ASSERT_TRUE(Open(path));
    EXPECT_EQ(Status(), 1);
    // 10 pictures at 25 per second last 400 ms.
    EXPECT_EQ(Call(F_video_get_duration), 400);
    ASSERT_TRUE(RunFramesUntil([] { return Status() == 2; }));
    ASSERT_TRUE(RunFramesUntil([] { return !g_VideoEvents.empty(); }));
    EXPECT_EQ(g_VideoEvents, std::vector<std::string>{"video_start"});

    // The first frame reaches the draw surface at the video's size, mid grey.
    ASSERT_TRUE(RunFramesUntil(FrameGrabbed));
    const std::vector<double> drawn = Draw();
    EXPECT_EQ(drawn[0], 0);
    EXPECT_EQ(drawn[2], -1);
    ASSERT_EQ(g_FakeSurfaces.count(static_cast<int32_t>(drawn[1])), 1u);
    const FakeSurface& surface = g_FakeSurfaces.at(static_cast<int32_t>(drawn[1]));
    EXPECT_EQ(surface.width, 64);
    EXPECT_EQ(surface.height, 48);
    // The first, a middle and the last pixel. The tolerance of 3 allows for the lossy encoding,
    // while alpha must be exact.
    for (size_t i : {size_t{0}, surface.pixels.size() / 2, surface.pixels.size() - 4}) {
        EXPECT_NEAR(surface.pixels[i], 128, 3) << i;
        EXPECT_NEAR(surface.pixels[i + 1], 128, 3) << i;
        EXPECT_NEAR(surface.pixels[i + 2], 128, 3) << i;
        EXPECT_EQ(surface.pixels[i + 3], 255) << i;
    }
    EXPECT_EQ(Draw()[1], drawn[1]) << "the surface is kept while the size stays";

    // A second open is refused while this one plays.
    EXPECT_TRUE(Open(path));
    EXPECT_NE(console_.text.find("Please close video player before attempting to play a new one\n"),
              std::string::npos);
    EXPECT_EQ(Status(), 2);

    // Without a mixer the video has no stream volume: a volume asked for stays pending.
    Call(F_video_set_volume, {Number(0.5)});
    Frame();
    EXPECT_EQ(Call(F_video_get_volume), 1);
    // The request is kept although nothing could take it. The -1 shows that no volume has been
    // applied, and the script still reads the default of 1.
    EXPECT_EQ(g_VideoPlayer->requestedVolume, 0.5);
    EXPECT_EQ(g_VideoPlayer->appliedVolume, -1);

    Call(F_video_pause);
    ASSERT_TRUE(RunFramesUntil([] { return Status() == 3; }));
    const double paused = Call(F_video_get_position);
    // No frame is run during this wait, so the position is compared over real time alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Call(F_video_get_position), paused) << "the clock stands while paused";
    Call(F_video_resume);
    ASSERT_TRUE(RunFramesUntil([] { return Status() == 2; }));
    // Resuming posts a second video_start, so a script cannot take that event to mean the
    // beginning of the file.
    EXPECT_EQ(g_VideoEvents, (std::vector<std::string>{"video_start", "video_start"}));

    // Closing: status 0 at once, the end two draw stages later at the earliest, no open before it.
    Call(F_video_close);
    EXPECT_EQ(Status(), 0);
    Frame();
    EXPECT_EQ(g_VideoPlayer->state, VIDEO_STATE_CLOSING);
    ASSERT_TRUE(RunFramesUntil([] { return g_VideoPlayer->state == VIDEO_STATE_FINISHED; }));
    EXPECT_EQ(g_VideoEvents.back(), "video_end");
    // The player object still exists once finished, but drawing now treats it as no video and
    // drops the surface.
    EXPECT_EQ(Draw(), (std::vector<double>{-1, -1, -1}));
    EXPECT_TRUE(g_FakeSurfaces.empty());

    // A finished player does not stand in the way of a new open, unlike the playing one above.
    ASSERT_TRUE(Open(path));
    EXPECT_EQ(Status(), 1);
}

TEST_F(VideoTest, DrawSurfaceFollowsTheVideoSize)
{
    ASSERT_TRUE(Open(Fixture({.width = 64, .height = 48}, "large.mkv")));
    ASSERT_TRUE(RunFramesUntil(FrameGrabbed));
    const int32_t first = static_cast<int32_t>(Draw()[1]);
    Call(F_video_close);
    ASSERT_TRUE(RunFramesUntil([] { return g_VideoPlayer->state == VIDEO_STATE_FINISHED; }));

    // Not drawn while no video was open: the surface stayed, and goes when the size changes.
    EXPECT_EQ(g_FakeSurfaces.count(first), 1u);
    // Differs in size, has no sound and is white (Y = 235), so a picture left over from the first
    // video could not pass for it.
    ASSERT_TRUE(Open(Fixture({.width = 32, .height = 16, .audio = false, .y = 235}, "small.mkv")));
    ASSERT_TRUE(RunFramesUntil(FrameGrabbed));
    const std::vector<double> drawn = Draw();
    EXPECT_EQ(drawn[0], 0);
    const int32_t second = static_cast<int32_t>(drawn[1]);
    EXPECT_NE(second, first);
    // The old surface was removed when the new one was made, not left beside it.
    ASSERT_EQ(g_FakeSurfaces.size(), 1u);
    const FakeSurface& surface = g_FakeSurfaces.at(second);
    EXPECT_EQ(surface.width, 32);
    EXPECT_EQ(surface.height, 16);
    EXPECT_NEAR(surface.pixels[0], 255, 3) << "the new video's white frame";
    EXPECT_NE(console_.text.find("Surface Free"), std::string::npos);
    EXPECT_NE(console_.text.find("Buffer delete"), std::string::npos);
}

TEST_F(VideoTest, EndsOrLoopsAtTheEndOfThePresentation)
{
    const std::string path = Fixture({});
    ASSERT_TRUE(Open(path));
    // Nothing closes this video: it reaches the end of its 400 ms and finishes by itself, posting
    // video_end.
    ASSERT_TRUE(RunFramesUntil([] { return g_VideoPlayer->state == VIDEO_STATE_FINISHED; }));
    EXPECT_EQ(g_VideoEvents, (std::vector<std::string>{"video_start", "video_end"}));

    g_VideoEvents.clear();
    ASSERT_TRUE(Open(path));
    Call(F_video_enable_loop, {Number(1)});
    EXPECT_EQ(Call(F_video_is_looping), 1);
    // Each restart at 0 is a new start; the video never closes.
    ASSERT_TRUE(RunFramesUntil([] { return g_VideoEvents.size() >= 3; }));
    // No video_end comes between the starts, so a script sees a loop only as repeated starts.
    EXPECT_EQ(g_VideoEvents, (std::vector<std::string>{"video_start", "video_start", "video_start"}));
    EXPECT_EQ(Status(), 2);
    EXPECT_LE(Call(F_video_get_position), 400) << "a looping video stays within its 400 ms";
    // 0.4 counts as false, so the argument is not simply tested for being non-zero.
    Call(F_video_enable_loop, {Number(0.4)});
    EXPECT_EQ(Call(F_video_is_looping), 0);
}

TEST_F(VideoTest, SeeksWhenTheSessionCan)
{
    // 25 pictures last one second, which puts the target of 600 ms well inside the video.
    ASSERT_TRUE(Open(Fixture({.frames = 25})));
    ASSERT_TRUE(RunFramesUntil([] { return Status() == 2; }));
    Call(F_video_pause);
    ASSERT_TRUE(RunFramesUntil([] { return Status() == 3; }));
    Call(F_video_seek_to, {Number(600)});
    // A seek from the paused state sets the video playing again.
    ASSERT_TRUE(RunFramesUntil([] { return Status() == 2; }));
    EXPECT_GE(Call(F_video_get_position), 600);
    // Leaves 300 ms for the time that passes after the seek, and still lies before the end at 1000
    // ms.
    EXPECT_LT(Call(F_video_get_position), 900);
    EXPECT_EQ(console_.text.find("Error seeking"), std::string::npos);

    // With the capability taken away the seek is refused with a message, and the position stays
    // past 600 instead of going back to 100.
    g_VideoPlayer->capabilities = 0;
    Call(F_video_seek_to, {Number(100)});
    EXPECT_NE(console_.text.find("Error seeking video (No capability)\n"), std::string::npos);
    EXPECT_GE(Call(F_video_get_position), 600);
}

// Runs a video with the mixer present, so its sound can be measured. It installs no fake surfaces,
// so its test does not draw.
class VideoAudioTest : public MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        previous_ = MainConsole;
        MainConsole = &console_;
        path_ = (std::filesystem::temp_directory_path() / ("zk_video_audio_" + std::to_string(::getpid()) + ".mkv"))
                    .string();
        ASSERT_TRUE(WriteVideoFixture(path_, {}));
    }
    void TearDown() override
    {
        // The video is shut down while the mixer that plays its sound still exists, and the
        // mixer's own teardown comes last.
        Video_Shutdown();
        AsyncRequests_Dispatch(CollectVideoEvent);
        MainConsole = previous_;
        std::filesystem::remove(path_);
        MixerTest::TearDown();
    }
    CaptureConsole console_;
    IDebugConsole* previous_ = nullptr;
    std::string path_;
};

TEST_F(VideoAudioTest, SoundReachesTheMixerAtTheVolumeAsked)
{
    ASSERT_EQ(Video_Open(path_.c_str()), 0);
    // Asked for as the stream starts: applied at once or, when the stream's volume is not there yet, later.
    Call(F_video_set_volume, {Number(0.5)});
    EXPECT_EQ(g_VideoPlayer->requestedVolume, 0.5);
    // The volume read back changes to 0.5 only once the stream has taken it, whereas without a
    // mixer it stays at 1.
    ASSERT_TRUE(RunFramesUntil([] { return Call(F_video_get_volume) == 0.5; }));
    EXPECT_EQ(g_VideoPlayer->appliedVolume, 0.5);

    float peak = 0;
    // The condition does the mixing itself, 256 frames per pass, and ends with the first block
    // that is not silent.
    ASSERT_TRUE(RunFramesUntil([&] {
        for (float sample : MixFloat(256)) peak = std::max(peak, std::abs(sample));
        return peak > 0;
    }));
    // The square wave has amplitude 12000 / 32768, halved by the volume.
    EXPECT_NEAR(peak, 0.5f * 12000.0f / 32768.0f, 0.02f);
}

}  // namespace
