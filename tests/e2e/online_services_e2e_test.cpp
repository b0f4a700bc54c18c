// The online-service calls kept for other targets, as this runner answers
// them: the cloud calls hand back the id the next asynchronous request will
// take (an HTTP request then takes that very id), a cloud file save reads a
// file of the save area and answers 0 for a file that is not there, the
// analytics and permission calls do nothing, and the user's language and
// region come from the locale the runner is started with.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

TEST(OnlineServicesEndToEnd, CloudIdsFollowTheRequestCounterAndTheLocaleNamesTheLanguage)
{
    const std::string sync = Value("cloud_synchronise");
    const std::string create =
        SaveFile("note.txt", {'h', 'i'}) + sync + "pop.v.v global.id\n" + Say("<<") +
        Line({Text("ids"), sync + "push.v global.id\nsub.v.v\n", Value("cloud_string_save", {Int(5), Text("text")}) +
                                                        "push.v global.id\nsub.v.v\n",
              Value("cloud_file_save", {Text("note.txt"), Text("a note")}) + "push.v global.id\nsub.v.v\n",
              Value("cloud_file_save", {Text("missing.txt"), Text("a note")}),
              Value("http_get", {Text("http://127.0.0.1:9/")}) + "push.v global.id\nsub.v.v\n",
              sync + "push.v global.id\nsub.v.v\n"}) +
        Call("analytics_event", {Text("started")}) +
        Call("analytics_event_ext", {Text("level"), Text("score"), Int(3), Text("extra")}) +
        Call("shop_leave_rating", {Text("a"), Text("b"), Text("c"), Text("d")}) + Call("os_powersave_enable", {Int(0)}) +
        Line({Text("os"), Value("os_request_permission", {Text("camera")}), Value("os_check_permission", {Text("camera")}),
              Value("os_get_language"), Value("os_get_region")}) +
        Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(GameHeader("OnlineServices", "debugoff 1") + "code probe_create\n" + create +
                              "    exit.i\nend\n\nobject probe\n    event 0 0 probe_create\nend\n\n"
                              "room first\n    instance probe 0 0\nend\n",
                          b);
    const RunnerResult r = RunGame(b, "", "LC_ALL=fr_CA.UTF-8");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The HTTP request takes the id the cloud calls gave; the next one is
    // one on.
    EXPECT_EQ(LinesStartingWith(r.output, "ids ") + LinesStartingWith(r.output, "os "), "ids 0 0 0 0 0 1\nos 0 0 fr CA\n")
        << r.output;
    EXPECT_NE(r.output.find("Failed to open file: missing.txt"), std::string::npos) << r.output;
}

} // namespace
