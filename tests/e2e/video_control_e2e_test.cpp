// Video playback steered by the game: a clip opened beside the game starts
// ("video_start"), pauses and holds its position, seeks and plays on from
// there, takes a new volume, and closes with "video_end"; the status the
// game reads follows each step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "../audio/video_fixture.h"
#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Code run while global.phase equals `phase`, skipped otherwise.
std::string InPhase(int phase, const std::string& code)
{
    // The label is built from the phase number, so two blocks for the same phase in one code entry
    // would define the same label twice. The step code uses phases 1 to 4 once each.
    const std::string label = "not_phase_" + std::to_string(phase);
    return "push.v global.phase\npush.i " + std::to_string(phase) + "\nset.i.v eq\nbf " + label + "\n" + code +
           label + ":\n";
}

// The change counts at once: a later InPhase block in the same event already sees the new phase.
// When phase 1 moves to 2, the phase 2 block is entered in that same step and leaves through its
// own frame test.
std::string ToPhase(int phase)
{
    return "push.i " + std::to_string(phase) + "\npop.v.i global.phase\n";
}

// Branches to `label` unless the value pushed equals `v`.
std::string UnlessEquals(const std::string& push, int v, const std::string& label)
{
    // The caller has to place the label itself, after the code to be skipped.
    return push + "push.i " + std::to_string(v) + "\nset.i.v eq\nbf " + label + "\n";
}

// Control passes between two events through global.phase. The async event leaves phase 0 at the
// first start; the step event then waits for the pause (1), holds for ten frames (2), waits for
// the seek to land (3) and lets the volume settle for five frames (4). Phase 5 has no block, so
// the game idles until "video_end" ends it.
TEST(VideoControlEndToEnd, PauseSeekVolumeAndCloseReachThePlayer)
{
    // The process id keeps test processes running at the same time from writing to one file.
    const std::filesystem::path clip =
        std::filesystem::temp_directory_path() / ("zk_e2e_video_control_" + std::to_string(::getpid()) + ".mkv");
    VideoFixtureSpec spec;
    // These 75 frames are the 3000 the game reads as duration, 40 per frame, so the seek to 2000
    // lands inside the clip.
    spec.frames = 75;
    ASSERT_TRUE(WriteVideoFixture(clip.string(), spec));
    // The bytes are read before the file is removed, since the runner is given them rather than
    // this path.
    const std::string clipBytes = FileBytes(clip.string());
    std::filesystem::remove(clip);

    // Both are code fragments, so each place they are spliced in asks the player again.
    const std::string status = Value("video_get_status"), position = Value("video_get_position");
    const std::string create = "push.i 0\npop.v.i global.frames\npush.i 0\npop.v.i global.starts\n" + ToPhase(0) +
                               Call("video_open", {Text("clip.mkv")}) + Call("video_enable_loop", {Int(0)}) +
                               Say("opened") + Print(status) + Print(Value("video_is_looping")) +
                               Print(Value("video_get_format")) + Print(Value("video_get_duration"));
    // The first "video_start" pauses the clip.
    const std::string async =
        "push.v global.starts\npush.i 1\nadd.i.v\npop.v.v global.starts\n" +
        InPhase(0, Say("video_start") + Print(status) + Print(Value("video_get_duration")) + Call("video_pause") + ToPhase(1));
    // A phase that never completes would leave the game running, so frame 900 prints the phase
    // reached and exits with 1.
    const std::string step =
        CountFrame() + Value("video_draw") + "popz.v\n" +
        InPhase(1, UnlessEquals(status, 3, "still_playing") + Say("paused") + position + "pop.v.v global.held\n" +
                       "push.v global.frames\npush.i 10\nadd.i.v\npop.v.v global.until\n" + ToPhase(2) +
                       "still_playing:\n") +
        InPhase(2, "push.v global.frames\npush.v global.until\nset.v.v lt\nbt holding\n" +
                       Print(position + "push.v global.held\nsub.v.v\n") + Call("video_seek_to", {Int(2000)}) +
                       ToPhase(3) + "holding:\n") +
        InPhase(3, UnlessEquals(status, 2, "seeking") + position + "push.i 2000\nset.i.v lt\nbt seeking\n" +
                       Say("playing on from the seek") + Call("video_set_volume", {Real("0.5")}) +
                       "push.v global.frames\npush.i 5\nadd.i.v\npop.v.v global.until\n" + ToPhase(4) +
                       "seeking:\n") +
        InPhase(4, "push.v global.frames\npush.v global.until\nset.v.v lt\nbt settling\n" +
                       Print(Value("video_get_volume")) + Call("video_close") + Print(status) + ToPhase(5) +
                       "settling:\n") +
        AtFrame(900, Say("stuck") + Show("global.phase") + GameEnd(1));
    const std::string ended = Say("ended") + Show("global.starts") + GameEnd(0);
    const std::string game = GameHeader("VideoControl", "speed 60") + "option flags 4\n\ncode viewer_create\n" + create +
                             "    exit.i\nend\n\ncode viewer_step\n" + step + "    exit.i\nend\n\ncode viewer_async\n" +
                             R"(    push.s "video_end"
    conv.s.v
)" + AsyncValue("type") + "    set.v.v eq\n    bf not_end\n" + ended + "not_end:\n" + async +
                             R"(    exit.i
end

object viewer
    event 0 0 viewer_create
    event 3 0 viewer_step
    event 7 70 viewer_async
end

room first
    instance viewer 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGameWithFiles(b, "", {{"clip.mkv", clipBytes}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Output before "opened" is cut off because a bare "0" or "1" line there would also match the
    // filter.
    const size_t from = r.output.find("opened\n");
    ASSERT_NE(from, std::string::npos) << r.output;
    // The seek starts the clip again: a second "video_start".
    EXPECT_EQ(LinesAmong(r.output.substr(from), {"opened", "video_start", "paused", "playing on from the seek",
                                                  "ended", "0", "1", "2", "3", "3000", "0.50"}),
              "opened\n1\n0\n0\n3000\n"
              "video_start\n2\n3000\n"
              "paused\n0\n"
              "playing on from the seek\n0.50\n0\n"
              "ended\n2\n")
        << r.output;
}

} // namespace
