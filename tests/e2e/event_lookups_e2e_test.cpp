// A step pass over one object's instances meets, between two of them, an
// object given another parent (so the event its instances inherit is
// another one), an instance changed into an object with a step event of its
// own, an object added with an instance, and an instance destroyed: each
// instance runs the event its object has when its turn comes.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Prints "<tag> <id>" for the running instance.
std::string Tag(const std::string& tag)
{
    return Print("push.s \"" + tag + " \"\nconv.s.v\npush.v self.id\ncall.i string 1\nadd.v.v\n");
}

TEST(EventLookupsEndToEnd, EachInstanceRunsTheEventItsObjectHasWhenItsTurnComes)
{
    // The walkers (object 2, ids 100002 to 100006) inherit their step from
    // "first" (0). The first walker to step gives them "second" (1) as
    // parent; the first walker to run the second's step changes walker
    // 100004 into "own" (3), adds an object under "first" with one instance
    // and destroys walker 100006.
    const std::string firstStep = Tag("first") + "push.v global.reparented\npush.i.e 1\nset.i.v eq\nbt first_done\n"
                                  "push.i.e 1\npop.v.i global.reparented\n" +
                                  Call("object_set_parent", {Int(2), Int(1)}) + "first_done:\n";
    const std::string secondStep =
        Tag("second") + "push.v global.changed\npush.i.e 1\nset.i.v eq\nbt second_done\n"
                        "push.i.e 1\npop.v.i global.changed\n"
                        "push.i 100004\npushenv change_end\nchange:\n" +
        Call("instance_change", {Int(3), Int(0)}) + "change_end:\npopenv change\n" + Value("object_add") +
        "pop.v.v global.added\n" + Call("object_set_parent", {"push.v global.added\n", Int(0)}) +
        Value("instance_create_depth", {Int(0), Int(0), Int(0), "push.v global.added\n"}) + "popz.v\n" +
        Call("instance_destroy", {Int(100006)}) + "second_done:\n";
    const std::string ctlCreate = "push.i.e 0\npop.v.i global.reparented\npush.i.e 0\npop.v.i global.changed\n"
                                  "push.i.e 0\npop.v.i global.frames\n";
    const std::string ctlEndStep = CountFrame() + AtFrame(2, GameEnd(0));
    const std::string game = GameHeader("EventLookups", "speed 60") + "\ncode first_step\n" + firstStep +
                             "    exit.i\nend\n\ncode second_step\n" + secondStep + "    exit.i\nend\n\ncode own_step\n" +
                             Tag("own") + "    exit.i\nend\n\ncode ctl_create\n" + ctlCreate +
                             "    exit.i\nend\n\ncode ctl_end_step\n" + ctlEndStep + R"(    exit.i
end

object first
    event 3 0 first_step
end

object second
    event 3 0 second_step
end

object walker parent first
end

object own
    event 3 0 own_step
end

object ctl
    event 0 0 ctl_create
    event 3 2 ctl_end_step
end

room only
    instance ctl 0 0
    instance walker 0 0
    instance walker 0 0
    instance walker 0 0
    instance walker 0 0
    instance walker 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The walker created during the first frame's pass steps from the next.
    const size_t steps = r.output.find("first ref");
    ASSERT_NE(steps, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(steps, r.output.find("###game_end###") - steps),
              "first ref 100002\nsecond ref 100003\nown ref 100004\nsecond ref 100005\n"
              "second ref 100002\nsecond ref 100003\nsecond ref 100005\nown ref 100004\nfirst ref 100007\n");
}

} // namespace
