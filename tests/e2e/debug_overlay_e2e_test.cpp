// The debug overlay drawn over the game's frames by the runner: the frame-
// rate line and time bars of show_debug_overlay and -debug, the texture-group
// list, the audio views and the virtual keys, read back from screen_save.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// A 320 x 240 room of dark grey; the step of frame `frame` saves the screen
// (which still holds the previous frame with its overlay) as shot.png.
std::string OverlayGame(const std::string& name, const std::string& create, int frame = 5,
                        const std::string& extra = "")
{
    return GameHeader(name, "speed 60") + R"(
code watcher_create
    push.i 0
    pop.v.i global.frames
)" + create + R"(    exit.i
end

code watcher_step
)" + CountFrame() + UnlessFrame(frame, "wait") + Call("screen_save", {Text("shot.png")}) + GameEnd(0) + R"(wait:
    exit.i
end

object watcher
    event 0 0 watcher_create
    event 3 0 watcher_step
end
)" + extra + R"(
room room_only width 320 height 240 colour 0x202020
    instance watcher 0 0
end
)";
}

RgbaImage Shot(const RunnerResult& r)
{
    RgbaImage image;
    EXPECT_TRUE(r.images.count("shot.png") && DecodePng(r.images.at("shot.png"), &image)) << r.output;
    return image;
}

constexpr uint32_t kRoom = 0xFF202020u, kWhite = 0xFFFFFFFFu;

// Pixels of a row from x0 to x1 (excluded) that are not the room's colour.
int32_t Drawn(const RgbaImage& image, int32_t y, int32_t x0, int32_t x1)
{
    int32_t n = 0;
    for (int32_t x = x0; x < x1; ++x) n += image.At(x, y) != kRoom;
    return n;
}

// The frame-rate line and time bars follow bit 0x2 of the overlay's word:
// set by show_debug_overlay and by the "Debug" option, cleared by
// show_debug_overlay(false). The bars span 1/15 s over the window's width,
// with white ticks every quarter; only the ticks reach row 8.
TEST(DebugOverlayEndToEnd, TheFrameRateLineAndTimeBarsFollowTheOverlayBit)
{
    const std::vector<SideFile> debugOption = {{"options.ini", "[DEFAULT]\nDebug=1\n"}};
    const struct {
        const char* name;
        std::string create;
        std::vector<SideFile> files;
        bool shown;
    } cases[] = {
        {"plain game", "", {}, false},
        {"show_debug_overlay(true)", Call("show_debug_overlay", {Int(1)}), {}, true},
        {"Debug option", "", debugOption, true},
        {"Debug option, show_debug_overlay(false)", Call("show_debug_overlay", {Int(0)}), debugOption, false},
    };
    for (const auto& c : cases) {
        GameBuilder b;
        GameDescription_Parse(OverlayGame("OverlayBit", c.create), b);
        const RunnerResult r = RunGameWithFiles(b, "", c.files);
        ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        const RgbaImage shot = Shot(r);
        const int32_t quarter = shot.width / 4;
        for (int32_t k : {2, 3}) {
            // The line at x = k * quarter lights the pixel column on one side.
            const bool tick = shot.At(k * quarter - 1, 8) == kWhite || shot.At(k * quarter, 8) == kWhite;
            EXPECT_EQ(tick, c.shown) << c.name << ": tick " << k;
            EXPECT_EQ(shot.At(k * quarter + 20, 8), kRoom) << c.name;
        }
        // The frame's bars lie below the frame-rate text. The first of them,
        // the frame-rate wait, starts at the left edge, but a frame that
        // overran its time leaves no wait, so the row is searched for a bar
        // pixel (neither the room nor a white tick).
        bool bar = false;
        for (int32_t x = 0; x < shot.width; ++x) bar = bar || (shot.At(x, 19) != kRoom && shot.At(x, 19) != kWhite);
        EXPECT_EQ(bar, c.shown) << c.name;
        EXPECT_EQ(Drawn(shot, 5, 0, 40) > 0, c.shown) << c.name << ": frame-rate text";
        EXPECT_EQ(Drawn(shot, 5, 40, 640), c.shown ? Drawn(shot, 5, 40, 640) : 0) << c.name;
    }
}

// A region's colour word as the screen shows it: the word holds red in its
// low byte.
uint32_t OnScreen(uint32_t word)
{
    return (word & 0xFF00FF00u) | ((word & 0xFFu) << 16) | ((word >> 16) & 0xFFu);
}

