// Events of object definitions changed while the game runs: a cleared
// event stops at once for the instances made before and after, and for the
// heirs that inherited it, which fall back to an ancestor's event of the
// same kind; clearing an event an object only inherits, or adding one,
// changes nothing. The physics flag of the definitions reads back.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string Tell(const std::string& what)
{
    return Line({Text(what), Value("object_get_name", {"push.v self.object_index\n"})});
}

TEST(ObjectEventsEndToEnd, AClearedEventStopsForEveryInstanceAndHeir)
{
    // Objects: 0 base, 1 mover (parent base), 2 heir (parent mover), 3 ctl,
    // 4 phys. The ctl's begin step names the frame; its end step edits.
    const std::string ctlCreate =
        "push.i 0\npop.v.i global.frames\n" + Say("<<") + Print(Value("object_get_physics", {Int(4)})) +
        Print(Value("object_get_physics", {Int(1)})) + Print(Value("object_get_physics", {Int(99)})) + Say(">>");
    const std::string ctlBegin = CountFrame() + Line({Text("frame"), "push.v global.frames\n"});
    const std::string ctlEnd =
        AtFrame(1, Call("object_event_clear", {Int(2), Int(3), Int(0)}) +
                       Call("object_event_add", {Int(1), Int(3), Int(1), Int(0)})) +
        AtFrame(2, Call("object_event_clear", {Int(1), Int(3), Int(0)}) +
                       Call("object_event_clear", {Int(1), Int(3), Int(2)})) +
        AtFrame(3, Call("instance_create_depth", {Int(0), Int(0), Int(0), Int(1)})) +
        AtFrame(4, Call("object_event_clear", {Int(0), Int(3), Int(0)})) + AtFrame(5, GameEnd(0));
    const std::string game = GameHeader("ObjectEvents", "speed 60") + "\ncode base_step\n" + Tell("base step") +
                             "    exit.i\nend\n\ncode mover_step\n" + Tell("mover step") +
                             "    exit.i\nend\n\ncode mover_end_step\n" + Tell("mover end step") +
                             "    exit.i\nend\n\ncode ctl_create\n" + ctlCreate +
                             "    exit.i\nend\n\ncode ctl_begin\n" + ctlBegin +
                             "    exit.i\nend\n\ncode ctl_end\n" + ctlEnd + R"(    exit.i
end

object base
    event 3 0 base_step
end

object mover parent base
    event 3 0 mover_step
    event 3 2 mover_end_step
end

object heir parent mover
end

object ctl
    event 0 0 ctl_create
    event 3 1 ctl_begin
    event 3 2 ctl_end
end

object phys physics 1 0.5
    point 0 0
    point 4 0
    point 4 4
    point 0 4
end

room first
    instance mover 0 0
    instance heir 0 0
    instance ctl 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n0\n0\n") << r.output;
    // Frame 1: the heir's clear names an inherited event and the add is
    // refused. Frame 3 on: the mover's step is gone, the base's shows
    // through for old and new movers and for the heir, and no end step
    // runs; frame 5: the base's step is gone too.
    std::string seen;
    for (size_t at = 0, end; at < r.output.size(); at = end + 1) {
        end = r.output.find('\n', at);
        if (end == std::string::npos) end = r.output.size();
        const std::string line = r.output.substr(at, end - at);
        for (const char* prefix : {"frame ", "mover ", "base ", "object_event_add"})
            if (line.rfind(prefix, 0) == 0) seen += line + "\n";
    }
    EXPECT_EQ(seen, "frame 1\nmover step mover\nmover step heir\nmover end step mover\nmover end step heir\n"
                    "object_event_add :: deprecated function\n"
                    "frame 2\nmover step mover\nmover step heir\nmover end step mover\nmover end step heir\n"
                    "frame 3\nbase step mover\nbase step heir\n"
                    "frame 4\nbase step mover\nbase step mover\nbase step heir\n"
                    "frame 5\n")
        << r.output;
}

} // namespace
