// A paused clip resumed by the game plays on from where it was held: the
// player reports "video_start" again, the status reads playing, and the
// position is the held one or later rather than the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "../audio/video_fixture.h"
#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string InPhase(int phase, const std::string& code)
{
    const std::string label = "not_phase_" + std::to_string(phase);
    return "push.v global.phase\npush.i " + std::to_string(phase) + "\nset.i.v eq\nbf " + label + "\n" + code +
           label + ":\n";
}

std::string ToPhase(int phase)
{
    return "push.i " + std::to_string(phase) + "\npop.v.i global.phase\n";
}

TEST(VideoResumeEndToEnd, AResumedClipPlaysOnFromWhereItWasHeld)
{
    const std::filesystem::path clip =
        std::filesystem::temp_directory_path() / ("zk_e2e_video_resume_" + std::to_string(::getpid()) + ".mkv");
    VideoFixtureSpec spec;
    spec.frames = 75;
    ASSERT_TRUE(WriteVideoFixture(clip.string(), spec));
    const std::string clipBytes = FileBytes(clip.string());
    std::filesystem::remove(clip);

    const std::string status = Value("video_get_status"), position = Value("video_get_position");
    const std::string create = "push.i 0\npop.v.i global.frames\n" + ToPhase(0) +
                               Call("video_open", {Text("clip.mkv")}) + Call("video_enable_loop", {Int(0)});
    // The first start pauses the clip a moment in; the second comes from
    // the resume.
    const std::string async = InPhase(0, Say("video_start") + Call("video_pause") + ToPhase(1)) +
                              InPhase(3, Say("video_start") + ToPhase(4));
    const std::string step =
        CountFrame() + Value("video_draw") + "popz.v\n" +
        InPhase(1, status + "push.i 3\nset.i.v eq\nbf not_paused\n" + Say("paused") + position +
                       "pop.v.v global.held\npush.v global.frames\npush.i 10\nadd.i.v\npop.v.v global.until\n" +
                       ToPhase(2) + "not_paused:\n") +
        InPhase(2, "push.v global.frames\npush.v global.until\nset.v.v lt\nbt holding\n" +
                       Print(position + "push.v global.held\nsub.v.v\n") + Print(Value("video_resume")) + ToPhase(3) +
                       "holding:\n") +
        InPhase(4, Print(status) + Say("played on") + Print(position + "push.v global.held\nset.v.v ge\nconv.b.v\n") +
                       Call("video_close") + ToPhase(5)) +
        AtFrame(900, Say("stuck") + Show("global.phase") + GameEnd(1));
    const std::string game = GameHeader("VideoResume", "speed 60") + "option flags 4\n\ncode viewer_create\n" + create +
                             "    exit.i\nend\n\ncode viewer_step\n" + step + "    exit.i\nend\n\ncode viewer_async\n" +
                             R"(    push.s "video_end"
    conv.s.v
)" + AsyncValue("type") + "    set.v.v eq\n    bf not_end\n" + Say("ended") + GameEnd(0) + "not_end:\n" + async +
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
    // Held still for ten frames, then playing (2) again, not from the
    // start but from the held position on.
    EXPECT_EQ(LinesAmong(r.output, {"video_start", "paused", "played on", "ended", "0", "1", "2"}),
              "video_start\npaused\n0\n0\nvideo_start\n2\nplayed on\n1\nended\n")
        << r.output;
}

} // namespace