// Where the frame-rate wait and the text drawing lie on the bars' row.
struct WaitAndText {
    int32_t waitEnd = 0;     // the wait's run from the left edge
    int32_t textStart = -1;  // the first and past the last "Text" pixel
    int32_t textEnd = -1;
    bool textWhole = true;   // one run (the white ticks may cross it)
    bool textInDraw = false; // the draw stage's colour next to it
};

WaitAndText ReadBars(const RgbaImage& shot)
{
    constexpr int32_t kRow = 15;  // through the bars, below the ticks' tops
    const uint32_t wait = OnScreen(0xFF804040u), text = OnScreen(0xFFFFFF00u), draw = OnScreen(0xFF00FFFFu);
    const auto at = [&](int32_t x) { return x >= 0 && x < shot.width ? shot.At(x, kRow) : kRoom; };
    WaitAndText bars;
    while (bars.waitEnd < shot.width && (at(bars.waitEnd) == wait || at(bars.waitEnd) == kWhite)) ++bars.waitEnd;
    for (int32_t x = 0; x < shot.width; ++x) {
        if (at(x) != text) continue;
        if (bars.textStart < 0) bars.textStart = x;
        bars.textEnd = x + 1;
    }
    for (int32_t x = bars.textStart; x >= 0 && x < bars.textEnd; ++x)
        bars.textWhole = bars.textWhole && (at(x) == text || at(x) == kWhite);
    bars.textInDraw = at(bars.textStart - 1) == draw || at(bars.textEnd) == draw;
    return bars;
}

// A game paced at 20 frames a second that scrolls its view across a room
// twice as wide and draws a long wrapped text below the view each frame.
// Its bars start at the left edge with the frame-rate wait, then come the
// frame's own regions, with the text drawing as one "Text" bar inside the
// draw stage's. A frame that overran its time (saving the screen is slow)
// leaves the next one little wait, so every third frame is saved, seven in
// all, each showing the frame before it, and one of them must show both.
TEST(DebugOverlayEndToEnd, TimeBarsShowTheFrameRateWaitAndTheTextDrawing)
{
    constexpr int kLastShot = 24;
    const std::string cameraX = "push.v global.frames\npush.i 8\nmul.i.v\n";
    std::string saves;
    for (int frame = 6; frame <= kLastShot; frame += 3) {
        const std::string next = "after" + std::to_string(frame);
        saves += UnlessFrame(frame, next) + Call("screen_save", {Text("shot" + std::to_string(frame) + ".png")}) +
                 (frame == kLastShot ? GameEnd(0) : "") + next + ":\n";
    }
    const std::string game = GameHeader("ScrollText", "speed 20") + R"(
code watcher_create
    push.i 0
    pop.v.i global.frames
)" + Call("show_debug_overlay", {Int(1)}) +
                             Value("string_repeat", {Text("The quick brown fox jumps over the lazy dog. "), Int(50)}) +
                             "pop.v.v global.words\n" +
                             Call("view_set_camera",
                                  {Int(0), Value("camera_create_view", {Int(0), Int(0), Int(320), Int(240)})}) +
                             Call("view_set_visible", {Int(0), Int(1)}) + "push.i 1\npop.v.i builtin.view_enabled\n" +
                             R"(    exit.i
end

code watcher_step
)" + CountFrame() + Call("camera_set_view_pos", {Value("view_get_camera", {Int(0)}), cameraX, Int(0)}) + saves +
                             R"(    exit.i
end

code watcher_draw
)" + Call("draw_text_ext", {cameraX, Int(400), "push.v global.words\n", Int(-1), Int(300)}) + R"(    exit.i
end

object watcher
    event 0 0 watcher_create
    event 3 0 watcher_step
    event 8 0 watcher_draw
end

room room_only width 640 height 240 colour 0x202020
    instance watcher 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    bool shown = false;
    std::string seen;
    for (int frame = 6; frame <= kLastShot; frame += 3) {
        const std::string name = "shot" + std::to_string(frame) + ".png";
        RgbaImage shot;
        ASSERT_TRUE(r.images.count(name) && DecodePng(r.images.at(name), &shot)) << name << "\n" << r.output;
        const WaitAndText bars = ReadBars(shot);
        seen += name + ": wait to " + std::to_string(bars.waitEnd) + ", text " + std::to_string(bars.textStart) +
                ".." + std::to_string(bars.textEnd) + (bars.textWhole ? "" : " split") +
                (bars.textInDraw ? "" : " outside the draw stage") + "\n";
        shown = shown || (bars.waitEnd >= 40 && bars.textStart > bars.waitEnd && bars.textWhole && bars.textInDraw);
    }
    EXPECT_TRUE(shown) << seen;
}

// texturegroup_set_mode with its debug argument replaces the word with the
// texture-group list: a header, a "Name:" and "Status:" line, then one line
// per group that is not the runner's own ("__HV__"), with its status in a
// column 200 pixels on: the embedded group is "Loaded", the one kept in page
// files "Unloaded". The frame-rate line is gone.
TEST(DebugOverlayEndToEnd, TextureGroupListShowsEachGameGroupWithItsStatus)
{
    GameBuilder b;
    GameDescription_Parse(OverlayGame("Groups", Call("show_debug_overlay", {Int(1)}) +
                                                    Call("texturegroup_set_mode", {Int(0), Int(1)})),
                          b);
    b.textureGroups.resize(3);
    b.textureGroups[0].name = "Default";
    b.textureGroups[1].name = "__HV__Engine";
    b.textureGroups[2].name = "LevelArt";
    b.textureGroups[2].loadType = 1;
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const RgbaImage shot = Shot(r);
    EXPECT_NE(shot.At(shot.width / 2, 8), kWhite) << "the frame-rate line is off";
    constexpr int32_t h = 15;  // the overlay font's line height
    // Rows: header, blank, "Name:", Default, LevelArt, nothing.
    const bool expected[] = {true, false, true, true, true, false};
    for (int32_t row = 0; row < 6; ++row)
        EXPECT_EQ(Drawn(shot, 100 + row * h + 6, 0, 400) > 0, expected[row]) << "row " << row;
    const PixelBox loaded = BoundsOfPixelsUnlike(shot, kRoom, 205, 100 + 3 * h, 400, 100 + 4 * h);
    const PixelBox unloaded = BoundsOfPixelsUnlike(shot, kRoom, 205, 100 + 4 * h, 400, 100 + 5 * h);
    ASSERT_FALSE(loaded.empty || unloaded.empty);
    EXPECT_NEAR(loaded.left, unloaded.left, 1);
    EXPECT_GT(unloaded.right, loaded.right + 10) << "\"Unloaded\" is wider than \"Loaded\"";
}

// The longest run of one colour on a row.
int32_t LongestRun(const RgbaImage& image, int32_t y, uint32_t colour)
{
    int32_t best = 0, run = 0;
    for (int32_t x = 0; x < image.width; ++x) {
        run = image.At(x, y) == colour ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// Plays a game whose watcher runs `create` (after counting frames from 0)
// and `step` (which ends by jumping to or falling into its "wait" exit), with
// one looping compressed sound, sound_music, streamed from a stereo sine.
RunnerResult PlayWithMusic(const std::string& name, const std::string& create, const std::string& step)
{
    const std::string game = GameHeader(name, "speed 60") + R"(
option flags 4

code watcher_create
    push.i 0
    pop.v.i global.frames
)" + create + R"(    exit.i
end

code watcher_step
)" + step + R"(wait:
    exit.i
end

object watcher
    event 0 0 watcher_create
    event 3 0 watcher_step
end

room room_only width 320 height 240 colour 0x202020
    instance watcher 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    SoundDesc music;
    music.name = "sound_music";
    music.kind = 102;
    const std::string ogg = FileBytes(ZK_SOURCE_DIR "/tests/audio/data/sine_stereo.ogg");
    EXPECT_FALSE(ogg.empty());
    music.data.assign(ogg.begin(), ogg.end());
    b.sounds = {music};
    return RunGame(b);
}

// audio_debug(true) lists the mixer's sources: a looping compressed sound
// streams through two queued buffers, drawn as two 100-pixel boxes 105
// pixels apart on its source's row, white while it plays and yellow once
// paused.
TEST(DebugOverlayEndToEnd, AudioDebugViewShowsEachSourceAndItsQueue)
{
    const RunnerResult r =
        PlayWithMusic("AudioView",
                      Call("audio_debug", {Int(1)}) + Value("audio_play_sound", {Int(0), Int(0), Int(1)}) +
                          "pop.v.v global.voice\n",
                      CountFrame() + UnlessFrame(5, "later") + Call("screen_save", {Text("playing.png")}) +
                          Call("audio_pause_sound", {"push.v global.voice\n"}) + "exit.i\nlater:\n" +
                          UnlessFrame(9, "wait") + Call("screen_save", {Text("paused.png")}) + GameEnd(0));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RgbaImage playing, paused;
    ASSERT_TRUE(r.images.count("playing.png") && DecodePng(r.images.at("playing.png"), &playing)) << r.output;
    ASSERT_TRUE(r.images.count("paused.png") && DecodePng(r.images.at("paused.png"), &paused)) << r.output;
    constexpr int32_t h = 15;
    const int32_t row = 100 + 2 * h + 2;   // the first source's row, above its label
    EXPECT_TRUE(Drawn(playing, 100 + 5, 0, 200) > 0) << "\"Audio Debug!\"";
    // Two 100-pixel boxes 105 apart, after the row's texts; the play
    // position's blue mark and the blue buffer ids lie inside them.
    constexpr uint32_t kBlue = 0xFF0000FFu;
    for (const auto& shown : {std::pair{&playing, kWhite}, std::pair{&paused, 0xFFFFFF00u}}) {
        const auto* image = shown.first;
        const uint32_t colour = shown.second;
        const auto solid = [&](int32_t x) {
            if (x == 0 || image->At(x - 1, row) != kRoom) return false;
            for (int32_t i = 0; i < 20; ++i) {
                const uint32_t c = x + i < image->width ? image->At(x + i, row) : kRoom;
                if (c != colour && c != kBlue) return false;
            }
            return true;
        };
        int32_t x0 = 0;
        while (x0 < image->width && !solid(x0)) ++x0;
        // A buffer the mixer has just played out puts its position mark on
        // the pixel after its box.
        const auto gap = [&](int32_t x) { return image->At(x, row) == kRoom || image->At(x, row) == kBlue; };
        ASSERT_LT(x0 + 210, image->width) << "no queue box";
        EXPECT_NE(image->At(x0 + 99, row), kRoom);
        EXPECT_TRUE(gap(x0 + 100));
        EXPECT_EQ(image->At(x0 + 105, row), colour) << "the second buffer's box";
        EXPECT_NE(image->At(x0 + 204, row), kRoom);
        EXPECT_TRUE(gap(x0 + 205)) << "two buffers only";
    }
}

// audio_sync_group_debug shows one group: its header line, a white box per
// buffer queued on its source and a line per member, green while the
// member's sound is audible. An index naming no group shows only the count.
TEST(DebugOverlayEndToEnd, SyncGroupDebugViewShowsTheChosenGroup)
{
    const RunnerResult r =
        PlayWithMusic("SyncView",
                      Value("audio_create_sync_group", {Int(1)}) + "pop.v.v global.group\n" +
                          Call("audio_play_in_sync_group", {"push.v global.group\n", Int(0)}) +
                          Call("audio_start_sync_group", {"push.v global.group\n"}) +
                          Call("audio_sync_group_debug", {"push.v global.group\n"}),
                      CountFrame() + UnlessFrame(10, "later") + Call("screen_save", {Text("group.png")}) +
                          Call("audio_sync_group_debug", {Int(5)}) + "exit.i\nlater:\n" + UnlessFrame(13, "wait") +
                          Call("screen_save", {Text("none.png")}) + GameEnd(0));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RgbaImage group, none;
    ASSERT_TRUE(r.images.count("group.png") && DecodePng(r.images.at("group.png"), &group)) << r.output;
    ASSERT_TRUE(r.images.count("none.png") && DecodePng(r.images.at("none.png"), &none)) << r.output;
    constexpr int32_t h = 15;
    // Two buffers queued: boxes at x 10 and 115, 100 wide.
    EXPECT_GE(LongestRun(group, 100 + 2 * h + h - 2, kWhite), 90);
    EXPECT_EQ(group.At(115 + 90, 100 + 2 * h + h - 2), kWhite);
    // The member's line in green.
    EXPECT_GT(Drawn(group, 100 + 4 * h + 6, 0, 600), 0);
    bool green = false;
    for (int32_t x = 0; x < group.width; ++x) green = green || group.At(x, 100 + 4 * h + 6) == 0xFF00FF00u;
    EXPECT_TRUE(green);
    // Index 5 names no group: the count line alone.
    EXPECT_GT(Drawn(none, 100 + 6, 0, 300), 0);
    EXPECT_EQ(Drawn(none, 100 + 2 * h + h - 2, 0, 640), 0);
}

} // namespace
